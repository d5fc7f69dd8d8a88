// The constraint handle: copies share, clones are new constraints wired like new entities.
#include "tavrel/core/entities/constraint.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "entity_tree.hpp"
#include "tavrel/framework/settable_constraint.hpp"

using namespace tavrel_test;
using tavrel::core::constraint_t;
using tavrel::framework::settable_constraint_h;

namespace {

// A constraint over the nodes it holds, with a setting of its own: what a clone must be wired to.
class watched_constraint_h : public settable_constraint_h {
public:
    using settable_constraint_h::settable_constraint_h;
    watched_constraint_h* do_clone() const override { return new watched_constraint_h(*this); }
    void iterate_entities(std::function<void(entity_interface*)> visitor, int depth) override {
        for (node_t& child : m_children) child.iterate_entities(visitor, depth);
    }
    void iterate_settings(std::function<void(setting_t&)> visitor, int depth) override {
        settable_constraint_h::iterate_settings(visitor, depth);
        if (depth == 0) visitor(m_tolerance);
    }
    std::vector<node_t> m_children;
    setting_t m_tolerance = tavrel::setting<double>("tolerance", 0.1, std::string(), false);
};

settable_constraint_h& impl_of(const constraint_t& constraint) {
    return dynamic_cast<settable_constraint_h&>(
        *reinterpret_cast<tavrel::core::entities::abc_constraint_i*>(constraint.get_hash_int()));
}

// Counts the state changes an object dispatches.
struct state_listener {
    explicit state_listener(event_dispatcher_interface_t& source)
        : connection(source.bind(tavrel::core::entities::state_changed_event, [this] { ++count; })) {}
    int count = 0;
    boost::signals2::scoped_connection connection;
};

}  // namespace

TEST(Constraint, CopiesShareAndACloneIsANewConstraintWithTheSameCondition) {
    constraint_t source = tavrel::framework::settable_constraint("a < b", false);
    constraint_t copy = source;
    EXPECT_EQ(copy.get_hash_int(), source.get_hash_int());

    std::unique_ptr<constraint_t> clone(source.clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->get_hash_int(), source.get_hash_int());
    EXPECT_EQ(impl_of(*clone).expression(), "a < b");
    EXPECT_FALSE(impl_of(*clone).is_satisfied());

    impl_of(*clone).set_satisfied(true);
    EXPECT_FALSE(impl_of(source).is_satisfied());

    // Through the event-dispatcher protocol the same kind of object comes back.
    const event_dispatcher_interface_t& as_dispatcher = source;
    std::unique_ptr<event_dispatcher_interface_t> other(as_dispatcher.clone());
    EXPECT_NE(dynamic_cast<constraint_t*>(other.get()), nullptr);
}

TEST(Constraint, ACloneIsWiredToItsOwnChildrenAndSettings) {
    node_t child = make_node("child");
    auto impl = std::make_unique<watched_constraint_h>("child > 0");
    impl->m_children = {child};
    constraint_t source(std::move(impl));

    std::unique_ptr<constraint_t> clone(source.clone());
    state_listener clone_changes(*clone);
    state_listener source_changes(source);

    // The copy shares the child and the setting with its source, and each is wired to them.
    child.dispatch_state_changed();
    EXPECT_EQ(clone_changes.count, 1);
    EXPECT_EQ(source_changes.count, 1);

    auto& clone_impl = dynamic_cast<watched_constraint_h&>(impl_of(*clone));
    clone_impl.m_tolerance.dispatch_value_changed();
    EXPECT_EQ(clone_changes.count, 2);
    EXPECT_EQ(source_changes.count, 2);

    // A child given to the clone alone is not the source's concern.
    node_t own_child = make_node("own");
    clone_impl.m_children.push_back(own_child);
    std::unique_ptr<constraint_t> second(clone->clone());
    state_listener second_changes(*second);
    own_child.dispatch_state_changed();
    EXPECT_EQ(second_changes.count, 1);
    EXPECT_EQ(source_changes.count, 2);
}

TEST(Constraint, AnEmptyConstraintClonesToAnEmptyOne) {
    const constraint_t empty;
    std::unique_ptr<constraint_t> clone;
    ASSERT_NO_THROW(clone.reset(empty.clone()));
    ASSERT_NE(clone, nullptr);
    EXPECT_THROW(clone->get_hash_int(), tavrel::tavrel_exc);
    EXPECT_TRUE(clone->parameters().empty());
}
