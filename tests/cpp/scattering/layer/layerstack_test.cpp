/*
 * Builds stacks of layers and checks their total and minimum thickness, the order in which they
 * export layer copies, their error messages and the events they pass on. Most tests go through
 * stack_fixture, which keeps the thickness parameter of each layer, so that an exported copy can
 * be traced back to its position by the parameter it shares. The tests change counts and
 * thicknesses through the implementations behind the handles and then query the stack again, which
 * must follow each change. The later tests use stacks with a wrongly typed count, empty layers or
 * empty parameters, and count events with an observer.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/data/data_fixtures.hpp"
#include "tavrel/framework/layer.hpp"
#include "tavrel/framework/layerstack.hpp"
#include "tavrel/framework/parameters.hpp"

namespace {

using tavrel::core::parameter_t;
using tavrel::core::setting_t;
using tavrel::scattering::layer_t;
using tavrel::scattering::layerstack_t;
using tavrel::scattering::layer::abc_layer_i;
using tavrel_test::event_counter;
using tavrel_test::impl_of;
using tavrel_test::message_of;

// The common tail of the messages. The expected texts put the header path, ":0: " and the name of
// the failing method in front of it.
constexpr const char* empty_implementation = "attempt to call method of class with empty implementation";

// The value is set on the implementation behind the handle, so every layer that shares the
// parameter sees it. Observers of the stack are still told, as
// count_and_thickness_changes_reach_the_stack checks.
void set_value(const parameter_t& parameter, double value) {
    tavrel::core::entities::implementation_access::get(parameter)->set_value(value, false, false);
}

void set_count(const setting_t& count, int value) {
    tavrel::core::entities::implementation_access::get(count)->set(value, false);
}

// A stack of layers of these thicknesses, and their thickness parameters to tell the exported
// copies apart: a copy shares its layer's parameter.
struct stack_fixture {
    // Each thickness gets a parameter of its own, even when two are equal, and parameters[i]
    // belongs to layer i. position_of depends on this order. The lower limit of -1000 admits the
    // negative thickness of one case.
    stack_fixture(int count, const std::vector<double>& thicknesses) {
        std::vector<layer_t> layers;
        for (double thickness : thicknesses) {
            parameters.push_back(tavrel::framework::parameter(thickness, -1000, 1000));
            layers.push_back(tavrel::framework::layer(parameters.back()));
        }
        stack = tavrel::framework::layerstack(count, std::move(layers));
    }

    // The cast to a reference throws std::bad_cast if the handle holds another kind of
    // implementation.
    tavrel::framework::layerstack_h& impl() { return dynamic_cast<tavrel::framework::layerstack_h&>(impl_of(stack)); }
    // This is the setting the stack itself reads, not a copy, so set_count on it changes the
    // stack.
    const setting_t& count() { return impl().repeat_count_setting(); }

    // The position in the stack of the layer whose copy the consumer was handed.
    std::size_t position_of(const abc_layer_i& exported) const {
        const auto& layer = dynamic_cast<const tavrel::framework::layer_h&>(exported);
        // The search goes by the identity of the parameter and not by its value, which keeps the
        // two layers of 10 in {20, 10, 10} apart.
        for (std::size_t index = 0; index < parameters.size(); ++index)
            if (parameters[index].get_hash_int() == layer.thickness_parameter().get_hash_int()) return index;
        ADD_FAILURE() << "an exported layer that the stack does not hold";
        // One past the last position, which no layer has, so the comparison of the export order
        // fails as well.
        return parameters.size();
    }

    // The positions of the layers as export_stack hands them out; `during` runs after each one.
    std::vector<std::size_t> export_order(const std::function<void(std::size_t)>& during = {}) {
        std::vector<std::size_t> order;
        impl_of(stack).export_stack([&](std::unique_ptr<abc_layer_i>&& exported) {
            order.push_back(position_of(*exported));
            // The callback gets the number of layers handed out so far, starting at 1, and it runs
            // while the export is still in progress.
            if (during) during(order.size());
        });
        return order;
    }

    std::vector<parameter_t> parameters;
    layerstack_t stack;
};

struct stack_case {
    const char* name;
    int count;
    std::vector<double> thicknesses;
    double total;
    double minimum;
    std::vector<std::size_t> exported;
};

class stack_queries : public ::testing::TestWithParam<stack_case> {};

// The doubles are compared exactly, which works because the thicknesses and sums of the table are
// small whole numbers.
TEST_P(stack_queries, total_minimum_and_export_order) {
    const stack_case& c = GetParam();
    stack_fixture fixture(c.count, c.thicknesses);
    EXPECT_EQ(impl_of(fixture.stack).total_thickness(), c.total);
    EXPECT_EQ(impl_of(fixture.stack).min_thickness(), c.minimum);
    EXPECT_EQ(fixture.export_order(), c.exported);
}

// The total is the count times the sum of the layers: 3 * (10 + 20) = 90, 2 * (5 - 3 + 4) = 12 and
// -2 * 30 = -60. The minimum ignores the count, so a stack repeated zero times still gives 10, and
// it is 0 without layers. A count of zero or less exports nothing.
INSTANTIATE_TEST_SUITE_P(
    layerstack, stack_queries,
    ::testing::Values(
        stack_case{"three_repetitions_of_two_layers", 3, {10, 20}, 90, 10, {0, 1, 0, 1, 0, 1}},
        stack_case{"smallest_after_the_first", 1, {20, 10, 10}, 40, 10, {0, 1, 2}},
        stack_case{"negative_thickness_is_the_minimum", 2, {5, -3, 4}, 12, -3, {0, 1, 2, 0, 1, 2}},
        stack_case{"no_layers", 5, {}, 0, 0, {}},
        stack_case{"count_zero_exports_nothing", 0, {10, 20}, 0, 10, {}},
        stack_case{"negative_count_multiplies_the_sum", -2, {10, 20}, -60, 10, {}}),
    [](const ::testing::TestParamInfo<stack_case>& info) { return std::string(info.param.name); });

// The count is read again before every repetition.
TEST(layerstack, export_follows_a_count_changed_by_the_consumer) {
    // The count drops from 3 to 1 after the first layer. The repetition under way is still
    // finished, giving {0, 1}, and no other one starts.
    stack_fixture lowered(3, {10, 20});
    EXPECT_EQ(lowered.export_order([&](std::size_t handed) {
        if (handed == 1) set_count(lowered.count(), 1);
    }),
              (std::vector<std::size_t>{0, 1}));

    // The count rises to 2 when the last layer of the only repetition is handed out, so a second
    // one follows. The callback acts at 2 handed layers only, so the export ends after four.
    stack_fixture raised(1, {10, 20});
    EXPECT_EQ(raised.export_order([&](std::size_t handed) {
        if (handed == 2) set_count(raised.count(), 2);
    }),
              (std::vector<std::size_t>{0, 1, 0, 1}));
}

TEST(layerstack, exported_layers_are_new_implementations_sharing_the_thickness) {
    stack_fixture fixture(1, {10});
    std::unique_ptr<abc_layer_i> exported;
    // The consumer moves the copy out, which lets it outlive the export call.
    impl_of(fixture.stack).export_stack([&](std::unique_ptr<abc_layer_i>&& layer) { exported = std::move(layer); });
    EXPECT_NE(exported.get(), tavrel::core::entities::implementation_access::get(fixture.impl().layers().front()));
    // Set after the export: the copy must report 12.5 because it shares the parameter and did not
    // take over the value 10.
    set_value(fixture.parameters[0], 12.5);
    EXPECT_EQ(exported->thickness(), 12.5);
}

// Nothing is cached: the next query sees a changed thickness or count.
TEST(layerstack, queries_read_the_current_values) {
    stack_fixture fixture(2, {10, 20});
    EXPECT_EQ(impl_of(fixture.stack).total_thickness(), 60);
    set_value(fixture.parameters[1], 5);
    // Now 2 * (10 + 5) = 30, and with the count of 3 set below 3 * 15 = 45.
    EXPECT_EQ(impl_of(fixture.stack).total_thickness(), 30);
    EXPECT_EQ(impl_of(fixture.stack).min_thickness(), 5);
    set_count(fixture.count(), 3);
    EXPECT_EQ(impl_of(fixture.stack).total_thickness(), 45);
}

TEST(layerstack, a_count_that_is_no_integer_fails_the_count_readers) {
    // The stack is built directly from a setting that holds a double. 2.0 is a whole number, but
    // the type stored in the setting decides, not its value.
    std::vector<layer_t> layers{tavrel::framework::layer(tavrel::framework::parameter(10, 0, 100))};
    layerstack_t stack(std::make_unique<tavrel::framework::layerstack_h>(
        tavrel::setting<double>(tavrel::framework::repeat_count_label, 2.0, "", false), std::move(layers)));
    bool called = false;
    EXPECT_THROW(impl_of(stack).total_thickness(), std::bad_variant_access);
    EXPECT_THROW(impl_of(stack).export_stack([&](std::unique_ptr<abc_layer_i>&&) { called = true; }),
                 std::bad_variant_access);
    // The count is read before the first layer is handed out, so the consumer must not have been
    // called.
    EXPECT_FALSE(called);
    // The minimum does not read the count.
    EXPECT_EQ(impl_of(stack).min_thickness(), 10);

    // Without layers the sum is 0 whatever the count is, yet the count is still read and its
    // string refused.
    layerstack_t empty(std::make_unique<tavrel::framework::layerstack_h>(
        tavrel::setting<std::string>(tavrel::framework::repeat_count_label, "3", "", false), std::vector<layer_t>{}));
    EXPECT_THROW(impl_of(empty).total_thickness(), std::bad_variant_access);
}

// Nothing reads through a missing implementation: a stack's empty layer and a layer's empty
// thickness parameter are reported by the operation that needed them.
TEST(layerstack, empty_layers_and_thicknesses_raise_the_empty_implementation_error) {
    // A default-constructed layer_t holds no implementation, so the stack's own methods report it,
    // each under its own name.
    layerstack_t stack = tavrel::framework::layerstack(1, {layer_t()});
    const std::string stack_header = "tavrel/scattering/layer/layerstack.hpp:0: ";
    EXPECT_EQ(message_of([&] { impl_of(stack).total_thickness(); }),
              stack_header + "total_thickness: " + empty_implementation);
    EXPECT_EQ(message_of([&] { impl_of(stack).min_thickness(); }),
              stack_header + "min_thickness: " + empty_implementation);
    EXPECT_EQ(message_of([&] { impl_of(stack).export_stack([](std::unique_ptr<abc_layer_i>&&) {}); }),
              stack_header + "export_stack: " + empty_implementation);

    // Here the layer exists and only its parameter is empty, so the message names the layer's
    // thickness method and not the stack's.
    layerstack_t thin = tavrel::framework::layerstack(1, {tavrel::framework::layer(parameter_t())});
    EXPECT_EQ(message_of([&] { impl_of(thin).total_thickness(); }),
              std::string("tavrel/scattering/layer/layer.hpp:0: thickness: ") + empty_implementation);
}

TEST(layerstack, count_and_thickness_changes_reach_the_stack) {
    stack_fixture fixture(2, {10, 20});
    event_counter events(fixture.stack);
    // A changed count arrives as a state event and a changed thickness as a value event, so the
    // two counters are checked separately.
    set_count(fixture.count(), 4);
    EXPECT_EQ(events.states, 1);
    EXPECT_EQ(events.values, 0);
    set_value(fixture.parameters[1], 7);
    EXPECT_EQ(events.values, 1);
}

// A handle going away releases its share and nothing else: the stack stays bound to its layer.
TEST(layerstack, destroying_a_handle_dispatches_and_disconnects_nothing) {
    stack_fixture fixture(1, {10});
    event_counter events(fixture.stack);
    {
        // Both handles go away at the end of this block, one to the stack and one to its layer.
        // The change of thickness afterwards must still give exactly one event, which shows that
        // the stack is still connected.
        layerstack_t copy = fixture.stack;
        layer_t layer = fixture.impl().layers().front();
    }
    EXPECT_EQ(events.states + events.values, 0);
    set_value(fixture.parameters.front(), 3);
    EXPECT_EQ(events.values, 1);
}

}  // namespace
