// The member list of a container's record (the data sets of a data stack, the models of a model
// stack): a u64 count, then each member as a handle record, in list order. A member held several
// times is written once and then referred back to, and reads back as one shared member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::core::entities {

template <class Handle>
void save_member_handles(cereal::BinaryOutputArchive& archive, const std::vector<Handle>& members) {
    const std::uint64_t count = members.size();
    archive(count);
    for (const Handle& member : members) serialization::save_handle(archive, member);
}

// Each member is bound to its children, its settings and the archive's observer as it is read;
// the container's own connections to its members are made by whoever reads the container's
// handle, so nothing here binds the container or dispatches on it. A stored count below the
// list's size drops the surplus. Each member is read beside the list, so that a failed or
// refused member (one without implementation: every member has one) never stands in it, and
// the list grows with the members read, so that a crafted count ends at the end of the stream
// instead of in an allocation.
template <class Handle>
void load_member_handles(cereal::BinaryInputArchive& archive, std::vector<Handle>& members,
                         const char* empty_member_message) {
    std::uint64_t count = 0;
    archive(count);
    if (count < members.size()) members.resize(static_cast<std::size_t>(count));
    for (std::uint64_t index = 0; index < count; ++index) {
        Handle member;
        serialization::load_entity_handle(archive, member);
        tavrel_assert(implementation_access::get(member) != nullptr, empty_member_message);
        if (index < members.size()) members[static_cast<std::size_t>(index)] = member;
        else members.push_back(member);
    }
}

}  // namespace tavrel::core::entities
