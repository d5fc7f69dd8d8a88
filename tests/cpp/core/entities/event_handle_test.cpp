/*
 * Tests handles that share one event dispatching implementation: how empty handles fail, what
 * copies and clones mean for identity, and how subscriptions are cut. Calls go through the
 * handles, while the counters and the connection table are read straight from the implementation.
 * Its table starts with two entries for the default handlers, so expected sizes count up from two
 * as subscriptions are added. The implementation lives as long as something shares its ownership,
 * and its listening ends with it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "event_probe.hpp"

using tavrel::core::event_dispatcher_interface_t;
using tavrel_test::event_probe;
using tavrel_test::make_probe;
using tavrel_test::probe_handle;

namespace {

// Rebuilds the full text of the empty implementation error. The header's path is fixed and the
// line comes from the case, so moving a guard within that header changes the numbers expected in
// the table.
std::string empty_implementation_text(int line, const std::string& operation) {
    return "tavrel/core/entities/eventdispatchert.hpp:" + std::to_string(line) + ": " + operation +
           ": attempt to call method of class with empty implementation";
}

struct empty_handle_case {
    const char* name;
    // Receives the empty handle and a filled source. Operations that bind to no source ignore the
    // second argument.
    std::function<void(probe_handle&, event_dispatcher_interface_t*)> operation;
    const char* operation_text;
    int line;
};

class EmptyHandle : public ::testing::TestWithParam<empty_handle_case> {};

TEST_P(EmptyHandle, EveryGuardedOperationNamesItsOperationAndLine) {
    const empty_handle_case& c = GetParam();
    probe_handle empty;
    probe_handle source = make_probe();
    try {
        // The source is filled, so the error can only stem from the empty handle.
        c.operation(empty, &source);
        FAIL() << "no error";
    } catch (const tavrel::tavrel_exc& error) {
        // The exact type matters: a handler for a class derived from tavrel_exc would not catch
        // this error.
        EXPECT_EQ(typeid(error), typeid(tavrel::tavrel_exc));
        EXPECT_EQ(error.what(), empty_implementation_text(c.line, c.operation_text));
    }
}

// At namespace scope the table's lambdas can use it without a capture.
const auto nothing = [] {};

INSTANTIATE_TEST_SUITE_P(
    Handle, EmptyHandle,
    ::testing::Values(
        empty_handle_case{"get_hash_int", [](probe_handle& h, auto) { h.get_hash_int(); }, "get_hash_int", 159},
        empty_handle_case{"dispatch", [](probe_handle& h, auto) { h.dispatch(100); }, "dispatch", 295},
        empty_handle_case{"dispatch_state_changed", [](probe_handle& h, auto) { h.dispatch_state_changed(); },
                          "dispatch_state_changed", 306},
        empty_handle_case{"dispatch_value_changed", [](probe_handle& h, auto) { h.dispatch_value_changed(); },
                          "dispatch_value_changed", 317},
        empty_handle_case{"register_event_type", [](probe_handle& h, auto) { h.register_event_type(7); },
                          "register_event_type", 171},
        empty_handle_case{"register_event_type_with_handler",
                          [](probe_handle& h, auto) { h.register_event_type(7, nothing); }, "register_event_type", 184},
        empty_handle_case{"bind", [](probe_handle& h, auto) { h.bind(100, nothing); }, "bind", 198},
        empty_handle_case{"bind_to", [](probe_handle& h, auto s) { h.bind_to(s, 100, nothing); }, "bind_to", 203},
        empty_handle_case{"bind_to_state_changed", [](probe_handle& h, auto s) { h.bind_to_state_changed(s); },
                          "bind_to_state_changed", 208},
        empty_handle_case{"bind_to_state_changed_with_handler",
                          [](probe_handle& h, auto s) { h.bind_to_state_changed(s, nothing); },
                          "bind_to_state_changed", 213},
        empty_handle_case{"bind_to_value_changed_with_handler",
                          [](probe_handle& h, auto s) { h.bind_to_value_changed(s, nothing); },
                          "bind_to_value_changed", 218},
        empty_handle_case{"bind_to_value_changed", [](probe_handle& h, auto s) { h.bind_to_value_changed(s); },
                          "bind_to_value_changed", 223},
        empty_handle_case{"unbind_all", [](probe_handle& h, auto) { h.unbind_all(100); }, "unbind_all", 235},
        empty_handle_case{"remove_disconnected", [](probe_handle& h, auto) { h.remove_disconnected(); },
                          "remove_disconnected", 248},
        empty_handle_case{"disconnect", [](probe_handle& h, auto) { h.disconnect(1); }, "disconnect", 260},
        empty_handle_case{"disconnect_from", [](probe_handle& h, auto) { h.disconnect_from(1); }, "disconnect_from",
                          271},
        empty_handle_case{"disconnect_all", [](probe_handle& h, auto) { h.disconnect_all(); }, "disconnect_all", 283},
        empty_handle_case{"clone", [](probe_handle& h, auto) { delete h.clone(); }, "clone", 0}),
    [](const auto& info) { return info.param.name; });

TEST(Handle, CopiesShareAnIdentityAndClonesHaveTheirOwn) {
    auto impl = std::make_shared<event_probe>();
    probe_handle handle(impl);
    probe_handle copy = handle;
    EXPECT_EQ(handle.get_hash_int(), copy.get_hash_int());
    // The identity is the implementation's address, so it tells apart only objects that are alive
    // at the same time.
    EXPECT_EQ(handle.get_hash_int(), reinterpret_cast<std::size_t>(impl.get()));
    // clone hands over an owning raw pointer. Both clones are kept alive for the comparisons,
    // because the address of a destroyed one could be reused by the next and make two identities
    // equal.
    std::unique_ptr<event_dispatcher_interface_t> first(handle.clone());
    std::unique_ptr<event_dispatcher_interface_t> second(handle.clone());
    EXPECT_NE(first->get_hash_int(), handle.get_hash_int());
    EXPECT_NE(first->get_hash_int(), second->get_hash_int());
}

TEST(Handle, ACloneRunsOnlyItsOwnDefaultHandler) {
    auto impl = std::make_shared<event_probe>();
    probe_handle handle(impl);
    int listener_runs = 0;
    event_probe listener;
    listener.bind_to_state_changed(&handle, [&] { ++listener_runs; });
    std::unique_ptr<event_dispatcher_interface_t> clone(handle.clone());
    // The listener is bound to the original's event. The clone has events of its own, so neither
    // that listener nor the original's counter moves.
    clone->dispatch_state_changed();
    EXPECT_EQ(impl->state_changes, 0);
    EXPECT_EQ(listener_runs, 0);
}

TEST(Handle, DispatchingAnUnregisteredIdIsAnUnknownEvent) {
    probe_handle handle = make_probe();
    try {
        // The handle is filled, so the empty check passes and the error comes from the
        // implementation's lookup of the id.
        handle.dispatch(42);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unknown event id: 42 map::at");
    }
}

TEST(Handle, DroppingTheLastHandleEndsTheObjectsListening) {
    probe_handle source = make_probe();
    // A weak pointer can watch the implementation without prolonging its life.
    std::weak_ptr<event_probe> watched;
    {
        auto impl = std::make_shared<event_probe>();
        watched = impl;
        probe_handle listener(impl);
        impl->bind_to_state_changed(&source);
    }
    // impl and listener were the owners and both are gone. If the subscription at the source held
    // a share as well, the pointer would not have expired.
    EXPECT_TRUE(watched.expired());
    EXPECT_NO_THROW(source.dispatch_state_changed());
}

TEST(Connections, DisconnectCutsOneSubscriptionAndASecondCallFails) {
    probe_handle source = make_probe();
    auto impl = std::make_shared<event_probe>();
    probe_handle listener(impl);
    const std::size_t uid = listener.bind_to_state_changed(&source);
    probe_handle copy = listener;  // any handle of the same implementation may name the uid
    copy.disconnect(uid);
    source.dispatch_state_changed();
    EXPECT_EQ(impl->state_changes, 0);
    EXPECT_EQ(impl->connection_count(), 2u);
    try {
        // The first call removed the entry along with the connection, so the uid is no longer in
        // the table and the lookup fails.
        listener.disconnect(uid);
        FAIL();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "map::at");
    }
}

TEST(Connections, DisconnectSweepsEveryEndedEntry) {
    auto source_impl = std::make_shared<event_probe>();
    probe_handle source(source_impl);
    auto impl = std::make_shared<event_probe>();
    probe_handle listener(impl);
    const std::size_t first = listener.bind_to_state_changed(&source);
    listener.bind_to_state_changed(&source, [] {});
    listener.bind_to_value_changed(&source);
    source.unbind_all(100);  // ends two subscriptions whose entries stay until a sweep
    // Two default entries and three subscriptions, the two ended ones included.
    EXPECT_EQ(impl->connection_count(), 5u);
    // The connection named by first has ended, but its entry is still there, so the lookup
    // succeeds. The call drops the other ended entry too: 5 - 2 = 3, the defaults and the value
    // subscription.
    listener.disconnect(first);
    EXPECT_EQ(impl->connection_count(), 3u);
}

TEST(Connections, AUidOfAnotherObjectIsUnknownAndChangesNothing) {
    probe_handle source = make_probe();
    auto a = std::make_shared<event_probe>();
    auto b = std::make_shared<event_probe>();
    probe_handle handle_a(a), handle_b(b);
    const std::size_t uid = handle_a.bind_to_state_changed(&source);
    // The uid is an entry in a's table, not in b's. The lookup fails before anything is altered,
    // so the sizes stay at 3 and 2.
    EXPECT_THROW(handle_b.disconnect(uid), std::out_of_range);
    EXPECT_EQ(a->connection_count(), 3u);
    EXPECT_EQ(b->connection_count(), 2u);
}

TEST(Connections, DisconnectAllSilencesTheObjectButNotItsListeners) {
    auto a_impl = std::make_shared<event_probe>();
    auto b_impl = std::make_shared<event_probe>();
    probe_handle a(a_impl), b(b_impl), far_source = make_probe();
    b.bind_to_state_changed(&a);
    a.bind_to_state_changed(&far_source);
    int bound_runs = 0;
    // bind gives this connection to the caller and records no entry in a's table, which is why the
    // handler still runs after disconnect_all.
    auto bound = a.bind(101, [&] { ++bound_runs; });

    a.disconnect_all();
    EXPECT_EQ(a_impl->connection_count(), 0u);
    // a's default handler is cut, but its event still exists and b's subscription belongs to b, so
    // b counts 1 while a counts 0.
    a.dispatch_state_changed();
    EXPECT_EQ(a_impl->state_changes, 0);
    EXPECT_EQ(b_impl->state_changes, 1);
    // If a still listened, it would dispatch its own state change and b would count 2.
    far_source.dispatch_state_changed();  // a no longer hears it
    EXPECT_EQ(b_impl->state_changes, 1);
    a.dispatch_value_changed();
    EXPECT_EQ(bound_runs, 1);
    EXPECT_EQ(a_impl->value_changes, 0);
    try {
        // Only connections were cut. The event types stay registered, so the id is still taken.
        a.register_event_type(101);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Signal ID already registered: 101");
    }
}

TEST(Connections, DisconnectFromOwnIdentityCutsTheDefaultHandlers) {
    auto impl = std::make_shared<event_probe>();
    probe_handle handle(impl), other = make_probe();
    handle.bind_to_state_changed(&other);
    // The handle's own identity matches both default entries. The subscription carries the
    // identity of other, so it is the one entry left.
    handle.disconnect_from(handle.get_hash_int());
    handle.dispatch_state_changed();
    EXPECT_EQ(impl->state_changes, 0);
    EXPECT_EQ(impl->connection_count(), 1u);
}

TEST(Connections, BindingToAnEmptySourceReportsTheSourcesBindAndRecordsNothing) {
    auto impl = std::make_shared<event_probe>();
    probe_handle listener(impl), empty;
    try {
        // The listener is filled, so its own check passes. The error names bind because the
        // listener binds by calling bind on the source, and that is the empty handle.
        listener.bind_to_state_changed(&empty);
        FAIL();
    } catch (const tavrel::tavrel_exc& error) {
        EXPECT_EQ(error.what(), empty_implementation_text(198, "bind"));
    }
    // The source's bind failed before an entry was made, so only the defaults are counted.
    EXPECT_EQ(impl->connection_count(), 2u);
}

TEST(Connections, BindToWithAnIdTheSourceLacksRecordsNothing) {
    auto impl = std::make_shared<event_probe>();
    probe_handle listener(impl), source = make_probe();
    // The id is looked up at the source, not at the listener. Expecting runtime_error also shows
    // that the lookup's out_of_range has been converted, as the two types are unrelated below
    // std::exception.
    EXPECT_THROW(listener.bind_to(&source, 77, [] {}), std::runtime_error);
    EXPECT_EQ(impl->connection_count(), 2u);
}

TEST(Connections, HandlerFormsRunTheHandlerInsteadOfReDispatching) {
    auto impl = std::make_shared<event_probe>();
    probe_handle listener(impl), source = make_probe();
    int state_runs = 0, value_runs = 0;
    listener.bind_to_state_changed(&source, [&] { ++state_runs; });
    listener.bind_to_value_changed(&source, [&] { ++value_runs; });
    source.dispatch_state_changed();
    source.dispatch_value_changed();
    EXPECT_EQ(state_runs, 1);
    EXPECT_EQ(value_runs, 1);
    // Zero on both counters means that the listener's own events were never dispatched, so
    // anything listening to it would hear nothing either.
    EXPECT_EQ(impl->state_changes, 0);
    EXPECT_EQ(impl->value_changes, 0);
}

}  // namespace
