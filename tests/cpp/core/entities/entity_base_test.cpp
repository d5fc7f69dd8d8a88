// The implementation base: unique lists of parameters and variables, membership, replacement of
// a variable, random perturbation and the cached counts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entity_tree.hpp"

using namespace tavrel_test;

namespace {

// Checks what an entity implementation works out by walking the nodes below it: lists without
// repeats, membership, replacement of a variable, random perturbation and counts. The tests build
// small trees with make_node, then call the implementation through impl_of, or go through the
// handle where events and empty handles matter. Parameters are told apart by get_hash_int,
// variables by their m_value cell. One walk can visit the same parameter several times: lists and
// counts drop the repeats, filters and shake see them. Counts are cached, so a changed tree shows
// in them after a dispatched state change.
std::vector<std::size_t> identities(const std::vector<parameter_t>& parameters) {
    std::vector<std::size_t> result;
    for (const parameter_t& p : parameters) result.push_back(p.get_hash_int());
    return result;
}

}  // namespace

TEST(EntityBase, AnImplementationWithoutChildrenHasNothingToList) {
    node_t leaf(std::make_unique<node_i>("leaf"));
    node_i& impl = impl_of(leaf);
    parameter_t p = make_parameter();
    EXPECT_TRUE(impl.parameters().empty());
    EXPECT_TRUE(impl.variables().empty());
    EXPECT_EQ(impl.num_of_parameters(), 0u);
    EXPECT_EQ(impl.num_of_variables(), 0u);
    EXPECT_FALSE(impl.has(p));
    EXPECT_FALSE(impl.has(variable_t("x")));
    impl.shake([](const parameter_t&) { return false; });
    for (int depth : {-1, 0, 1}) {
        int settings = 0;
        // The qualified name turns off virtual dispatch, so the base version itself runs; it
        // visits no setting at any of the three depths.
        impl.node_i::base::iterate_settings([&](setting_t&) { ++settings; }, depth);
        EXPECT_EQ(settings, 0);
    }
}

// root holds a, a holds p: the default walk reaches p through a's own walk and again as a
// grandchild of root.
TEST(EntityBase, ARepeatedVisitIsListedOnceAndPerturbedEachTime) {
    parameter_t p = make_parameter(0.5);
    parameter_t q = make_parameter(0.25);
    node_t a = make_node("a", [&](node_i& n) { n.m_parameters = {p}; });
    node_t b = make_node("b", [&](node_i& n) { n.m_parameters = {q, p}; });
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {a, b}; });
    node_i& impl = impl_of(root);

    int visits = 0;
    impl.iterate_parameters([&](parameter_t& visited) { visits += visited.get_hash_int() == p.get_hash_int(); }, false);
    // a and b both hold p and each is walked twice from root, so 2 x 2 = 4 visits.
    EXPECT_EQ(visits, 4);
    // The order is that of the first visit: a is walked before b, so p comes before q although b
    // holds q first.
    EXPECT_EQ(identities(impl.parameters()), (std::vector<std::size_t>{p.get_hash_int(), q.get_hash_int()}));
    EXPECT_EQ(impl.num_of_parameters(), 2u);
    EXPECT_TRUE(impl.has(p));

    // One draw per visit, no de-duplication.
    impl.shake([](const parameter_t&) { return false; });
    EXPECT_EQ(impl_of(p).m_sets, 4);
    // q sits in b alone, which is walked twice: 2 draws against 4 for p.
    EXPECT_EQ(impl_of(q).m_sets, 2);
    // Draws fall in the half-open range from 0 up to but not including 1.
    EXPECT_GE(impl_of(p).m_value, 0.0);
    EXPECT_LT(impl_of(p).m_value, 1.0);
}

TEST(EntityBase, TheFilterLeavesOutAndSeesEveryVisit) {
    parameter_t p = make_parameter();
    parameter_t q = make_parameter();
    node_t a = make_node("a", [&](node_i& n) { n.m_parameters = {p, q}; });
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {a}; });
    node_i& impl = impl_of(root);

    int seen = 0;
    const std::size_t left_out = p.get_hash_int();
    // The filter returns true for a parameter to leave out, not for one to keep.
    const auto parameters = impl.parameters(
        [&](const parameter_t& candidate) {
            ++seen;
            return candidate.get_hash_int() == left_out;
        },
        false);
    // Two parameters visited twice each give 4 calls, so the filter runs before repeats are
    // dropped.
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(identities(parameters), std::vector<std::size_t>{q.get_hash_int()});

    EXPECT_TRUE(impl.parameters([](const parameter_t&) { return true; }, false).empty());
    impl.shake([](const parameter_t&) { return true; });
    EXPECT_EQ(impl_of(p).m_sets + impl_of(q).m_sets, 0);
}

// Unlisted independent parameters are walked only when all is asked for; a dependent parameter
// is never handed out itself, the parameters defining it are.
TEST(EntityBase, ListedAndDependentParametersInTheWalks) {
    // The second argument marks a parameter as fixed, the third as listed: this one is free but
    // unlisted.
    parameter_t hidden = make_parameter(0.5, false, false);
    parameter_t base_value = make_parameter();
    parameter_t derived(std::make_unique<test_parameter_h>(std::vector<parameter_t>{base_value}));
    node_t a = make_node("a", [&](node_i& n) { n.m_parameters = {hidden, derived}; });
    node_i& impl = impl_of(a);

    // hidden is skipped as unlisted, and derived is replaced by base_value, which defines it.
    EXPECT_EQ(identities(impl.parameters()), std::vector<std::size_t>{base_value.get_hash_int()});
    // With all set to true the unlisted parameter appears too, first because a holds it before
    // derived.
    EXPECT_EQ(identities(impl.parameters([](const parameter_t&) { return false; }, true)),
              (std::vector<std::size_t>{hidden.get_hash_int(), base_value.get_hash_int()}));
    EXPECT_FALSE(impl.has(hidden));
    // Membership follows the listed walk, which hands out base_value in place of derived, so
    // holding derived directly is not enough.
    EXPECT_FALSE(impl.has(derived));
    EXPECT_TRUE(impl.has(base_value));
}

TEST(EntityBase, AnEmptyParameterHandleIsAnErrorOnceItsIdentityIsAsked) {
    parameter_t p = make_parameter();
    node_t a = make_node("a", [&](node_i& n) { n.m_parameters = {p}; });
    // has compares identities during the walk, and asking an empty handle for its identity throws
    // as soon as p is visited.
    EXPECT_THROW(impl_of(a).has(parameter_t()), tavrel::tavrel_exc);
    node_t leaf = make_node("leaf");
    EXPECT_FALSE(impl_of(leaf).has(parameter_t()));  // nothing visited, nothing asked
}

TEST(EntityBase, AFixedParameterKeepsItsValue) {
    parameter_t fixed = make_parameter(0.5, true);
    parameter_t free = make_parameter(0.5);
    node_t a = make_node("a", [&](node_i& n) { n.m_parameters = {fixed, free}; });
    a.shake();
    EXPECT_EQ(impl_of(fixed).m_value, 0.5);
    // The value alone could not tell a skipped parameter from one set to 0.5 again; the set
    // counter can.
    EXPECT_EQ(impl_of(fixed).m_sets, 0);
    EXPECT_EQ(impl_of(free).m_sets, 1);
}

TEST(EntityBase, VariablesAreListedOncePerCellWithTheFirstName) {
    variable_t x("x");
    // A copy shares the cell but has its own name, so renaming it leaves x as it was.
    variable_t same_cell = x;
    same_cell.m_name = "alias";
    variable_t unlisted("u", 0.0, false);
    variable_t y("y");
    node_t a = make_node("a", [&](node_i& n) { n.m_variables = {x, unlisted}; });
    node_t b = make_node("b", [&](node_i& n) { n.m_variables = {same_cell, y}; });
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {a, b}; });
    node_i& impl = impl_of(root);

    const std::vector<variable_t> listed = impl.variables();
    ASSERT_EQ(listed.size(), 2u);
    // x is reached through a before its alias is reached through b, so the first name stays.
    EXPECT_EQ(listed[0].m_name, "x");
    EXPECT_EQ(listed[0].m_value, x.m_value);
    EXPECT_EQ(listed[1].m_value, y.m_value);
    EXPECT_EQ(impl.num_of_variables(), 2u);
    EXPECT_TRUE(impl.has(same_cell));
    EXPECT_FALSE(impl.has(unlisted));
    EXPECT_FALSE(impl.has(variable_t("x")));  // same name, another cell
}

TEST(EntityBase, ResettingAVariableRewritesEveryCopyUnlistedOnesToo) {
    variable_t old_one("old", 1.0, false);
    variable_t replacement("new", 2.0, true);
    node_t a = make_node("a", [&](node_i& n) { n.m_variables = {old_one, variable_t("other")}; });
    node_t b = make_node("b", [&](node_i& n) { n.m_variables = {old_one}; });
    node_t root = make_node("root", [&](node_i& n) { n.m_children = {a, b}; });

    // The variable passed in is one that the walk rewrites: the old cell is still matched after.
    impl_of(root).reset(impl_of(a).m_variables[0], replacement);
    for (node_t* node : {&a, &b}) {
        const variable_t& v = impl_of(*node).m_variables[0];
        EXPECT_EQ(v.m_value, replacement.m_value);
        EXPECT_EQ(v.m_name, "new");
        // The listed flag comes from the replacement along with the name and cell: old_one was
        // unlisted, yet its copies are now listed.
        EXPECT_TRUE(v.m_listed);
    }
    EXPECT_EQ(impl_of(a).m_variables[1].m_name, "other");
    // The replacement, held by both a and b, counts once, and the untouched variable makes two.
    EXPECT_EQ(impl_of(root).variables().size(), 2u);
}

// The counts stay as first computed until event 100 reaches the implementation's own handler.
TEST(EntityBase, CountsAreCachedUntilAStateChangeReachesTheHandler) {
    node_t root = make_node("root");
    node_i& impl = impl_of(root);
    EXPECT_EQ(root.num_of_parameters(), 0u);
    EXPECT_EQ(root.num_of_variables(), 0u);

    // Writing to the members directly dispatches no event, so the cached zeros stay.
    impl.m_parameters.push_back(make_parameter());
    impl.m_variables.push_back(variable_t("x"));
    EXPECT_EQ(root.num_of_parameters(), 0u);
    EXPECT_EQ(root.num_of_variables(), 0u);
    // A value change does not drop the cached counts; a state change does.
    root.dispatch_value_changed();
    EXPECT_EQ(root.num_of_parameters(), 0u);

    root.dispatch_state_changed();
    EXPECT_EQ(root.num_of_parameters(), 1u);
    EXPECT_EQ(root.num_of_variables(), 1u);

    // Without its default handler the event no longer reaches the caches.
    impl.m_parameters.push_back(make_parameter());
    root.disconnect_all();
    root.dispatch_state_changed();
    // Two parameters are held by now, but the count of 1 cached before the disconnect is still
    // returned.
    EXPECT_EQ(root.num_of_parameters(), 1u);
}

TEST(EntityBase, ACopyStartsWithoutCachedCountsOrConnections) {
    parameter_t p = make_parameter();
    node_t root = make_node("root", [&](node_i& n) { n.m_parameters = {p}; });
    EXPECT_EQ(root.num_of_parameters(), 1u);
    std::unique_ptr<node_i> copy(impl_of(root).do_clone());
    // This has to be checked before num_of_parameters is called on the copy, because that call
    // fills its cache.
    EXPECT_FALSE(copy->counts_valid());
    EXPECT_EQ(copy->connection_count(), 2u);  // its own default handlers only
    EXPECT_EQ(copy->num_of_parameters(), 1u);
}

TEST(EntityBase, EmptyHandlesAnswerNeutrally) {
    node_t empty;
    std::function<bool(const parameter_t&)> filter = [](const parameter_t&) { return false; };
    EXPECT_TRUE(empty.parameters().empty());
    EXPECT_TRUE(empty.parameters(std::move(filter)).empty());
    // std::move is only a cast, and an empty handle takes nothing from the filter, so the caller's
    // object stays callable.
    EXPECT_TRUE(static_cast<bool>(filter));
    EXPECT_TRUE(empty.variables().empty());
    EXPECT_FALSE(empty.has(variable_t()));
    EXPECT_EQ(empty.num_of_parameters(), 0u);
    EXPECT_EQ(empty.num_of_variables(), 0u);
    empty.shake(std::move(filter));
    EXPECT_TRUE(static_cast<bool>(filter));
    empty.shake();
    empty.reset(variable_t(), variable_t());
    EXPECT_FALSE(empty.has(make_parameter()));
    // An empty node handle still asks the parameter for its identity, unlike the childless
    // implementation above, which returns false.
    EXPECT_THROW(empty.has(parameter_t()), tavrel::tavrel_exc);
}
