// Constrained entities: constraint walks and the de-duplicated, cached constraint list,
// feasibility, copies, and the handle's name, notes and constraint walk.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "constraint_fixtures.hpp"

using namespace tavrel_test;

namespace {

using identities = std::multiset<std::size_t>;

identities visits_of(constrained_entity_interface_t& entity) {
    identities visited;
    entity.iterate_constraints([&](constraint_t& constraint) {
        visited.insert(constraint.get_hash_int());
        return true;
    });
    return visited;
}

std::set<std::size_t> listed_by(const group_i& entity) {
    std::set<std::size_t> listed;
    const std::vector<constraint_t> constraints = entity.constraints();
    for (const constraint_t& constraint : constraints) listed.insert(constraint.get_hash_int());
    EXPECT_EQ(listed.size(), constraints.size()) << "a constraint listed twice";
    return listed;
}

// A chain of constrained entities, the root first; the last one owns `owned`.
std::vector<group_t> chain_of(std::size_t length, const constraint_t& owned) {
    std::vector<group_t> chain{make_group([&](group_i& g) { g.add_constraint(owned); })};
    while (chain.size() < length) {
        const group_t below = chain.back();
        chain.push_back(make_group([&](group_i& g) { g.m_groups = {below}; }));
    }
    return {chain.rbegin(), chain.rend()};
}

}  // namespace

TEST(ConstrainedEntity, WithoutConstraintsTheListIsEmptyAndTheEntityFeasible) {
    node_t child = make_node("child");
    group_t inner = make_group();
    group_t root = make_group([&](group_i& g) {
        g.m_children = {child};
        g.m_groups = {inner};
    });
    EXPECT_TRUE(impl_of(root).constraints().empty());
    EXPECT_TRUE(impl_of(root).is_feasible());
    EXPECT_TRUE(visits_of(root).empty());
}

// A constraint owned k constrained levels below the walking entity reaches the visitor
// 2^(k-1) times, since every constrained descendant walks its own subtree again; the list
// holds it once.
class ConstraintChain : public testing::TestWithParam<std::pair<std::size_t, std::size_t>> {};

TEST_P(ConstraintChain, ADeepConstraintIsVisitedOncePerPathAndListedOnce) {
    const auto [levels_below, expected_visits] = GetParam();
    const constraint_t deep = settable_constraint("deep");
    const std::vector<group_t> chain = chain_of(levels_below + 1, deep);
    group_t root = chain.front();
    EXPECT_EQ(visits_of(root).count(deep.get_hash_int()), expected_visits);
    EXPECT_EQ(listed_by(impl_of(root)), std::set<std::size_t>{deep.get_hash_int()});
}

INSTANTIATE_TEST_SUITE_P(Depths, ConstraintChain,
                         testing::Values(std::make_pair(0u, 1u), std::make_pair(1u, 1u), std::make_pair(2u, 2u),
                                         std::make_pair(3u, 4u), std::make_pair(4u, 8u)));

TEST(ConstrainedEntity, AConstraintSharedByTwoDescendantsIsListedOnce) {
    const constraint_t shared = settable_constraint("shared");
    const constraint_t own = settable_constraint("own");
    const constraint_t other = settable_constraint("other");
    group_t first = make_group([&](group_i& g) { g.add_constraint(shared); });
    group_t second = make_group([&](group_i& g) {
        g.add_constraint(shared);
        g.add_constraint(other);
    });
    group_t root = make_group([&](group_i& g) {
        g.m_groups = {first, second};
        g.add_constraint(own);
    });
    EXPECT_EQ(visits_of(root).count(shared.get_hash_int()), 2u);
    EXPECT_EQ(listed_by(impl_of(root)),
              (std::set<std::size_t>{shared.get_hash_int(), own.get_hash_int(), other.get_hash_int()}));
}

// Stopping ends the own constraints of the entity whose constraint was refused, never the walk
// of the descendants.
TEST(ConstrainedEntity, AVisitorThatStopsEndsOnlyEachEntitysOwnPart) {
    const constraint_t first_own = settable_constraint("first");
    const constraint_t second_own = settable_constraint("second");
    const constraint_t child_a = settable_constraint("child a");
    const constraint_t child_b = settable_constraint("child b");
    group_t child = make_group([&](group_i& g) {
        g.add_constraint(child_a);
        g.add_constraint(child_b);
    });
    group_t root = make_group([&](group_i& g) {
        g.add_constraint(first_own);
        g.add_constraint(second_own);
        g.m_groups = {child};
    });
    std::vector<std::string> visited;
    root.iterate_constraints([&](constraint_t& constraint) {
        visited.push_back(settable(constraint).expression());
        return false;
    });
    ASSERT_EQ(visited.size(), 2u);
    EXPECT_TRUE(visited[0] == "first" || visited[0] == "second") << visited[0];
    EXPECT_TRUE(visited[1] == "child a" || visited[1] == "child b") << visited[1];
}

// The list is cached: a map changed below without a state change is not seen; a state change
// below reaches the root's handler and clears its cache.
TEST(ConstrainedEntity, TheListIsCachedUntilAStateChangeReachesTheEntity) {
    const constraint_t first = settable_constraint("first");
    const constraint_t later = settable_constraint("later");
    group_t child = make_group([&](group_i& g) { g.add_constraint(first); });
    group_t root = make_group([&](group_i& g) { g.m_groups = {child}; });
    group_i& impl = impl_of(root);

    EXPECT_FALSE(impl.constraints_cached());
    EXPECT_EQ(listed_by(impl), std::set<std::size_t>{first.get_hash_int()});
    EXPECT_TRUE(impl.constraints_cached());

    impl_of(child).add_constraint(later);
    EXPECT_EQ(listed_by(impl), std::set<std::size_t>{first.get_hash_int()});

    child.dispatch_state_changed();
    EXPECT_FALSE(impl.constraints_cached());
    EXPECT_EQ(listed_by(impl), (std::set<std::size_t>{first.get_hash_int(), later.get_hash_int()}));
}

TEST(ConstrainedEntity, FeasibilityAsksEveryConstraintOfTheSubtree) {
    const constraint_t holds = settable_constraint("holds", true);
    const constraint_t deep = settable_constraint("deep", true);
    group_t child = make_group([&](group_i& g) { g.add_constraint(deep); });
    group_t root = make_group([&](group_i& g) {
        g.add_constraint(holds);
        g.m_groups = {child};
    });
    EXPECT_TRUE(impl_of(root).is_feasible());
    // The cache holds the constraints, not their results.
    settable(deep).set_satisfied(false);
    EXPECT_FALSE(impl_of(root).is_feasible());
    EXPECT_FALSE(impl_of(child).is_feasible());
    settable(deep).set_satisfied(true);
    EXPECT_TRUE(impl_of(root).is_feasible());
}

// An empty handle in any own map of the subtree has no identity: the list fails and stays
// uncached, and a later call fails again instead of answering from a half-built list.
TEST(ConstrainedEntity, AnEmptyConstraintInAMapFailsTheListAndLeavesItUncached) {
    group_t child = make_group([&](group_i& g) { g.own_constraints().emplace(42, constraint_t()); });
    group_t root = make_group([&](group_i& g) {
        g.add_constraint(settable_constraint("fine"));
        g.m_groups = {child};
    });
    EXPECT_THROW(impl_of(root).constraints(), tavrel::tavrel_exc);
    EXPECT_FALSE(impl_of(root).constraints_cached());
    EXPECT_THROW(impl_of(root).is_feasible(), tavrel::tavrel_exc);
}

// A copy shares "Name" and "Notes", copies the inherited list with its flag, and starts
// without own constraints and without a cached list.
TEST(ConstrainedEntity, ACopySharesNameAndNotesAndInheritedParametersButNoConstraints) {
    parameter_t p = make_parameter();
    node_t child = make_node("child", [&](node_i& n) { n.m_parameters = {p}; });
    group_t source = make_group([&](group_i& g) {
        g.m_children = {child};
        g.add_constraint(settable_constraint("own"));
    });
    group_i& source_impl = impl_of(source);
    ASSERT_EQ(source_impl.constraints().size(), 1u);
    ASSERT_TRUE(source_impl.inherited());

    std::unique_ptr<group_i> copy(source_impl.do_clone());
    EXPECT_EQ(copy->name_setting().get_hash_int(), source_impl.name_setting().get_hash_int());
    EXPECT_EQ(copy->notes_setting().get_hash_int(), source_impl.notes_setting().get_hash_int());
    EXPECT_TRUE(copy->own_constraints().empty());
    EXPECT_FALSE(copy->constraints_cached());
    EXPECT_TRUE(copy->inherited());
    ASSERT_EQ(copy->inherited_parameters().size(), 1u);
    EXPECT_EQ(copy->inherited_parameters()[0].get_hash_int(), p.get_hash_int());

    // Wrapped in a handle, the copy walks its own (empty) constraints and the children it
    // shares; the source's own constraint is not among them.
    group_t copy_handle{std::move(copy)};
    EXPECT_TRUE(visits_of(copy_handle).empty());
    copy_handle.set_name("renamed");
    EXPECT_EQ(source.name(), "renamed");
}

// ---- the handle: name, notes and the constraint walk ----

TEST(ConstrainedHandle, AnEmptyHandleAnswersNeutrallyAndRaisesNothing) {
    group_t empty;
    EXPECT_EQ(empty.name(), "");
    EXPECT_EQ(empty.notes(), "");
    EXPECT_NO_THROW(empty.set_name("x"));
    EXPECT_NO_THROW(empty.set_notes("x"));
    bool called = false;
    EXPECT_NO_THROW(empty.iterate_constraints([&](constraint_t&) { return called = true; }));
    EXPECT_FALSE(called);
    EXPECT_NO_THROW(empty.iterate_constraints(std::function<bool(constraint_t&)>()));
}

TEST(ConstrainedHandle, ANewEntityHasEmptyNameAndNotesAndSharersSeeChangesAtOnce) {
    group_t first = make_group();
    EXPECT_EQ(first.name(), "");
    EXPECT_EQ(first.notes(), "");
    group_t second = first;
    second.set_name("name");
    second.set_notes("notes");
    EXPECT_EQ(first.name(), "name");
    EXPECT_EQ(first.notes(), "notes");
}

// No comparison with the old value: setting the same text again is a change like any other.
TEST(ConstrainedHandle, SettingTheCurrentValueStillDispatchesBothEvents) {
    const std::vector<std::pair<const char*, void (group_t::*)(const std::string&)>> setters{
        {"name", &group_t::set_name}, {"notes", &group_t::set_notes}};
    for (const auto& [label, setter] : setters) {
        SCOPED_TRACE(label);
        group_t group = make_group();
        auto counts = std::make_shared<handler_counts>();
        impl_of(group).m_counts = counts;
        setting_t setting = std::string(label) == "name" ? impl_of(group).name_setting() : impl_of(group).notes_setting();
        int value_changes = 0;
        boost::signals2::scoped_connection watch =
            setting.bind(tavrel::core::entities::value_changed_event, [&] { ++value_changes; });
        (group.*setter)("same");
        (group.*setter)("same");
        EXPECT_EQ(value_changes, 2);
        EXPECT_EQ(counts->state_changes, 2);
    }
}

TEST(ConstrainedHandle, TheConstraintWalkForwardsToTheImplementation) {
    const constraint_t own = settable_constraint("own");
    group_t group = make_group([&](group_i& g) { g.add_constraint(own); });
    EXPECT_EQ(visits_of(group), identities{own.get_hash_int()});
    // The handle hands on the visitor itself: an empty one fails at the first constraint.
    EXPECT_THROW(group.iterate_constraints(std::function<bool(constraint_t&)>()), std::bad_function_call);
}
