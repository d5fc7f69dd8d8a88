// The regressor's record: the class version of its interface, its base record (the constrained
// entity's version, then the constrained-entity base record), the model stack's handle record,
// the two count settings, the initial values and the reference data stack's handle record.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/data/record_fixtures.hpp"
#include "core/regressor/regressor_fixtures.hpp"
#include "support/record_hex.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::regressor::abc_regressor_i;
using tavrel::core::entities::implementation_access;

abc_regressor_i& regressor_of(const regressor_t& regressor) { return *implementation_access::get(regressor); }

// The pieces of a setting's record after its pointer id and handler name, the setting kind's
// version word(s) already written: label, value, units, read-only flag, the null record of its
// source, and for a bounded setting its bounds.
std::string string_setting(const std::string& label) { return text(label) + text("") + text("") + "00" + null_pointer; }
std::string count_setting(const std::string& label, std::int32_t value) {
    return text(label) + raw<std::int32_t>(value) + text("") + "00" + null_pointer + raw<std::int32_t>(1) +
           raw<std::int32_t>(INT_MAX);
}

// "Name" and "Notes" as the n-th and (n+1)-th objects, the string setting's version already
// written, and an empty constraint map.
std::string name_and_notes(std::uint32_t n) {
    return first_occurrence(n) + text("setting_string_handler") + string_setting("Name") + first_occurrence(n + 1) +
           text("setting_string_handler") + string_setting("Notes") + raw<std::uint64_t>(0);
}

const std::string samples_setting = count_setting("Number of Samples", 1);

// A regressor of an empty model stack trained at an empty reference data stack, as the first
// record of a fresh archive.
std::string empty_regressor_record(const std::string& nsamples = samples_setting) {
    return version0 + first_occurrence(1) + text("recording_regressor_handler") + version0 +  // regressor_t, its type
           version0 +                                                                           // abc_regressor_i
           version0 +                                                                           // constrained_entity_i
           version0 + first_occurrence(2) + text("setting_string_handler") + version0 + string_setting("Name") +
           first_occurrence(3) + text("setting_string_handler") + string_setting("Notes") + raw<std::uint64_t>(0) +
           // The model stack: handle version, pointer record, its type's and its interface's versions.
           version0 + first_occurrence(4) + text("modelstack_handler") + version0 + version0 + name_and_notes(5) +
           raw<std::uint64_t>(0) +
           // The counts: the bounded setting's version and its base's in front of the first.
           first_occurrence(7) + text("bound_setting_int_handler") + version0 + version0 + nsamples +
           first_occurrence(8) + text("bound_setting_int_handler") + count_setting("Number of Tests", 1) +
           // The initial values: no parameters.
           version0 + raw<std::uint64_t>(0) + raw<std::uint64_t>(1) + raw<std::uint64_t>(0) +
           // The reference data stack.
           version0 + first_occurrence(9) + text("datastack_handler") + version0 + version0 + name_and_notes(10) +
           raw<std::uint64_t>(0);
}

regressor_t empty_regressor() {
    return tavrel::framework::recording_regressor(new_modelstack(""), tavrel::datastack("", ""), 1, 1);
}

// The text of any standard error the action raises, or "no error".
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

TEST(regressor_record, of_an_empty_regressor_in_a_fresh_archive) {
    EXPECT_EQ(hex(handle_bytes(empty_regressor())), empty_regressor_record());
    const regressor_t loaded = read_handle<regressor_t>(unhex(empty_regressor_record()));
    EXPECT_EQ(regressor_of(loaded).nsamples(), 1u);
    modelstack_t stack = regressor_of(loaded).modelstack();
    EXPECT_EQ(impl_of(stack).size(), 0u);
}

TEST(regressor_record, reads_back_into_a_fresh_regressor_with_its_parameter_lists_rebuilt) {
    two_models models;
    regressor_t regressor = models.regressor(7, 3);
    regressor_of(regressor).train(false, false);
    tavrel::framework::recording_regressor_h& original = recording_of(regressor);
    implementation_access::get(original.nsamples_setting())
        ->set(tavrel::core::setting_t::value_t(std::in_place_type<int>, 9), false);
    regressor.set_name("learner");

    regressor_t loaded = read_handle<regressor_t>(handle_bytes(regressor));
    abc_regressor_i& impl = regressor_of(loaded);
    EXPECT_EQ(loaded.name(), "learner");
    EXPECT_EQ(impl.nsamples(), 9u);
    EXPECT_EQ(impl.ntests(), 3u);
    EXPECT_EQ(impl.num_train_params(), 3u) << "trainable and not fixed, of the loaded stack";
    EXPECT_EQ(loaded.parameters().size(), 5u);
    EXPECT_EQ(impl.x_train().size(), 0u) << "the training set has its own file";
    EXPECT_NE(impl.modelstack().get_hash_int(), models.stack.get_hash_int());

    // The models are given the loaded reference data and the initial values by reset_models().
    loaded.shake();
    impl.reset_models();
    std::vector<double> values;
    for (const parameter_t& parameter : loaded.parameters()) values.push_back(value_of(parameter));
    EXPECT_EQ(values, (std::vector<double>{1.0, 0.5, 3.0, 0.25, -1.0}));
    impl.train(false, false);
    EXPECT_EQ(impl.x_train().rows(), 9u);
    EXPECT_EQ(elements(impl.c_train()), (std::vector<double>{0.5, 1.0, 2.0, 3.0, 4.0}));

    // Bound to its loaded stack once, through its handle record.
    event_counter events(loaded);
    modelstack_t stack = impl.modelstack();
    impl_of(stack).model(0).set_name("renamed");
    EXPECT_EQ(events.states, 1);
}

TEST(regressor_record, two_regressors_sharing_a_stack_read_back_sharing_one) {
    two_models models;
    const regressor_t first = models.regressor(4, 2), second = models.regressor(5, 1);
    EXPECT_EQ(regressor_of(first).modelstack().get_hash_int(), regressor_of(second).modelstack().get_hash_int());
    const std::string bytes = written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::serialization::save_handle(archive, first);
        tavrel::serialization::save_handle(archive, second);
    });
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    regressor_t loaded_first, loaded_second;
    tavrel::serialization::load_entity_handle(archive, loaded_first);
    tavrel::serialization::load_entity_handle(archive, loaded_second);
    EXPECT_EQ(regressor_of(loaded_first).modelstack().get_hash_int(),
              regressor_of(loaded_second).modelstack().get_hash_int());
    EXPECT_NE(loaded_first.get_hash_int(), loaded_second.get_hash_int());
    EXPECT_EQ(regressor_of(loaded_second).nsamples(), 5u);
    EXPECT_EQ(regressor_of(loaded_second).num_train_params(), 3u);

    // Both hear the one stack, once each: its first record bound it to its own settings, and
    // the second refers back to it without binding it again, so its rename is one state change.
    event_counter first_events(loaded_first), second_events(loaded_second);
    regressor_of(loaded_first).modelstack().set_name("renamed");
    EXPECT_EQ(first_events.states, 1);
    EXPECT_EQ(second_events.states, 1);
}

TEST(regressor_record, a_negative_count_fails_like_none) {
    const regressor_t loaded =
        read_handle<regressor_t>(unhex(empty_regressor_record(count_setting("Number of Samples", -5))));
    EXPECT_EQ(regressor_of(loaded).nsamples(), 0u);
    EXPECT_EQ(error_of([&] { regressor_of(loaded).train(false, false); }), "Number of samples must be greater than 0");
}

TEST(regressor_record, the_stand_in_writes_no_record_its_reader_would_refuse) {
    const regressor_t unfilled(std::make_unique<tavrel::framework::recording_regressor_h>());
    EXPECT_EQ(error_of([&] { handle_bytes(unfilled); }), "Regressor without model stack cannot be saved");
}

// Records whose model stack or reference data stack is crafted: what is left of an empty
// regressor's record once the part is replaced.
struct crafted_case {
    const char* name;
    std::string from;
    std::string replacement;
    std::string error;
};

class crafted_regressor_records : public ::testing::TestWithParam<crafted_case> {};

TEST_P(crafted_regressor_records, are_refused_with_a_clear_error) {
    const std::string record = empty_regressor_record();
    const std::size_t at = record.find(GetParam().from);
    ASSERT_NE(at, std::string::npos);
    const std::string crafted = record.substr(0, at) + GetParam().replacement;
    regressor_t target;
    EXPECT_EQ(error_of([&] { target = read_handle<regressor_t>(unhex(crafted)); }).substr(0, GetParam().error.size()),
              GetParam().error);
    EXPECT_EQ(implementation_access::get(target), nullptr);
}

const std::string stack_record = version0 + first_occurrence(4) + text("modelstack_handler");
const std::string reference_record = version0 + first_occurrence(9) + text("datastack_handler");

INSTANTIATE_TEST_SUITE_P(
    regressor_record, crafted_regressor_records,
    ::testing::Values(
        crafted_case{"without_model_stack", stack_record, version0 + null_pointer,
                     "Regressor record without model stack"},
        crafted_case{"without_reference_data_stack", reference_record, version0 + null_pointer,
                     "Regressor record without reference data stack"},
        crafted_case{"a_data_stack_in_place_of_the_model_stack", stack_record,
                     version0 + first_occurrence(4) + text("datastack_handler"),
                     "Handler 'datastack_handler' does not implement the interface being read"},
        crafted_case{"the_regressor_in_place_of_its_own_model_stack", stack_record,
                     version0 + raw<std::uint32_t>(1), "Object 1 does not implement the interface being read"},
        crafted_case{"a_model_stack_in_place_of_the_reference", reference_record,
                     version0 + raw<std::uint32_t>(4), "Object 4 does not implement the interface being read"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every prefix of a full record fails with a clear error and leaves the regressor it is read
// into with its own stack, counts, initial values and reference.
TEST(regressor_record, truncated_records_fail_cleanly_and_change_no_field) {
    two_models saved_models;
    const regressor_t saved = saved_models.regressor(4, 2);
    const std::string record =
        written([&](cereal::BinaryOutputArchive& archive) { regressor_of(saved).save(archive, 0); });
    two_models models;
    const regressor_t target = models.regressor(6, 3);
    abc_regressor_i& impl = regressor_of(target);
    for (std::size_t length = 0; length < record.size(); ++length) {
        std::istringstream in(record.substr(0, length));
        cereal::BinaryInputArchive archive(in);
        EXPECT_THROW(impl.load(archive, 0), std::exception) << "length " << length;
        EXPECT_EQ(impl.modelstack().get_hash_int(), models.stack.get_hash_int());
        EXPECT_EQ(impl.nsamples(), 6u);
        EXPECT_EQ(impl.num_train_params(), 3u);
    }
    impl.reset_models();
    EXPECT_EQ(polynomial_of(models.first).data().get_hash_int(), impl_of(models.reference).data(0).get_hash_int());
}

}  // namespace
