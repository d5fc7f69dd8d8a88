// Construction of entity handles, the wiring of their implementations to children and settings,
// and what copying and destroying handles does.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "entity_tree.hpp"

using namespace tavrel_test;

namespace {

std::shared_ptr<handler_counts> count(node_t& node) {
    auto counts = std::make_shared<handler_counts>();
    impl_of(node).m_counts = counts;
    return counts;
}

std::shared_ptr<handler_counts> count(group_t& group) {
    auto counts = std::make_shared<handler_counts>();
    impl_of(group).m_counts = counts;
    return counts;
}

// Two default-handler entries, then one per connection made.
constexpr std::size_t own_entries = 2;

}  // namespace

TEST(EntityWiring, AHandleOverALeafWithoutSettingsMakesNoConnection) {
    node_t bare(std::make_unique<node_i>("bare"));
    EXPECT_EQ(impl_of(bare).connection_count(), own_entries);
    node_t leaf = make_node("leaf");  // one own setting
    EXPECT_EQ(impl_of(leaf).connection_count(), own_entries + 1);
}

TEST(EntityWiring, AnEmptyHandleBindsNothingAndRaisesNothing) {
    node_t from_empty_pointer{std::unique_ptr<node_i>()};
    group_t empty_group{std::unique_ptr<group_i>()};
    node_t empty;
    EXPECT_NO_THROW(empty.bind_to_children(true));
    EXPECT_NO_THROW(empty.bind_to_settings());
    EXPECT_TRUE(empty.settings(0).empty());
    EXPECT_THROW(from_empty_pointer.get_hash_int(), tavrel::tavrel_exc);
    EXPECT_THROW(empty_group.get_hash_int(), tavrel::tavrel_exc);
}

// Each level re-dispatches its direct children's events as its own; a grandchild's event
// reaches the root only through the child's re-dispatch.
TEST(EntityWiring, ChildEventsClimbOneLevelPerContainer) {
    node_t grandchild = make_node("grandchild");
    node_t a = make_node("a", [&](node_i& n) { n.m_children = {grandchild}; });
    node_t b = make_node("b");
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {a, b}; });
    auto root_counts = count(root);
    auto a_counts = count(a);

    a.dispatch_state_changed();
    EXPECT_EQ(root_counts->state_changes, 1);
    a.dispatch_value_changed();
    EXPECT_EQ(root_counts->value_changes, 1);
    grandchild.dispatch_state_changed();
    EXPECT_EQ(a_counts->state_changes, 2);  // its own dispatch, then the grandchild's
    EXPECT_EQ(root_counts->state_changes, 2);
    grandchild.dispatch_value_changed();
    EXPECT_EQ(root_counts->value_changes, 2);
    b.dispatch_state_changed();
    EXPECT_EQ(root_counts->state_changes, 3);
    // Root listens to its two children for both events, and to its own setting.
    EXPECT_EQ(impl_of(root).connection_count(), own_entries + 4 + 1);
}

struct binding_case {
    const char* shows;
    int children_runs;  // runs of bind_to_children(true), the constructor's included
    int settings_runs;  // runs of bind_to_settings(), the constructor's included
    bool shared_twice;  // the one child is held through two handles
    int expected_state_changes_per_child_event;
    int expected_state_changes_per_setting_change;
};

std::ostream& operator<<(std::ostream& out, const binding_case& c) { return out << c.shows; }

class binding_runs : public testing::TestWithParam<binding_case> {};

// Nothing looks for existing connections: every run, and every handle of a child, adds its own.
TEST_P(binding_runs, EachConnectionReDispatchesOnce) {
    const binding_case& c = GetParam();
    node_t child = make_node("child");
    node_t root = make_node("root", [&](node_i& n) {
        n.m_children = {child};
        if (c.shared_twice) n.m_children.push_back(child);
    });
    for (int run = 1; run < c.children_runs; ++run) root.bind_to_children(true);
    for (int run = 1; run < c.settings_runs; ++run) root.bind_to_settings();
    auto counts = count(root);

    child.dispatch_state_changed();
    EXPECT_EQ(counts->state_changes, c.expected_state_changes_per_child_event);
    child.dispatch_value_changed();
    EXPECT_EQ(counts->value_changes, c.expected_state_changes_per_child_event);

    counts->state_changes = 0;
    impl_of(root).m_settings[0].set_string("changed", false);
    EXPECT_EQ(counts->state_changes, c.expected_state_changes_per_setting_change);
    impl_of(root).m_settings[0].set_string("silently", true);
    EXPECT_EQ(counts->state_changes, c.expected_state_changes_per_setting_change);
}

INSTANTIATE_TEST_SUITE_P(Runs, binding_runs,
                         testing::Values(binding_case{"as constructed", 1, 1, false, 1, 1},
                                         binding_case{"children bound twice", 2, 1, false, 2, 1},
                                         binding_case{"settings bound twice", 1, 2, false, 1, 2},
                                         binding_case{"child held twice", 1, 1, true, 2, 1},
                                         binding_case{"held twice and bound twice", 2, 1, true, 4, 1}),
                         [](const testing::TestParamInfo<binding_case>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST(EntityWiring, BindToChildrenWithoutValuesListensToStateChangesOnly) {
    node_t child = make_node("child");
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {child}; });
    root.bind_to_children(false);
    auto counts = count(root);
    child.dispatch_state_changed();
    child.dispatch_value_changed();
    EXPECT_EQ(counts->state_changes, 2);
    EXPECT_EQ(counts->value_changes, 1);
}

TEST(EntityWiring, CopyingAHandleBindsNothing) {
    node_t child = make_node("child");
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {child}; });
    const std::size_t entries = impl_of(root).connection_count();
    node_t copy = root;
    node_t assigned;
    assigned = root;
    EXPECT_EQ(impl_of(root).connection_count(), entries);
    EXPECT_EQ(copy.get_hash_int(), root.get_hash_int());
    auto counts = count(root);
    child.dispatch_state_changed();
    EXPECT_EQ(counts->state_changes, 1);
}

// The walk hands out the walking handle first; it is skipped as that handle object, while
// another handle sharing the implementation is a child like any other.
TEST(EntityWiring, TheWalkingHandleIsToldByItsObjectNotItsIdentity) {
    group_t group = make_group();
    EXPECT_EQ(impl_of(group).connection_count(), own_entries + 2);  // "Name" and "Notes"
    group.bind_to_children(true);
    EXPECT_EQ(impl_of(group).connection_count(), own_entries + 2);

    node_t self = make_node("self");
    impl_of(self).m_children.push_back(self);
    try {
        self.bind_to_children(true);
        ADD_FAILURE() << "an implementation bound to itself re-dispatches its own events without end";
    } catch (const tavrel::tavrel_exc& error) {
        EXPECT_STREQ(error.what(), "Entity cannot depend on itself");
    }
    impl_of(self).m_children.clear();
}

TEST(EntityWiring, AChildThatIsNoDispatcherIsRefusedAndTheImplementationReleased) {
    node_t first = make_node("first");
    auto counts = std::make_shared<handler_counts>();
    auto impl = std::make_unique<node_i>("root");
    impl->m_counts = counts;
    impl->m_children = {first};
    impl->m_foreign = {std::make_shared<foreign_entity>()};
    try {
        node_t root(std::move(impl));
        ADD_FAILURE() << "no error";
    } catch (const tavrel::tavrel_exc& error) {
        EXPECT_STREQ(error.what(), "Dependency dispatcher is null");
    }
    EXPECT_EQ(counts->destroyed, 1);
    EXPECT_EQ(impl_of(first).listeners(tavrel::core::entities::state_changed_event), 1u);  // its own handler
    EXPECT_NO_THROW(first.dispatch_state_changed());
}

TEST(EntityWiring, AConstrainedHandleInheritsItsChildrenParametersOnce) {
    parameter_t p = make_parameter();
    parameter_t q = make_parameter();
    parameter_t unlisted = make_parameter(0.5, false, false);
    node_t a = make_node("a", [&](node_i& n) { n.m_parameters = {p, unlisted}; });
    node_t b = make_node("b", [&](node_i& n) { n.m_parameters = {q, p}; });
    group_t group = make_group([&](group_i& g) { g.m_children = {a, b}; });
    group_i& impl = impl_of(group);
    ASSERT_TRUE(impl.inherited());
    std::vector<std::size_t> inherited;
    for (const parameter_t& parameter : impl.inherited_parameters()) inherited.push_back(parameter.get_hash_int());
    EXPECT_EQ(inherited, (std::vector<std::size_t>{p.get_hash_int(), q.get_hash_int()}));

    // The flat list serves the walk until the next state change, then the default walk again.
    int visits = 0;
    group.iterate_parameters([&](parameter_t&) { ++visits; }, true);
    EXPECT_EQ(visits, 2);
    a.dispatch_state_changed();
    EXPECT_FALSE(impl.inherited());
    visits = 0;
    group.iterate_parameters([&](parameter_t&) { ++visits; }, true);
    EXPECT_EQ(visits, 8);
}

TEST(EntityWiring, SettingTheNameMakesOneStateChange) {
    group_t group = make_group();
    auto counts = count(group);
    group.set_name("sample");
    EXPECT_EQ(counts->state_changes, 1);
    EXPECT_EQ(group.name(), "sample");
    group.set_notes("notes");
    EXPECT_EQ(counts->state_changes, 2);
    EXPECT_EQ(counts->value_changes, 0);
}

// The copy made by do_clone shares its source's "Name" and "Notes", and a handle built over it is
// wired like a new entity: a change of the shared setting reaches both.
TEST(EntityWiring, ACloneIsBoundToTheSettingsItShares) {
    group_t group = make_group();
    group_t clone{std::unique_ptr<group_i>(impl_of(group).do_clone())};
    auto source_counts = count(group);
    auto clone_counts = count(clone);
    clone.set_name("renamed");
    EXPECT_EQ(group.name(), "renamed");
    EXPECT_EQ(source_counts->state_changes, 1);
    EXPECT_EQ(clone_counts->state_changes, 1);
}

// Connections belong to implementations: no binding keeps one alive, and the last handle's end
// cuts what it listened to.
TEST(EntityWiring, TheLastHandleEndsTheImplementationAndItsConnections) {
    node_t child = make_node("child");
    setting_t shared_setting = tavrel::setting<std::string>("shared", std::string(), std::string(), false);
    auto counts = std::make_shared<handler_counts>();
    auto impl = std::make_unique<node_i>("root");
    impl->m_counts = counts;
    impl->m_children = {child};
    impl->m_settings = {shared_setting};
    std::weak_ptr<node_i> watch;
    {
        auto root = std::make_unique<node_t>(std::move(impl));
        node_t second = *root;
        root.reset();
        child.dispatch_state_changed();
        EXPECT_EQ(counts->state_changes, 1);  // one of two handles gone: nothing changed
        EXPECT_EQ(impl_of(child).listeners(tavrel::core::entities::state_changed_event), 2u);
    }
    EXPECT_EQ(counts->destroyed, 1);
    EXPECT_EQ(impl_of(child).listeners(tavrel::core::entities::state_changed_event), 1u);
    EXPECT_EQ(impl_of(child).listeners(tavrel::core::entities::value_changed_event), 1u);
    EXPECT_NO_THROW(child.dispatch_state_changed());
    EXPECT_NO_THROW(shared_setting.set_string("after", false));
    EXPECT_EQ(counts->state_changes, 1);
}

// Replacing a parameter re-points the handle where the container keeps it and moves the
// container's subscriptions with it; nothing is dispatched on the way.
TEST(EntityWiring, ReplacingAParameterMovesTheSubscriptionsToTheNewOne) {
    parameter_t old_parameter = make_parameter(0.1);
    parameter_t new_parameter = make_parameter(0.9);
    node_t root = make_node("root", [&](node_i& n) { n.m_parameters = {old_parameter}; });
    auto counts = count(root);

    root.reset(old_parameter, new_parameter);
    EXPECT_EQ(impl_of(root).m_parameters[0].get_hash_int(), new_parameter.get_hash_int());
    EXPECT_EQ(counts->state_changes + counts->value_changes, 0);
    old_parameter.dispatch_state_changed();
    EXPECT_EQ(counts->state_changes, 0);
    new_parameter.dispatch_value_changed();
    new_parameter.dispatch_state_changed();
    EXPECT_EQ(counts->value_changes, 1);
    EXPECT_EQ(counts->state_changes, 1);
}
