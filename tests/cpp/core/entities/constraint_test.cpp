// The constraint handle: copies share, clones are new constraints wired like new entities.
#include "tavrel/core/entities/constraint.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "constraint_fixtures.hpp"

using namespace tavrel_test;

namespace {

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
    EXPECT_EQ(settable(*clone).expression(), "a < b");
    EXPECT_FALSE(settable(*clone).is_satisfied());

    settable(*clone).set_satisfied(true);
    EXPECT_FALSE(settable(source).is_satisfied());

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

    auto& clone_impl = watched(*clone);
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
