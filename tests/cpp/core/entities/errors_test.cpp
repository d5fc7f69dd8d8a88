/*
 * Checks the texts and dynamic types of the library's errors. One table builds errors with a
 * source location and compares the full text with the bare message kept in the base class. A
 * second table raises a prepared derived error in two ways and observes through nested handlers
 * which type arrives. The other tests cover the message-only form, the throwing and asserting
 * helpers and two errors with fixed texts.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "tavrel/core/entities/errors.hpp"

using tavrel::tavrel_exc;

namespace {

struct formatted_case {
    const char* name;
    std::string message;
    const char* file;
    const char* function;
    int line;
    std::string expected;
};

class FormattedText : public ::testing::TestWithParam<formatted_case> {};

TEST_P(FormattedText, WhatIsBuiltFromFileLineFunctionAndMessageWhileTheBaseKeepsTheMessage) {
    const formatted_case& c = GetParam();
    const tavrel_exc error(c.message, c.file, c.function, c.line);
    EXPECT_EQ(error.what(), c.expected);
    // The qualified call bypasses the override and reads the text stored in the base, so the first
    // case gives "boom" here and "a/b.hpp:42: run: boom" above.
    EXPECT_EQ(error.std::runtime_error::what(), c.message);
}

// An empty message still leaves the last separator with its trailing space, and a zero or negative
// line is printed as it is.
INSTANTIATE_TEST_SUITE_P(
    Errors, FormattedText,
    ::testing::Values(formatted_case{"plain", "boom", "a/b.hpp", "run", 42, "a/b.hpp:42: run: boom"},
                      formatted_case{"empty_message", "", "f.hpp", "op", 7, "f.hpp:7: op: "},
                      formatted_case{"line_zero", "m", "f", "g", 0, "f:0: g: m"},
                      formatted_case{"negative_line", "m", "f", "g", -3, "f:-3: g: m"}),
    [](const auto& info) { return info.param.name; });

TEST(Errors, OneArgumentFormKeepsTheMessageExactly) {
    EXPECT_STREQ(tavrel_exc("").what(), "");
    EXPECT_STREQ(tavrel_exc("some text").what(), "some text");
}

TEST(Errors, ThrowAndAssertWithMessage) {
    EXPECT_NO_THROW(tavrel::tavrel_assert(true, "never"));
    try {
        tavrel::tavrel_assert(false, "precondition");
        // FAIL returns from the test at once, so a helper that lets a false condition pass cannot
        // go unnoticed.
        FAIL();
    } catch (const tavrel_exc& error) {
        EXPECT_STREQ(error.what(), "precondition");
    }
    try {
        tavrel::tavrel_throw("thrown");
    } catch (const tavrel_exc& error) {
        EXPECT_STREQ(error.what(), "thrown");
    }
}

// Both ways of raising a prepared error: a derived error arrives as a plain tavrel_exc copy
// with the same texts, so no handler of the derived class runs.
struct raising_case {
    const char* name;
    void (*raise)(const tavrel_exc&);
};

class PreparedError : public ::testing::TestWithParam<raising_case> {};

TEST_P(PreparedError, IsThrownAsACopySlicedToTavrelExc) {
    const tavrel::core::object_impl_exc empty("x.hpp", "op", 9);
    bool derived_handler_ran = false;
    bool thrown = false;
    try {
        // The derived handler has to sit in an inner try: if the derived type survived the raise,
        // it would be caught there, and thrown would stay false.
        try {
            GetParam().raise(empty);
        } catch (const tavrel::core::object_impl_exc&) {
            derived_handler_ran = true;
        }
    } catch (const tavrel_exc& error) {
        thrown = true;
        // typeid on a reference to a polymorphic object gives the dynamic type, so equality proves
        // the object itself is a tavrel_exc, not a derived error seen through its base.
        EXPECT_EQ(typeid(error), typeid(tavrel_exc));
        EXPECT_STREQ(error.what(), "x.hpp:9: op: attempt to call method of class with empty implementation");
        EXPECT_STREQ(error.std::runtime_error::what(), "attempt to call method of class with empty implementation");
    }
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(derived_handler_ran);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PreparedError,
    ::testing::Values(
        raising_case{"failed_assert", [](const tavrel_exc& error) { tavrel::tavrel_assert(false, error); }},
        raising_case{"raise", [](const tavrel_exc& error) { tavrel::tavrel_raise(error); }}),
    [](const auto& info) { return info.param.name; });

TEST(Errors, AssertWithErrorThrowsNothingWhenTheConditionHolds) {
    EXPECT_NO_THROW(tavrel::tavrel_assert(true, tavrel::core::object_impl_exc("x.hpp", "op", 9)));
}

TEST(Errors, FixedMessageErrors) {
    try {
        tavrel::tavrel_assert(false, tavrel::array_mismatch_exc());
    } catch (const tavrel_exc& error) {
        EXPECT_EQ(typeid(error), typeid(tavrel_exc));
        EXPECT_STREQ(error.what(), "Size mismatch for input and output arrays");
    }
    EXPECT_STREQ(tavrel::max_min_exc().what(), "Minimum value is larger then maximum");
}

}  // namespace
