// The start-up list first: it defines this program's multilayer index error.
#include "support/startup_list.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "scattering/multilayer/multilayer_fixtures.hpp"
#include "support/entity_walks.hpp"
#include "support/vtable_index.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::entities::constrained_entity_i;
using tavrel::core::entities::implementation_access;
using tavrel::scattering::layer::abc_layer_i;

// Compared as the whole text of what(): a wrong index is reported without the place and operation
// that stand in front of the empty-implementation errors below.
constexpr const char* index_error = "Wrong multilayer index";
// What message_of gives for a call that throws nothing, so that a case expecting success and one
// expecting an error go through the same comparison.
constexpr const char* no_error = "no error";
constexpr const char* empty_implementation = "attempt to call method of class with empty implementation";
// Binding a child without implementation fails in the child handle's bind.
const std::string bind_error = std::string("tavrel/core/entities/eventdispatchert.hpp:198: bind: ") + empty_implementation;

// The operation name is the only part that varies: query_error("min_thickness") ends in
// "min_thickness: " and the empty-implementation text. Renaming an operation of the sample
// therefore changes the text expected here.
std::string query_error(const std::string& operation) {
    return "tavrel/scattering/multilayer/multilayer.hpp:0: " + operation + ": " + empty_implementation;
}

// ---- edits ----

struct edit_case {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    std::vector<std::string> before;
    // Gets the sample's implementation and the fixture, from which it takes the stacks to put in.
    // It may throw; the message then has to equal `error`.
    std::function<void(abc_multilayer_i&, sample_fixture&)> edit;
    std::vector<std::string> after;
    std::string error;
    // State changes that the edit alone causes, 0 or 1 in the table. A value of 1 also switches on
    // the checks of what a listener saw during the event.
    int events;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of edit_case.
// Failure messages then show the case's name and not the raw bytes of the struct.
void PrintTo(const edit_case& c, std::ostream* out) { *out << c.name; }

class multilayer_edit : public ::testing::TestWithParam<edit_case> {};

// The list, the bindings (each entry heard once, a removed stack no longer) and the one event
// or none; the event comes when list and bindings already are in their new state.
TEST_P(multilayer_edit, changes_list_bindings_and_events_as_told) {
    const edit_case& c = GetParam();
    sample_fixture fixture(c.before);
    // Created after the fixture has put in the initial stacks, so their events are not counted.
    event_counter events(fixture.sample);
    std::vector<std::vector<std::string>> lists_seen;
    std::vector<std::map<std::string, int>> reach_seen;
    // The handler looks at the sample from inside the event, which shows a state that is changed
    // too late. reach() dispatches value changes only, so the handler does not set itself off
    // again. The connection is declared after the two vectors and is thus cut before they are
    // destroyed.
    const boost::signals2::scoped_connection watch = fixture.sample.bind(tavrel::core::entities::state_changed_event, [&] {
        lists_seen.push_back(fixture.list());
        reach_seen.push_back(fixture.reach());
    });

    // The exception ends inside message_of, so the checks that follow also run after a failed edit
    // and show that it left list and bindings as they were.
    EXPECT_EQ(message_of([&] { c.edit(fixture.impl(), fixture); }), c.error);
    EXPECT_EQ(fixture.list(), c.after);
    EXPECT_EQ(events.states, c.events);
    // Counts each binding and not just whether there is one: for the list S1, S1 the sample must
    // hear S1 twice and S2, S3 and S4 not at all.
    EXPECT_EQ(fixture.reach(), fixture.reach_of(c.after));
    // Without an event the handler has not run and both vectors are empty, so front() may be
    // called only for cases that expect one.
    if (c.events == 1) {
        EXPECT_EQ(lists_seen.front(), c.after);
        EXPECT_EQ(reach_seen.front(), fixture.reach_of(c.after));
    }
    // Compares the implementations themselves: edits of the stack list must leave the two outer
    // layers in place, not replace them by equal ones.
    EXPECT_EQ(implementation_access::get(fixture.impl().get_frgr()), implementation_access::get(fixture.foreground));
    EXPECT_EQ(implementation_access::get(fixture.impl().get_bkgr()), implementation_access::get(fixture.background));
}

using edit = std::function<void(abc_multilayer_i&, sample_fixture&)>;
const std::vector<std::string> none;
// Serves as both `before` and `after` in the cases that must change nothing. Its valid indexes are
// 0 to 2; insert alone also takes 3, the size.
const std::vector<std::string> three{"S1", "S2", "S3"};

// The index is checked before anything else: move_up(0) on three stacks is a valid call with
// nothing to do, without error or event, while the same call on an empty list is an index error.
// An edit that is carried out sends its event even if the list looks the same afterwards, as when
// a stack is set over itself or an empty list is erased.
INSTANTIATE_TEST_SUITE_P(
    multilayer, multilayer_edit,
    ::testing::Values(
        edit_case{"add_appends", {"S1", "S2"}, [](auto& ml, auto& f) { ml.add(f.stack("S4")); },
                  {"S1", "S2", "S4"}, no_error, 1},
        edit_case{"insert_at_zero_into_an_empty_list", none, [](auto& ml, auto& f) { ml.insert(0, f.stack("S4")); },
                  {"S4"}, no_error, 1},
        edit_case{"insert_before_an_index", three, [](auto& ml, auto& f) { ml.insert(1, f.stack("S4")); },
                  {"S1", "S4", "S2", "S3"}, no_error, 1},
        edit_case{"insert_at_size_appends", three, [](auto& ml, auto& f) { ml.insert(3, f.stack("S4")); },
                  {"S1", "S2", "S3", "S4"}, no_error, 1},
        edit_case{"insert_past_size", three, [](auto& ml, auto& f) { ml.insert(4, f.stack("S4")); }, three,
                  index_error, 0},
        edit_case{"insert_a_stack_already_held", {"S1"}, [](auto& ml, auto& f) { ml.insert(0, f.stack("S1")); },
                  {"S1", "S1"}, no_error, 1},
        edit_case{"get_on_an_empty_list", none, [](auto& ml, auto&) { ml.get(0); }, none, index_error, 0},
        edit_case{"get_at_size", three, [](auto& ml, auto&) { ml.get(3); }, three, index_error, 0},
        edit_case{"set_replaces", three, [](auto& ml, auto& f) { ml.set(1, f.stack("S4")); }, {"S1", "S4", "S3"},
                  no_error, 1},
        edit_case{"set_the_stack_already_there", three, [](auto& ml, auto& f) { ml.set(1, f.stack("S2")); }, three,
                  no_error, 1},
        edit_case{"set_at_size", three, [](auto& ml, auto& f) { ml.set(3, f.stack("S4")); }, three, index_error, 0},
        edit_case{"erase_moves_the_later_stacks_forward", three, [](auto& ml, auto&) { ml.erase(0); }, {"S2", "S3"},
                  no_error, 1},
        edit_case{"erase_on_an_empty_list", none, [](auto& ml, auto&) { ml.erase(0); }, none, index_error, 0},
        edit_case{"erase_at_size", three, [](auto& ml, auto&) { ml.erase(3); }, three, index_error, 0},
        edit_case{"erase_all", three, [](auto& ml, auto&) { ml.erase_all(); }, none, no_error, 1},
        edit_case{"erase_all_on_an_empty_list", none, [](auto& ml, auto&) { ml.erase_all(); }, none, no_error, 1},
        edit_case{"move_up_exchanges_with_the_one_in_front", three, [](auto& ml, auto&) { ml.move_up(2); },
                  {"S1", "S3", "S2"}, no_error, 1},
        edit_case{"move_up_the_front_stack", three, [](auto& ml, auto&) { ml.move_up(0); }, three, no_error, 0},
        edit_case{"move_up_at_size", three, [](auto& ml, auto&) { ml.move_up(3); }, three, index_error, 0},
        edit_case{"move_up_on_an_empty_list", none, [](auto& ml, auto&) { ml.move_up(0); }, none, index_error, 0},
        edit_case{"move_down_exchanges_with_the_one_behind", three, [](auto& ml, auto&) { ml.move_down(0); },
                  {"S2", "S1", "S3"}, no_error, 1},
        edit_case{"move_down_the_last_stack", three, [](auto& ml, auto&) { ml.move_down(2); }, three, no_error, 0},
        edit_case{"move_down_at_size", three, [](auto& ml, auto&) { ml.move_down(3); }, three, index_error, 0},
        edit_case{"move_down_on_an_empty_list", none, [](auto& ml, auto&) { ml.move_down(0); }, none, index_error,
                  0}),
    [](const ::testing::TestParamInfo<edit_case>& info) { return std::string(info.param.name); });

// Connections are cut by identity: erasing one entry of a stack held twice leaves the other
// entry deaf (the table's cases expect every entry heard).
TEST(multilayer, erasing_one_entry_of_a_stack_held_twice_silences_the_other) {
    sample_fixture fixture({"S1", "S2", "S1"});
    EXPECT_EQ(fixture.reach()["S1"], 2);
    fixture.impl().erase(0);
    EXPECT_EQ(fixture.list(), (std::vector<std::string>{"S2", "S1"}));
    // The list still names S1, but its count falls from 2 to 0, where reach_of(list()) would give
    // 1. That is why this sequence cannot be a case of the table above. S2 keeps its own
    // connection and its count of 1.
    EXPECT_EQ(fixture.reach()["S1"], 0);
    EXPECT_EQ(fixture.reach()["S2"], 1);
}

TEST(multilayer, index_error_reaches_the_caller_as_a_plain_tavrel_exc) {
    sample_fixture fixture;
    try {
        fixture.impl().get(0);
        FAIL() << "no error";
    } catch (const tavrel::tavrel_exc& error) {
        // The handler catches by base reference, so it would accept derived classes too. typeid on
        // the reference gives the type really thrown and pins it to the base class.
        EXPECT_EQ(typeid(error), typeid(tavrel::tavrel_exc));
        EXPECT_STREQ(error.what(), index_error);
    }
}

// The old layer is cut, the new one bound, one event; the stacks stay.
TEST(multilayer, set_frgr_and_set_bkgr_replace_a_layer_and_its_bindings) {
    // Both layers go through the same steps; the flag picks the setter, the getter and the layer
    // that is replaced.
    for (const bool foreground : {true, false}) {
        sample_fixture fixture({"S1"});
        // A second handle to the same implementation. It keeps the old layer usable after the
        // sample has let go of it, so that its silence can be tested below.
        layer_t old_layer = foreground ? fixture.foreground : fixture.background;
        layer_t new_layer = layer_of(3);
        event_counter events(fixture.sample);
        // A copy of the handle is handed over, so new_layer still refers to the stored
        // implementation and can dispatch through it later.
        if (foreground) fixture.impl().set_frgr(layer_t(new_layer));
        else fixture.impl().set_bkgr(layer_t(new_layer));
        EXPECT_EQ(events.states, 1);
        const layer_t stored = foreground ? fixture.impl().get_frgr() : fixture.impl().get_bkgr();
        // Equal hash numbers mean the same implementation behind both handles, so the sample must
        // hold the given layer itself and not a copy.
        EXPECT_EQ(stored.get_hash_int(), new_layer.get_hash_int());
        EXPECT_EQ(fixture.list(), (std::vector<std::string>{"S1"}));

        old_layer.dispatch_value_changed();
        EXPECT_EQ(events.values, 0) << "the old layer is cut";
        new_layer.dispatch_value_changed();
        EXPECT_EQ(events.values, 1);
    }
}

// Stored although the binding fails, with no event; the index check comes first; such an entry
// can be replaced or removed, and the queries report it instead of reading through it.
TEST(multilayer, empty_entries_stay_stored_unbound_and_can_be_removed) {
    sample_fixture fixture({"S1"});
    abc_multilayer_i& ml = fixture.impl();
    event_counter events(fixture.sample);

    // Traced from the list S1: add gives S1, empty; insert at 0 gives empty, S1, empty. The size
    // is then 3, so index 5 is refused before anything is stored. The binding throws ahead of the
    // event, so the three calls together send none.
    EXPECT_EQ(message_of([&] { ml.add(layerstack_t()); }), bind_error);
    EXPECT_EQ(message_of([&] { ml.insert(0, layerstack_t()); }), bind_error);
    EXPECT_EQ(message_of([&] { ml.insert(5, layerstack_t()); }), index_error);
    EXPECT_EQ(fixture.list(), (std::vector<std::string>{"empty", "S1", "empty"}));
    EXPECT_EQ(events.states, 0);

    // One empty entry is enough to make a query fail as a whole; the error names the query that
    // was called, not the entry.
    EXPECT_EQ(message_of([&] { ml.total_thickness(); }), query_error("total_thickness"));
    EXPECT_EQ(message_of([&] { ml.min_thickness(); }), query_error("min_thickness"));
    EXPECT_EQ(message_of([&] { ml.export_multilayer([](std::unique_ptr<abc_layer_i>&&) {}); }),
              query_error("export_multilayer"));

    // Replacing the empty entry at 0 and erasing the one at 2 must not try to cut connections that
    // were never made. Both succeed and send one event each, which makes the count 2.
    ml.set(0, fixture.stack("S2"));
    ml.erase(2);
    EXPECT_EQ(fixture.list(), (std::vector<std::string>{"S2", "S1"}));
    EXPECT_EQ(events.states, 2);
    // The order inside set shows here: cut S1, store the empty stack, then fail in the bind. S1 is
    // gone from the list and no longer heard, although the call threw.
    EXPECT_EQ(message_of([&] { ml.set(1, layerstack_t()); }), bind_error);
    EXPECT_EQ(fixture.list(), (std::vector<std::string>{"S2", "empty"}));
    EXPECT_EQ(fixture.reach(), fixture.reach_of({"S2"})) << "S1 was cut before the empty stack was stored";
    ml.erase_all();
    EXPECT_EQ(fixture.list(), none);
    // Two events from before plus the one of erase_all. The failed set in between added none, and
    // the empty entry did not stop the erasing.
    EXPECT_EQ(events.states, 3);

    // The setters of the outer layers follow the same rule as the list: the empty layer is stored,
    // the bind throws and the event count stays at 3.
    EXPECT_EQ(message_of([&] { ml.set_frgr(layer_t()); }), bind_error);
    EXPECT_EQ(message_of([&] { ml.set_bkgr(layer_t()); }), bind_error);
    EXPECT_EQ(implementation_access::get(ml.get_frgr()), nullptr);
    EXPECT_EQ(implementation_access::get(ml.get_bkgr()), nullptr);
    EXPECT_EQ(events.states, 3);
    EXPECT_EQ(message_of([&] { ml.export_foreground([](std::unique_ptr<abc_layer_i>&&) {}); }),
              query_error("export_foreground"));
    EXPECT_EQ(message_of([&] { ml.export_substrate([](std::unique_ptr<abc_layer_i>&&) {}); }),
              query_error("export_substrate"));
    ml.set_frgr(layer_of(2));
    EXPECT_EQ(events.states, 4) << "an empty layer is replaced without cutting";
}

// ---- thickness and export ----

struct thickness_case {
    const char* name;
    // Repetition count and layer thicknesses of each stack, in the order in which they are added.
    std::vector<std::pair<int, std::vector<double>>> stacks;
    // Sum over the stacks of repetitions times the thicknesses of one repetition: 3 * (10 + 20) +
    // 1 * 5 = 95.
    double total;
    // Smallest single layer, not multiplied by the repetitions. A stack without layers counts as
    // 0, which beats 10 but loses to -3; a sample without stacks gives 0.
    double minimum;
};

void PrintTo(const thickness_case& c, std::ostream* out) { *out << c.name; }

class multilayer_thickness : public ::testing::TestWithParam<thickness_case> {};

// The 1000-thick foreground and -1000 background never count.
TEST_P(multilayer_thickness, sums_and_compares_the_stacks_only) {
    const thickness_case& c = GetParam();
    sample_fixture fixture;
    for (const auto& stack : c.stacks) fixture.impl().add(stack_of(stack.first, stack.second));
    // Exact comparison of doubles holds because the table uses small whole numbers, whose sums and
    // products have no rounding. Fractions such as 0.1 would need a tolerance.
    EXPECT_EQ(fixture.impl().total_thickness(), c.total);
    EXPECT_EQ(fixture.impl().min_thickness(), c.minimum);
}

INSTANTIATE_TEST_SUITE_P(
    multilayer, multilayer_thickness,
    ::testing::Values(thickness_case{"no_stacks", {}, 0, 0},
                      thickness_case{"three_times_30_and_once_5", {{3, {10, 20}}, {1, {5}}}, 95, 5},
                      thickness_case{"smallest_minimum_after_the_first", {{1, {8}}, {2, {4, 6}}, {1, {4}}}, 32, 4},
                      thickness_case{"a_stack_without_layers_reports_0", {{2, {10}}, {4, {}}}, 20, 0},
                      thickness_case{"a_negative_minimum_beats_an_empty_stack", {{1, {}}, {1, {-3, 2}}}, -1, -3}),
    [](const ::testing::TestParamInfo<thickness_case>& info) { return std::string(info.param.name); });

TEST(multilayer, thickness_follows_the_parameters_without_events) {
    parameter_t thickness = tavrel::framework::parameter(10, 0, 100);
    sample_fixture fixture;
    // The layer shares the parameter with the test, so the value can be changed from outside
    // without touching the sample.
    fixture.impl().add(tavrel::framework::layerstack(2, {tavrel::framework::layer(thickness)}));
    EXPECT_EQ(fixture.impl().total_thickness(), 20);
    implementation_access::get(thickness)->set_value(15, false, false);
    // Two repetitions of 15. A sum kept from the first call would still give 20, so the thickness
    // must be worked out from the parameters at each call.
    EXPECT_EQ(fixture.impl().total_thickness(), 30);
    EXPECT_EQ(fixture.impl().min_thickness(), 15);
}

// The exported layers, told apart by their thickness parameters, which their copies share.
struct export_fixture {
    // The position gives the label: the parameter at index 0 marks layer L1, the one at index 4
    // marks L5. order() relies on this.
    std::vector<parameter_t> parameters;
    std::vector<layer_t> layers;
    multilayer_t sample;

    export_fixture() {
        for (double thickness : {1.0, 2.0, 3.0, 100.0, 200.0}) {
            parameters.push_back(tavrel::framework::parameter(thickness, -1000, 1000));
            layers.push_back(tavrel::framework::layer(parameters.back()));
        }
        // L1, L2 twice; L3 once; foreground L4, background L5.
        sample = tavrel::multilayer(layers[3], layers[4]);
        impl_of(sample).add(tavrel::framework::layerstack(2, {layers[0], layers[1]}));
        impl_of(sample).add(tavrel::framework::layerstack(1, {layers[2]}));
    }

    // Takes the export as a member pointer, so one collector serves the three exports, which share
    // a signature. A layer whose parameter is not in the list adds no name, so it shows up as a
    // result that is too short.
    std::vector<std::string> order(void (abc_multilayer_i::*operation)(tavrel::scattering::layer::export_callback) const) {
        std::vector<std::string> names;
        (impl_of(sample).*operation)([&](std::unique_ptr<abc_layer_i>&& exported) {
            for (std::size_t index = 0; index < parameters.size(); ++index)
                if (thickness_parameter_of(*exported).get_hash_int() == parameters[index].get_hash_int())
                    names.push_back("L" + std::to_string(index + 1));
        });
        return names;
    }
};

TEST(multilayer, exports_hand_the_layers_in_order) {
    export_fixture fixture;
    // Repetitions are written out stack by stack: L1, L2 twice from the first, then L3 once from
    // the second. The outer layers have exports of their own and do not appear here.
    EXPECT_EQ(fixture.order(&abc_multilayer_i::export_multilayer),
              (std::vector<std::string>{"L1", "L2", "L1", "L2", "L3"}));
    EXPECT_EQ(fixture.order(&abc_multilayer_i::export_foreground), (std::vector<std::string>{"L4"}));
    EXPECT_EQ(fixture.order(&abc_multilayer_i::export_substrate), (std::vector<std::string>{"L5"}));
    impl_of(fixture.sample).erase_all();
    EXPECT_EQ(fixture.order(&abc_multilayer_i::export_multilayer), none);
}

// A consumer that empties the sample while a stack exports: the stack, held until it is done,
// finishes its repetitions; no stack after it is reached.
TEST(multilayer, export_survives_a_consumer_that_erases_the_stacks) {
    export_fixture fixture;
    std::vector<double> thicknesses;
    impl_of(fixture.sample).export_multilayer([&](std::unique_ptr<abc_layer_i>&& exported) {
        thicknesses.push_back(exported->thickness());
        // Runs for each of the four layers that arrive; from the second on, the list is already
        // empty, which erase_all accepts. The export must not keep a reference or an iterator into
        // the list while a stack calls the consumer, or it would be left dangling.
        impl_of(fixture.sample).erase_all();
    });
    EXPECT_EQ(thicknesses, (std::vector<double>{1, 2, 1, 2}));
}

// ---- events and walks ----

// A change of a child reaches the sample after the child's own handlers, with the same id; a
// stack held twice is heard twice.
TEST(multilayer, children_events_are_redispatched_in_order_with_their_ids) {
    layer_t front = layer_of(1);
    parameter_t inner = tavrel::framework::parameter(2, 0, 10);
    layer_t inner_layer = tavrel::framework::layer(inner);
    layerstack_t stack = tavrel::framework::layerstack(1, {inner_layer});
    std::vector<std::string> journal;
    // Writes who was told which id into the journal. The returned connections must be kept in a
    // variable, since a scoped connection cuts its handler when destroyed. `who` and `id` are
    // captured by value because the handlers outlive this call.
    auto note = [&journal](tavrel::core::event_dispatcher_interface_t& handle, const std::string& who) {
        std::vector<boost::signals2::scoped_connection> connections;
        for (int id : {100, 101})
            connections.push_back(handle.bind(id, [&journal, who, id] { journal.push_back(who + std::to_string(id)); }));
        return connections;
    };
    // Bound before the sample exists: handlers of one signal run in the order they were connected,
    // so the child's own note comes before the sample's. Building the sample first would turn the
    // expected order round.
    const auto front_notes = note(front, "front ");
    const auto stack_notes = note(stack, "stack ");
    multilayer_t sample = tavrel::multilayer(front, layer_t());
    impl_of(sample).add(layerstack_t(stack));
    impl_of(sample).add(layerstack_t(stack));
    const auto sample_notes = note(sample, "sample ");

    front.set_name("renamed");
    EXPECT_EQ(journal, (std::vector<std::string>{"front 100", "sample 100"}));
    journal.clear();
    // The change climbs from the parameter through layer and stack to the sample. The stack notes
    // it once, the sample twice, once for each of its two entries.
    implementation_access::get(inner)->set_value(3, false, false);
    EXPECT_EQ(journal, (std::vector<std::string>{"stack 101", "sample 101", "sample 101"}));
    journal.clear();
    stack.set_notes("noted");
    EXPECT_EQ(journal, (std::vector<std::string>{"stack 100", "sample 100", "sample 100"}));
}

// Event 100 drops the inherited parameters, so the stack just added shows; the walk order is
// foreground, stacks, background.
TEST(multilayer, parameters_follow_the_edits) {
    sample_fixture fixture;
    auto thicknesses = [&] {
        std::vector<double> values;
        for (const parameter_t& parameter : fixture.sample.parameters())
            values.push_back(implementation_access::get(parameter)->value());
        return values;
    };
    // Asking before the first edit matters: the sample has then gathered its parameters once, and
    // the next check fails if the edit does not make it gather them again.
    EXPECT_EQ(thicknesses(), (std::vector<double>{1000, -1000}));
    fixture.impl().add(fixture.stack("S1"));
    // S1 repeats its layers three times, but each parameter is listed once, so 10 and 20 appear a
    // single time.
    EXPECT_EQ(thicknesses(), (std::vector<double>{1000, 10, 20, -1000}));
    EXPECT_EQ(fixture.sample.num_of_parameters(), 4u);
    fixture.impl().insert(0, fixture.stack("S2"));
    EXPECT_EQ(thicknesses(), (std::vector<double>{1000, 5, 10, 20, -1000}));
    fixture.impl().erase_all();
    EXPECT_EQ(fixture.sample.num_of_parameters(), 2u);
}

std::size_t id(const tavrel::core::event_dispatcher_interface_t& handle) { return handle.get_hash_int(); }

TEST(multilayer, walk_visits_foreground_stacks_background_at_the_depth_given) {
    sample_fixture fixture({"S2", "S3"});
    const auto& s2 = dynamic_cast<tavrel::framework::layerstack_h&>(impl_of(fixture.stacks.at("S2"))).layers();
    // Copies of the handles of S2's only layer and, below, of its thickness parameter, used to
    // recognise both in the walk.
    const layer_t s2_layer = s2.front();
    const parameter_t s2_thickness = thickness_parameter_of(*implementation_access::get(s2_layer));

    // Depth 0 is the sample alone, 1 adds its direct children, and -1 sets no limit.
    EXPECT_EQ(walked_identities(fixture.sample, 0), (std::vector<std::size_t>{id(fixture.sample)}));
    EXPECT_EQ(walked_identities(fixture.sample, 1),
              (std::vector<std::size_t>{id(fixture.sample), id(fixture.foreground), id(fixture.stacks.at("S2")),
                                        id(fixture.stacks.at("S3")), id(fixture.background)}));
    const std::vector<std::size_t> whole = walked_identities(fixture.sample, -1);
    // 1 for the sample, 2 each for foreground and background (layer and parameter), 3 each for S2
    // and S3 (stack, layer, parameter). S3's two repetitions do not count twice. Being an ASSERT,
    // it also keeps the iterators below within range.
    ASSERT_EQ(whole.size(), 11u);
    // Positions 0 to 2 are the sample, the foreground and its parameter, so S2 starts at 3. The
    // order shows that a child is walked to its end before the next one begins.
    EXPECT_EQ(std::vector<std::size_t>(whole.begin() + 3, whole.begin() + 6),
              (std::vector<std::size_t>{id(fixture.stacks.at("S2")), id(s2_layer), id(s2_thickness)}));

    // An empty layer is not visited; the sample's name and notes are its only settings.
    multilayer_t bare = tavrel::multilayer(layer_t(), layer_t());
    EXPECT_EQ(walked_identities(bare, -1), (std::vector<std::size_t>{id(bare)}));
    std::vector<std::string> labels;
    for (const tavrel::core::setting_t& setting : bare.settings(-1))
        labels.push_back(implementation_access::get(setting)->label());
    EXPECT_EQ(labels, (std::vector<std::string>{"Name", "Notes"}));
}

// ---- copies ----

TEST(multilayer, clone_holds_new_children_with_the_same_content_and_is_bound_to_them) {
    sample_fixture fixture({"S1", "S2"});
    fixture.sample.set_name("sample");
    // clone() hands over a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<multilayer_t> clone(fixture.sample.clone());
    abc_multilayer_i& copy = impl_of(*clone);

    EXPECT_EQ(typeid(*clone), typeid(multilayer_t));
    EXPECT_EQ(clone->name(), "sample");
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy.total_thickness(), fixture.impl().total_thickness());
    // name_of looks for the implementation among the fixture's stacks, so "unknown" means that the
    // clone did not simply share S1. The next check shows that the content still agrees: 3 * (10 +
    // 20) = 90.
    EXPECT_EQ(fixture.name_of(copy.get(0)), "unknown") << "a new implementation";
    EXPECT_EQ(impl_behind(copy.get(0)).total_thickness(), 90);
    EXPECT_NE(copy.get_frgr().get_hash_int(), fixture.foreground.get_hash_int());
    EXPECT_EQ(impl_behind(copy.get_frgr()).thickness(), 1000);
    EXPECT_NE(copy.get_bkgr().get_hash_int(), fixture.background.get_hash_int());
    EXPECT_EQ(impl_behind(copy.get_bkgr()).thickness(), -1000);

    // Edits of the clone leave the original alone.
    copy.erase(0);
    copy.add(fixture.stack("S4"));
    EXPECT_EQ(fixture.list(), (std::vector<std::string>{"S1", "S2"}));

    // Both counters start after the edits. The clone now holds its own copy of S2 and the shared
    // S4, so get(0) below is the copy of S2.
    event_counter clone_events(*clone);
    event_counter original_events(fixture.sample);
    copy.get(0).dispatch_value_changed();
    copy.get_bkgr().dispatch_value_changed();
    EXPECT_EQ(clone_events.values, 2);
    // The original's S2 is heard by the original alone, which shows that the clone was bound to
    // its copies and not to the stacks they were made from.
    fixture.stacks.at("S2").dispatch_value_changed();
    EXPECT_EQ(clone_events.values, 2) << "the original's stack is not the clone's child";
    EXPECT_EQ(original_events.values, 1);
}

// The copy constructor binds nothing; the handle built around the copy does. Empty children
// stay empty.
TEST(multilayer, copy_binds_nothing_until_a_handle_is_built_around_it) {
    multilayer_t sample = tavrel::multilayer(layer_of(1), layer_t());
    impl_of(sample).add(stack_of(1, {2}));
    // The call throws, but the empty stack stays stored at index 1, which gives the copy an empty
    // entry to carry over.
    EXPECT_THROW(impl_of(sample).add(layerstack_t()), tavrel::tavrel_exc);

    std::unique_ptr<abc_multilayer_i> copy(impl_of(sample).do_clone());
    int heard = 0;
    // Bound to the implementation directly, so it goes on listening when a handle is later built
    // around the same object.
    const boost::signals2::scoped_connection listener = copy->bind(101, [&heard] { ++heard; });
    copy->get(0).dispatch_value_changed();
    copy->get_frgr().dispatch_value_changed();
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(implementation_access::get(copy->get_bkgr()), nullptr);
    EXPECT_EQ(implementation_access::get(copy->get(1)), nullptr);

    // Taken before the move, which leaves `copy` null. The handle takes over the same object, so
    // the pointer stays good as long as `wrapped` lives.
    abc_multilayer_i* const raw = copy.get();
    // Building the handle binds the stack and the foreground and must pass over the empty
    // background and the empty entry without throwing, unlike add and the setters. The two
    // dispatches below then give 2.
    multilayer_t wrapped(std::move(copy));
    raw->get(0).dispatch_value_changed();
    raw->get_frgr().dispatch_value_changed();
    EXPECT_EQ(heard, 2);
}

// ---- interface ----

// The framework's modules are compiled against this order of the operations that the interface
// adds after the constrained entity's.
TEST(multilayer_interface, operations_stand_at_their_fixed_places) {
    using tavrel_test::vtable_index;
    // Places are counted from the last operation of the base interface, so an operation added
    // further up in the bases shifts both sides alike and does not fail this test.
    const std::ptrdiff_t base = vtable_index(&constrained_entity_i::iterate_constraints);
    // The order of this list is the expected order: add is 1, size 13, export_foreground 18. An
    // operation put in between would move those after it by one; a new one can only go after the
    // last.
    const std::vector<std::ptrdiff_t> places{
        vtable_index(&abc_multilayer_i::add),          vtable_index(&abc_multilayer_i::insert),
        vtable_index(&abc_multilayer_i::get),          vtable_index(&abc_multilayer_i::get_frgr),
        vtable_index(&abc_multilayer_i::get_bkgr),     vtable_index(&abc_multilayer_i::set),
        vtable_index(&abc_multilayer_i::set_frgr),     vtable_index(&abc_multilayer_i::set_bkgr),
        vtable_index(&abc_multilayer_i::erase),        vtable_index(&abc_multilayer_i::erase_all),
        vtable_index(&abc_multilayer_i::move_up),      vtable_index(&abc_multilayer_i::move_down),
        vtable_index(&abc_multilayer_i::size),         vtable_index(&abc_multilayer_i::total_thickness),
        vtable_index(&abc_multilayer_i::min_thickness), vtable_index(&abc_multilayer_i::export_multilayer),
        vtable_index(&abc_multilayer_i::export_substrate), vtable_index(&abc_multilayer_i::export_foreground)};
    for (std::size_t slot = 0; slot < places.size(); ++slot)
        EXPECT_EQ(places[slot] - base, static_cast<std::ptrdiff_t>(slot + 1)) << "operation " << slot + 1;
}

}  // namespace
