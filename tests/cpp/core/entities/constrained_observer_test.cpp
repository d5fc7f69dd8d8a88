// A constrained entity whose bound Python observer fails on a state change: the change has
// already made the cached constraint list and the inherited parameters stale, and the failure
// must not leave them marked current.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <gtest/gtest.h>

#include <set>

#include "constraint_fixtures.hpp"
#include "support/embedded_interpreter.hpp"

using namespace tavrel_test;

namespace {

constexpr const char* failing_observer = R"(
class Failing:
    def __init__(self):
        self.calls = 0
    def on_state_changed(self):
        self.calls += 1
        raise ValueError('observer refused the state change')
    def on_value_changed(self):
        pass
observer = Failing()
)";

std::set<std::size_t> listed_by(const group_i& entity) {
    std::set<std::size_t> listed;
    for (const constraint_t& constraint : entity.constraints()) listed.insert(constraint.get_hash_int());
    return listed;
}

}  // namespace

TEST(ConstrainedObserver, AFailingObserverLeavesNoStaleCaches) {
    python_namespace python;
    python.run(failing_observer);

    const constraint_t first = settable_constraint("first");
    const constraint_t later = settable_constraint("later");
    parameter_t p = make_parameter();
    parameter_t q = make_parameter();
    node_t child = make_node("child", [&](node_i& n) { n.m_parameters = {p}; });
    group_t inner = make_group([&](group_i& g) { g.add_constraint(first); });
    group_t root = make_group([&](group_i& g) {
        g.m_children = {child};
        g.m_groups = {inner};
    });
    group_i& impl = impl_of(root);
    ASSERT_EQ(listed_by(impl), std::set<std::size_t>{first.get_hash_int()});
    ASSERT_TRUE(impl.inherited());
    impl.bind_python_object(python["observer"]);

    // The tree changes below the root, then the change is announced and the observer fails.
    impl_of(inner).add_constraint(later);
    impl_of(child).m_parameters.push_back(q);
    EXPECT_THROW(child.dispatch_state_changed(), tavrel::tavrel_exc);
    ASSERT_NE(PyErr_Occurred(), nullptr);
    PyErr_Clear();
    EXPECT_EQ(python.integer("observer.calls"), 1);

    EXPECT_FALSE(impl.constraints_cached());
    EXPECT_FALSE(impl.inherited());
    EXPECT_EQ(listed_by(impl), (std::set<std::size_t>{first.get_hash_int(), later.get_hash_int()}));
    EXPECT_EQ(root.parameters().size(), 2u);
    impl.unbind_python_object();
}
