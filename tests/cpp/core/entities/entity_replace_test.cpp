// Replacing a parameter throughout an entity tree: which handles are re-pointed, how the
// subscriptions follow (repeated ones included, as every reach of a level binds again), and
// that nothing is dispatched, cached counts stay and failures keep what was done.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "entity_tree.hpp"

using namespace tavrel_test;

namespace {

template <class Handle>
std::shared_ptr<handler_counts> count(Handle& handle) {
    auto counts = std::make_shared<handler_counts>();
    impl_of(handle).m_counts = counts;
    return counts;
}

parameter_t dependent_on(std::vector<parameter_t> defining) {
    return parameter_t(std::make_unique<test_parameter_h>(std::move(defining)));
}

std::size_t id(const parameter_t& parameter) { return parameter.get_hash_int(); }

class EntityReplace : public testing::Test {
protected:
    parameter_t old_parameter = make_parameter(0.1);
    parameter_t new_parameter = make_parameter(0.9);
};

TEST_F(EntityReplace, OldSharingNewsImplementationChangesNothing) {
    node_t root = make_node("root", [&](node_i& n) { n.m_parameters = {old_parameter}; });
    const std::size_t connections = impl_of(root).connection_count();
    root.reset(old_parameter, parameter_t(old_parameter));
    EXPECT_EQ(id(impl_of(root).m_parameters[0]), id(old_parameter));
    EXPECT_EQ(impl_of(root).connection_count(), connections);
    auto counts = count(root);
    old_parameter.dispatch_value_changed();
    EXPECT_EQ(counts->value_changes, 1);
}

// An old parameter that is nowhere re-points nothing, yet the levels still bind to what carries
// the new identity: a direct child that is new is then heard twice.
TEST_F(EntityReplace, AnOldParameterThatIsNowhereStillBindsToNewAgain) {
    node_t root = make_node("root", [&](node_i& n) { n.m_parameters = {new_parameter}; });
    const std::size_t connections = impl_of(root).connection_count();
    root.reset(old_parameter, new_parameter);
    EXPECT_EQ(id(impl_of(root).m_parameters[0]), id(new_parameter));
    EXPECT_EQ(impl_of(root).connection_count(), connections + 2);
    auto counts = count(root);
    new_parameter.dispatch_value_changed();
    new_parameter.dispatch_state_changed();
    EXPECT_EQ(counts->value_changes, 2);
    EXPECT_EQ(counts->state_changes, 2);
}

// Every occurrence is re-pointed, unlisted ones too, and each container moves its subscription.
// Nothing is dispatched and the cached count stays as it was (2, though only new is left).
TEST_F(EntityReplace, EveryOccurrenceIsRepointedAndEveryListenerMoves) {
    parameter_t hidden_old = make_parameter(0.1, false, false);
    node_t a = make_node("a", [&](node_i& n) { n.m_parameters = {old_parameter}; });
    node_t b = make_node("b", [&](node_i& n) { n.m_parameters = {new_parameter, old_parameter}; });
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {a, b}; });
    EXPECT_EQ(root.num_of_parameters(), 2u);
    auto a_counts = count(a);
    auto b_counts = count(b);
    auto root_counts = count(root);

    root.reset(old_parameter, new_parameter);
    EXPECT_EQ(id(impl_of(a).m_parameters[0]), id(new_parameter));
    EXPECT_EQ(id(impl_of(b).m_parameters[1]), id(new_parameter));
    EXPECT_EQ(root_counts->state_changes + root_counts->value_changes, 0);
    EXPECT_EQ(a_counts->state_changes + b_counts->state_changes, 0);
    EXPECT_EQ(root.num_of_parameters(), 2u);

    old_parameter.dispatch_value_changed();
    EXPECT_EQ(a_counts->value_changes + b_counts->value_changes + root_counts->value_changes, 0);
    new_parameter.dispatch_value_changed();
    EXPECT_EQ(a_counts->value_changes, 1);
    // b was bound to new when built, and its pass binds once more to each of its two handles
    // that now carry new.
    EXPECT_EQ(b_counts->value_changes, 3);

    node_t unlisted_root = make_node("u", [&](node_i& n) { n.m_parameters = {hidden_old}; });
    unlisted_root.reset(hidden_old, new_parameter);
    EXPECT_EQ(id(impl_of(unlisted_root).m_parameters[0]), id(new_parameter));
}

// root -> a -> c -> old. c is reached through a's replacement and again by root's depth-1 walk;
// each pass binds c to new once more. a binds to new directly (its grandchild); root reaches
// only a and c.
TEST_F(EntityReplace, AGrandchildIsReachedTwiceAndBindsTwice) {
    node_t c = make_node("c", [&](node_i& n) { n.m_parameters = {old_parameter}; });
    node_t a = make_node("a", [&](node_i& n) { n.m_children = {c}; });
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {a}; });
    auto c_counts = count(c);
    auto a_counts = count(a);
    auto root_counts = count(root);

    root.reset(old_parameter, new_parameter);
    EXPECT_EQ(id(impl_of(c).m_parameters[0]), id(new_parameter));
    new_parameter.dispatch_value_changed();
    EXPECT_EQ(c_counts->value_changes, 2);
    EXPECT_EQ(a_counts->value_changes, 3);  // twice through c, once directly
    EXPECT_EQ(root_counts->value_changes, 3);
}

// new is a child of root's direct child: root subscribes to it directly, besides a's own
// subscription, which a's pass doubles.
TEST_F(EntityReplace, NewHeldByADirectChildIsBoundByTheTopLevelToo) {
    node_t a = make_node("a", [&](node_i& n) { n.m_parameters = {new_parameter}; });
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {a}; });
    auto a_counts = count(a);
    auto root_counts = count(root);
    root.reset(old_parameter, new_parameter);
    new_parameter.dispatch_value_changed();
    EXPECT_EQ(a_counts->value_changes, 2);
    EXPECT_EQ(root_counts->value_changes, 3);
}

// A dependent parameter defined through old: old is replaced among its defining parameters, and
// its implementation moves its subscription from old to new.
TEST_F(EntityReplace, ADependentParameterDefinedThroughOldFollowsTheReplacement) {
    parameter_t kept = make_parameter();
    parameter_t derived = dependent_on({old_parameter, kept});
    node_t root = make_node("root", [&](node_i& n) { n.m_parameters = {derived}; });
    int derived_changes = 0;
    const auto heard = derived.bind(tavrel::core::entities::value_changed_event, [&] { ++derived_changes; });

    root.reset(old_parameter, new_parameter);
    EXPECT_EQ(id(impl_of(derived).m_defining[0]), id(new_parameter));
    EXPECT_EQ(id(impl_of(root).m_parameters[0]), id(derived));
    old_parameter.dispatch_value_changed();
    EXPECT_EQ(derived_changes, 0);
    new_parameter.dispatch_value_changed();
    EXPECT_EQ(derived_changes, 1);
    kept.dispatch_value_changed();
    EXPECT_EQ(derived_changes, 2);
}

// A dependent old is never handed out by the parameter walks: nothing is re-pointed, and the
// container drops its subscription on it without binding anything in its place.
TEST_F(EntityReplace, ADependentOldIsNotReplacedAndLosesItsListeners) {
    parameter_t base = make_parameter();
    parameter_t derived = dependent_on({base});
    node_t root = make_node("root", [&](node_i& n) { n.m_parameters = {derived}; });
    auto root_counts = count(root);
    root.reset(derived, new_parameter);
    EXPECT_EQ(id(impl_of(root).m_parameters[0]), id(derived));
    derived.dispatch_value_changed();
    EXPECT_EQ(root_counts->value_changes, 0);
    new_parameter.dispatch_value_changed();
    EXPECT_EQ(root_counts->value_changes, 0);
    // The dependent parameter itself still hears its own events and those of base.
    int derived_changes = 0;
    const auto heard = derived.bind(tavrel::core::entities::value_changed_event, [&] { ++derived_changes; });
    base.dispatch_value_changed();
    EXPECT_EQ(derived_changes, 1);
}

// The old parameter passed in may be a handle inside the tree, which the walk re-points on the
// way: the replacement still compares against the parameter it was given, to the end.
TEST_F(EntityReplace, AnOldHandleInsideTheTreeIsReplacedEverywhere) {
    node_t a = make_node("a", [&](node_i& n) { n.m_parameters = {old_parameter}; });
    node_t b = make_node("b", [&](node_i& n) { n.m_parameters = {old_parameter}; });
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {a, b}; });
    auto b_counts = count(b);
    root.reset(impl_of(a).m_parameters[0], new_parameter);
    EXPECT_EQ(id(impl_of(a).m_parameters[0]), id(new_parameter));
    EXPECT_EQ(id(impl_of(b).m_parameters[0]), id(new_parameter));
    old_parameter.dispatch_value_changed();
    EXPECT_EQ(b_counts->value_changes, 0);
}

// A constrained entity walks its inherited list: the copies there are re-pointed as well as the
// handles its children keep.
TEST_F(EntityReplace, AConstrainedEntityRepointsItsInheritedParameters) {
    node_t child = make_node("child", [&](node_i& n) { n.m_parameters = {old_parameter}; });
    group_t group = make_group([&](group_i& g) { g.m_children = {child}; });
    ASSERT_TRUE(impl_of(group).inherited());
    static_cast<tavrel::core::entity_t<group_i>&>(group).reset(old_parameter, new_parameter);
    EXPECT_EQ(id(impl_of(group).inherited_parameters()[0]), id(new_parameter));
    EXPECT_EQ(id(impl_of(child).m_parameters[0]), id(new_parameter));
    ASSERT_EQ(group.parameters().size(), 1u);
    EXPECT_EQ(id(group.parameters()[0]), id(new_parameter));
}

TEST_F(EntityReplace, EmptyHandlesAndEmptyArguments) {
    node_t empty;
    EXPECT_NO_THROW(empty.reset(old_parameter, new_parameter));
    EXPECT_NO_THROW(group_t().reset(old_parameter, new_parameter));

    node_t root = make_node("root", [&](node_i& n) { n.m_parameters = {old_parameter}; });
    const std::size_t connections = impl_of(root).connection_count();
    EXPECT_THROW(root.reset(parameter_t(), new_parameter), tavrel::tavrel_exc);
    EXPECT_THROW(root.reset(old_parameter, parameter_t()), tavrel::tavrel_exc);
    EXPECT_EQ(id(impl_of(root).m_parameters[0]), id(old_parameter));
    EXPECT_EQ(impl_of(root).connection_count(), connections);
}

// An entity whose replacement fails.
class failing_entity : public foreign_entity {
public:
    void reset(const parameter_t&, parameter_t) override { throw std::runtime_error("reset failed"); }
};

// The error reaches the caller at once; what was done stays done, and the failing level's own
// subscriptions were not moved.
TEST_F(EntityReplace, AFailingChildStopsTheReplacementAndNothingIsUndone) {
    node_t a = make_node("a", [&](node_i& n) { n.m_parameters = {old_parameter}; });
    node_t root = make_node("root", [&](node_i& n) {
        n.m_children = {a};
        n.m_parameters = {old_parameter};
    });
    // Added after the wiring, which refuses a child that is no event dispatcher.
    impl_of(root).m_foreign = {std::make_shared<failing_entity>()};
    auto root_counts = count(root);
    EXPECT_THROW(root.reset(old_parameter, new_parameter), std::runtime_error);
    EXPECT_EQ(id(impl_of(a).m_parameters[0]), id(new_parameter));
    EXPECT_EQ(id(impl_of(root).m_parameters[0]), id(new_parameter));
    old_parameter.dispatch_value_changed();
    EXPECT_EQ(root_counts->value_changes, 1);  // root still listens to old
}

TEST_F(EntityReplace, TheVariableFormIsTheImplementations) {
    variable_t x("x", 1.0);
    variable_t y("y", 2.0);
    node_t child = make_node("child", [&](node_i& n) { n.m_variables = {x}; });
    group_t group = make_group([&](group_i& g) { g.m_children = {child}; });
    static_cast<constrained_entity_interface_t&>(group).reset(x, y);
    EXPECT_TRUE(impl_of(child).m_variables[0].is_same(y));
    EXPECT_EQ(impl_of(child).m_variables[0].m_name, "y");
}

}  // namespace
