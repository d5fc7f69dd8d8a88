/*
 * Checks the contract of array_t: its shape rules, buffer sharing between copies, non-owning
 * views, checked access, filling and failure on impossible sizes. Expected tavrel_exc failures go
 * through error_text, which turns the exception into its message so that the exact wording is
 * compared. Shapes are covered by a parameterized test whose table includes products that wrap
 * around in size_t. The tests share only constants and helpers, so they can run in any order.
 */
#include "tavrel/core/data/array.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

namespace {

using tavrel::tavrel_exc;
using tavrel::core::array_t;

const char* const shape_message =
    "attempt to set the wrong shape, the number of rows and columns doesn't correspond to the size";
const char* const zero_size_message = "operation is not allowed on zero size array";

// Returns the message of the tavrel_exc that action raises. Other exception types pass through and
// fail the test.
template <typename F>
std::string error_text(F&& action) {
    try {
        action();
    } catch (const tavrel_exc& error) {
        return error.what();
    }
    // Matches none of the expected messages, so an action that wrongly succeeds fails the
    // comparison.
    return "<no error>";
}

// Deleting a derived object through a pointer to array_t is undefined behaviour without this.
static_assert(std::has_virtual_destructor_v<array_t<double>>);

// A size of 0 starts out as one row of zero columns, the same one-row layout that other sizes get.
TEST(array, empty_array_has_no_buffer_and_reshapes_only_to_zero_elements) {
    array_t<double> empty(0);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.rows(), 1u);
    EXPECT_EQ(empty.cols(), 0u);
    EXPECT_EQ(empty.data(), nullptr);

    // Accepted because 0 x 7 is 0 elements, equal to the size; 1 x 1 below asks for one element
    // and is refused.
    empty.reshape(0, 7);
    EXPECT_EQ(empty.rows(), 0u);
    EXPECT_EQ(empty.cols(), 7u);
    EXPECT_EQ(error_text([&] { empty.reshape(1, 1); }), shape_message);

    array_t<double> defaulted;
    EXPECT_EQ(defaulted.size(), 0u);
    EXPECT_EQ(defaulted.data(), nullptr);
}

// The constructor with a fill value fails just as fill does, even though there is no element to
// write.
TEST(array, fill_of_an_empty_array_fails) {
    EXPECT_EQ(error_text([] { array_t<bool> mask(0, true); }), zero_size_message);
    array_t<double> empty;
    EXPECT_EQ(error_text([&] { empty.fill(1.0); }), zero_size_message);
}

struct reshape_case {
    // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* what;
    std::size_t size, rows, cols;
    bool accepted;
};

class array_reshape : public testing::TestWithParam<reshape_case> {};

TEST_P(array_reshape, accepts_exactly_the_shapes_that_hold_size_elements) {
    const reshape_case& c = GetParam();
    array_t<double> a(c.size);
    // Distinct values make a moved element visible in the final loop.
    for (std::size_t i = 0; i < c.size; ++i) a.at(i) = double(i);
    if (c.accepted) {
        a.reshape(c.rows, c.cols);
        EXPECT_EQ(a.rows(), c.rows);
        EXPECT_EQ(a.cols(), c.cols);
    } else {
        EXPECT_EQ(error_text([&] { a.reshape(c.rows, c.cols); }), shape_message);
        // A refused reshape must leave the initial 1 x size shape untouched.
        EXPECT_EQ(a.rows(), 1u);
        EXPECT_EQ(a.cols(), c.size);
    }
    for (std::size_t i = 0; i < c.size; ++i) EXPECT_EQ(a.at(i), double(i)) << "elements never move";
}

// Needs a 64-bit size_t; the shift would be out of range for a narrower one.
const std::size_t half_range = std::size_t(1) << 63;

// In the last case (2^63 + 2) x 2 is 2^64 + 4, which wraps to 4 and equals the size, so comparing
// the plain product would wrongly accept it.
INSTANTIATE_TEST_SUITE_P(
    shapes, array_reshape,
    testing::Values(reshape_case{"three_by_two_of_six", 6, 3, 2, true},
                    reshape_case{"two_by_three_of_five", 5, 2, 3, false},
                    reshape_case{"column_of_six", 6, 6, 1, true},
                    reshape_case{"zero_rows_of_six", 6, 0, 6, false},
                    // 2^63 x 2 wraps to 0 in size_t arithmetic: must not pass as an empty shape
                    reshape_case{"overflowing_product_of_empty", 0, half_range, 2, false},
                    reshape_case{"overflowing_product_of_four", 4, half_range + 2, 2, false}),
    [](const testing::TestParamInfo<reshape_case>& info) { return std::string(info.param.what); });

TEST(array, copies_share_the_buffer_and_replacing_a_copy_leaves_the_others) {
    array_t<double> a(3, 1.0);
    array_t<double> b;
    b = a;
    b.at(0) = 9.0;
    EXPECT_EQ(a.at(0), 9.0);
    EXPECT_EQ(a.data(), b.data());

    // Assignment makes b refer to another buffer instead of writing into the shared one, so a
    // keeps 9, 1, 1.
    b = array_t<double>(2, 4.0);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a.at(0), 9.0);
    EXPECT_EQ(a.at(2), 1.0);

    array_t<double> c(a);
    c.reshape(3, 1);
    EXPECT_EQ(a.rows(), 1u) << "the shape is per array, only the buffer is shared";
}

TEST(array, checked_access_stops_at_the_size) {
    array_t<double> a(4, 2.5);
    a.at(3) = 7.0;
    EXPECT_EQ(a.at(3), 7.0);
    EXPECT_EQ(error_text([&] { a.at(4); }), "out of range array_t::at");
    const array_t<double>& constant = a;
    // The largest index catches a bounds check written as index + 1 <= size, where the sum wraps
    // to 0.
    EXPECT_EQ(error_text([&] { constant.at(std::numeric_limits<std::size_t>::max()); }),
              "out of range array_t::at");
}

// A view uses the caller's memory without owning it, and so does a copy of it: the write through
// copy reaches outside[1] and outlives both arrays.
TEST(array, views_free_nothing_and_reject_a_null_pointer) {
    double outside[3] = {1.0, 2.0, 3.0};
    {
        array_t<double> view(outside, 3);
        array_t<double> copy = view;
        copy.at(1) = 5.0;
        EXPECT_EQ(view.data(), outside);
    }  // freeing the stack buffer here would be caught by the sanitizer build
    EXPECT_EQ(outside[1], 5.0);

    // Null is refused even for a count of 0, although an empty array made by size reports a null
    // data pointer itself.
    for (std::size_t n : {std::size_t(0), std::size_t(3)})
        EXPECT_EQ(error_text([&] { array_t<double> view(nullptr, n); }), "array_t: nullptr is not allowed")
            << n;
}

TEST(array, fill_sets_every_element_for_each_element_type) {
    array_t<bool> mask(5, true);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(mask.at(i));
    mask.fill(false);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(mask.at(i));

    array_t<double> values(4, 3.25);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(values.at(i), 3.25);
    values.fill(0.0);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(values.at(i), 0.0);
    values.fill(-0.0);  // not the all-zero byte pattern: the sign must survive
    // -0.0 == 0.0 is true, so only the sign bit can show that the value was kept.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(std::signbit(values.at(i)));

    array_t<std::complex<double>> complex(2, {1.0, -2.0});
    EXPECT_EQ(complex.at(1), std::complex<double>(1.0, -2.0));

    array_t<unsigned long> indices(3, 7ul);
    EXPECT_EQ(indices.at(2), 7ul);
}

// Raised by the array itself, from the first count beyond the address range on: new[] raises a
// plain bad_alloc for some of these with some compilers.
TEST(array, a_size_whose_byte_count_overflows_fails_with_the_standard_error) {
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    // Braces are needed: array_t<double>(max) as a statement would declare a new variable named
    // max and throw nothing.
    EXPECT_THROW(array_t<double>{max}, std::bad_array_new_length);
    // The first count that overflows: with 8-byte doubles it is 2^61, and 2^61 x 8 is 2^64, which
    // wraps to 0 bytes.
    EXPECT_THROW(array_t<double>(max / sizeof(double) + 1), std::bad_array_new_length);
    EXPECT_THROW(array_t<std::complex<double>>(max / sizeof(std::complex<double>) + 1), std::bad_array_new_length);
}

}  // namespace
