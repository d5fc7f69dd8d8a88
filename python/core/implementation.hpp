// What the wrapper types need of a handle beyond its public operations: the implementation
// itself (the getters of a data set live there), and the data set with errors that the module
// builds in place.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "tavrel/core/data/data.hpp"
#include "tavrel/core/entities/errors.hpp"

namespace tavrel::python {

namespace detail {

// A handle keeps its implementation pointer protected; a member pointer formed through a
// derived class reads it from any handle of that kind without copying the shared pointer.
template <class Handle>
struct implementation_access : Handle {
    static typename Handle::interface_type* of(const Handle& handle) {
        return (handle.*&implementation_access::m_impl).get();
    }
};

}  // namespace detail

// The implementation of a wrapper's handle. Operations that need one fail in order, never reach
// through a missing one.
template <class Handle>
typename Handle::interface_type& require_implementation(const Handle& handle) {
    auto* const implementation = detail::implementation_access<Handle>::of(handle);
    tavrel_assert(implementation != nullptr, "Implementation is empty");
    return *implementation;
}

// The factory's data set with an errors array stored as given (shared, not copied) beside the
// coordinates and intensities: the sizes are checked coordinates first, then errors, and the
// name and notes are set as the factory sets them.
inline core::data_t make_data_with_errors(core::array_t<double> coordinates, core::array_t<double> intensities,
                                          core::array_t<double> errors, std::string name, std::string notes) {
    core::data_t handle(std::make_unique<core::data::data_h<core::data_t>>(std::move(coordinates),
                                                                           std::move(intensities), std::move(errors)));
    handle.set_name(name);
    handle.set_notes(notes);
    return handle;
}

}  // namespace tavrel::python
