// How much the tree below one of the framework's stand-ins costs the walks, which visit an
// entity once per path that reaches it: counted as the children are put in, so that a loaded
// tree is refused before it is ever walked. Dependent parameters and sum functors keep one;
// children met again through back-references of a record multiply the paths, and a chain of
// back-references nests without bound.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"

namespace tavrel::framework {

// The parameter walk is the costliest: each entity hands it on to its children and to their
// children, each of which runs its own complete walk, so a chain costs as the Fibonacci numbers
// grow. `walk` counts the entities that walk visits from this one on (itself included; the
// entity walks and value() visit fewer), `children_walk` the sum of its children's own walks,
// which a parent of this one also pays.
struct walk_extent {
    // Far beyond any tree a session builds: 24 levels of dependent parameters or functors, and
    // 2^20 entities on one walk.
    static constexpr std::size_t max_nesting = 24;
    static constexpr std::uint64_t max_walk = std::uint64_t(1) << 20;

    std::size_t nesting = 0;
    std::uint64_t walk = 1;
    std::uint64_t children_walk = 0;

    // What an entity without children, or one of a kind whose children are not known here,
    // costs.
    static walk_extent leaf() { return walk_extent{}; }
    // A stand-in of children, before any is put in.
    static walk_extent parent() { return walk_extent{1, 1, 0}; }

    void add_child(const walk_extent& child) {
        if (child.nesting + 1 > nesting) nesting = child.nesting + 1;
        walk = capped(walk + capped(child.walk) + capped(child.children_walk));
        children_walk = capped(children_walk + capped(child.walk));
    }

    // Refuses a record whose tree nests or costs beyond the bounds; `what` names the record
    // and `levels` what its levels are.
    void check_record(const char* what, const char* levels) const {
        tavrel_assert(nesting <= max_nesting, std::string(what) + " record nests more than " +
                                                  std::to_string(max_nesting) + " levels of " + levels);
        tavrel_assert(walk <= max_walk, std::string(what) + " record makes the parameter walk visit more than " +
                                            std::to_string(max_walk) + " entities");
    }

private:
    // Sums of capped values cannot overflow.
    static std::uint64_t capped(std::uint64_t count) { return std::min(count, max_walk + 1); }
};

// What a stand-in that keeps its extent answers.
class walk_extent_holder {
public:
    virtual ~walk_extent_holder() = default;
    const walk_extent& extent() const { return m_extent; }

protected:
    walk_extent m_extent = walk_extent::parent();
};

// The extent of the tree below a handle's implementation: a leaf for an empty handle or an
// implementation that keeps none.
template <class Handle>
walk_extent extent_of(const Handle& handle) {
    const auto* holder = dynamic_cast<const walk_extent_holder*>(core::entities::implementation_access::get(handle));
    return holder ? holder->extent() : walk_extent::leaf();
}

}  // namespace tavrel::framework
