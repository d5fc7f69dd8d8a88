/*
 * Exercises the event dispatcher through a probe that counts the runs of its default handlers,
 * where id 100 is the state change and 101 the value change. A subscription lives in two places: a
 * connection on the source's event, and an entry in the listener's table that is found by uid and
 * tagged with the source's identity. Entries whose connection has ended stay in the table until a
 * sweep, so tests look at table sizes as well as at whether an entry is still connected. The last
 * fixture swaps the id source to force collisions.
 */
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "event_probe.hpp"

using tavrel::core::entities::event_dispatcher_i;
using tavrel_test::address_of;
using tavrel_test::event_probe;
using tavrel_test::make_probe;
using tavrel_test::probe_handle;

namespace {

// Turns the outcome of an operation into text. out_of_range derives from logic_error, not
// runtime_error, so the two handlers never compete; another kind of exception, such as a plain
// logic_error, passes through to the test.
template <class F>
std::string runtime_error_text(F&& operation) {
    try {
        operation();
    } catch (const std::out_of_range&) {
        return "out_of_range";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

TEST(EventDispatcher, AFreshObjectRunsItsDefaultHandlersAndHoldsTwoOwnEntries) {
    event_probe probe;
    probe.dispatch(100);
    EXPECT_EQ(probe.state_changes, 1);
    EXPECT_EQ(probe.value_changes, 0);
    probe.dispatch(101);
    EXPECT_EQ(probe.value_changes, 1);
    const auto identities = probe.identities();
    ASSERT_EQ(identities.size(), 2u);
    // Default handlers are recorded under the object's own address, which is how disconnect_from
    // can find them when given that address.
    for (const auto& entry : identities) EXPECT_EQ(entry.second, address_of(probe));
}

TEST(EventDispatcher, RegisteringAnIdTwiceFails) {
    event_probe probe;
    EXPECT_EQ(runtime_error_text([&] { probe.register_event_type(100); }), "Signal ID already registered: 100");
    probe.register_event_type(7);
    EXPECT_EQ(runtime_error_text([&] { probe.register_event_type(7); }), "Signal ID already registered: 7");
}

TEST(EventDispatcher, UnregisteredIdsAreReportedAsUnknownEvents) {
    event_probe probe;
    probe_handle source = make_probe();
    // The text joins the id with the text of the failed lookup, so "map::at" is the standard
    // library's wording and not the dispatcher's.
    EXPECT_EQ(runtime_error_text([&] { probe.dispatch(7); }), "Unknown event id: 7 map::at");
    EXPECT_EQ(runtime_error_text([&] { probe.bind(8, [] {}); }), "Unknown event id: 8 map::at");
    EXPECT_EQ(runtime_error_text([&] { probe.bind_to(&source, 9, [] {}); }), "Unknown event id: 9 map::at");
    // Still just the two default handlers: the failed bind_to left no entry behind.
    EXPECT_EQ(probe.connection_count(), 2u);
    try {
        // Here the lookup's out_of_range arrives unwrapped, unlike the runtime_error that dispatch
        // and bind make of it.
        probe.unbind_all(7);
        FAIL();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "map::at");
    }
}

TEST(EventDispatcher, HandlersRunInBindingOrderAfterTheDefaultHandler) {
    std::vector<int> journal;
    auto source_impl = std::make_shared<event_probe>();
    source_impl->journal = &journal;
    probe_handle observed(source_impl);
    std::deque<event_probe> listeners(3);
    // i is captured by value so that each handler writes its own number, 1 to 3. The leading 0 in
    // the expected journal comes from the observed probe's default handler.
    for (int i = 0; i < 3; ++i) listeners[i].bind_to_state_changed(&observed, [&journal, i] { journal.push_back(i + 1); });
    observed.dispatch_state_changed();
    EXPECT_EQ(journal, (std::vector<int>{0, 1, 2, 3}));
}

TEST(EventDispatcher, ReDispatchingSubscriptionsClimbOneLevelPerListener) {
    auto leaf_impl = std::make_shared<event_probe>();
    auto middle_impl = std::make_shared<event_probe>();
    auto top_impl = std::make_shared<event_probe>();
    probe_handle leaf(leaf_impl), middle(middle_impl), top(top_impl);
    // Bound without a handler, a listener dispatches the same event on itself. Middle does so for
    // both events, but top listens for state changes only, so the value change ends at middle and
    // top counts 0.
    middle_impl->bind_to_state_changed(&leaf);
    middle_impl->bind_to_value_changed(&leaf);
    top_impl->bind_to_state_changed(&middle);
    leaf.dispatch_state_changed();
    leaf.dispatch_value_changed();
    EXPECT_EQ(middle_impl->state_changes, 1);
    EXPECT_EQ(middle_impl->value_changes, 1);
    EXPECT_EQ(top_impl->state_changes, 1);
    EXPECT_EQ(top_impl->value_changes, 0);
}

TEST(EventDispatcher, UnbindAllCutsOwnDefaultHandlerAndEveryListener) {
    auto source_impl = std::make_shared<event_probe>();
    probe_handle source(source_impl);
    event_probe listener;
    const std::size_t uid = listener.bind_to_state_changed(&source);
    source.unbind_all(100);
    EXPECT_NO_THROW(source.dispatch(100));
    EXPECT_EQ(source_impl->state_changes, 0);
    EXPECT_EQ(listener.state_changes, 0);
    EXPECT_EQ(source_impl->connection_count(), 1u);  // only the default handler of 101 is left
    EXPECT_FALSE(listener.is_connected(uid));          // stays until the listener sweeps
    // The listener holds three entries at this point; the sweep drops the ended one and keeps its
    // two default handlers.
    listener.remove_disconnected();
    EXPECT_EQ(listener.connection_count(), 2u);
}

TEST(EventDispatcher, DisconnectFromCutsAllAndOnlyTheEntriesOfOneIdentity) {
    probe_handle a = make_probe(), b = make_probe();
    event_probe listener;
    listener.bind_to_state_changed(&a);
    listener.bind_to_value_changed(&a);
    const std::size_t from_b = listener.bind_to_state_changed(&b);
    // Five entries exist here: two defaults, two from a and one from b. Both of a's go, whichever
    // event they were for, which leaves three.
    listener.disconnect_from(a.get_hash_int());
    EXPECT_EQ(listener.connection_count(), 3u);
    EXPECT_EQ(listener.identity_of(from_b), b.get_hash_int());
    a.dispatch_state_changed();
    a.dispatch_value_changed();
    EXPECT_EQ(listener.state_changes, 0);
    EXPECT_EQ(listener.value_changes, 0);
    listener.disconnect_from(12345);  // nobody carries it: nothing changes
    EXPECT_EQ(listener.connection_count(), 3u);
    // The listener's own address matches its two default entries, so only the one from b remains.
    listener.disconnect_from(address_of(listener));
    listener.dispatch(100);
    EXPECT_EQ(listener.state_changes, 0);
    EXPECT_EQ(listener.connection_count(), 1u);
}

TEST(EventDispatcher, AFailingHandlerStopsTheDispatch) {
    event_probe probe;
    bool later_ran = false;
    // The returned connections must be kept in variables: a discarded one would disconnect at once
    // and its handler would never run.
    auto first = probe.bind(100, [] { throw std::logic_error("handler failed"); });
    auto second = probe.bind(100, [&] { later_ran = true; });
    EXPECT_THROW(probe.dispatch(100), std::logic_error);
    EXPECT_FALSE(later_ran);
    // The default handler was connected first, so it had already run when the exception stopped
    // the rest.
    EXPECT_EQ(probe.state_changes, 1);
}

TEST(EventDispatcher, AnOutOfRangeFromAHandlerBecomesAnUnknownEventError) {
    event_probe probe;
    // Id 101 is registered, so the lookup succeeds; the handler's own text takes the place that
    // "map::at" has for a missing id.
    auto failing = probe.bind(101, [] { throw std::out_of_range("vector index"); });
    EXPECT_EQ(runtime_error_text([&] { probe.dispatch(101); }), "Unknown event id: 101 vector index");
}

TEST(EventDispatcher, RegisteringANewIdWithAHandlerConnectsIt) {
    event_probe probe;
    int runs = 0;
    // The connection goes into the probe's own table as a third entry, so the caller has nothing
    // to hold, in contrast to bind.
    probe.register_event_type(500, [&] { ++runs; });
    probe.dispatch(500);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(probe.connection_count(), 3u);
}

TEST(EventDispatcher, ABindConnectionLastsAsLongAsItsScopedConnection) {
    event_probe probe;
    int runs = 0;
    {
        auto connection = probe.bind(100, [&] { ++runs; });
        probe.dispatch(100);
    }
    probe.dispatch(100);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(probe.connection_count(), 2u);
}

TEST(EventDispatcher, DestroyingAListenerFirstIsSafe) {
    probe_handle source = make_probe();
    {
        // The source outlives this probe. If the first subscription survived the block, the
        // dispatch below would call into a destroyed listener.
        event_probe listener;
        listener.bind_to_state_changed(&source);
        listener.bind_to_value_changed(&source, [] {});
    }
    EXPECT_NO_THROW(source.dispatch_state_changed());
    EXPECT_NO_THROW(source.dispatch_value_changed());
}

TEST(EventDispatcher, DestroyingASourceFirstLeavesEntriesTheSweepDrops) {
    event_probe listener;
    std::size_t uid;
    {
        probe_handle source = make_probe();
        uid = listener.bind_to_state_changed(&source);
        EXPECT_TRUE(listener.is_connected(uid));
    }
    EXPECT_FALSE(listener.is_connected(uid));
    listener.remove_disconnected();
    EXPECT_EQ(listener.connection_count(), 2u);
}

TEST(EventDispatcher, ACopyStartsWithFreshEventsAndNoConnections) {
    auto original_impl = std::make_shared<event_probe>();
    probe_handle original(original_impl);
    probe_handle source = make_probe();
    int listener_runs = 0;
    event_probe listener;
    // The original now has links in both directions, a listener of its own and a source it listens
    // to, so the copy can be checked for taking over neither.
    listener.bind_to_state_changed(&original, [&] { ++listener_runs; });
    original_impl->bind_to_state_changed(&source);

    std::unique_ptr<event_probe> copy(original_impl->do_clone());
    EXPECT_EQ(copy->connection_count(), 2u);
    copy->dispatch(100);
    EXPECT_EQ(copy->state_changes, 1);
    EXPECT_EQ(original_impl->state_changes, 0);
    EXPECT_EQ(listener_runs, 0);
    // The entries carry the copy's address, which shows that its default handlers were connected
    // anew and not taken from the original.
    for (const auto& entry : copy->identities()) EXPECT_EQ(entry.second, address_of(*copy));
}

TEST(EventDispatcher, GeneratedIdsDiffer) {
    EXPECT_NE(tavrel::core::entities::genuid(), tavrel::core::entities::genuid());
}

// The id source is replaced so that every connection first draws an id already in use.
class CollidingIds : public ::testing::Test {
protected:
    void SetUp() override {
        saved = tavrel::core::entities::detail::connection_id_source();
        tavrel::core::entities::detail::connection_id_source() = [this] {
            // A test must queue an id for each draw it causes, redraws included, since front() on
            // an empty deque is undefined.
            const std::size_t id = ids.front();
            ids.pop_front();
            return id;
        };
    }
    // The installed lambda captures this fixture, so the saved source must be put back before the
    // fixture is destroyed, or later tests would draw ids through a dangling pointer.
    void TearDown() override { tavrel::core::entities::detail::connection_id_source() = saved; }

    std::deque<std::size_t> ids;
    std::function<std::size_t()> saved;
};

TEST_F(CollidingIds, ACollidingIdIsDrawnAgainInBothInsertingOperations) {
    ids = {1, 2, 1, 2};
    event_probe probe;                   // default handlers take 1 and 2
    probe_handle source = make_probe();  // a table of its own: 1 and 2 again
    // The binding draws 1 and 2, both taken in the probe's table, and settles on 3. The
    // registration then draws 2, also taken, and gets 4, which uses up the queue.
    ids = {1, 2, 3, 2, 4};
    int runs = 0;
    const std::size_t uid = probe.bind_to_state_changed(&source, [&] { ++runs; });
    EXPECT_EQ(uid, 3u);
    probe.register_event_type(600, [&] { ++runs; });
    EXPECT_EQ(probe.connection_count(), 4u);
    source.dispatch_state_changed();
    probe.dispatch(600);
    EXPECT_EQ(runs, 2);
    probe.dispatch(100);
    EXPECT_EQ(probe.state_changes, 1);
    // An entry made by registering an event with a handler carries the object's own identity, just
    // like a default handler.
    EXPECT_EQ(probe.identity_of(4), address_of(probe));
}

}  // namespace
