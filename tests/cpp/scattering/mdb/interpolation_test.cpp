// The table interpolation of the tabulated factors: which segment an x takes, the ends of the
// table with and without the flag, the exact messages, and tables that a crafted file can hold.
#include "tavrel/scattering/mdb/interpolation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using table = std::vector<double>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

enum class form { linear, logarithmic };

// The kind decides which other field counts: value for exactly and about, message for raises, and
// neither for not_a_number.
struct outcome {
    enum { exactly, about, not_a_number, raises } kind;
    double value;
    std::string message;
};

outcome exactly(double value) { return {outcome::exactly, value, {}}; }
// Up to the rounding of the logarithms.
outcome about(double value) { return {outcome::about, value, {}}; }
// NaN is unequal to itself, so it needs a kind of its own instead of an expected value.
outcome not_a_number() { return {outcome::not_a_number, 0, {}}; }
outcome raises(std::string message) { return {outcome::raises, 0, std::move(message)}; }

struct interpolation_case {
    const char* name;
    form shape;
    double x;
    table xs;
    // May differ in length from xs; the cases for that expect an error whatever the flag.
    table ys;
    // With true, an x outside the table raises. With false, it takes the ordinate at the nearer
    // end, and a NaN x gives NaN.
    bool raise;
    outcome expected;
};

// These texts are compared whole, so spacing and digits matter. Numbers appear with six decimals,
// which is why the double just above 30 is reported as 30.000000 against an xmax of 30.000000.
const std::string too_large_25 = "interpolation error: x value (25.000000) is too large, xmax=20.000000";
const std::string too_small_5 = "interpolation error: x value (5.000000)is too small, xmin=10.000000";
const std::string nan_x = "interpolation error: x value (nan) cannot be placed in the table, xmin=10.000000";
const std::string empty = "interpolation error: the table is empty";
const std::string one_ordinate = "interpolation error: the table has 2 abscissae and 1 ordinates";

const form L = form::linear;
const form G = form::logarithmic;

// The logarithmic form is linear in the logarithms of both axes: for x 15 between (10, 1) and (20,
// 4) the result is 4 to the power ln(1.5)/ln(2), which is 1.5 squared, or 2.25. An x equal to an
// inner abscissa takes the segment that ends there, and among equal abscissae the first one: at x
// 2 the table 1, 2, 2, 3 gives 5, while 2.5 lies between (2, 7) and (3, 9) and gives 8. A zero
// ordinate has the logarithm minus infinity, whose exponential is 0 again.
const interpolation_case cases[] = {
    {"segment_middle", L, 15, {10, 20}, {1, 3}, true, exactly(2)},
    {"log_segment_middle", G, 15, {10, 20}, {1, 4}, true, about(2.25)},

    {"above_raises", L, 25, {10, 20}, {1, 3}, true, raises(too_large_25)},
    {"log_above_raises", G, 25, {10, 20}, {1, 4}, true, raises(too_large_25)},
    {"below_raises", L, 5, {10, 20}, {1, 3}, true, raises(too_small_5)},
    {"log_below_raises", G, 5, {10, 20}, {1, 4}, true, raises(too_small_5)},
    {"above_clamps_to_the_last_ordinate", L, 25, {10, 20}, {1, 3}, false, exactly(3)},
    {"below_clamps_to_the_first_ordinate", L, 5, {10, 20}, {1, 3}, false, exactly(1)},
    {"log_above_clamps", G, 25, {10, 20}, {1, 4}, false, exactly(4)},
    {"log_below_clamps", G, 5, {10, 20}, {1, 4}, false, exactly(1)},
    {"just_above_the_last_in_six_decimals", L, std::nextafter(30.0, inf), {10, 20, 30}, {1, 3, 8}, true,
     raises("interpolation error: x value (30.000000) is too large, xmax=30.000000")},
    {"just_below_the_first_in_six_decimals", L, std::nextafter(10.0, 0.0), {10, 20, 30}, {1, 3, 8}, true,
     raises("interpolation error: x value (10.000000)is too small, xmin=10.000000")},
    {"infinite_x_is_too_large", L, inf, {10, 20}, {1, 3}, true,
     raises("interpolation error: x value (inf) is too large, xmax=20.000000")},

    {"first_abscissa", L, 10, {10, 20}, {1, 3}, true, exactly(1)},
    // A logarithm of the -1 would give NaN.
    {"first_abscissa_takes_no_logarithm", G, 10, {10, 20}, {-1, 4}, true, exactly(-1)},
    {"single_entry_table", G, 10, {10}, {-7}, true, exactly(-7)},
    // The segment after the abscissa holds a NaN, which would show.
    {"inner_abscissa_ends_its_segment", L, 2, {1, 2, 4}, {0.5, 1.5, nan}, true, exactly(1.5)},
    {"log_inner_abscissa_ends_its_segment", G, 2, {1, 2, 4}, {1, 4, nan}, true, about(4)},
    // The pair (2, 2) as a segment would divide by zero.
    {"repeated_abscissa_is_never_a_segment", L, 2, {1, 2, 2, 3}, {1, 5, 7, 9}, true, exactly(5)},
    {"after_a_repeated_abscissa", L, 2.5, {1, 2, 2, 3}, {1, 5, 7, 9}, true, exactly(8)},
    {"log_repeated_abscissa_is_never_a_segment", G, 2, {1, 2, 2, 4}, {1, 4, 8, 16}, true, about(4)},
    {"last_abscissa_is_in_range", L, 30, {10, 20, 30}, {1, 3, 8}, true, exactly(8)},
    {"log_last_abscissa_is_in_range", G, 30, {10, 20, 30}, {1, 3, 8}, true, about(8)},

    {"log_of_a_negative_ordinate_is_nan", G, 15, {10, 20}, {1, -4}, true, not_a_number()},
    {"log_of_a_zero_ordinate", G, 15, {10, 20}, {4, 0}, true, exactly(0)},

    {"nan_x_raises", L, nan, {10, 20}, {1, 3}, true, raises(nan_x)},
    {"log_nan_x_raises", G, nan, {10, 20}, {1, 4}, true, raises(nan_x)},
    {"nan_x_without_the_flag", L, nan, {10, 20}, {1, 3}, false, not_a_number()},
    {"log_nan_x_without_the_flag", G, nan, {10, 20}, {1, 4}, false, not_a_number()},
    // The lower bound is 0 with x neither below nor equal to the first abscissa: there is no
    // segment ending at position 0.
    {"nan_first_abscissa_raises", L, 15, {nan, 20}, {1, 3}, true,
     raises("interpolation error: x value (15.000000) cannot be placed in the table, xmin=nan")},
    {"nan_first_abscissa_without_the_flag", G, 15, {nan, 20}, {1, 4}, false, not_a_number()},

    {"empty_table", L, 15, {}, {}, false, raises(empty)},
    {"log_empty_table", G, 15, {}, {}, true, raises(empty)},
    {"fewer_ordinates", L, 15, {10, 20}, {1}, false, raises(one_ordinate)},
    {"log_fewer_ordinates", G, 15, {10, 20}, {1}, true, raises(one_ordinate)},
    {"more_ordinates", L, 15, {10, 20}, {1, 2, 3}, false,
     raises("interpolation error: the table has 2 abscissae and 3 ordinates")},
    {"ordinates_without_abscissae", L, 15, {}, {1}, false, raises(empty)},
};

class interpolation : public testing::TestWithParam<interpolation_case> {};

TEST_P(interpolation, gives_the_expected_outcome) {
    const interpolation_case& c = GetParam();
    // Wrapped in a lambda so that the call happens inside the try block for an expected error and
    // outside it for a value.
    const auto evaluate = [&c] {
        return c.shape == form::linear ? tavrel::interpolate(c.x, c.xs, c.ys, c.raise)
                                       : tavrel::log_interpolate(c.x, c.xs, c.ys, c.raise);
    };
    if (c.expected.kind == outcome::raises) {
        try {
            const double value = evaluate();
            // Returning a value is a failure of its own here; without this line a missing error
            // would go unnoticed.
            ADD_FAILURE() << "returned " << value;
        } catch (const tavrel::tavrel_exc& error) {
            // Reached for tavrel_exc alone; another exception type escapes and fails the test.
            EXPECT_EQ(std::string(error.what()), c.expected.message);
        }
        return;
    }
    const double value = evaluate();
    switch (c.expected.kind) {
        case outcome::exactly: EXPECT_EQ(value, c.expected.value); break;
        // Allows four units in the last place, enough for the rounding of log and exp; the exact
        // cases above get no such room.
        case outcome::about: EXPECT_DOUBLE_EQ(value, c.expected.value); break;
        // Stands for not_a_number, as raises has returned before the switch. A new kind would land
        // here unnoticed and needs its own case.
        default: EXPECT_TRUE(std::isnan(value)) << value; break;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, interpolation, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<interpolation_case>& info) { return info.param.name; });

}  // namespace
