/*
 * Pins the binary record of data sets and data stacks, byte by byte where the layout matters and
 * by saving and loading elsewhere. Most tests turn a handle into bytes with handle_bytes and pass
 * them, whole, cut short or with a replaced tail, to read_handle. Two helpers tie them together:
 * masked_pair is the sample data set, and data_fields writes the part of its record that follows
 * the base record, so the two have to agree on array lengths. The stack tests add sharing, member
 * order and the member count, which closes the record of an empty stack.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/hex_bytes.hpp"
#include "core/data/data_fixtures.hpp"
#include "core/data/record_fixtures.hpp"
#include "tavrel/framework/data_handlers.hpp"
#include "tavrel/framework/settable_constraint.hpp"
#include "tavrel/serialization/array_records.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace {

using tavrel_test::from_hex;

using namespace tavrel_test;
using tavrel::tavrel_exc;
using tavrel::core::data::abc_data_i;
using tavrel::core::data::abc_datastack_i;
using tavrel::serialization::load_entity_handle;
using tavrel::serialization::save_handle;

// A text shorter than the prefix needs no check of its own: compare stops at the end of the text
// and the lengths then differ.
bool starts_with(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }
bool ends_with(const std::string& text, const std::string& suffix) {
    // The size test has to come first, because the unsigned subtraction would wrap for a text
    // shorter than the suffix and compare would throw std::out_of_range.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// What a data set's record holds after its base record, as a fresh archive writes it.
std::string data_fields(const array_t<double>& coordinates, const array_t<double>& intensities,
                        const array_t<double>& errors, const array_t<bool>& mask, std::uint64_t num_of_variables) {
    // The order of the calls is the record's layout. The archive writes a class version only at
    // the first use of a type, so the length of this string includes one version for the double
    // arrays and one for the bool array, as in a real record whose base part holds no arrays.
    return written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::save_double_array(archive, coordinates);
        tavrel::save_double_array(archive, intensities);
        tavrel::save_double_array(archive, errors);
        tavrel::save_bool_array(archive, mask);
        archive(num_of_variables);
    });
}

// The mask keeps only the first of the two points, so size() is 1 while the initial arrays still
// hold both. No errors are given, which the record shows as an empty third array.
data_t masked_pair() {
    data_t data = tavrel::data(make_array<double>({1.5, 2.5}), make_array<double>({4, 9}), "pair", "two points");
    impl_of(data).set_mask(make_array<bool>({true, false}));
    return data;
}

// ---- data sets ----

TEST(data_record, in_memory_data_set_bytes) {
    const std::string bytes = handle_bytes(masked_pair());
    // Handle version, first pointer id, handler name, the type's version, the interface's version;
    // then the base record.
    EXPECT_TRUE(starts_with(bytes, from_hex("00000000 01000080") + text_record("data_handler") +
                                       from_hex("00000000 00000000")));
    // Only the first double array carries its type's version; the intensities and the errors
    // follow without one. The bool array is a new type to the archive and brings its own.
    const std::string fields = from_hex(
        "00000000"                                                          // array_t<double> version
        "0200000000000000 0100000000000000 0200000000000000"                // ini_coordinates header
        "000000000000f83f 0000000000000440"                                 // 1.5, 2.5
        "0200000000000000 0100000000000000 0200000000000000"                // ini_intensities header
        "0000000000001040 0000000000002240"                                 // 4, 9
        "0000000000000000 0100000000000000 0000000000000000"                // no errors
        "00000000"                                                          // array_t<bool> version
        "0200000000000000 0100000000000000 0200000000000000 0100"           // mask
        "0100000000000000");                                                // num_of_variables
    EXPECT_TRUE(ends_with(bytes, fields));
    // The constraint map of the base record, empty, stands right before the arrays.
    EXPECT_TRUE(ends_with(bytes.substr(0, bytes.size() - fields.size()), u64(0)));
}

TEST(data_record, round_trip_rebuilds_the_working_arrays) {
    // Six coordinates for three intensities make two variables per point. The masked middle point
    // has the values that must disappear from the working arrays: -9 and 0.2.
    data_t original(std::make_unique<tavrel::core::data::data_h<data_t>>(
        make_array<double>({0, 10, 1, 11, 2, 12}), make_array<double>({4, -9, 16}), make_array<double>({0.1, 0.2, 0.3})));
    original.set_name("with errors");
    original.set_notes("three points");
    impl_of(original).set_mask(make_array<bool>({true, false, true}));

    data_t loaded = read_handle<data_t>(handle_bytes(original));
    abc_data_i& impl = impl_of(loaded);
    // Loading builds a new implementation, so its identity differs from that of the original,
    // which is still alive here.
    EXPECT_NE(loaded.get_hash_int(), original.get_hash_int());
    EXPECT_EQ(loaded.name(), "with errors");
    EXPECT_EQ(loaded.notes(), "three points");
    EXPECT_EQ(impl.size(), 2u);
    EXPECT_EQ(impl.num_of_variables(), 2u);
    EXPECT_EQ(elements(impl.mask()), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(elements(impl.coordinates()), elements(impl_of(original).coordinates()));
    EXPECT_EQ(impl.coordinates().rows(), 2u);
    // The record holds the initial arrays and the mask, not the filtered ones. Loading has to
    // apply the mask again: {4, -9, 16} under {true, false, true} gives {4, 16}, while ini_errors
    // below keeps all three values.
    EXPECT_EQ(elements(impl.intensities()), (std::vector<double>{4, 16}));
    EXPECT_EQ(elements(impl.errors()), (std::vector<double>{0.1, 0.3}));
    EXPECT_EQ(elements(impl.ini_errors()), (std::vector<double>{0.1, 0.2, 0.3}));

    // Bound to its settings like a new data set.
    event_counter events(loaded);
    // Exactly one event is expected: none would mean that loading left the settings unbound, two
    // that it bound them twice.
    loaded.set_name("renamed");
    EXPECT_EQ(events.states, 1);
}

TEST(data_record, empty_data_set_round_trips) {
    data_t loaded = read_handle<data_t>(handle_bytes(tavrel::data(array_t<double>(), array_t<double>(), "", "")));
    EXPECT_EQ(impl_of(loaded).size(), 0u);
    EXPECT_EQ(impl_of(loaded).mask().size(), 0u);
    EXPECT_EQ(loaded.num_of_variables(), 0u);
}

// A record with other fields behind the base record of a valid one.
struct crafted_case {
    // Becomes the last part of the test's name through the lambda at the end of the instantiation,
    // so it must be unique and made of letters, digits and underscores.
    const char* what;
    // A function rather than a string, so that the arrays and the archive are made when the test
    // runs, not while the parameters are being registered.
    std::function<std::string()> fields;
};

class crafted_data_records : public ::testing::TestWithParam<crafted_case> {};

TEST_P(crafted_data_records, are_refused_with_a_clear_error) {
    const std::string valid = handle_bytes(masked_pair());
    // Cuts the valid record right after its base record. Only the length of the data_fields result
    // is used, but that length depends on the element counts, so these arguments must change
    // together with masked_pair.
    const std::string base = valid.substr(
        0, valid.size() - data_fields(make_array<double>({1.5, 2.5}), make_array<double>({4, 9}), array_t<double>(),
                                      make_array<bool>({true, false}), 1)
                              .size());
    data_t target;
    // The assignment is reached only if reading returns, so a refused record must leave the target
    // as the empty handle it was.
    EXPECT_THROW(target = read_handle<data_t>(base + GetParam().fields()), tavrel_exc);
    EXPECT_EQ(tavrel::core::entities::implementation_access::get(target), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    data_record, crafted_data_records,
    ::testing::Values(
        crafted_case{"mask_longer_than_the_points",
                     [] {
                         return data_fields(make_array<double>({1, 2}), make_array<double>({4, 9}), array_t<double>(),
                                            make_array<bool>({true, true, true}), 1);
                     }},
        crafted_case{"errors_for_fewer_points",
                     [] {
                         // Having no errors at all is valid, as in masked_pair; one error for two
                         // points is not.
                         return data_fields(make_array<double>({1, 2}), make_array<double>({4, 9}),
                                            make_array<double>({1}), make_array<bool>({true, true}), 1);
                     }},
        crafted_case{"coordinates_for_more_points",
                     [] {
                         return data_fields(make_array<double>({1, 2, 3}), make_array<double>({4, 9}),
                                            array_t<double>(), make_array<bool>({true, true}), 1);
                     }},
        crafted_case{"coordinate_count_that_wraps",
                     [] {
                         // Two points times 2^63 variables is 2^64, which wraps to 0 in 64 bits
                         // and so equals the element count of the empty coordinates. A plain
                         // comparison of the product would accept this record.
                         return data_fields(array_t<double>(), make_array<double>({4, 9}), array_t<double>(),
                                            make_array<bool>({true, true}), std::uint64_t(1) << 63);
                     }}),
    [](const auto& info) { return std::string(info.param.what); });

// The framework's modules put constraints into an entity's map; a member pointer formed
// through a derived class reaches it.
struct constraint_access : tavrel::core::entities::constrained_entity_i {
    static constraint_map& of(tavrel::core::entities::constrained_entity_i& entity) {
        // Naming the member through this struct passes the access check, yet the pointer's type is
        // that of a member of the base class. It therefore applies to any constrained entity,
        // without a cast to constraint_access.
        return entity.*(&constraint_access::m_constraints);
    }
};

TEST(data_record, constraints_of_the_base_record_round_trip_in_front_of_the_arrays) {
    data_t data = masked_pair();
    const tavrel::core::constraint_t failing = tavrel::framework::settable_constraint("a < b", false);
    constraint_access::of(impl_of(data)).emplace(failing.get_hash_int(), failing);
    // Makes sure that the constraint counts before saving; otherwise the same check after loading
    // would prove nothing.
    ASSERT_FALSE(impl_of(data).is_feasible());

    data_t loaded = read_handle<data_t>(handle_bytes(data));
    EXPECT_FALSE(impl_of(loaded).is_feasible());
    EXPECT_EQ(constraint_access::of(impl_of(loaded)).size(), 1u);
    // The arrays come after the constraints, so correct values here also show that reading the map
    // stopped at the right byte.
    EXPECT_EQ(impl_of(loaded).size(), 1u);
    EXPECT_EQ(elements(impl_of(loaded).ini_intensities()), (std::vector<double>{4, 9}));
}

TEST(data_record, truncated_records_fail_cleanly_at_every_length) {
    const std::string bytes = handle_bytes(masked_pair());
    // The full length is left out, since that record loads. A cut may fall in any part of the
    // record, so any std::exception is accepted.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        data_t target;
        EXPECT_THROW(target = read_handle<data_t>(bytes.substr(0, length)), std::exception) << "length " << length;
    }
}

// ---- data stacks ----

TEST(data_record, empty_stack_writes_its_base_record_and_a_zero_count) {
    const std::string bytes = handle_bytes(tavrel::datastack("stack", ""));
    EXPECT_TRUE(starts_with(bytes, from_hex("00000000 01000080") + text_record("datastack_handler") +
                                       from_hex("00000000 00000000")));
    // The empty constraint map, then the member count.
    EXPECT_TRUE(ends_with(bytes, u64(0) + u64(0)));
    datastack_t loaded = read_handle<datastack_t>(bytes);
    EXPECT_EQ(impl_of(loaded).size(), 0u);
    EXPECT_EQ(loaded.name(), "stack");
}

TEST(data_record, data_set_held_twice_is_written_once_and_read_back_shared) {
    data_t shared = masked_pair();
    datastack_t stack = tavrel::datastack("stack", "");
    // Copying the handle shares the implementation, so the stack gets two entries for one data
    // set.
    impl_of(stack).add(data_t(shared));
    impl_of(stack).add(data_t(shared));
    const std::string bytes = handle_bytes(stack);
    // Objects 1 to 3 are the stack and its two settings, 4 the data set: the second member is a
    // reference to it, without the handle type's version.
    EXPECT_TRUE(ends_with(bytes, u64(1) + from_hex("04000000")));

    datastack_t loaded = read_handle<datastack_t>(bytes);
    abc_datastack_i& impl = impl_of(loaded);
    ASSERT_EQ(impl.size(), 2u);
    EXPECT_EQ(impl.data(0).get_hash_int(), impl.data(1).get_hash_int());
    EXPECT_NE(impl.data(0).get_hash_int(), shared.get_hash_int());
    // One kept point, counted once for each of the two entries.
    EXPECT_EQ(impl.data_length(), 2u);

    // The data set's first record binds it to its settings, the reference binds nothing more,
    // and the stack is bound to it once per entry, as before saving: a name change reaches the
    // data set once and the stack twice.
    data_t member = impl.data(0);
    event_counter member_events(member);
    event_counter events(loaded);
    member.set_name("renamed");
    EXPECT_EQ(member_events.states, 1);
    EXPECT_EQ(events.states, 2);
}

TEST(data_record, stack_of_two_data_sets_round_trips_in_order) {
    datastack_t stack = tavrel::datastack("stack", "notes");
    impl_of(stack).add(line_data({1, 2, 3}, "first"));
    impl_of(stack).add(masked_pair());
    datastack_t loaded = read_handle<datastack_t>(handle_bytes(stack));
    abc_datastack_i& impl = impl_of(loaded);
    ASSERT_EQ(impl.size(), 2u);
    EXPECT_EQ(impl.data(0).name(), "first");
    EXPECT_EQ(impl.data(1).name(), "pair");
    // Three points of the first set plus the one that the mask keeps in the second.
    EXPECT_EQ(impl.data_length(), 4u);
    EXPECT_EQ(loaded.notes(), "notes");
}

TEST(data_record, stack_with_an_empty_member_is_refused) {
    std::string bytes = handle_bytes(tavrel::datastack("stack", ""));
    // One member: the data handle's version and a null pointer.
    bytes.replace(bytes.size() - 8, 8, u64(1) + from_hex("00000000 00000000"));
    // The exact text is compared, so that a failure for some other reason, such as a misplaced
    // byte in the crafted tail, does not pass for the refusal.
    try {
        read_handle<datastack_t>(bytes);
        FAIL() << "no error";
    } catch (const tavrel_exc& error) {
        EXPECT_STREQ(error.what(), "datastack: empty data is not allowed");
    }
}

TEST(data_record, stack_member_count_beyond_the_record_fails_without_allocating_it) {
    std::string bytes = handle_bytes(tavrel::datastack("stack", ""));
    // The last eight bytes are the member count. With 2^62 in it, the reader must run out of input
    // at the first member; reserving room for the claimed count would fail with a different
    // exception and so fail the test.
    bytes.replace(bytes.size() - 8, 8, u64(std::uint64_t(1) << 62));
    EXPECT_THROW(read_handle<datastack_t>(bytes), cereal::Exception);
}

TEST(data_record, truncated_stack_records_fail_cleanly_at_every_length) {
    datastack_t stack = tavrel::datastack("stack", "");
    impl_of(stack).add(masked_pair());
    // The second member is written without the class versions that the first already brought, so
    // the cuts below fall in both forms of a member.
    impl_of(stack).add(line_data({5}));
    const std::string bytes = handle_bytes(stack);
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_THROW(read_handle<datastack_t>(bytes.substr(0, length)), std::exception) << "length " << length;
}

}  // namespace
