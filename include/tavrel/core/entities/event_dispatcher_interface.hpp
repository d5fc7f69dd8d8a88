// The handle-side event protocol: every handle, whatever its interface type, can be bound to,
// dispatched on and asked for its identity through it.
#pragma once

#include <cstddef>
#include <functional>

#include <boost/signals2/connection.hpp>

namespace tavrel::core {

class event_dispatcher_interface_t {
public:
    virtual void dispatch(int id) = 0;
    virtual void dispatch_state_changed() = 0;
    virtual void dispatch_value_changed() = 0;

    virtual void register_event_type(int id) = 0;
    virtual void register_event_type(int id, std::function<void()> handler) = 0;
    virtual boost::signals2::scoped_connection bind(int id, std::function<void()> handler) = 0;
    virtual std::size_t bind_to(event_dispatcher_interface_t* source, int id, std::function<void()> handler) = 0;
    virtual std::size_t bind_to_state_changed(event_dispatcher_interface_t* source) = 0;
    virtual std::size_t bind_to_state_changed(event_dispatcher_interface_t* source, std::function<void()> handler) = 0;
    virtual std::size_t bind_to_value_changed(event_dispatcher_interface_t* source) = 0;
    virtual std::size_t bind_to_value_changed(event_dispatcher_interface_t* source, std::function<void()> handler) = 0;
    virtual void unbind_all(int id) = 0;
    virtual void remove_disconnected() = 0;
    virtual void disconnect(std::size_t uid) = 0;
    virtual void disconnect_all() = 0;
    virtual void disconnect_from(std::size_t identity) = 0;

    virtual std::size_t get_hash_int() const = 0;
    // Owning: the caller deletes the new handle.
    virtual event_dispatcher_interface_t* clone() const = 0;

    // Declared last on purpose: other modules rely on this slot order.
    virtual ~event_dispatcher_interface_t() = default;
};

}  // namespace tavrel::core
