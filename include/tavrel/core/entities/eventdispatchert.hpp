// The base of every handle: shares one implementation with all its copies, forwards the event
// operations to it after checking that it is there, and gives the object's identity.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/event_dispatcher_i.hpp"
#include "tavrel/core/entities/event_dispatcher_interface.hpp"
#include "tavrel/core/entities/implementation_access.hpp"

namespace tavrel::core {

namespace detail {

// The empty-implementation error names this header as the include root spells it, so every
// module that compiles it reports the same text, and the line of each operation's check. The
// lines are part of that text, which callers and tests match: they are fixed, not __LINE__.
inline constexpr const char* event_dispatcher_header = "tavrel/core/entities/eventdispatchert.hpp";

// A handle type with operations of its own names its own header in their guards.
struct guarded_operation {
    const char* name;
    int line;
    const char* header = event_dispatcher_header;
};

namespace guard {
inline constexpr guarded_operation get_hash_int{"get_hash_int", 159};
inline constexpr guarded_operation register_event_type{"register_event_type", 171};
inline constexpr guarded_operation register_event_type_with_handler{"register_event_type", 184};
inline constexpr guarded_operation bind{"bind", 198};
inline constexpr guarded_operation bind_to{"bind_to", 203};
inline constexpr guarded_operation bind_to_state_changed{"bind_to_state_changed", 208};
inline constexpr guarded_operation bind_to_state_changed_with_handler{"bind_to_state_changed", 213};
inline constexpr guarded_operation bind_to_value_changed_with_handler{"bind_to_value_changed", 218};
inline constexpr guarded_operation bind_to_value_changed{"bind_to_value_changed", 223};
inline constexpr guarded_operation unbind_all{"unbind_all", 235};
inline constexpr guarded_operation remove_disconnected{"remove_disconnected", 248};
inline constexpr guarded_operation disconnect{"disconnect", 260};
inline constexpr guarded_operation disconnect_from{"disconnect_from", 271};
inline constexpr guarded_operation disconnect_all{"disconnect_all", 283};
inline constexpr guarded_operation dispatch{"dispatch", 295};
inline constexpr guarded_operation dispatch_state_changed{"dispatch_state_changed", 306};
inline constexpr guarded_operation dispatch_value_changed{"dispatch_value_changed", 317};
// clone has no check line of its own; 0 says so in the text.
inline constexpr guarded_operation clone{"clone", 0};
}  // namespace guard

}  // namespace detail

template <class I, template <class...> class P = std::shared_ptr>
class event_dispatcher_t : public event_dispatcher_interface_t {
public:
    event_dispatcher_t() = default;
    explicit event_dispatcher_t(const P<I>& impl) : m_impl(impl) {}

    void dispatch(int id) override {
        check(detail::guard::dispatch);
        m_impl->dispatch(id);
    }
    void dispatch_state_changed() override {
        check(detail::guard::dispatch_state_changed);
        m_impl->dispatch(entities::state_changed_event);
    }
    void dispatch_value_changed() override {
        check(detail::guard::dispatch_value_changed);
        m_impl->dispatch(entities::value_changed_event);
    }

    void register_event_type(int id) override {
        check(detail::guard::register_event_type);
        m_impl->register_event_type(id);
    }
    void register_event_type(int id, std::function<void()> handler) override {
        check(detail::guard::register_event_type_with_handler);
        m_impl->register_event_type(id, std::move(handler));
    }
    boost::signals2::scoped_connection bind(int id, std::function<void()> handler) override {
        check(detail::guard::bind);
        return m_impl->bind(id, std::move(handler));
    }
    std::size_t bind_to(event_dispatcher_interface_t* source, int id, std::function<void()> handler) override {
        check(detail::guard::bind_to);
        return m_impl->bind_to(source, id, std::move(handler));
    }
    std::size_t bind_to_state_changed(event_dispatcher_interface_t* source) override {
        check(detail::guard::bind_to_state_changed);
        return m_impl->bind_to_state_changed(source);
    }
    std::size_t bind_to_state_changed(event_dispatcher_interface_t* source, std::function<void()> handler) override {
        check(detail::guard::bind_to_state_changed_with_handler);
        return m_impl->bind_to_state_changed(source, std::move(handler));
    }
    std::size_t bind_to_value_changed(event_dispatcher_interface_t* source) override {
        check(detail::guard::bind_to_value_changed);
        return m_impl->bind_to_value_changed(source);
    }
    std::size_t bind_to_value_changed(event_dispatcher_interface_t* source, std::function<void()> handler) override {
        check(detail::guard::bind_to_value_changed_with_handler);
        return m_impl->bind_to_value_changed(source, std::move(handler));
    }
    void unbind_all(int id) override {
        check(detail::guard::unbind_all);
        m_impl->unbind_all(id);
    }
    void remove_disconnected() override {
        check(detail::guard::remove_disconnected);
        m_impl->remove_disconnected();
    }
    // The entry is cut here but removed by the sweep, which also drops every other ended entry.
    void disconnect(std::size_t uid) override {
        check(detail::guard::disconnect);
        entities::event_dispatcher_i& impl = *m_impl;
        impl.m_connections.at(uid).second.disconnect();
        impl.remove_disconnected();
    }
    // Every event id stays registered; the object's own default handlers are cut as well.
    void disconnect_all() override {
        check(detail::guard::disconnect_all);
        entities::event_dispatcher_i& impl = *m_impl;
        impl.m_connections.clear();
    }
    void disconnect_from(std::size_t identity) override {
        check(detail::guard::disconnect_from);
        m_impl->disconnect_from(identity);
    }

    std::size_t get_hash_int() const override {
        check(detail::guard::get_hash_int);
        return reinterpret_cast<std::size_t>(m_impl.get());
    }

    // A deep copy over a fresh implementation with fresh events and no connections; it binds
    // nothing. The handle types derived from this template return their own type instead.
    event_dispatcher_interface_t* clone() const override {
        check(detail::guard::clone);
        std::unique_ptr<I> copy(static_cast<I*>(m_impl->do_clone()));
        return new event_dispatcher_t(P<I>(std::move(copy)));
    }

protected:
    friend struct entities::implementation_access;

    // The error object is built only when the check fails: the guard sits on the dispatch path.
    void check(const detail::guarded_operation& operation) const {
        if (!m_impl) tavrel_raise(object_impl_exc(operation.header, operation.name, operation.line));
    }

    P<I> m_impl;
};

}  // namespace tavrel::core
