/*
 * Checks a model stack through its list operations, the calls it forwards to its models, handing
 * out data sets, entity walks and cloning. The table-driven tests take an operation and its
 * expected result as plain text, so a new case is usually one more table entry. Models are
 * identified by their hash rather than by value, because handles share one model and equal-looking
 * models must stay distinguishable. Bindings are tested from outside: an event is dispatched on a
 * model and a counter on the stack shows how often it arrives. Such probing raises every counter
 * bound to the stack, so event counts are asserted before it starts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/model/model_fixtures.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::entity_interface;
using tavrel::core::event_dispatcher_interface_t;
using tavrel::core::parameter_t;

// Includes the prefix that outcome_of puts before the library's message, so it can be compared
// with an outcome directly.
const std::string empty_model = "tavrel_exc: modelstack: empty model is not allowed";

// Three models a, b and c, and a stack that holds some of them.
struct three_models {
    std::map<char, model_t> models{{'a', line_model()}, {'b', line_model()}, {'c', line_model()}};

    // Each character is one place in the stack, so "aba" holds model a twice and "" gives an empty
    // stack. A label other than a, b or c makes at() throw.
    modelstack_t stack_of(const std::string& labels) {
        std::vector<model_t> held;
        for (char label : labels) held.push_back(models.at(label));
        return new_modelstack("stack", held);
    }

    // The inverse of stack_of: reads the places in order and gives a repeated model its label each
    // time. A held model that is not one of the three adds no character, so it shows up as a text
    // that is too short.
    std::string labels_in(abc_modelstack_i& stack) {
        std::string labels;
        for (std::size_t identity : model_identities(stack))
            for (auto& [label, model] : models)
                if (model.get_hash_int() == identity) labels += label;
        return labels;
    }

    // How many times a state change and a value change of each model reach the stack, as
    // "a1 b0 c0" (the two counts agree, or the entry says both).
    std::string reach(modelstack_t& stack) {
        // Dispatches real events on the models, so other counters bound to the stack move as well.
        // Callers finish their own event checks first.
        std::string result;
        for (auto& [label, model] : models) {
            // A new counter for each model starts from zero, which keeps the counts of one model
            // out of the next entry.
            event_counter events(stack);
            model.dispatch_state_changed();
            model.dispatch_value_changed();
            if (!result.empty()) result += ' ';
            result += label + std::to_string(events.states);
            // One state change and two value changes from a would read "a1/2", which matches no
            // expected text of the plain form.
            if (events.values != events.states) result += "/" + std::to_string(events.values);
        }
        return result;
    }
};

// ---- list operations ----

struct list_case {
    // Becomes the suffix of the generated test name, so it must be unique within the table and
    // hold only characters valid in an identifier.
    const char* name;
    const char* before;
    // Runs exactly once per case and must end in a single state change of the stack, even when
    // there was nothing to erase.
    std::function<void(abc_modelstack_i&, three_models&)> operation;
    // The model the operation puts in, if any: the stack must hear it already while it
    // dispatches its own state change.
    char arriving;
    // The labels the stack holds afterwards, one character per place.
    const char* after;
    // Kept apart from the held labels because the two can disagree: replacing the second place of
    // "aa" by b leaves "ab", yet a reads a0, since its bindings are cut for both places.
    const char* reach;
};

class modelstack_list : public ::testing::TestWithParam<list_case> {};

// The probe runs inside the stack's own state change and makes the arriving model dispatch a value
// change at that moment. If the stack dispatched first and bound the model afterwards, the counter
// would not move and the difference would be 0.
TEST_P(modelstack_list, ends_with_one_state_change_after_binding) {
    const list_case& c = GetParam();
    three_models fixture;
    modelstack_t stack = fixture.stack_of(c.before);
    event_counter events(stack);
    // Stays at -1 if the probe never runs, which also fails the check for at least 1.
    int arriving_values_heard = -1;
    boost::signals2::scoped_connection probe = stack.bind(tavrel::core::entities::state_changed_event, [&] {
        // The null character, not the digit '0', marks an operation that brings in no model.
        if (c.arriving == 0) return;
        const int before = events.values;
        // A value change rather than a state change, so the probe neither calls itself again nor
        // disturbs the count of states checked below.
        fixture.models.at(c.arriving).dispatch_value_changed();
        arriving_values_heard = events.values - before;
    });

    c.operation(impl_of(stack), fixture);
    EXPECT_EQ(events.states, 1);
    if (c.arriving != 0) {
        // At least 1 and not exactly 1, because a model added a second time is heard once for each
        // of its places.
        EXPECT_GE(arriving_values_heard, 1) << "the stack dispatched before binding the model";
    }
    // The probe must be gone before reach dispatches state changes. Otherwise each one would
    // trigger a further value change of the arriving model, and adding a to an empty stack would
    // read "a1/2" instead of "a1".
    probe.disconnect();
    EXPECT_EQ(fixture.labels_in(impl_of(stack)), c.after);
    EXPECT_EQ(fixture.reach(stack), c.reach);
}

INSTANTIATE_TEST_SUITE_P(
    modelstack, modelstack_list,
    ::testing::Values(
        list_case{"add_to_an_empty_stack", "", [](auto& s, auto& m) { s.add(model_t(m.models.at('a'))); }, 'a', "a",
                  "a1 b0 c0"},
        list_case{"add_a_second_model", "a", [](auto& s, auto& m) { s.add(model_t(m.models.at('b'))); }, 'b', "ab",
                  "a1 b1 c0"},
        list_case{"add_a_model_again", "a", [](auto& s, auto& m) { s.add(model_t(m.models.at('a'))); }, 'a', "aa",
                  "a2 b0 c0"},
        list_case{"set_replaces_a_model", "ab", [](auto& s, auto& m) { s.set(0, model_t(m.models.at('c'))); }, 'c',
                  "cb", "a0 b1 c1"},
        list_case{"set_at_one_of_two_places_cuts_both", "aa",
                  [](auto& s, auto& m) { s.set(1, model_t(m.models.at('b'))); }, 'b', "ab", "a0 b1 c0"},
        list_case{"set_the_same_model_binds_it_once_again", "ab",
                  [](auto& s, auto& m) { s.set(0, model_t(m.models.at('a'))); }, 'a', "ab", "a1 b1 c0"},
        list_case{"erase_the_first", "ab", [](auto& s, auto&) { s.erase(0); }, 0, "b", "a0 b1 c0"},
        list_case{"erase_one_of_two_places_cuts_both", "aba", [](auto& s, auto&) { s.erase(2); }, 0, "ab",
                  "a0 b1 c0"},
        list_case{"erase_all_of_a_full_stack", "aba", [](auto& s, auto&) { s.erase_all(); }, 0, "", "a0 b0 c0"},
        list_case{"erase_all_of_an_empty_stack", "", [](auto& s, auto&) { s.erase_all(); }, 0, "", "a0 b0 c0"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- failures ----

struct failure_case {
    const char* name;
    // Must fail on a stack that holds "ab", so 2 is the first index beyond the end.
    std::function<void(abc_modelstack_i&, three_models&)> operation;
    std::string outcome;
};

class modelstack_failure : public ::testing::TestWithParam<failure_case> {};

// Beyond the error itself, this demands that a failed operation leaves the models, their order and
// their bindings as they were. The zero counts are checked before reach, which dispatches events
// of its own.
TEST_P(modelstack_failure, changes_nothing_and_dispatches_nothing) {
    three_models fixture;
    modelstack_t stack = fixture.stack_of("ab");
    event_counter events(stack);
    EXPECT_EQ(outcome_of([&] { GetParam().operation(impl_of(stack), fixture); }), GetParam().outcome);
    EXPECT_EQ(events.states, 0);
    EXPECT_EQ(events.values, 0);
    EXPECT_EQ(fixture.labels_in(impl_of(stack)), "ab");
    EXPECT_EQ(fixture.reach(stack), "a1 b1 c0");
}

INSTANTIATE_TEST_SUITE_P(
    modelstack, modelstack_failure,
    ::testing::Values(
        failure_case{"add_an_empty_model", [](auto& s, auto&) { s.add(model_t()); }, empty_model},
        failure_case{"set_an_empty_model", [](auto& s, auto&) { s.set(0, model_t()); }, empty_model},
        failure_case{"set_an_empty_model_beyond_the_end_reports_the_model",
                     [](auto& s, auto&) { s.set(5, model_t()); }, empty_model},
        failure_case{"set_beyond_the_end", [](auto& s, auto& m) { s.set(2, model_t(m.models.at('c'))); },
                     "out_of_range"},
        failure_case{"erase_beyond_the_end", [](auto& s, auto&) { s.erase(2); }, "out_of_range"},
        failure_case{"model_beyond_the_end", [](auto& s, auto&) { s.model(2); }, "out_of_range"},
        failure_case{"iterate_models_without_a_visitor", [](auto& s, auto&) { s.iterate_models(nullptr); },
                     "bad_function_call"},
        failure_case{"a_visitor_that_empties_a_held_handle",
                     [](auto& s, auto&) { s.iterate_models([](model_t& model) { model = model_t(); }); },
                     empty_model},
        failure_case{"a_visitor_that_empties_a_held_handle_and_fails",
                     [](auto& s, auto&) {
                         // Two failures meet here, an emptied handle and an error from the
                         // visitor. The visitor's error is the one that comes out, and the emptied
                         // handle must still hold its model again afterwards.
                         s.iterate_models([](model_t& model) {
                             model = model_t();
                             tavrel::tavrel_throw("visitor failed");
                         });
                     },
                     "tavrel_exc: visitor failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no model to visit, the null visitor is never called and nothing is thrown. The same call on
// a stack with models ends in bad_function_call.
TEST(modelstack, an_empty_stack_computes_nothing_and_needs_no_visitor) {
    modelstack_t stack = new_modelstack("empty");
    abc_modelstack_i& impl = impl_of(stack);
    EXPECT_EQ(impl(false, false), 0.0);
    EXPECT_EQ(impl.data_length(), 0u);
    EXPECT_NO_THROW(impl.stop());
    EXPECT_NO_THROW(impl.iterate_models(nullptr));
}

TEST(modelstack, model_and_iterate_models_hand_out_the_shared_model) {
    model_t model = line_model();
    modelstack_t stack = new_modelstack("stack", {model});
    // A copy of the handle, not of the model, which is why the rename below is visible through the
    // original handle.
    model_t copy = impl_of(stack).model(0);
    EXPECT_EQ(copy.get_hash_int(), model.get_hash_int());
    copy.set_name("changed through the copy");
    EXPECT_EQ(model.name(), "changed through the copy");

    // The held handle itself: pointing it at another model changes what the stack holds.
    model_t other = line_model();
    // The visitor gets a reference to the stored handle, so assigning a non-empty model replaces
    // the one held in that place.
    impl_of(stack).iterate_models([&](model_t& held) { held = other; });
    EXPECT_EQ(impl_of(stack).model(0).get_hash_int(), other.get_hash_int());
}

// ---- calls forwarded to the models ----

// A stand-in model that writes its label into a shared log at each forwarded call, and fails
// there when told to.
class logging_model_h : public polynomial_model_h {
public:
    logging_model_h(std::string label, std::vector<std::string>& log, double value, bool fails)
        : m_label(std::move(label)), m_log(&log), m_value(value), m_fails(fails) {}

    double operator()(bool first, bool second) override {
        // to_string turns a flag into 1 or 0, so the flags true and false are logged as "call 10".
        // A swapped or dropped flag changes the text.
        note("call " + std::to_string(first) + std::to_string(second));
        return m_value;
    }
    void stop() override { note("stop"); }
    void reset_cancellation() override { note("reset_cancellation"); }
    void cache_snapshots() override { note("cache_snapshots"); }

private:
    void note(const std::string& what) {
        // Logged before the throw, so the failing call itself appears in the log.
        m_log->push_back(m_label + " " + what);
        if (m_fails) tavrel::tavrel_throw(m_label + " failed");
    }

    std::string m_label;
    std::vector<std::string>* m_log;
    double m_value;
    bool m_fails;
};

// Each entry serves both tests below, once with models that succeed and once with a second model
// that throws.
struct forwarding_case {
    const char* name;
    std::function<void(abc_modelstack_i&)> call;
    const char* what;
};

class modelstack_forwarding : public ::testing::TestWithParam<forwarding_case> {
protected:
    // The models return 1.5, 3.0 and 4.5. These and their sum 9.0 are exact in binary, so the
    // cases can compare doubles for equality. Only the middle model can fail, which leaves one
    // model before it and one after it to observe.
    modelstack_t stack_with(bool second_fails) {
        std::vector<model_t> models;
        const char* labels[] = {"first", "second", "third"};
        for (int i = 0; i < 3; ++i)
            models.emplace_back(
                std::make_unique<logging_model_h>(labels[i], log, 1.5 * (i + 1), second_fails && i == 1));
        return new_modelstack("stack", models);
    }

    // A fixture member, so it outlives the stacks local to each test, whose models write to it.
    std::vector<std::string> log;
};

TEST_P(modelstack_forwarding, calls_every_model_in_stack_order) {
    modelstack_t stack = stack_with(false);
    GetParam().call(impl_of(stack));
    const std::string what = GetParam().what;
    EXPECT_EQ(log, (std::vector<std::string>{"first " + what, "second " + what, "third " + what}));
}

// The missing "third" entry shows that the stack stops at the first error instead of finishing the
// round. In the operator cases the error leaves before the sum is compared.
TEST_P(modelstack_forwarding, an_error_from_a_model_leaves_at_once) {
    modelstack_t stack = stack_with(true);
    EXPECT_EQ(outcome_of([&] { GetParam().call(impl_of(stack)); }), "tavrel_exc: second failed");
    const std::string what = GetParam().what;
    EXPECT_EQ(log, (std::vector<std::string>{"first " + what, "second " + what}));
}

INSTANTIATE_TEST_SUITE_P(
    modelstack, modelstack_forwarding,
    ::testing::Values(
        // Both flags pass through unchanged; the values add up from 0.0 in stack order.
        forwarding_case{"operator_call_with_flags_10",
                        [](abc_modelstack_i& s) { EXPECT_EQ(s(true, false), 1.5 + 3.0 + 4.5); }, "call 10"},
        forwarding_case{"operator_call_with_flags_01",
                        [](abc_modelstack_i& s) { EXPECT_EQ(s(false, true), 1.5 + 3.0 + 4.5); }, "call 01"},
        forwarding_case{"stop", [](abc_modelstack_i& s) { s.stop(); }, "stop"},
        forwarding_case{"reset_cancellation", [](abc_modelstack_i& s) { s.reset_cancellation(); },
                        "reset_cancellation"},
        forwarding_case{"cache_snapshots", [](abc_modelstack_i& s) { s.cache_snapshots(); }, "cache_snapshots"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(modelstack, data_length_adds_up_the_models_points) {
    model_t with_three = line_model();
    polynomial_of(with_three).set_data(line_data({1, 2, 3}));
    // Points count once per place: 3 + 0 + 3 = 6, although only one model has data.
    modelstack_t stack = new_modelstack("stack", {with_three, line_model(), with_three});
    EXPECT_EQ(impl_of(stack).data_length(), 6u) << "a model without data computes no points";
}

// ---- set_data ----

TEST(modelstack, set_data_hands_model_i_data_set_i) {
    model_t first = line_model(), second = line_model();
    modelstack_t stack = new_modelstack("stack", {first, second});
    // Sets of different lengths, 1 and 2 points, give the total of 3 checked at the end.
    data_t one = line_data({1}), two = line_data({2, 3});
    datastack_t data = tavrel::datastack("data", "");
    impl_of(data).add(data_t(one));
    impl_of(data).add(data_t(two));

    stack.set_data(data);
    EXPECT_EQ(polynomial_of(first).data().get_hash_int(), one.get_hash_int());
    EXPECT_EQ(polynomial_of(second).data().get_hash_int(), two.get_hash_int());
    EXPECT_EQ(impl_of(stack).data_length(), 3u);
}

// The first model already has data and would be the first to receive a new set. If the sizes were
// compared only while handing out, it would have lost its own set by the time the mismatch was
// noticed.
TEST(modelstack, set_data_refuses_before_touching_a_model) {
    model_t first = line_model();
    data_t kept = line_data({1});
    polynomial_of(first).set_data(kept);
    modelstack_t stack = new_modelstack("stack", {first, line_model()});
    datastack_t one_data_set = tavrel::datastack("data", "");
    impl_of(one_data_set).add(line_data({2}));

    // The full message begins with a place in the header, and that place alone tells an empty data
    // handle from an empty stack handle. Moving those checks within the header means updating the
    // texts below.
    const std::string empty_handle = ": set_data: attempt to call method of class with empty implementation";
    EXPECT_EQ(outcome_of([&] { stack.set_data(one_data_set); }),
              "tavrel_exc: Size mismatch between modelstack and datastack");
    EXPECT_EQ(outcome_of([&] { stack.set_data(datastack_t()); }),
              "tavrel_exc: tavrel/core/model/modelstack.hpp:231" + empty_handle);
    EXPECT_EQ(outcome_of([&] { modelstack_t().set_data(one_data_set); }),
              "tavrel_exc: tavrel/core/model/modelstack.hpp:229" + empty_handle);
    EXPECT_EQ(polynomial_of(first).data().get_hash_int(), kept.get_hash_int());
}

// ---- walks and clones ----

// Two models of two parameters each.
struct two_by_two {
    model_t first = line_model(), second = line_model();
    // Declared after the two models because members are initialized in order of declaration and
    // the stack copies their handles.
    modelstack_t stack = new_modelstack("stack", {first, second});

    // Records identities in the order of the visit, so a comparison covers order and repeats as
    // well as membership.
    std::vector<std::size_t> walk(int depth) {
        std::vector<std::size_t> visited;
        stack.iterate_entities(
            [&](entity_interface* entity) {
                // Goes through the dispatcher interface to get the same number that the handles'
                // get_hash_int returns.
                visited.push_back(dynamic_cast<event_dispatcher_interface_t*>(entity)->get_hash_int());
            },
            depth);
        return visited;
    }
    std::size_t coefficient(const model_t& model, int k) { return polynomial_of(model).coefficients()[k].get_hash_int(); }
};

// Depth counts levels below the stack: 0 is the stack alone, 1 adds the models and 2 their
// parameters. A depth of -1 sets no limit, and a parent comes directly before its own children.
TEST(modelstack, walks_from_the_handle_reach_models_then_their_parameters) {
    two_by_two tree;
    const std::size_t s = tree.stack.get_hash_int(), m1 = tree.first.get_hash_int(), m2 = tree.second.get_hash_int();
    const std::size_t p10 = tree.coefficient(tree.first, 0), p11 = tree.coefficient(tree.first, 1);
    const std::size_t p20 = tree.coefficient(tree.second, 0), p21 = tree.coefficient(tree.second, 1);
    EXPECT_EQ(tree.walk(0), (std::vector<std::size_t>{s}));
    EXPECT_EQ(tree.walk(1), (std::vector<std::size_t>{s, m1, m2}));
    EXPECT_EQ(tree.walk(-1), (std::vector<std::size_t>{s, m1, p10, p11, m2, p20, p21}));
    EXPECT_EQ(tree.walk(2), tree.walk(-1));

    std::vector<std::size_t> parameters;
    for (const parameter_t& parameter : tree.stack.parameters()) parameters.push_back(parameter.get_hash_int());
    EXPECT_EQ(parameters, (std::vector<std::size_t>{p10, p11, p20, p21})) << "the stack's parameters are its models'";
}

TEST(modelstack, a_clone_holds_the_same_models_and_both_stacks_hear_them) {
    two_by_two tree;
    // clone returns a raw pointer that the caller owns.
    std::unique_ptr<modelstack_t> clone(tree.stack.clone());
    EXPECT_NE(clone->get_hash_int(), tree.stack.get_hash_int());
    EXPECT_EQ(model_identities(impl_of(*clone)), model_identities(impl_of(tree.stack)));
    EXPECT_EQ(clone->name(), "stack");
    EXPECT_EQ(clone->num_of_parameters(), 4u);

    event_counter original_events(tree.stack);
    event_counter clone_events(*clone);
    tree.first.set_name("heard by both");
    // Index 3 is the second model's last coefficient, so the two events come from different models
    // and each stack must be bound to both.
    tree.stack.parameters()[3].dispatch_value_changed();
    EXPECT_EQ(original_events.states, 1);
    EXPECT_EQ(clone_events.states, 1);
    EXPECT_EQ(original_events.values, 1);
    EXPECT_EQ(clone_events.values, 1);

    impl_of(*clone).erase(0);
    EXPECT_EQ(impl_of(tree.stack).size(), 2u) << "the lists are the stacks' own";
}

}  // namespace
