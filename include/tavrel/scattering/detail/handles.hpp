// What the sample-model handles and their implementations share: the clone of a handle, and the
// implementation behind a member handle reached with the empty-implementation check.
#pragma once

#include <memory>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/eventdispatchert.hpp"
#include "tavrel/core/entities/implementation_access.hpp"

namespace tavrel::scattering::detail {

// A new heap handle of the same class around the implementation's own copy, built as a fresh
// handle is: bound to its children and settings, its inherited parameters collected. An empty
// handle raises the empty-implementation error, as every handle's clone does.
template <class Handle>
Handle* clone_handle(const Handle& handle) {
    const auto* impl = core::entities::implementation_access::get(handle);
    if (impl == nullptr) {
        const core::detail::guarded_operation& clone = core::detail::guard::clone;
        tavrel_raise(core::object_impl_exc(clone.header, clone.name, clone.line));
    }
    return new Handle(std::unique_ptr<typename Handle::interface_type>(impl->do_clone()));
}

// Out of line: building the error inside the check below made the check too big to be inlined
// into the thickness queries, which run it once per layer.
[[gnu::noinline, gnu::cold]] inline void raise_empty_implementation(const core::detail::guarded_operation& operation) {
    tavrel_raise(core::object_impl_exc(operation.header, operation.name, operation.line));
}

// The implementation behind a handle that an implementation holds (a stack's layer, a layer's
// thickness parameter), or the empty-implementation error naming the operation that needed it.
template <class Handle>
auto& implementation_of(const Handle& handle, const core::detail::guarded_operation& operation) {
    auto* impl = core::entities::implementation_access::get(handle);
    if (impl == nullptr) raise_empty_implementation(operation);
    return *impl;
}

}  // namespace tavrel::scattering::detail
