// The model stack's record: the class version of its interface, the constrained-entity base
// record, a u64 count, then each model as a handle record.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/data/record_fixtures.hpp"
#include "core/model/model_fixtures.hpp"
#include "support/record_hex.hpp"
#include "tavrel/framework/data_handlers.hpp"
#include "tavrel/framework/parameters.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::parameter_t;
using tavrel::core::entities::implementation_access;

bool starts_with(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// A string setting's record after its pointer id and handler name (the setting version already
// written): label, value, units, read-only flag, then the null record of its source.
std::string string_setting(const std::string& label, const std::string& value) {
    return text(label) + text(value) + text("") + "00" + null_pointer;
}

TEST(modelstack_record, an_empty_stack_in_a_fresh_archive) {
    const std::string expected =
        version0 + first_occurrence(1) + text("modelstack_handler") +  // modelstack_t, the pointer record
        version0 +                                                       // the stack type
        version0 +                                                       // abc_modelstack_i
        version0 + first_occurrence(2) + text("setting_string_handler") + version0 +  // "Name"
        string_setting("Name", "fit") +                                                //
        first_occurrence(3) + text("setting_string_handler") + string_setting("Notes", "") +  // "Notes"
        raw<std::uint64_t>(0) +                                                               // constraints
        raw<std::uint64_t>(0);                                                                // models
    EXPECT_EQ(hex(handle_bytes(new_modelstack("fit"))), expected);

    modelstack_t loaded = read_handle<modelstack_t>(unhex(expected));
    EXPECT_EQ(impl_of(loaded).size(), 0u);
    EXPECT_EQ(loaded.name(), "fit");
}

TEST(modelstack_record, a_model_held_twice_is_written_once_and_read_back_shared) {
    model_t model = line_model();
    const std::string bytes = handle_bytes(new_modelstack("twice", {model, model}));
    // Objects 1 to 3 are the stack and its two settings, 4 the model: the second place is a
    // reference to it, without the handle type's version.
    EXPECT_EQ(hex(bytes.substr(bytes.size() - 4)), raw<std::uint32_t>(4));

    modelstack_t loaded = read_handle<modelstack_t>(bytes);
    ASSERT_EQ(impl_of(loaded).size(), 2u);
    model_t first = impl_of(loaded).model(0);
    EXPECT_EQ(first.get_hash_int(), impl_of(loaded).model(1).get_hash_int());
    EXPECT_NE(first.get_hash_int(), model.get_hash_int());
    EXPECT_EQ(loaded.parameters().size(), 2u);

    // The model's first record binds it to its coefficients, the reference binds nothing more,
    // and the stack is bound to it once per place, as before saving: a coefficient's change
    // reaches the model once and the stack twice.
    event_counter model_events(first), events(loaded);
    first.parameters()[0].dispatch_value_changed();
    EXPECT_EQ(model_events.values, 1);
    EXPECT_EQ(events.values, 2);
}

TEST(modelstack_record, a_round_trip_keeps_models_parameters_and_one_binding_each) {
    const parameter_t shared = tavrel::framework::parameter(1.0, -5.0, 5.0, false, true);
    model_t first(std::make_unique<polynomial_model_h>(
        std::vector<parameter_t>{shared, tavrel::framework::parameter(2.0, -5.0, 5.0, false, true)}));
    model_t second(std::make_unique<polynomial_model_h>(
        std::vector<parameter_t>{shared, tavrel::framework::parameter(-3.0, -5.0, 5.0, false, true)}));
    first.set_name("first");
    second.set_name("second");
    modelstack_t stack = new_modelstack("stack", {first, second});
    stack.set_notes("two models");

    modelstack_t loaded = read_handle<modelstack_t>(handle_bytes(stack));
    abc_modelstack_i& impl = impl_of(loaded);
    ASSERT_EQ(impl.size(), 2u);
    EXPECT_EQ(loaded.notes(), "two models");
    EXPECT_EQ(impl.model(0).name(), "first");
    EXPECT_EQ(impl.model(1).name(), "second");
    std::vector<double> values;
    for (const parameter_t& parameter : loaded.parameters()) values.push_back(implementation_access::get(parameter)->value());
    EXPECT_EQ(values, (std::vector<double>{1.0, 2.0, -3.0})) << "the shared coefficient reads back as one";

    // Reading binds the stack to its models once, through its handle record alone.
    event_counter events(loaded);
    model_t loaded_second = impl.model(1);
    loaded_second.set_name("renamed");
    EXPECT_EQ(events.states, 1);
    parameter_t coefficient = polynomial_of(loaded_second).coefficients()[1];
    coefficient.dispatch_value_changed();
    EXPECT_EQ(events.values, 1);
}

TEST(modelstack_record, loading_binds_and_dispatches_nothing_and_a_smaller_count_drops_the_surplus) {
    modelstack_t saved = new_modelstack("one", {line_model()});
    const std::string record =
        written([&](cereal::BinaryOutputArchive& archive) { impl_of(saved).save(archive, 0); });
    modelstack_t stack = new_modelstack("three", {line_model(), line_model(), line_model()});
    event_counter events(stack);
    {
        std::istringstream in(record);
        cereal::BinaryInputArchive archive(in);
        impl_of(stack).load(archive, 0);
    }
    EXPECT_EQ(events.states, 0);
    ASSERT_EQ(impl_of(stack).size(), 1u);
    EXPECT_EQ(stack.name(), "one");
    impl_of(stack).model(0).dispatch_state_changed();
    EXPECT_EQ(events.states, 0) << "the stack's own binding is made by whoever reads its handle";
}

// Records whose model list is crafted: the tail after a valid empty stack's base record.
struct crafted_case {
    const char* name;
    std::string models;
    std::string error;
};

class crafted_modelstack_records : public ::testing::TestWithParam<crafted_case> {};

TEST_P(crafted_modelstack_records, are_refused_with_a_clear_error) {
    std::string bytes = handle_bytes(new_modelstack("crafted"));
    bytes.replace(bytes.size() - 8, 8, unhex(GetParam().models));
    modelstack_t target;
    const std::string outcome = outcome_of([&] { target = read_handle<modelstack_t>(bytes); });
    EXPECT_TRUE(starts_with(outcome, GetParam().error)) << outcome;
    EXPECT_EQ(implementation_access::get(target), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    modelstack_record, crafted_modelstack_records,
    ::testing::Values(
        crafted_case{"a_null_model", raw<std::uint64_t>(1) + version0 + null_pointer,
                     "tavrel_exc: modelstack: empty model is not allowed"},
        crafted_case{"a_valid_model_then_a_null_one",
                     raw<std::uint64_t>(2) + version0 + first_occurrence(4) + text("polynomial_model_handler") +
                         version0 + version0 + first_occurrence(5) + text("setting_string_handler") +
                         string_setting("Name", "") + first_occurrence(6) + text("setting_string_handler") +
                         string_setting("Notes", "") + raw<std::uint64_t>(0) + raw<std::uint64_t>(0) + null_pointer,
                     "tavrel_exc: modelstack: empty model is not allowed"},
        crafted_case{"a_count_far_beyond_the_record", raw<std::uint64_t>(std::uint64_t(1) << 62),
                     "other: Failed to read"},
        crafted_case{"a_data_set_in_place_of_a_model",
                     raw<std::uint64_t>(1) + version0 + first_occurrence(4) + text("data_handler"),
                     "other: Handler 'data_handler' does not implement the interface being read"},
        crafted_case{"the_stack_in_place_of_its_own_model", raw<std::uint64_t>(1) + version0 + raw<std::uint32_t>(1),
                     "other: Object 1 does not implement the interface being read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(modelstack_record, truncated_records_fail_cleanly_at_every_length) {
    const std::string bytes = handle_bytes(new_modelstack("stack", {line_model(), line_model(3.0, 4.0)}));
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        modelstack_t target;
        EXPECT_THROW(target = read_handle<modelstack_t>(bytes.substr(0, length)), std::exception) << "length " << length;
        EXPECT_EQ(implementation_access::get(target), nullptr);
    }
}

}  // namespace
