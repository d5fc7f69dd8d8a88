/*
 * Checks how a data set derives its working arrays from the initial ones and when it reports a
 * change. Tests build a data set with the factory, with line_data or from data_h directly, change
 * it through impl_of, and compare values, buffer addresses and the counts of an event_counter. The
 * initial arrays and the mask are the input; coordinates, intensities and errors are rebuilt from
 * them into new buffers. Equal addresses therefore mean shared or untouched data, and the clone
 * and refusal tests build on that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/data/data_fixtures.hpp"

namespace {

using namespace tavrel_test;
using tavrel::tavrel_exc;
using tavrel::core::data::abc_data_i;
using tavrel::core::data::data_h;

// The messages are compared in full, so rewording one in the library means changing it here.
const char* const size_mismatch = "Size mismatch for input and output arrays";
const char* const domain_error = "Domain size error: check coordinates/intensities size";

// ---- the factory ----

struct factory_case {
    // One row gives the two array sizes passed to the factory and the outcome. For a row with an
    // error, num_of_variables is not looked at.
    const char* what;
    std::size_t coordinates;
    std::size_t intensities;
    const char* error;  // null when the factory succeeds
    std::size_t num_of_variables;
};

class factory_sizes : public ::testing::TestWithParam<factory_case> {};

// The number of variables is the coordinate count divided by the point count, and a remainder is
// refused: 6 over 3 gives 2, while 7 over 3 leaves 1 and 2 over 3 leaves 2. Zero points are
// accepted only together with zero coordinates.
TEST_P(factory_sizes, derives_coordinates_per_point_or_refuses) {
    const factory_case& c = GetParam();
    array_t<double> coordinates(c.coordinates);
    for (std::size_t i = 0; i < c.coordinates; ++i) coordinates.data()[i] = static_cast<double>(i);
    array_t<double> intensities(c.intensities);
    for (std::size_t i = 0; i < c.intensities; ++i) intensities.data()[i] = 1.0;

    // A refused row leaves no data set to look at, so the test ends here.
    if (c.error != nullptr) {
        EXPECT_EQ(message_of([&] { tavrel::data(coordinates, intensities, "n", ""); }), c.error);
        return;
    }
    data_t data = tavrel::data(coordinates, intensities, "n", "");
    abc_data_i& impl = impl_of(data);
    EXPECT_EQ(impl.num_of_variables(), c.num_of_variables);
    EXPECT_EQ(data.num_of_variables(), c.num_of_variables);
    EXPECT_EQ(impl.size(), c.intensities);
    EXPECT_EQ(impl.coordinates().size(), c.coordinates);
    // Without points the coordinates have the shape of an empty array, 1 row by 0 columns, and not
    // 0 rows. With 3 points and no coordinates the shape is 3 by 0, so the row count still follows
    // the points.
    EXPECT_EQ(impl.coordinates().rows(), c.intensities == 0 ? 1u : c.intensities);
    EXPECT_EQ(impl.coordinates().cols(), c.intensities == 0 ? 0u : c.num_of_variables);
    EXPECT_EQ(impl.mask().size(), c.intensities);
    EXPECT_EQ(impl.last_error(), "");
}

INSTANTIATE_TEST_SUITE_P(
    data, factory_sizes,
    ::testing::Values(factory_case{"two_per_point", 6, 3, nullptr, 2}, factory_case{"one_left_over", 7, 3, domain_error, 0},
                      factory_case{"fewer_coordinates_than_points", 2, 3, domain_error, 0},
                      factory_case{"no_points_at_all", 0, 0, nullptr, 0},
                      factory_case{"coordinates_without_intensities", 3, 0, domain_error, 0},
                      factory_case{"intensities_without_coordinates", 0, 3, nullptr, 0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(data, factory_shares_the_callers_buffers_and_sets_name_and_notes) {
    array_t<double> coordinates = make_array<double>({1, 2, 3});
    array_t<double> intensities = make_array<double>({4, 9, 16});
    data_t data = tavrel::data(coordinates, intensities, "the name", "the notes");
    abc_data_i& impl = impl_of(data);
    // Equal addresses show that the factory copies no elements: the data set and the caller refer
    // to the same buffers.
    EXPECT_EQ(impl.ini_coordinates().data(), coordinates.data());
    EXPECT_EQ(impl.ini_intensities().data(), intensities.data());
    EXPECT_EQ(impl.ini_errors().size(), 0u);
    EXPECT_EQ(data.name(), "the name");
    EXPECT_EQ(data.notes(), "the notes");
    // The getters hand out the stored arrays themselves.
    EXPECT_EQ(&impl.coordinates(), &impl.coordinates());
    // Without a mask the working coordinates hold the same values as the initial ones.
    EXPECT_EQ(elements(impl.coordinates()), (std::vector<double>{1, 2, 3}));
}

TEST(data, name_and_notes_changes_are_state_changes_of_the_data_set) {
    data_t data = line_data({1, 2});
    event_counter events(data);
    data.set_name("renamed");
    data.set_notes("noted");
    // One state change per setter; the value event stays silent because no value is touched.
    EXPECT_EQ(events.states, 2);
    EXPECT_EQ(events.values, 0);
}

TEST(data, construction_with_errors_checks_their_size) {
    const array_t<double> coordinates = make_array<double>({0, 1, 2});
    const array_t<double> intensities = make_array<double>({4, 9, 16});
    // Two errors for three points are refused, although the coordinates fit.
    EXPECT_EQ(message_of([&] { data_h<data_t>(coordinates, intensities, make_array<double>({1, 2})); }),
              "Domain size error: check errors size");
    // Coordinates are checked first.
    EXPECT_EQ(message_of([&] { data_h<data_t>(make_array<double>({0, 1}), intensities, make_array<double>({1})); }),
              domain_error);

    // An empty error array is no mismatch but a request to derive the errors, here the roots of 4,
    // 9 and 16.
    data_h<data_t> derived(coordinates, intensities, array_t<double>());
    EXPECT_EQ(elements(derived.errors()), (std::vector<double>{2, 3, 4}));
    const array_t<double> given = make_array<double>({0.5, 0.25, 0.125});
    data_h<data_t> explicit_errors(coordinates, intensities, given);
    // Given errors are stored by sharing the caller's buffer and used as they are; no root is
    // taken.
    EXPECT_EQ(explicit_errors.ini_errors().data(), given.data());
    EXPECT_EQ(elements(explicit_errors.errors()), (std::vector<double>{0.5, 0.25, 0.125}));
}

// ---- derived errors and the rebuild ----

TEST(data, derived_errors_are_signed_square_roots) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The error is the root of the magnitude, negated if the intensity is below zero: -9 gives -3.
    // The zeros and the NaN probe the edges of that comparison, since neither -0.0 nor a NaN is
    // less than zero.
    data_t data = line_data({4, -9, 0, -0.0, -nan, 2.25});
    const std::vector<double> errors = elements(impl_of(data).errors());
    ASSERT_EQ(errors.size(), 6u);
    EXPECT_EQ(errors[0], 2.0);
    EXPECT_EQ(errors[1], -3.0);
    EXPECT_EQ(errors[2], 0.0);
    // The sign bit is tested because -0.0 == 0.0 holds, so EXPECT_EQ could not tell the two apart.
    // A NaN is unequal even to itself and needs isnan for the same kind of reason.
    EXPECT_FALSE(std::signbit(errors[3])) << "-0 is not negative";
    EXPECT_TRUE(std::isnan(errors[4]));
    EXPECT_FALSE(std::signbit(errors[4])) << "a NaN keeps the positive root";
    EXPECT_EQ(errors[5], 1.5);
}

TEST(data, mask_keeps_points_in_order_and_rebuilds_on_every_change) {
    // Two coordinates per point: (0, 10), (1, 11) and (2, 12). Masking works on whole points, so
    // dropping the middle one removes the pair 1, 11 and leaves a 2 by 2 array.
    array_t<double> coordinates = make_array<double>({0, 10, 1, 11, 2, 12});
    data_t data = tavrel::data(coordinates, make_array<double>({4, 9, 16}), "n", "");
    abc_data_i& impl = impl_of(data);
    event_counter events(data);

    impl.set_mask(make_array<bool>({true, false, true}));
    EXPECT_EQ(impl.size(), 2u);
    EXPECT_EQ(impl.coordinates().rows(), 2u);
    EXPECT_EQ(impl.coordinates().cols(), 2u);
    EXPECT_EQ(elements(impl.coordinates()), (std::vector<double>{0, 10, 2, 12}));
    EXPECT_EQ(elements(impl.intensities()), (std::vector<double>{4, 16}));
    EXPECT_EQ(elements(impl.errors()), (std::vector<double>{2, 4}));
    EXPECT_EQ(events.states, 1);

    // Rebuilds with the mask in force, so the values stay the same, yet a state change is
    // dispatched all the same.
    impl.reset_arrays();
    EXPECT_EQ(impl.size(), 2u);
    EXPECT_EQ(events.states, 2);

    // The dropped point returns because a rebuild starts from the initial arrays and not from the
    // shortened working ones.
    impl.reset_mask();
    EXPECT_EQ(impl.size(), 3u);
    EXPECT_EQ(elements(impl.mask()), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(events.states, 3);
}

TEST(data, given_errors_follow_the_mask) {
    // The given errors differ clearly from the roots of the intensities, so a wrong switch to
    // derived errors would show. Mask positions 1 and 3 pick 0.2 and 0.4.
    data_h<data_t> data(make_array<double>({0, 1, 2, 3}), make_array<double>({-4, 9, 16, 25}),
                        make_array<double>({0.1, 0.2, 0.3, 0.4}));
    data.set_mask(make_array<bool>({false, true, false, true}));
    EXPECT_EQ(elements(data.errors()), (std::vector<double>{0.2, 0.4}));
    EXPECT_EQ(elements(data.coordinates()), (std::vector<double>{1, 3}));
}

TEST(data, all_false_mask_empties_the_working_arrays_without_an_event) {
    data_t data = line_data({4, 9, 16});
    abc_data_i& impl = impl_of(data);
    event_counter events(data);
    const array_t<bool> none = make_array<bool>({false, false, false});
    // The mask has the right size and is accepted, but no point is left. The rebuild then yields
    // empty arrays and dispatches nothing, so a listener does not hear of this change and has to
    // ask size().
    impl.set_mask(none);
    EXPECT_EQ(impl.size(), 0u);
    EXPECT_EQ(impl.coordinates().size(), 0u);
    EXPECT_EQ(impl.intensities().size(), 0u);
    EXPECT_EQ(impl.errors().size(), 0u);
    EXPECT_EQ(impl.mask().data(), none.data()) << "the mask is still stored";
    EXPECT_EQ(events.states, 0);
}

TEST(data, every_rebuild_installs_new_buffers) {
    data_t data = line_data({4, 9});
    abc_data_i& impl = impl_of(data);
    // Copies of an array_t share its buffer. Holding them keeps the old buffers alive, so the old
    // values can still be read below, and a new buffer cannot turn up at the same address by
    // reuse.
    const array_t<double> intensities_before = impl.intensities();
    const array_t<double> errors_before = impl.errors();
    impl.set_ini_intensities(make_array<double>({25, 36}));
    EXPECT_EQ(elements(intensities_before), (std::vector<double>{4, 9}));
    EXPECT_EQ(elements(errors_before), (std::vector<double>{2, 3}));
    EXPECT_NE(impl.intensities().data(), intensities_before.data());
    EXPECT_EQ(elements(impl.intensities()), (std::vector<double>{25, 36}));
    // New intensities also renew the derived errors: 25 and 36 give 5 and 6.
    EXPECT_EQ(elements(impl.errors()), (std::vector<double>{5, 6}));

    const double* coordinates_before = impl.coordinates().data();
    impl.reset_arrays();
    EXPECT_NE(impl.coordinates().data(), coordinates_before);
}

// ---- checks: each raises before anything changes ----

struct rejected_case {
    // An operation on a data set that has three points, two of them unmasked, and no given errors,
    // with the message it must raise.
    const char* what;
    std::function<void(abc_data_i&)> action;
    const char* message;
};

class rejected_operations : public ::testing::TestWithParam<rejected_case> {};

TEST_P(rejected_operations, raise_and_change_nothing) {
    data_t data = line_data({4, 9, 16});
    abc_data_i& impl = impl_of(data);
    impl.set_mask(make_array<bool>({true, true, false}));
    // A rebuild would put new buffers in place, so unchanged addresses prove that none took place.
    // The copies hold the old buffers, which rules out an equal address by chance.
    const array_t<bool> mask = impl.mask();
    const array_t<double> intensities = impl.intensities();
    const array_t<double> ini_intensities = impl.ini_intensities();
    const array_t<double> ini_errors = impl.ini_errors();
    event_counter events(data);

    EXPECT_EQ(message_of([&] { GetParam().action(impl); }), GetParam().message);
    EXPECT_EQ(impl.mask().data(), mask.data());
    EXPECT_EQ(impl.intensities().data(), intensities.data());
    EXPECT_EQ(impl.ini_intensities().data(), ini_intensities.data());
    // Compared by size because this data set holds no errors; an empty array has no elements whose
    // address would tell anything.
    EXPECT_EQ(impl.ini_errors().size(), ini_errors.size());
    EXPECT_EQ(impl.size(), 2u);
    EXPECT_EQ(events.states, 0);
}

// Sizes are compared with the initial arrays and not with the working ones: the mask and the
// intensities of length 2 match the two unmasked points but are refused, because three points are
// stored. The three errors would fit the points, yet they are refused because the array they
// replace is empty.
INSTANTIATE_TEST_SUITE_P(
    data, rejected_operations,
    ::testing::Values(
        rejected_case{"mask_too_short", [](abc_data_i& d) { d.set_mask(make_array<bool>({true, true})); }, size_mismatch},
        rejected_case{"mask_too_long",
                      [](abc_data_i& d) { d.set_mask(make_array<bool>({true, true, true, true})); }, size_mismatch},
        rejected_case{"intensities_of_another_size",
                      [](abc_data_i& d) { d.set_ini_intensities(make_array<double>({1, 2})); }, size_mismatch},
        rejected_case{"errors_on_a_data_set_without_errors",
                      [](abc_data_i& d) { d.set_ini_errors(make_array<double>({1, 2, 3})); }, size_mismatch}),
    [](const auto& info) { return std::string(info.param.what); });

// The new array must be as long as the stored one, whatever the number of points. A data set that
// derives its errors (length 0) accepts just an empty array, and one with two given errors accepts
// just two, so this setter cannot switch between the two modes.
TEST(data, set_ini_errors_compares_with_the_errors_held_now) {
    data_t data = line_data({4, 9});
    abc_data_i& impl = impl_of(data);
    event_counter events(data);
    impl.set_ini_errors(array_t<double>());
    EXPECT_EQ(events.states, 1) << "an empty array is accepted and only rebuilds";
    EXPECT_EQ(elements(impl.errors()), (std::vector<double>{2, 3}));

    data_h<data_t> with_errors(make_array<double>({0, 1}), make_array<double>({4, 9}), make_array<double>({1, 1}));
    EXPECT_EQ(message_of([&] { with_errors.set_ini_errors(array_t<double>()); }), size_mismatch);
    with_errors.set_ini_errors(make_array<double>({0.5, 0.7}));
    EXPECT_EQ(elements(with_errors.errors()), (std::vector<double>{0.5, 0.7}));
}

TEST(data, reset_mask_of_an_empty_data_set_fails) {
    data_t data = tavrel::data(array_t<double>(), array_t<double>(), "", "");
    abc_data_i& impl = impl_of(data);
    EXPECT_EQ(impl.size(), 0u);
    EXPECT_EQ(data.num_of_variables(), 0u);
    // An all-true mask cannot be built for zero points, so this raises, whereas set_mask with an
    // empty array passes its size check as 0 equals 0.
    EXPECT_EQ(message_of([&] { impl.reset_mask(); }), "operation is not allowed on zero size array");
    // Its other operations work on nothing.
    impl.set_mask(array_t<bool>());
    impl.reset_arrays();
    EXPECT_EQ(impl.size(), 0u);
}

// ---- clones and handles ----

TEST(data, clone_shares_every_buffer_until_one_side_replaces_an_array) {
    data_t data = line_data({4, 9, 16}, "original");
    abc_data_i& impl = impl_of(data);
    impl.set_mask(make_array<bool>({true, false, true}));
    // clone() hands out an owning raw pointer, so it goes straight into a unique_ptr.
    std::unique_ptr<data_t> clone(data.clone());
    abc_data_i& copy = impl_of(*clone);

    EXPECT_NE(clone->get_hash_int(), data.get_hash_int());
    // The clone refers to the same buffers for the working arrays, the initial arrays and the
    // mask, and copies no elements. This is sound because changes install new arrays and do not
    // write into shared ones.
    EXPECT_EQ(copy.mask().data(), impl.mask().data());
    EXPECT_EQ(copy.coordinates().data(), impl.coordinates().data());
    EXPECT_EQ(copy.intensities().data(), impl.intensities().data());
    EXPECT_EQ(copy.errors().data(), impl.errors().data());
    EXPECT_EQ(copy.ini_coordinates().data(), impl.ini_coordinates().data());
    EXPECT_EQ(copy.ini_intensities().data(), impl.ini_intensities().data());
    EXPECT_EQ(copy.num_of_variables(), 1u);
    EXPECT_EQ(clone->name(), "original");

    event_counter original_events(data);
    // The clone can bring back the middle point because it shares the full initial arrays. Its new
    // mask replaces its own reference, so the original stays at 2 points.
    copy.set_mask(make_array<bool>({true, true, true}));
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(impl.size(), 2u);
    EXPECT_EQ(elements(impl.mask()), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(original_events.states, 0) << "a clone has events of its own";

    // Replacing the clone's initial intensities leaves the original's working values at 4 and 16.
    copy.set_ini_intensities(make_array<double>({1, 1, 1}));
    EXPECT_EQ(elements(impl.intensities()), (std::vector<double>{4, 16}));
}

TEST(data, clone_shares_name_and_notes_and_is_bound_to_them) {
    data_t data = line_data({1}, "first");
    std::unique_ptr<data_t> clone(data.clone());
    event_counter original_events(data);
    event_counter clone_events(*clone);
    // Unlike the arrays, name and notes remain shared after a change: both sides see the new name,
    // and each reports one state change on its own events.
    clone->set_name("second");
    EXPECT_EQ(data.name(), "second");
    EXPECT_EQ(original_events.states, 1);
    EXPECT_EQ(clone_events.states, 1);
}

TEST(data, handle_counts_coordinates_through_every_base) {
    data_t data = tavrel::data(make_array<double>({1, 2, 3, 4, 5, 6}), make_array<double>({1, 1, 1}), "", "");
    // Six coordinates over three points give 2, and the call through the base reference must reach
    // the same count. It is not the number of variable entities, of which the data set has none.
    const tavrel::core::constrained_entity_interface_t& constrained = data;
    EXPECT_EQ(constrained.num_of_variables(), 2u);
    EXPECT_EQ(data.variables().size(), 0u);

    // A default-constructed handle has no implementation. The count answers 0 in that case, while
    // clone() has nothing to copy and throws.
    const data_t empty;
    EXPECT_EQ(empty.num_of_variables(), 0u);
    EXPECT_THROW(empty.clone(), tavrel_exc);
}

}  // namespace
