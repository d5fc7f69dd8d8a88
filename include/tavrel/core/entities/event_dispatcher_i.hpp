// The event part of every implementation object: its own signals, and the connections it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/signals2/signal.hpp>

#include "tavrel/core/entities/detail/random_seed.hpp"
#include "tavrel/core/entities/event_dispatcher_interface.hpp"

namespace tavrel::core {
template <class I, template <class...> class P>
class event_dispatcher_t;
}

namespace tavrel::core::entities {

constexpr int state_changed_event = 100;
constexpr int value_changed_event = 101;

// A new 64-bit connection id: a fresh random device seeds a 64-bit Mersenne Twister once,
// and two draws are combined (the second one unmasked, so the upper half mixes both).
inline std::size_t genuid() {
    std::mt19937_64 engine(detail::fresh_random_seed());
    const std::uint64_t first = engine();
    const std::uint64_t second = engine();
    return static_cast<std::size_t>((first << 32) | second);
}

namespace detail {

// Where connection ids come from; tests replace it to provoke collisions.
inline std::function<std::size_t()>& connection_id_source() {
    static std::function<std::size_t()> source = genuid;
    return source;
}

}  // namespace detail

class event_dispatcher_i {
public:
    using signal_type = boost::signals2::signal<void()>;
    using connection_entry = std::pair<std::size_t, boost::signals2::scoped_connection>;

    event_dispatcher_i() { initialize_default_signals(); }

    // A copy never inherits signals or connections: it starts like a new object.
    event_dispatcher_i(const event_dispatcher_i&) : event_dispatcher_i() {}
    event_dispatcher_i& operator=(const event_dispatcher_i&) { return *this; }

    virtual ~event_dispatcher_i() = default;

    virtual void on_state_changed() {}
    virtual void on_value_changed() {}
    // A new heap copy of the whole implementation; the caller owns it.
    virtual event_dispatcher_i* do_clone() const = 0;

    void register_event_type(int id) {
        if (m_signals.count(id) != 0) throw std::runtime_error("Signal ID already registered: " + std::to_string(id));
        m_signals.emplace(id, std::make_unique<signal_type>());
    }

    void register_event_type(int id, std::function<void()> handler) {
        register_event_type(id);
        insert_connection(self_identity(), bind(id, std::move(handler)));
    }

    boost::signals2::scoped_connection bind(int id, std::function<void()> handler) {
        try {
            boost::signals2::scoped_connection connection = m_signals.at(id)->connect(handler);
            if (!connection.connected()) throw std::runtime_error("Failed to bind signal");
            return connection;
        } catch (const std::out_of_range& error) {
            throw unknown_event(id, error);
        }
    }

    std::size_t bind_to(event_dispatcher_interface_t* source, int id, std::function<void()> handler) {
        boost::signals2::scoped_connection connection = source->bind(id, std::move(handler));
        if (!connection.connected()) throw std::runtime_error("Failed to bind signal");
        return insert_connection(source->get_hash_int(), std::move(connection));
    }

    // The forms without a handler re-fire the source's event as this object's own. The plain
    // pointer is safe: this object owns the connection and cuts it when it is destroyed.
    std::size_t bind_to_state_changed(event_dispatcher_interface_t* source) {
        return bind_to(source, state_changed_event, [this] { dispatch(state_changed_event); });
    }
    std::size_t bind_to_state_changed(event_dispatcher_interface_t* source, std::function<void()> handler) {
        return bind_to(source, state_changed_event, std::move(handler));
    }
    std::size_t bind_to_value_changed(event_dispatcher_interface_t* source) {
        return bind_to(source, value_changed_event, [this] { dispatch(value_changed_event); });
    }
    std::size_t bind_to_value_changed(event_dispatcher_interface_t* source, std::function<void()> handler) {
        return bind_to(source, value_changed_event, std::move(handler));
    }

    void dispatch(int id) {
        try {
            (*m_signals.at(id))();
        } catch (const std::out_of_range& error) {
            throw unknown_event(id, error);
        }
    }

    void unbind_all(int id) {
        m_signals.at(id)->disconnect_all_slots();
        remove_disconnected();
    }

    void remove_disconnected() {
        for (auto entry = m_connections.begin(); entry != m_connections.end();) {
            if (entry->second.second.connected()) ++entry;
            else entry = m_connections.erase(entry);
        }
    }

    void disconnect_from(std::size_t identity) {
        for (auto entry = m_connections.begin(); entry != m_connections.end();) {
            if (entry->second.first == identity) entry = m_connections.erase(entry);  // the scoped connection cuts
            else ++entry;
        }
    }

protected:
    template <class, template <class...> class>
    friend class tavrel::core::event_dispatcher_t;

    // Destroyed in reverse order: the connections this object holds are cut before its own
    // signals end the connections that others hold on it.
    std::map<int, std::unique_ptr<signal_type>> m_signals;
    std::map<std::size_t, connection_entry> m_connections;

private:
    void initialize_default_signals() {
        register_event_type(state_changed_event, [this] { on_state_changed(); });
        register_event_type(value_changed_event, [this] { on_value_changed(); });
    }

    std::size_t self_identity() const { return reinterpret_cast<std::size_t>(this); }

    // Draws ids until one is free: a colliding id must neither cut the new connection nor be
    // handed out as the name of another entry.
    std::size_t insert_connection(std::size_t identity, boost::signals2::scoped_connection connection) {
        auto& next_id = detail::connection_id_source();
        std::size_t uid = next_id();
        while (m_connections.count(uid) != 0) uid = next_id();
        m_connections.emplace(uid, connection_entry(identity, std::move(connection)));
        return uid;
    }

    static std::runtime_error unknown_event(int id, const std::out_of_range& error) {
        return std::runtime_error("Unknown event id: " + std::to_string(id) + " " + error.what());
    }
};

}  // namespace tavrel::core::entities
