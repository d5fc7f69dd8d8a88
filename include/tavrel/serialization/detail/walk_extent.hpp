// What the walks from one entity cost. The parameter and variable walks hand each child and each
// grandchild a walk of its own, so a tree costs the sum of its paths: a chain costs as the
// Fibonacci numbers grow, and a member held n times costs n times. The walks over the whole tree
// (the constraint walk among them) and freeing the tree go one level deeper per level it nests.
// Counted from the children's own counts, it takes one step per child.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tavrel::serialization::detail {

struct walk_extent {
    // Far beyond any tree a session builds.
    static constexpr std::uint64_t max_walk = std::uint64_t(1) << 20;
    static constexpr std::size_t max_nesting = 24;

    // The entities that the parameter walk from this one visits (itself not among them).
    std::uint64_t walk = 0;
    // What it visits through its children alone: each child and the child's own walk. A parent
    // of this one visits that again, through its grandchildren.
    std::uint64_t through_children = 0;
    // Levels of entities from this one down, itself the first.
    std::size_t nesting = 1;

    // What any entity costs whose count is not needed: more than either bound.
    static walk_extent beyond_the_bounds() { return walk_extent{max_walk + 1, max_walk + 1, max_nesting + 1}; }

    void add_child(const walk_extent& child) {
        const std::uint64_t through_child = capped(1 + child.walk);
        walk = capped(walk + through_child + child.through_children);
        through_children = capped(through_children + through_child);
        nesting = std::max(nesting, std::min(child.nesting + 1, max_nesting + 1));
    }

private:
    // Sums of capped values cannot overflow.
    static std::uint64_t capped(std::uint64_t count) { return std::min(count, max_walk + 1); }
};

}  // namespace tavrel::serialization::detail
