// The coordinate check of an application: whether measured data lie at the reference
// coordinates, and the lines it writes to the standard error stream when they do not. The
// coordinate-mismatch lines are capped per process, so this program holds fewer than five of
// them (the cap has a program of its own).
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/regressor/regressor_fixtures.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::entities::implementation_access;
using coordinates = std::vector<std::vector<double>>;

// Turns each inner vector into one data set, in order, so an index in a case's lists is the index
// that appears as data[i] in the expected lines. Intensities are all 1 and names empty, because
// the cases vary only the coordinates.
datastack_t stack_at(const coordinates& sets) {
    std::vector<data_t> data;
    for (const std::vector<double>& set : sets) {
        // Both arrays get their full length here, since the copy below writes through a raw
        // pointer and cannot grow them.
        array_t<double> c(set.size()), i(set.size(), 1.0);
        std::copy(set.begin(), set.end(), c.data());
        data.push_back(tavrel::data(c, i, "", ""));
    }
    return stack_of(data);
}

struct coordinate_case {
    const char* name;
    coordinates initial;
    coordinates input;
    double tolerance;
    // Takes one model away once the regressor exists, so that the model count and the data count
    // disagree only at the time of the check.
    bool models_fewer_by_one;
    bool approved;
    // Expected lines in order, without their newlines; an empty list means that nothing at all may
    // be written.
    std::vector<std::string> lines;
};

class coordinate_check : public ::testing::TestWithParam<coordinate_case> {};

TEST_P(coordinate_check, approves_or_says_why_not) {
    const coordinate_case& c = GetParam();
    std::vector<model_t> models;
    // One model per reference data set keeps the two counts equal while the regressor is built.
    // The single parameter is trainable and not fixed.
    for (std::size_t i = 0; i < c.initial.size(); ++i)
        models.push_back(scripted_model({tavrel::framework::parameter(0.5, 0.0, 1.0, false, true)}));
    const modelstack_t stack = new_modelstack("", models);
    const regressor_t regressor = tavrel::framework::recording_regressor(stack, stack_at(c.initial), 1, 1);
    if (c.models_fewer_by_one) implementation_access::get(stack)->erase(0);

    // A caller's notation on the stream does not reach the lines.
    std::ostringstream captured;
    // No early return may come between this line and the one that puts the old buffer back, or
    // std::cerr would keep a pointer into the destroyed stream. The expectations therefore follow
    // the restoration.
    std::streambuf* const original = std::cerr.rdbuf(captured.rdbuf());
    // With this notation a difference of 1e-09 would print as 0.00, so the expected text fails if
    // the check inherits the stream's format.
    std::cerr << std::fixed << std::setprecision(2);
    const bool approved = recording_of(regressor)._approve_data_coordinates(stack_at(c.input), c.tolerance);
    // A fresh stream's default format replaces the fixed notation and precision, which would
    // otherwise reach later cases. copyfmt leaves the buffer alone, so that is restored
    // separately.
    std::cerr.copyfmt(std::ios(nullptr));
    std::cerr.rdbuf(original);

    EXPECT_EQ(approved, c.approved);
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(captured.str(), expected);
}

// A difference with NaN is NaN and ordered comparisons with it are false, which is why 5 against
// NaN counts as no mismatch.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The limit is the larger of the tolerance and 1e-10 of the magnitude: 3 against 3.5 gives
// 3.5e-10, while 2 against 2.5 at tolerance 0.5 gives 0.5. A difference equal to that 0.5 is
// refused, yet 0 against 0 at tolerance 0 is approved, so a bare "difference < limit" would not
// meet both. Four cases use up coordinate-mismatch lines; the size cases do not.
INSTANTIATE_TEST_SUITE_P(
    regressor, coordinate_check,
    ::testing::Values(
        coordinate_case{"identical_coordinates_zeros_included", {{0, 1, 2}, {-3}}, {{0, 1, 2}, {-3}}, 0, false, true, {}},
        coordinate_case{"a_difference_below_1e-10_of_the_magnitude", {{1000}}, {{1000 + 1e-8}}, 0, false, true, {}},
        coordinate_case{"a_difference_of_1e-9_at_one",
                        {{1}},
                        {{1 + 1e-9}},
                        0,
                        false,
                        false,
                        {"Coordinate mismatch at data[0], coord[0]: initial=1, input=1, diff=1e-09, tolerance=0, "
                         "rel_tolerance=1e-10"}},
        coordinate_case{"a_difference_below_the_tolerance", {{1, 2}}, {{1, 2.05}}, 0.1, false, true, {}},
        coordinate_case{"a_difference_at_the_tolerance",
                        {{1, 2}},
                        {{1, 2.5}},
                        0.5,
                        false,
                        false,
                        {"Coordinate mismatch at data[0], coord[1]: initial=2, input=2.5, diff=0.5, tolerance=0.5, "
                         "rel_tolerance=0.5"}},
        coordinate_case{"a_pair_with_nan_is_not_found_to_differ", {{1, nan}}, {{1, 5}}, 0, false, true, {}},
        coordinate_case{"the_first_mismatch_alone_is_told",
                        {{0, 1}, {3, 4}},
                        {{0, 1}, {3.5, 4.5}},
                        0,
                        false,
                        false,
                        {"Coordinate mismatch at data[1], coord[0]: initial=3, input=3.5, diff=0.5, tolerance=0, "
                         "rel_tolerance=3.5e-10"}},
        coordinate_case{"large_numbers_in_six_digits",
                        {{123456789}},
                        {{123456790}},
                        0,
                        false,
                        false,
                        {"Coordinate mismatch at data[0], coord[0]: initial=1.23457e+08, input=1.23457e+08, diff=1, "
                         "tolerance=0, rel_tolerance=0.0123457"}},
        coordinate_case{"one_data_set_more",
                        {{0, 1}},
                        {{0, 1}, {2}},
                        0,
                        false,
                        false,
                        {"_approve_data_coordinates: data size mismatch: input=2, initial=1"}},
        coordinate_case{"fewer_models_than_data_sets",
                        {{0, 1}, {2}},
                        {{0, 1}, {2}},
                        0,
                        true,
                        false,
                        {"_approve_data_coordinates: modelstack size mismatch: input=2, modelstack=1"}},
        coordinate_case{"another_number_of_coordinates",
                        {{0, 1}, {2}},
                        {{0, 1}, {2, 3}},
                        0,
                        false,
                        false,
                        {"_approve_data_coordinates: coordinate size mismatch at data[1]: initial=1, input=2"}}),
    [](const auto& info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores here, so "1e-10" becomes
        // "1e_10". Names must still differ after the replacement.
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

}  // namespace
