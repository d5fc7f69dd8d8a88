// The one way past a handle's public operations to its implementation pointer. Records read and
// write the pointer in place, wrappers and stand-ins reach operations that only the
// implementation has, containers check their members for an implementation. The handle base
// befriends this class alone, so every such access is spelled through it and easy to find.
#pragma once

namespace tavrel::core::entities {

struct implementation_access {
    // The handle's shared pointer itself, to be read or replaced in place.
    template <class Handle>
    static auto& pointer(Handle& handle) {
        return handle.m_impl;
    }
    template <class Handle>
    static const auto& pointer(const Handle& handle) {
        return handle.m_impl;
    }

    // The implementation without touching its reference count; null for an empty handle.
    template <class Handle>
    static auto* get(const Handle& handle) {
        return handle.m_impl.get();
    }
};

}  // namespace tavrel::core::entities
