// Small helpers for the data-set and data-stack tests: arrays from lists, the implementation
// behind a handle, and a listener that counts a handle's events.
#pragma once

#include "tavrel/core/data/datastack.hpp"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel_test {

using tavrel::core::array_t;
using tavrel::core::data_t;
using tavrel::core::datastack_t;

template <class T>
array_t<T> make_array(std::initializer_list<T> values) {
    array_t<T> array(values.size());
    std::size_t i = 0;
    for (const T& value : values) array.data()[i++] = value;
    return array;
}

template <class T>
std::vector<T> elements(const array_t<T>& array) {
    return std::vector<T>(array.data(), array.data() + array.size());
}

// The implementation a handle shares; the handle must have one.
template <class Handle>
typename Handle::interface_type& impl_of(Handle& handle) {
    return *tavrel::core::entities::implementation_access::get(handle);
}

// Counts the state and value changes a handle dispatches from now on, until it goes.
struct event_counter {
    explicit event_counter(tavrel::core::event_dispatcher_interface_t& handle)
        : state(handle.bind(tavrel::core::entities::state_changed_event, [this] { ++states; })),
          value(handle.bind(tavrel::core::entities::value_changed_event, [this] { ++values; })) {}
    event_counter(const event_counter&) = delete;
    event_counter& operator=(const event_counter&) = delete;

    int states = 0;
    int values = 0;
    boost::signals2::scoped_connection state;
    boost::signals2::scoped_connection value;
};

// The text of the tavrel_exc that the action raises.
inline std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const tavrel::tavrel_exc& error) {
        return error.what();
    }
    return "no error";
}

// One coordinate per point: coordinates 0, 1, ..., intensities as given.
inline data_t line_data(std::initializer_list<double> intensities, const char* name = "line") {
    array_t<double> coordinates(intensities.size());
    for (std::size_t i = 0; i < intensities.size(); ++i) coordinates.data()[i] = static_cast<double>(i);
    return tavrel::data(coordinates, make_array<double>(intensities), name, "");
}

}  // namespace tavrel_test
