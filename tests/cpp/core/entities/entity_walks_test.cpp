// Tree walks of the entity handles and the default walks of the implementation base.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "entity_tree.hpp"

using namespace tavrel_test;
using strings = std::vector<std::string>;

namespace {

// root { a { a1 { a1x } }, b }; every node owns one setting whose value is its label.
struct small_tree {
    // Members are initialised in the order declared and each lambda copies handles built above it,
    // so leaves must stay before their parents.
    node_t a1x = make_node("a1x");
    node_t a1 = make_node("a1", [&](node_i& n) { n.m_children = {a1x}; });
    node_t a = make_node("a", [&](node_i& n) { n.m_children = {a1}; });
    node_t b = make_node("b");
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {a, b}; });
};

strings entities_of(entity_interface& entity, int depth) {
    strings visited;
    entity.iterate_entities([&](entity_interface* e) { visited.push_back(label_of(e)); }, depth);
    return visited;
}

strings settings_of(entity_interface& entity, int depth) {
    strings visited;
    entity.iterate_settings([&](setting_t& s) { visited.push_back(s.get<std::string>()); }, depth);
    return visited;
}

struct depth_case {
    const char* shows;
    int depth;
    strings handle_visits;          // entity and setting walk of the root handle
    strings implementation_visits;  // iterate_entities / iterate_settings of the root implementation
};

// Lets GoogleTest print the row's text in a failure message instead of its raw bytes; it stands in
// the type's own namespace so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const depth_case& c) { return out << c.shows; }

class walk_depth : public testing::TestWithParam<depth_case> {};

}  // namespace

// The two sides count depth differently: a handle's depth 0 is the handle alone, an
// implementation's depth 0 its direct children; the setting walk follows the entity walk.
TEST_P(walk_depth, VisitsTheLevelsTheDepthAsksFor) {
    const depth_case& c = GetParam();
    small_tree tree;
    // One list serves both walks because each node owns exactly one setting, holding its label.
    EXPECT_EQ(entities_of(tree.root, c.depth), c.handle_visits);
    EXPECT_EQ(settings_of(tree.root, c.depth), c.handle_visits);

    strings implementation_entities;
    impl_of(tree.root).iterate_entities([&](entity_interface* e) { implementation_entities.push_back(label_of(e)); },
                                        c.depth);
    EXPECT_EQ(implementation_entities, c.implementation_visits);

    // The base's own setting walk covers the descendants only; depth 0 gives nothing.
    strings implementation_settings;
    // The qualified call goes past node_i's override, which would add the root's own setting at
    // depth 0.
    impl_of(tree.root).node_i::base::iterate_settings(
        [&](setting_t& s) { implementation_settings.push_back(s.get<std::string>()); }, c.depth);
    // Expected is the handle's entity walk without the root itself: at depth 1, root, a, b becomes
    // a, b.
    strings expected_settings = c.depth == 0 ? strings{} : entities_of(tree.root, c.depth);
    if (!expected_settings.empty()) expected_settings.erase(expected_settings.begin());
    EXPECT_EQ(implementation_settings, expected_settings);
}

// A sibling waits until the subtree before it is finished, so b is last in every row. From depth 2
// the implementation reaches a1x, one level further down than the handle. The smallest int is
// included because subtracting one from it would overflow. Names use the index, as GoogleTest
// allows no spaces or minus signs in them.
INSTANTIATE_TEST_SUITE_P(
    Depths, walk_depth,
    testing::Values(depth_case{"depth 0", 0, {"root"}, {"a", "b"}},
                    depth_case{"depth 1", 1, {"root", "a", "b"}, {"a", "a1", "b"}},
                    depth_case{"depth 2", 2, {"root", "a", "a1", "b"}, {"a", "a1", "a1x", "b"}},
                    depth_case{"depth 3", 3, {"root", "a", "a1", "a1x", "b"}, {"a", "a1", "a1x", "b"}},
                    depth_case{"depth -1", -1, {"root", "a", "a1", "a1x", "b"}, {"a", "a1", "a1x", "b"}},
                    depth_case{"depth -5", -5, {"root", "a", "a1", "a1x", "b"}, {"a", "a1", "a1x", "b"}},
                    depth_case{"smallest int", INT_MIN, {"root", "a", "a1", "a1x", "b"}, {"a", "a1", "a1x", "b"}}),
    [](const testing::TestParamInfo<depth_case>& info) { return "case" + std::to_string(info.index); });

TEST(EntityWalks, AnyNegativeDepthReachesTheImplementationAsMinusOne) {
    for (int depth : {-1, -7, INT_MIN}) {
        node_t root = make_node("root");
        auto depths = std::make_shared<std::vector<int>>();
        impl_of(root).m_depths = depths;
        root.iterate_entities([](entity_interface*) {}, depth);
        root.iterate_settings([](setting_t&) {}, depth);
        // One entry per walk: the setting walk goes through iterate_entities too, and both have
        // turned the depth into -1.
        EXPECT_EQ(*depths, (std::vector<int>{-1, -1})) << depth;
    }
    node_t root = make_node("root");
    auto depths = std::make_shared<std::vector<int>>();
    impl_of(root).m_depths = depths;
    root.iterate_entities([](entity_interface*) {}, 0);
    root.iterate_entities([](entity_interface*) {}, 4);
    // Depth 0 stays with the handle and does not ask the implementation for its children; depth 4
    // arrives as 3, since the handle uses up one level.
    EXPECT_EQ(*depths, (std::vector<int>{3}));
}

TEST(EntityWalks, AnEmptyHandleCallsNoCallbackAndRaisesNothing) {
    node_t empty;
    group_t empty_group;
    int calls = 0;
    // A group_t can reach entity_interface through its entity part or its constrained part, so the
    // cast names one path.
    for (entity_interface* entity :
         std::vector<entity_interface*>{&empty, static_cast<constrained_entity_interface_t*>(&empty_group)}) {
        for (int depth : {-1, 0, 3}) {
            entity->iterate_entities([&](entity_interface*) { ++calls; }, depth);
            entity->iterate_settings([&](setting_t&) { ++calls; }, depth);
        }
        for (bool all : {false, true}) {
            entity->iterate_parameters([&](parameter_t&) { ++calls; }, all);
            entity->iterate_variables([&](variable_t&) { ++calls; }, all);
        }
        // Not even an empty callback is a problem when nothing is visited.
        entity->iterate_entities(nullptr, -1);
    }
    EXPECT_EQ(calls, 0);
}

TEST(EntityWalks, AnEmptyCallbackFailsAtItsFirstUse) {
    node_t leaf = make_node("leaf");
    // Depth 0 still visits the leaf itself, so the callback is called and std::function raises the
    // error. The leaf's own label setting does the same for the next walk.
    EXPECT_THROW(leaf.iterate_entities(nullptr, 0), std::bad_function_call);
    EXPECT_THROW(leaf.iterate_settings(nullptr, 0), std::bad_function_call);
    // No parameter or variable to visit: the empty callback is never called.
    EXPECT_NO_THROW(leaf.iterate_parameters(nullptr, true));
    EXPECT_NO_THROW(leaf.iterate_variables(nullptr, true));
}

TEST(EntityWalks, AChildWithoutImplementationIsSkippedWithEverythingBelowIt) {
    // The empty handle stands before b, so the walk has to carry on past it.
    node_t root = make_node("root", [](node_i& n) { n.m_children = {node_t(), make_node("b")}; });
    EXPECT_EQ(entities_of(root, -1), (strings{"root", "b"}));
    EXPECT_EQ(settings_of(root, -1), (strings{"root", "b"}));
}

TEST(EntityWalks, AnEntityWithoutChildrenOrSettingsIsVisitedAloneAtEveryDepth) {
    // Built directly, since make_node would give it a setting.
    node_t bare(std::make_unique<node_i>("bare"));
    for (int depth : {0, 1, -1}) {
        EXPECT_EQ(entities_of(bare, depth), strings{"bare"});
        EXPECT_EQ(settings_of(bare, depth), strings{});
    }
}

// Nothing records what was visited: each path visits again, through that path's handle.
TEST(EntityWalks, AChildReachableAlongTwoPathsIsVisitedOncePerPath) {
    node_t shared = make_node("shared");
    node_t left = make_node("left", [&](node_i& n) { n.m_children = {shared}; });
    node_t right = make_node("right", [&](node_i& n) { n.m_children = {shared, shared}; });
    // Three paths lead to shared: one through left and two through right, which lists it twice.
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {left, right}; });

    std::vector<entity_interface*> pointers;
    std::vector<std::size_t> identities;
    root.iterate_entities(
        [&](entity_interface* e) {
            if (label_of(e) != "shared") return;
            pointers.push_back(e);
            // The entity pointer is the address of a handle, so the identity of the implementation
            // has to be fetched through the dispatcher part.
            identities.push_back(dynamic_cast<event_dispatcher_interface_t*>(e)->get_hash_int());
        },
        -1);
    ASSERT_EQ(pointers.size(), 3u);
    // The three handles are separate copies in their parents' vectors, so their addresses differ,
    // while the identity checked below is that of the one implementation they share.
    EXPECT_NE(pointers[0], pointers[1]);
    EXPECT_NE(pointers[1], pointers[2]);
    EXPECT_EQ(identities, std::vector<std::size_t>(3, shared.get_hash_int()));
    // Depth 1 ends at left and right; shared lies one level deeper.
    EXPECT_EQ(settings_of(root, 1), (strings{"root", "left", "right"}));
    EXPECT_EQ(settings_of(root, 2), (strings{"root", "left", "shared", "right", "shared", "shared"}));
}

TEST(EntityWalks, AnEntityListedAmongItsOwnChildrenIsVisitedOncePerLevel) {
    node_t loop = make_node("loop");
    // Pushed in after the handle was made, so the node does not subscribe to its own events.
    impl_of(loop).m_children.push_back(loop);
    // The depth is what ends this walk: loop at 2, at 1 and at 0 makes three visits. With -1 it
    // would not stop.
    EXPECT_EQ(entities_of(loop, 2), strings(3, "loop"));
    EXPECT_EQ(settings_of(loop, 2), strings(3, "loop"));
    impl_of(loop).m_children.clear();  // breaks the ownership cycle
}

TEST(EntityWalks, ACallbackThatThrowsStopsTheWalkThere) {
    small_tree tree;
    strings visited;
    auto visit = [&](entity_interface* e) {
        visited.push_back(label_of(e));
        // Thrown after the label is stored, so the visit that fails is in the list too; a1x and b
        // are not reached.
        if (visited.size() == 3) throw std::logic_error("third");
    };
    EXPECT_THROW(tree.root.iterate_entities(visit, -1), std::logic_error);
    EXPECT_EQ(visited, (strings{"root", "a", "a1"}));
}

// The walk hands out the entity_t part of a constrained handle; its other bases are reached by
// a cast, and either base gives the same walk.
TEST(EntityWalks, AConstrainedHandleHandsOutItsEntityPart) {
    node_t child = make_node("child");
    group_t group = make_group([&](group_i& g) { g.m_children = {child}; });
    group.set_name("group name");
    group.set_notes("group notes");

    entity_interface* first = nullptr;
    group.iterate_entities(
        [&](entity_interface* e) {
            if (first == nullptr) first = e;
        },
        0);
    auto& entity_part = static_cast<tavrel::core::entity_t<group_i>&>(group);
    EXPECT_EQ(first, static_cast<entity_interface*>(&entity_part));
    // The entity part does not start where the group_t does, so a pointer from a walk has to be
    // turned into another base by dynamic_cast, not by reinterpreting the address.
    EXPECT_NE(static_cast<void*>(first), static_cast<void*>(&group));
    EXPECT_EQ(dynamic_cast<constrained_entity_interface_t*>(first), static_cast<constrained_entity_interface_t*>(&group));
    EXPECT_EQ(dynamic_cast<event_dispatcher_interface_t*>(first), static_cast<event_dispatcher_interface_t*>(&group));

    entity_interface& through_constrained = static_cast<constrained_entity_interface_t&>(group);
    entity_interface& through_entity = entity_part;
    for (int depth : {0, 1, -1}) {
        EXPECT_EQ(entities_of(through_constrained, depth), entities_of(through_entity, depth));
        EXPECT_EQ(settings_of(through_constrained, depth), settings_of(through_entity, depth));
    }
    // The constrained implementation lists the descendants' settings, then its name and notes.
    EXPECT_EQ(settings_of(through_entity, 0), (strings{"group name", "group notes"}));
    // Each visited entity gives its own settings before its children are walked, so name and notes
    // come first here.
    EXPECT_EQ(settings_of(through_entity, 1), (strings{"group name", "group notes", "child"}));
    strings own;
    // Asked directly, the implementation takes the descendants first, and unlike node_i it gives
    // its own settings at depth 1 too.
    impl_of(group).iterate_settings([&](setting_t& s) { own.push_back(s.get<std::string>()); }, 1);
    EXPECT_EQ(own, (strings{"child", "group name", "group notes"}));
}

TEST(EntityWalks, SettingsCopiesTheVisitedSettingHandles) {
    small_tree tree;
    std::vector<setting_t> copies = tree.root.settings(1);
    ASSERT_EQ(copies.size(), 3u);
    // The copies share their implementation with the stored handles, hence the equal identity;
    // index 1 is a, visited after the root.
    EXPECT_EQ(copies[1].get_hash_int(), impl_of(tree.a).m_settings[0].get_hash_int());
    EXPECT_TRUE(node_t().settings(0).empty());
}

TEST(EntityWalks, ParameterAndVariableWalksAreTheImplementations) {
    parameter_t p = make_parameter();
    variable_t x("x");
    node_t child = make_node("child", [&](node_i& n) {
        n.m_parameters = {p};
        n.m_variables = {x};
    });
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {child}; });
    // The child's own walk and the root's depth-1 reach of the grandchild both hand out p.
    int parameters = 0;
    // The comparison adds 1 for each visit to p and 0 for another parameter.
    root.iterate_parameters([&](parameter_t& visited) { parameters += visited.get_hash_int() == p.get_hash_int(); }, false);
    EXPECT_EQ(parameters, 2);
    int variables = 0;
    // Unlike p, the variable is met once, in the child's own list.
    root.iterate_variables([&](variable_t& visited) { variables += visited.m_value == x.m_value; }, false);
    EXPECT_EQ(variables, 1);
}
