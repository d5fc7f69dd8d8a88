// Setting a list of parameters from an array of values, as a regressor does when it restores
// the values it saved and when it sets back its initial values.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/parameter.hpp"

#include <cstddef>
#include <vector>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"

namespace tavrel::core::regressor {

namespace detail {
inline constexpr const char* parameter_values_header = "tavrel/core/regressor/parameter_values.hpp";
}  // namespace detail

// Value i goes to parameter i with set_value(value, false, flag), in list order. The sizes are
// compared before any parameter is touched; a parameter that refuses its value stops the walk,
// leaving those before it set.
inline void set_parameter_values(const std::vector<parameter_t>& parameters, const array_t<double>& values,
                                 bool flag) {
    tavrel_assert(parameters.size() == values.size(), "values size mismatch");
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        auto* const impl = entities::implementation_access::get(parameters[i]);
        if (impl == nullptr) tavrel_raise(object_impl_exc(detail::parameter_values_header, "set_parameter_values", 0));
        impl->set_value(values.data()[i], false, flag);
    }
}

}  // namespace tavrel::core::regressor
