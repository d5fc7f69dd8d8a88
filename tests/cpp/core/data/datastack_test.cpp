/*
 * Checks that a data stack keeps its data sets in order, shares them with the caller and passes
 * their events on as its own. Tests fill a stack through stack_of or add(), attach an
 * event_counter afterwards so that filling is not counted, and then change either the stack or a
 * member. The expected counts are running totals, so each one includes the events of the steps
 * before it. Members are told apart by their hash, which stays the same however many handles refer
 * to one data set.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/data/data_fixtures.hpp"

namespace {

using namespace tavrel_test;
using tavrel::tavrel_exc;
using tavrel::core::entity_interface;
using tavrel::core::event_dispatcher_interface_t;
using tavrel::core::data::abc_datastack_i;

// Adding and replacing share this message, and reading a stack record with an empty member gives
// it too.
const char* const empty_data = "datastack: empty data is not allowed";

// A stack named "stack" over the given data sets.
datastack_t stack_of(const std::vector<data_t>& members) {
    datastack_t stack = tavrel::datastack("stack", "notes");
    // The loop variable is a copy of the handle, not of the data set, so moving it into the stack
    // leaves the caller's handles usable and still tied to the members.
    for (data_t member : members) impl_of(stack).add(std::move(member));
    return stack;
}

// Gives the hashes in visiting order, with one entry per position, so a data set held twice
// appears twice.
std::vector<std::size_t> identities(abc_datastack_i& stack) {
    std::vector<std::size_t> result;
    stack.iterate_data([&](const data_t& member) { result.push_back(member.get_hash_int()); });
    return result;
}

TEST(datastack, factory_builds_an_empty_named_stack) {
    datastack_t stack = tavrel::datastack("the name", "the notes");
    EXPECT_EQ(impl_of(stack).size(), 0u);
    EXPECT_EQ(impl_of(stack).data_length(), 0u);
    EXPECT_EQ(stack.name(), "the name");
    EXPECT_EQ(stack.notes(), "the notes");
    event_counter events(stack);
    stack.set_name("renamed");
    // The stack is bound to its own name setting from the start, before it has a member.
    EXPECT_EQ(events.states, 1);
}

TEST(datastack, add_appends_shares_and_dispatches) {
    data_t first = line_data({1, 2});
    data_t second = line_data({3});
    datastack_t stack = tavrel::datastack("stack", "");
    abc_datastack_i& impl = impl_of(stack);
    event_counter events(stack);

    // The temporary is a second handle to the same data set; first stays valid for the comparison
    // of hashes.
    impl.add(data_t(first));
    impl.add(data_t(second));
    EXPECT_EQ(events.states, 2);
    EXPECT_EQ(identities(impl), (std::vector<std::size_t>{first.get_hash_int(), second.get_hash_int()}));
    EXPECT_EQ(impl.data(1).get_hash_int(), second.get_hash_int()) << "a member is shared, not copied";

    // The empty handle is refused before anything is stored: the size and the event count are
    // still those of the two successful calls.
    EXPECT_EQ(message_of([&] { impl.add(data_t()); }), empty_data);
    EXPECT_EQ(impl.size(), 2u);
    EXPECT_EQ(events.states, 2);
}

TEST(datastack, members_events_are_dispatched_on_the_stack) {
    data_t first = line_data({1, 2});
    data_t second = line_data({3});
    datastack_t stack = stack_of({first, second});
    event_counter events(stack);

    second.set_name("changed");
    EXPECT_EQ(events.states, 1);
    impl_of(first).set_mask(make_array<bool>({true, false}));
    EXPECT_EQ(events.states, 2);
    // A value event arrives as a value event: it raises values to 1 and leaves states at 2.
    second.dispatch_value_changed();
    EXPECT_EQ(events.values, 1);
    EXPECT_EQ(events.states, 2);

    // The stack adds no event of its own here. Two members rebuild and dispatch one state change
    // each, so the count goes from 2 to 4.
    impl_of(stack).reset_arrays();
    EXPECT_EQ(events.states, 4) << "each member's rebuild reaches the stack";
}

TEST(datastack, erase_cuts_the_former_members_bindings) {
    data_t first = line_data({1});
    data_t second = line_data({2});
    datastack_t stack = stack_of({first, second});
    abc_datastack_i& impl = impl_of(stack);
    event_counter events(stack);

    // Erasing counts as one state change. After it, the removed data set lives on in the caller's
    // handle, but its changes must no longer arrive, while those of the other member still do.
    impl.erase(0);
    EXPECT_EQ(events.states, 1);
    EXPECT_EQ(identities(impl), (std::vector<std::size_t>{second.get_hash_int()}));
    first.set_name("gone");
    EXPECT_EQ(events.states, 1);
    second.set_name("still here");
    EXPECT_EQ(events.states, 2);

    // One event for the whole call, however many members go: the count moves from 2 to 3.
    impl.erase_all();
    EXPECT_EQ(events.states, 3);
    EXPECT_EQ(impl.size(), 0u);
    second.set_name("gone too");
    first.dispatch_value_changed();
    EXPECT_EQ(events.states, 3);
    EXPECT_EQ(events.values, 0);

    impl.erase_all();
    EXPECT_EQ(events.states, 4) << "erase_all dispatches also on an empty stack";
}

// The members' connections go in one pass over the table; the others stay: the stack still
// hears its own settings, and a data set held twice loses both entries' connections.
TEST(datastack, erase_all_cuts_only_the_members_connections) {
    data_t shared = line_data({1});
    data_t other = line_data({2});
    datastack_t stack = stack_of({shared, other, shared});
    event_counter events(stack);

    // Three entries go with a single event. The cut must find both entries of the shared data set
    // and spare the connection to the stack's name.
    impl_of(stack).erase_all();
    EXPECT_EQ(events.states, 1);
    shared.set_name("gone");
    other.dispatch_value_changed();
    EXPECT_EQ(events.states, 1);
    EXPECT_EQ(events.values, 0);
    stack.set_name("renamed");
    EXPECT_EQ(events.states, 2) << "the stack's own settings are still heard";
    // A data set erased earlier can be added again and is bound anew: the call itself and the name
    // change after it bring the count from 2 to 4.
    impl_of(stack).add(data_t(other));
    other.set_name("heard again");
    EXPECT_EQ(events.states, 4);
}

TEST(datastack, one_data_set_held_twice_is_heard_twice_until_either_entry_goes) {
    data_t shared = line_data({1});
    datastack_t stack = stack_of({shared, shared});
    abc_datastack_i& impl = impl_of(stack);
    event_counter events(stack);
    // Each entry has its own connection, so one name change arrives twice.
    shared.set_name("twice");
    EXPECT_EQ(events.states, 2);

    // Adds one event for the call. The remaining entry stays in the stack, but its later changes
    // are not heard.
    impl.erase(1);
    EXPECT_EQ(events.states, 3);
    EXPECT_EQ(impl.size(), 1u);
    shared.set_name("never");
    EXPECT_EQ(events.states, 3) << "the connections are cut by identity, both entries' at once";
}

TEST(datastack, set_replaces_a_member_and_its_bindings) {
    data_t old_member = line_data({1});
    data_t kept = line_data({2});
    data_t new_member = line_data({3, 4});
    datastack_t stack = stack_of({old_member, kept});
    abc_datastack_i& impl = impl_of(stack);
    event_counter events(stack);

    // Replacing is one state change, not a removal plus an addition. The new member takes the old
    // position, so the order of the others is kept.
    impl.set(0, data_t(new_member));
    EXPECT_EQ(events.states, 1);
    EXPECT_EQ(identities(impl), (std::vector<std::size_t>{new_member.get_hash_int(), kept.get_hash_int()}));
    old_member.set_name("replaced");
    EXPECT_EQ(events.states, 1);
    new_member.set_name("arrived");
    EXPECT_EQ(events.states, 2);
    // Two points of the new member and one of the kept member.
    EXPECT_EQ(impl.data_length(), 3u);
}

TEST(datastack, index_and_empty_data_errors_change_nothing) {
    datastack_t stack = stack_of({line_data({1}), line_data({2})});
    abc_datastack_i& impl = impl_of(stack);
    const std::vector<std::size_t> before = identities(impl);
    event_counter events(stack);

    // The valid indices are 0 and 1. Index 2 tests the first one past the end, and the failed
    // calls must leave the members and the event count as they were.
    EXPECT_THROW(impl.set(5, line_data({3})), std::out_of_range);
    EXPECT_THROW(impl.erase(2), std::out_of_range);
    EXPECT_THROW(impl.data(2), std::out_of_range);
    // Both arguments are wrong here, so the message shows which check runs first.
    EXPECT_EQ(message_of([&] { impl.set(5, data_t()); }), empty_data) << "empty data is checked first";
    EXPECT_EQ(identities(impl), before);
    EXPECT_EQ(events.states, 0);

    datastack_t empty = tavrel::datastack("", "");
    EXPECT_EQ(message_of([&] { impl_of(empty).set(0, data_t()); }), empty_data);
}

TEST(datastack, data_length_counts_working_points) {
    data_t masked = line_data({1, 2, 3});
    impl_of(masked).set_mask(make_array<bool>({true, false, false}));
    datastack_t stack = stack_of({masked, line_data({4, 5})});
    // The mask leaves one of three points in the first member; with the two of the second, the
    // length is 3 and not 5.
    EXPECT_EQ(impl_of(stack).data_length(), 3u);
}

TEST(datastack, iterate_data_visits_in_order_and_needs_a_visitor) {
    data_t first = line_data({1});
    data_t second = line_data({2});
    datastack_t stack = stack_of({first, second, first});
    EXPECT_EQ(identities(impl_of(stack)),
              (std::vector<std::size_t>{first.get_hash_int(), second.get_hash_int(), first.get_hash_int()}));
    // A null visitor becomes an empty std::function, which throws when called. That happens at the
    // first member, so the empty stack below gets through without an error.
    EXPECT_THROW(impl_of(stack).iterate_data(nullptr), std::bad_function_call);
    datastack_t empty = tavrel::datastack("", "");
    EXPECT_NO_THROW(impl_of(empty).iterate_data(nullptr));
}

TEST(datastack, members_are_the_stacks_children_in_walks) {
    data_t first = line_data({1}, "first");
    data_t second = line_data({2}, "second");
    datastack_t stack = stack_of({first, second});

    std::vector<std::size_t> visited;
    // The walk reports the stack before its members. The callback receives entity_interface
    // pointers, which are cast to the event interface because the hash is read from there.
    stack.iterate_entities(
        [&](entity_interface* entity) {
            visited.push_back(dynamic_cast<event_dispatcher_interface_t*>(entity)->get_hash_int());
        },
        1);
    EXPECT_EQ(visited, (std::vector<std::size_t>{stack.get_hash_int(), first.get_hash_int(), second.get_hash_int()}));

    std::vector<std::string> labels;
    // With -1 the walk reaches the members' settings as well: name and notes of the stack come
    // first, then those of each member in order. The empty strings are the notes that line_data
    // leaves unset.
    for (const tavrel::core::setting_t& setting : stack.settings(-1))
        labels.push_back(setting.get<std::string>());
    EXPECT_EQ(labels, (std::vector<std::string>{"stack", "notes", "first", "", "second", ""}));
}

TEST(datastack, clone_holds_the_same_data_sets_and_is_bound_to_them) {
    data_t first = line_data({1});
    datastack_t stack = stack_of({first});
    std::unique_ptr<datastack_t> clone(stack.clone());
    EXPECT_EQ(identities(impl_of(*clone)), identities(impl_of(stack)));

    // The clone has a list of its own, so adding to it leaves the original at one member, although
    // the data set they started with is shared.
    impl_of(*clone).add(line_data({2}));
    EXPECT_EQ(impl_of(*clone).size(), 2u);
    EXPECT_EQ(impl_of(stack).size(), 1u);

    event_counter original_events(stack);
    event_counter clone_events(*clone);
    // One change to the shared member reaches both stacks, so cloning has to set up new bindings
    // for the clone in addition to copying the handles.
    first.set_name("shared");
    EXPECT_EQ(original_events.states, 1);
    EXPECT_EQ(clone_events.states, 1);
}

}  // namespace
