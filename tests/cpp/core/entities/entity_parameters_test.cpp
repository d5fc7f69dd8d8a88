// What any entity handle answers about the parameters and variables below it: unique lists,
// membership, counts and random perturbation, through plain and constrained handles alike.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entity_tree.hpp"

using namespace tavrel_test;

namespace {

using filter_t = std::function<bool(const parameter_t&)>;

std::vector<std::size_t> identities(const std::vector<parameter_t>& parameters) {
    std::vector<std::size_t> result;
    for (const parameter_t& p : parameters) result.push_back(p.get_hash_int());
    return result;
}

parameter_t dependent_on(std::vector<parameter_t> defining) {
    return parameter_t(std::make_unique<test_parameter_h>(std::move(defining)));
}

// root holds a and b; a holds p and q; b holds p again, a fixed parameter, an unlisted one and a
// dependent one defined through r.
struct parameter_tree {
    parameter_t p = make_parameter(0.5);
    parameter_t q = make_parameter(0.5);
    parameter_t fixed = make_parameter(0.5, true);
    parameter_t hidden = make_parameter(0.5, false, false);
    parameter_t r = make_parameter(0.5);
    parameter_t derived = dependent_on({r});
    node_t a = make_node("a", [&](node_i& n) { n.m_parameters = {p, q}; });
    node_t b = make_node("b", [&](node_i& n) { n.m_parameters = {p, fixed, hidden, derived}; });
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {a, b}; });
};

TEST(EntityParameters, EachListedParameterOnceInOrderOfFirstVisit) {
    parameter_tree tree;
    const std::vector<std::size_t> expected{tree.p.get_hash_int(), tree.q.get_hash_int(), tree.fixed.get_hash_int(),
                                            tree.r.get_hash_int()};
    EXPECT_EQ(identities(tree.root.parameters()), expected);
    EXPECT_EQ(identities(tree.root.parameters([](const parameter_t&) { return false; })), expected);
    EXPECT_TRUE(tree.root.parameters([](const parameter_t&) { return true; }).empty());
    EXPECT_EQ(tree.root.num_of_parameters(), 4u);

    EXPECT_TRUE(tree.root.has(tree.p));
    EXPECT_TRUE(tree.root.has(tree.r));
    EXPECT_FALSE(tree.root.has(tree.derived));  // never walked itself
    EXPECT_FALSE(tree.root.has(tree.hidden));   // not listed
    EXPECT_FALSE(tree.root.has(make_parameter()));
}

// The list hands out copies that share the parameters of the tree.
TEST(EntityParameters, AValueSetThroughTheListIsSetInTheTree) {
    parameter_tree tree;
    std::vector<parameter_t> listed = tree.root.parameters();
    listed[0].shake(5489);
    EXPECT_EQ(impl_of(tree.p).m_value, 0.1354770042967805);
}

// parameters(f) passes the filter on by reference; shake(f) hands it over.
TEST(EntityParameters, ParametersLeavesTheFilterUsableShakeEmptiesIt) {
    parameter_tree tree;
    int calls = 0;
    filter_t filter = [&calls](const parameter_t&) {
        ++calls;
        return false;
    };
    EXPECT_EQ(tree.root.parameters(std::move(filter)).size(), 4u);
    ASSERT_TRUE(static_cast<bool>(filter));
    const int seen_by_parameters = calls;
    EXPECT_GT(seen_by_parameters, 0);
    filter(tree.p);
    EXPECT_EQ(calls, seen_by_parameters + 1);

    tree.root.shake(std::move(filter));
    EXPECT_FALSE(static_cast<bool>(filter));
    EXPECT_GT(calls, seen_by_parameters + 1);
}

// One draw per visit of a parameter that is not left out, repeats included; a fixed parameter
// keeps its value and a dependent one is never set.
TEST(EntityParameters, ShakeSetsEveryFreeListedParameterOncePerVisit) {
    parameter_tree tree;
    auto visits = [&](const parameter_t& target) {
        int count = 0;
        tree.root.iterate_parameters([&](parameter_t& p) { count += p.get_hash_int() == target.get_hash_int(); }, false);
        return count;
    };
    tree.root.shake();
    for (const parameter_t* p : {&tree.p, &tree.q, &tree.r}) {
        EXPECT_EQ(impl_of(*p).m_sets, visits(*p));
        EXPECT_GE(impl_of(*p).m_value, 0.0);
        EXPECT_LT(impl_of(*p).m_value, 1.0);
    }
    EXPECT_EQ(visits(tree.p), 4);  // through a and b, and again as grandchildren of root
    EXPECT_EQ(impl_of(tree.fixed).m_sets, 0);
    EXPECT_EQ(impl_of(tree.hidden).m_sets, 0);
    EXPECT_EQ(impl_of(tree.derived).m_sets, 0);

    // A filter that lets the fixed parameter through still leaves it alone.
    tree.root.shake([](const parameter_t&) { return false; });
    EXPECT_EQ(impl_of(tree.fixed).m_sets, 0);
    EXPECT_EQ(impl_of(tree.fixed).m_value, 0.5);
    // One that leaves out everything changes nothing.
    const int before = impl_of(tree.p).m_sets;
    tree.root.shake([](const parameter_t&) { return true; });
    EXPECT_EQ(impl_of(tree.p).m_sets, before);
}

TEST(EntityParameters, AFilterWithoutCallableFailsOnlyWhenAParameterIsReached) {
    parameter_tree tree;
    EXPECT_THROW(tree.root.parameters(filter_t()), std::bad_function_call);
    EXPECT_THROW(tree.root.shake(filter_t()), std::bad_function_call);
    node_t leaf = make_node("leaf");
    EXPECT_NO_THROW(leaf.parameters(filter_t()));
    EXPECT_NO_THROW(leaf.shake(filter_t()));
}

// shake() goes through the virtual filtered form, so a handle that overrides that one changes
// both; on a constrained handle the call through its entity_t base comes back to the override.
template <class Handle>
class counting_shake : public Handle {
public:
    using Handle::Handle;
    void shake(filter_t&& filter) override {
        ++m_filtered_shakes;
        Handle::shake(std::move(filter));
    }
    using Handle::shake;
    int m_filtered_shakes = 0;
};

TEST(EntityParameters, ShakeGoesThroughTheFilteredFormOfTheHandle) {
    parameter_t p = make_parameter();
    auto node_impl = std::make_unique<node_i>("n");
    node_impl->m_parameters = {p};
    counting_shake<node_t> node(std::move(node_impl));
    node.shake();
    EXPECT_EQ(node.m_filtered_shakes, 1);

    auto group_impl = std::make_unique<group_i>();
    group_impl->m_parameters = {p};
    counting_shake<group_t> group(std::move(group_impl));
    static_cast<constrained_entity_interface_t&>(group).shake();
    static_cast<tavrel::core::entity_t<group_i>&>(group).shake();
    EXPECT_EQ(group.m_filtered_shakes, 2);
    EXPECT_EQ(impl_of(p).m_sets, 3);
}

// A constrained handle reaches the protocol through two bases; both, the handle itself and a
// second handle over the same implementation answer alike.
TEST(EntityParameters, AConstrainedHandleAnswersAlikeThroughEitherBase) {
    parameter_t p = make_parameter();
    parameter_t hidden = make_parameter(0.5, false, false);
    variable_t x("x");
    node_t child = make_node("child", [&](node_i& n) {
        n.m_parameters = {p, hidden};
        n.m_variables = {x};
    });
    group_t group = make_group([&](group_i& g) { g.m_children = {child}; });
    group_t shared = group;
    std::vector<const entity_interface*> views{
        &static_cast<const constrained_entity_interface_t&>(group),
        &static_cast<const tavrel::core::entity_t<group_i>&>(group),
        &static_cast<const constrained_entity_interface_t&>(shared),
    };
    for (const entity_interface* view : views) {
        EXPECT_EQ(identities(view->parameters()), std::vector<std::size_t>{p.get_hash_int()});
        EXPECT_EQ(identities(view->parameters([](const parameter_t&) { return false; })),
                  std::vector<std::size_t>{p.get_hash_int()});
        EXPECT_TRUE(view->has(p));
        EXPECT_FALSE(view->has(hidden));
        EXPECT_EQ(view->num_of_parameters(), 1u);
        ASSERT_EQ(view->variables().size(), 1u);
        EXPECT_TRUE(view->has(x));
        EXPECT_EQ(view->num_of_variables(), 1u);
    }
    EXPECT_EQ(identities(group.parameters()), identities(impl_of(group).inherited_parameters()));
}

// The counts are the implementation's: a handle asks again and gets the cached answer until a
// state change reaches the implementation.
TEST(EntityParameters, CountsFollowStateChangesOfTheImplementation) {
    parameter_tree tree;
    EXPECT_EQ(tree.root.num_of_parameters(), 4u);
    impl_of(tree.a).m_parameters.push_back(make_parameter());
    node_t other_handle = tree.root;
    EXPECT_EQ(other_handle.num_of_parameters(), 4u);
    tree.a.dispatch_state_changed();  // climbs to root
    EXPECT_EQ(other_handle.num_of_parameters(), 5u);
}

}  // namespace
