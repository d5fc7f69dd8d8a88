/*
 * Checks the text reader and its number parser against fixed expectations and against std::stod on
 * the same machine. The conversion tests turn the result of either converter into an outcome and
 * compare the two, first for a table of fields, then for generated ones, then under another
 * rounding mode. The file tests write content into a temporary folder, adjust a text_read_options,
 * call read_text_data, and compare either the arrays or the exact exception text. Tests that
 * change process-wide state, such as the rounding mode or the current directory, restore it before
 * they check anything. The last two suites read stored data files, and the measured ones skip
 * themselves when their data is absent.
 */
#include "tavrel/core/data/detail/text_reader.hpp"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "support/comma_locale.hpp"
#include "support/temporary_folder.hpp"

namespace {

namespace fs = std::filesystem;
using tavrel::core::data::detail::number_parser;
using tavrel::core::data::detail::read_text_data;
using tavrel::core::data::detail::text_read_options;
using tavrel::core::data::detail::text_read_result;

// ---------------------------------------------------------------------------------------------
// Number conversion: whatever std::stod does with a field, the parser does too.

// The outcome of one conversion: the value's bits, or the exception's type and text.
struct outcome {
    // A failed outcome keeps bits at 0 because convert() threw before the copy, so two failures
    // compare by their text alone.
    bool failed = false;
    std::uint64_t bits = 0;
    // Holds the exception kind in front of what(). The kind is needed because the text is just
    // "stod" for bad input and for a range error alike, and the two would otherwise compare equal.
    std::string failure;

    // Comparing bits is stricter than comparing doubles: 0.0 and -0.0 count as different, so a
    // lost sign is caught, and a nan equals another nan when sign and payload match.
    bool operator==(const outcome& other) const {
        return failed == other.failed && bits == other.bits && failure == other.failure;
    }
};

// GoogleTest calls this when a comparison fails. The value is rebuilt from its bits and printed
// with %a, whose hexadecimal digits are exact, so two results one bit apart never print alike.
std::ostream& operator<<(std::ostream& out, const outcome& o) {
    if (o.failed) return out << "failure " << o.failure;
    double value;
    std::memcpy(&value, &o.bits, sizeof value);
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return out << "value " << text;
}

// Runs one conversion and records how it ended. Just the two exception kinds that std::stod throws
// are caught; another kind leaves this function and fails the test by itself.
template <typename F>
outcome run(F&& convert) {
    outcome result;
    try {
        const double value = convert();
        // Copying the bytes keeps the sign of zero and the payload of a nan.
        std::memcpy(&result.bits, &value, sizeof value);
    } catch (const std::invalid_argument& e) {
        result.failed = true;
        result.failure = std::string("invalid_argument: ") + e.what();
    } catch (const std::out_of_range& e) {
        result.failed = true;
        result.failure = std::string("out_of_range: ") + e.what();
    }
    return result;
}

// The reference side. It is computed at run time, so the expected result follows the C library,
// locale and rounding mode in force when the test runs. Text after the number is ignored, as
// std::stod does.
outcome by_stod(const std::string& field) {
    return run([&] { return std::stod(field); });
}

// Hands the field over as a begin and end pointer, the form the parser takes. The parser comes in
// by reference, so one instance can serve many fields, and a result that depended on an earlier
// field would show up as a mismatch.
outcome by_parser(number_parser& parser, const std::string& field) {
    return run([&] { return parser(field.data(), field.data() + field.size()); });
}

struct conversion_case {
    // Becomes the last part of the test's name, so it has to be unique within the table and made
    // of letters, digits and underscores.
    const char* name;
    std::string field;
    bool fast;  // whether the fast path must take it (in the C locale)
};

// Gives GoogleTest the case name to print for the parameter, where it would otherwise dump the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const conversion_case& c) { return out << c.name; }

class text_reader_conversion : public ::testing::TestWithParam<conversion_case> {};

// Checks two separate things: that the parser's result equals std::stod's, and that the fast path
// accepts exactly the fields the table says it should. The second check is needed because a field
// sent to the slower route by mistake would still give the right value.
TEST_P(text_reader_conversion, gives_what_stod_gives) {
    const conversion_case& c = GetParam();
    number_parser parser;
    // The fast column of the table holds only while the parser allows its fast path, so a wrong
    // locale or rounding mode stops the test here instead of failing many rows for the same
    // reason.
    ASSERT_TRUE(parser.fast());
    EXPECT_EQ(by_parser(parser, c.field), by_stod(c.field));
    // Left unset because it is never read: try_fast reports acceptance by a non-null return, and
    // the number itself was compared above.
    double value;
    const bool took_fast = parser.try_fast(c.field.data(), c.field.data() + c.field.size(), value) != nullptr;
    EXPECT_EQ(took_fast, c.fast);
}

// The rows sit on the edges of the fast path. 9007199254740993 is 2^53 + 1, halfway between two
// doubles, and rounds to the even 9007199254740992; the same digits with a 1 far behind the point
// must round up to 9007199254740994, so no digit may be dropped. 1e22 is the last power of ten a
// double holds exactly, and 1e23 the first it does not. Rows marked false have no leading decimal
// number, are hexadecimal, inf or nan, or end at or beyond the limits of the normal range.
INSTANTIATE_TEST_SUITE_P(
    fields, text_reader_conversion,
    ::testing::Values(
        conversion_case{"plain", "1.5", true}, conversion_case{"negative", "-2", true},
        conversion_case{"plus_sign", "+3.25", true}, conversion_case{"leading_blanks_and_tab", " \t 4.25", true},
        conversion_case{"leading_vertical_tab_form_feed_cr", "\v\f\r7", true},
        conversion_case{"exponent", "1e5", true}, conversion_case{"exponent_upper_negative", "1E-5", true},
        conversion_case{"exponent_without_digits", "1e", true}, conversion_case{"exponent_sign_only", "1e+", true},
        conversion_case{"trailing_text", "1.5abc", true}, conversion_case{"trailing_blank_and_number", "2 3", true},
        conversion_case{"comma_in_c_locale", "1,5", true}, conversion_case{"leading_point", ".5", true},
        conversion_case{"signed_leading_point", "-.5", true}, conversion_case{"trailing_point", "5.", true},
        conversion_case{"point_then_exponent", "1.e3", true}, conversion_case{"leading_zeros", "007.25", true},
        conversion_case{"zero", "0", true}, conversion_case{"negative_zero", "-0.000", true},
        conversion_case{"zero_huge_exponent", "0e-999999", true},
        conversion_case{"zero_exponent_overflowing", "0.0e99999999999999999999", true},
        conversion_case{"ten_digits", "0.1234567891", true},
        conversion_case{"halfway_needs_all_digits",
                        "9007199254740993.0000000000000000000000000000000000000000000000001", true},
        conversion_case{"many_digits", "0." + std::string(780, '3') + "e1", true},
        conversion_case{"two_to_the_53", "9007199254740992", true},
        conversion_case{"two_to_the_53_plus_one_rounds_to_even", "9007199254740993", true},
        conversion_case{"nineteen_digits", "1234567890123456789", true},
        conversion_case{"twenty_digits", "12345678901234567890", true},
        conversion_case{"largest_exact_power_of_ten", "1e22", true}, conversion_case{"inexact_power_of_ten", "1e23", true},
        conversion_case{"smallest_exact_divisor", "3e-22", true}, conversion_case{"beyond_exact_divisors", "3e-23", true},
        conversion_case{"many_leading_zeros", "0.00000000000000000000000012345", true},
        conversion_case{"just_below_largest", "1.7976931348623155e308", true},
        conversion_case{"just_above_smallest_normal", "2.2250738585072019e-308", true},
        conversion_case{"zero_then_x_later", "00x1", true},
        conversion_case{"point_alone", ".", false}, conversion_case{"sign_alone", "-", false},
        conversion_case{"two_signs", "+-1", false}, conversion_case{"word", "abc", false},
        conversion_case{"empty", "", false}, conversion_case{"blank", " ", false},
        conversion_case{"carriage_return", "\r", false}, conversion_case{"exponent_alone", "e5", false},
        conversion_case{"no_break_space_byte", "\xa0" "1", false},
        conversion_case{"hex", "0x1p3", false}, conversion_case{"hex_upper", "0X1.8P-2", false},
        conversion_case{"hex_negative", "-0x10", false}, conversion_case{"hex_prefix_only", "0x", false},
        conversion_case{"hex_exact_subnormal", "0x1p-1030", false},
        conversion_case{"hex_overflow", "0x1p1024", false},
        conversion_case{"inf", "inf", false}, conversion_case{"negative_infinity", "-Infinity", false},
        conversion_case{"nan", "nan", false}, conversion_case{"negative_nan", "-NAN", false},
        conversion_case{"nan_payload", "nan(123)", false},
        conversion_case{"inexact_subnormal", "1e-310", false},
        conversion_case{"subnormal_minimum", "4.9406564584124654e-324", false},
        conversion_case{"rounds_up_to_smallest_normal", "2.2250738585072012e-308", false},
        conversion_case{"below_smallest_normal_rounded", "2.2250738585072011e-308", false},
        conversion_case{"underflow_to_zero", "1e-400", false}, conversion_case{"overflow", "1e400", false},
        conversion_case{"negative_overflow", "-1.7976931348623159e308", false},
        conversion_case{"largest_decided_by_the_standard_conversion", "1.7976931348623157e308", false},
        conversion_case{"smallest_normal_decided_by_the_standard_conversion", "2.2250738585072014e-308", false},
        conversion_case{"rounds_down_to_largest", "1.797693134862315807937289714053e308", false}),
    [](const ::testing::TestParamInfo<conversion_case>& info) { return std::string(info.param.name); });

// The C library's range rules that the reader depends on, written out: an inexact result below
// the smallest normal double is a range error, an exact subnormal is not.
TEST(text_reader_conversion_range, inexact_subnormal_fails_and_exact_subnormal_passes) {
    number_parser parser;
    EXPECT_EQ(by_parser(parser, "1e-310").failure, "out_of_range: stod");
    EXPECT_EQ(by_parser(parser, "1e400").failure, "out_of_range: stod");
    EXPECT_EQ(by_parser(parser, "abc").failure, "invalid_argument: stod");
    // 2^-1030 lies below the smallest normal double, 2^-1022, yet is a multiple of the smallest
    // subnormal, 2^-1074. Nothing is rounded away, so no range error is due, unlike 1e-310 above.
    const outcome exact = by_parser(parser, "0x1p-1030");
    ASSERT_FALSE(exact.failed);
    // The outcome holds bits, so they are copied back into a double before the comparison with
    // ldexp, which is exact here.
    double value;
    std::memcpy(&value, &exact.bits, sizeof value);
    EXPECT_EQ(value, std::ldexp(1.0, -1030));
}

// Random fields built from the pieces numbers are made of, and random doubles of every
// magnitude printed in the common forms: the parser and std::stod must agree on each.
TEST(text_reader_conversion_random, agrees_with_stod_on_generated_fields) {
    // The fixed seed makes each run generate the same fields, so a reported mismatch can be
    // reproduced. Adding or removing a draw changes all the fields that follow it.
    std::mt19937_64 random(20240611);
    number_parser parser;
    // Whole tokens instead of single characters, so that joined pieces often form something close
    // to a number: "0x", "1" and "p-1" give 0.5 in hexadecimal, while "1", "e" and "+" leave an
    // exponent without digits. 4503599627370497 is 2^52 + 1, which uses the full width of a
    // double's mantissa.
    const std::vector<std::string> pieces = {"0", "1", "5", "9", "00", "123", "4503599627370497", ".", "e", "E",
                                             "+", "-", "e-3", "e+308", "e-308", "e-324", "x", "0x", "p", "p-1",
                                             "inf", "nan", " ", "\t", ",", "a", "f"};
    std::string field;
    for (int i = 0; i < 200000; ++i) {
        field.clear();
        // One to six pieces, so the field is never empty; the conversion table has its own row for
        // that.
        const int count = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < count; ++k) field += pieces[random() % pieces.size()];
        // ASSERT rather than EXPECT ends the test at the first mismatch, which keeps one defect
        // from printing thousands of messages. Many of these fields are invalid, and then the
        // failure kinds are compared.
        ASSERT_EQ(by_parser(parser, field), by_stod(field)) << "field \"" << field << "\"";
    }
    // Short mantissas with every power of ten around the range where one exact operation suffices.
    for (int i = 0; i < 200000; ++i) {
        // The shift runs from 10 to 63, leaving at most 54 bits down to a single one. Mantissas
        // therefore come in all lengths and fall on both sides of 2^53, up to which each integer
        // has an exact double.
        const unsigned long long mantissa = random() >> (10 + random() % 54);
        // Gives -40 to 40, well past the exact powers of ten, which end at 22, in both directions.
        const int exponent = static_cast<int>(random() % 81) - 40;
        const std::string text = std::to_string(mantissa) + (i % 2 ? "e" : "E") + std::to_string(exponent);
        ASSERT_EQ(by_parser(parser, text), by_stod(text)) << "field \"" << text << "\"";
    }
    // Between them these give round-trip text (%.17g), rounded text (%.10g, %.3e), hexadecimal
    // (%a), more digits than a double needs (%.25e) and long plain integers (%.0f).
    const char* formats[] = {"%.17g", "%.10g", "%.3e", "%a", "%.25e", "%.0f"};
    // The longest text comes from %.0f: a sign and up to 309 digits, which fits with room to
    // spare.
    char text[512];
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t bits = random();
        // The mask keeps the sign, the 52 fraction bits and the lowest exponent bit, so the
        // exponent field is 0 or 1. Uniformly random bits would hardly ever land there. These
        // values have an even i, so they are printed with formats 0, 2 and 4.
        if (i % 4 == 0) bits &= 0x801fffffffffffffULL;  // subnormals and the smallest normals
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Random bits can encode inf or nan, which have rows of their own in the conversion table.
        // Very large values are left out for format 5, %.0f, alone; the other formats still cover
        // them.
        if (!std::isfinite(value) || (std::fabs(value) > 1e300 && i % 6 == 5)) continue;
        std::snprintf(text, sizeof text, formats[i % 6], value);
        ASSERT_EQ(by_parser(parser, text), by_stod(text)) << "field \"" << text << "\"";
    }
}

// The fast path is only taken while the standard conversion rounds the same way.
TEST(text_reader_conversion_rounding, other_rounding_mode_goes_to_the_standard_conversion) {
    // The rounding mode belongs to the thread and outlives the test, so it is saved first. The
    // parser is built, asked and used while the upward mode is set, and the reference is computed
    // under that mode too.
    const int saved = std::fegetround();
    std::fesetround(FE_UPWARD);
    number_parser parser;
    const bool fast = parser.fast();
    const outcome parsed = by_parser(parser, "0.1");
    const outcome expected = by_stod("0.1");
    // Restored before the expectations, so that GoogleTest's own code and later tests run in the
    // saved mode whether or not a check fails.
    std::fesetround(saved);
    EXPECT_FALSE(fast);
    EXPECT_EQ(parsed, expected);
}

// ---------------------------------------------------------------------------------------------
// Files written by the tests.

using tavrel_test::temporary_folder;

struct read_case {
    const char* name;
    std::string content;
    // Runs after file_path is set, so it changes just the options the case is about and leaves the
    // rest at their defaults.
    std::function<void(text_read_options&)> adjust;
    // Flattened point by point: with columns 0 and 2, the row "1 2 3" gives 1, 3. The length is
    // thus the number of rows times num_of_variables.
    std::vector<double> coordinates;
    std::vector<double> intensities;
    std::optional<std::vector<double>> errors;  // none: the result has no errors
    std::size_t num_of_variables;
};

std::ostream& operator<<(std::ostream& out, const read_case& c) { return out << c.name; }

// Copies the elements in storage order into a vector, so that arrays and expected lists can be
// compared by one helper.
std::vector<double> values_of(const tavrel::core::array_t<double>& array) {
    return std::vector<double>(array.data(), array.data() + array.size());
}

// Equality that also holds for nan.
void expect_same_values(const std::vector<double>& actual, const std::vector<double>& expected) {
    // The sizes must match before the loop indexes both vectors. A fatal assertion inside a helper
    // leaves just the helper, so the calling test goes on to its next check.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // nan compares unequal to itself, so it needs a test of its own. The check is one-way on
        // purpose: a nan where a number is expected fails the EXPECT_EQ below.
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << "value " << i;
        else
            EXPECT_EQ(actual[i], expected[i]) << "value " << i;
    }
}

// Turns a lambda into a std::function, so the named adjustments and the ones written inside the
// tables share one type.
auto with(std::function<void(text_read_options&)> adjust) { return adjust; }
// With no change the cases show what the defaults are: column 0 is the coordinate, column 1 the
// intensity, there are no errors, fields split on white space, and lines starting with # are
// comments.
const auto defaults = with([](text_read_options&) {});
const auto comma = with([](text_read_options& o) { o.delimiter = ","; });

class text_reader_read_success : public ::testing::TestWithParam<read_case> {};

// Writes the content, reads it back and compares the arrays. An exception from the reader is not
// caught here and fails the case.
TEST_P(text_reader_read_success, gives_the_loaded_arrays) {
    const read_case& c = GetParam();
    temporary_folder folder;
    text_read_options options;
    options.file_path = folder.write("data.txt", c.content);
    c.adjust(options);
    const text_read_result result = read_text_data(options);
    EXPECT_EQ(result.num_of_variables, c.num_of_variables);
    expect_same_values(values_of(result.coordinates), c.coordinates);
    expect_same_values(values_of(result.intensities), c.intensities);
    if (c.errors)
        expect_same_values(values_of(result.errors), *c.errors);
    else
        EXPECT_EQ(result.errors.size(), 0u);
    // The coordinates form a single row even for several variables; two points of two variables
    // are 1 by 4, not 2 by 2. num_of_variables is what tells a caller where one point ends.
    EXPECT_EQ(result.coordinates.rows(), 1u);
    EXPECT_EQ(result.coordinates.cols(), c.coordinates.size());
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Rows worth tracing: "1;;;;2" split at ";;" gives 1, an empty field and 2, and the empty one is
// dropped, so 2 is column 1. Coordinate columns "1.9" read as the integer 1, so the coordinate
// comes from the second field. "2,,0," skips its empty pieces and keeps the listed order, so "1 2
// 3" gives 3, 1. With max_rows 2 the reader stops before the third data row, so a malformed line
// there does no harm.
INSTANTIATE_TEST_SUITE_P(
    files, text_reader_read_success,
    ::testing::Values(
        read_case{"blanks_and_tabs_separate", "1\t2   3\n", with([](text_read_options& o) { o.coord_columns = "0,2"; }),
                  {1, 3}, {2}, std::nullopt, 2},
        read_case{"empty_delimiter_splits_on_white_space", "1 \t 2\n", with([](text_read_options& o) { o.delimiter = ""; }),
                  {1}, {2}, std::nullopt, 1},
        read_case{"two_delimiters_in_a_row_make_no_column", "1,,2\n", comma, {1}, {2}, std::nullopt, 1},
        read_case{"whole_text_delimiter", "1, 2, 3\n",
                  with([](text_read_options& o) { o.delimiter = ", "; o.errors_column = 2; }), {1}, {2}, {{3}}, 1},
        read_case{"fields_after_a_comma_begin_with_a_blank", "1, 2, 3\n",
                  with([](text_read_options& o) { o.delimiter = ","; o.errors_column = 2; }), {1}, {2}, {{3}}, 1},
        read_case{"repeated_whole_text_delimiter", "1;;;;2\n", with([](text_read_options& o) { o.delimiter = ";;"; }),
                  {1}, {2}, std::nullopt, 1},
        read_case{"skip_rows_skips_lines_that_hold_numbers", "9 9\n8 8\n1 2\n",
                  with([](text_read_options& o) { o.skip_rows = 2; }), {1}, {2}, std::nullopt, 1},
        read_case{"comment_lines_and_blank_lines_are_skipped", "# header\n\n   \n\r\n1 2\n#3 4\n5 6\n", defaults,
                  {1, 5}, {2, 6}, std::nullopt, 1},
        read_case{"comment_prefix_is_the_whole_text", "// note\n/1/2\n",
                  with([](text_read_options& o) { o.comments = "//"; o.delimiter = "/"; }), {1}, {2}, std::nullopt, 1},
        read_case{"carriage_returns_stay_in_the_line", "1 2\r\n3 4\r\n", defaults, {1, 3}, {2, 4}, std::nullopt, 1},
        read_case{"carriage_return_is_trailing_text_after_a_comma", "1,2\r\n", comma, {1}, {2}, std::nullopt, 1},
        read_case{"last_line_without_line_feed", "1 2\n3 4", defaults, {1, 3}, {2, 4}, std::nullopt, 1},
        read_case{"last_line_without_line_feed_with_comma", "1,2\n3,4", comma, {1, 3}, {2, 4}, std::nullopt, 1},
        read_case{"coordinate_columns_with_blanks", "1 2 3\n", with([](text_read_options& o) { o.coord_columns = " 0 ,\t2 "; }),
                  {1, 3}, {2}, std::nullopt, 2},
        read_case{"a_column_listed_twice", "1 2\n", with([](text_read_options& o) { o.coord_columns = "0,0"; }), {1, 1},
                  {2}, std::nullopt, 2},
        read_case{"coordinate_columns_in_listed_order_and_empty_pieces_skipped", "1 2 3\n",
                  with([](text_read_options& o) { o.coord_columns = "2,,0,"; }), {3, 1}, {2}, std::nullopt, 2},
        read_case{"coordinate_column_takes_the_leading_integer", "1 2\n",
                  with([](text_read_options& o) { o.coord_columns = "1.9"; o.intensity_column = 0; }), {2}, {1},
                  std::nullopt, 1},
        read_case{"errors_column", "1 2 3\n4 5 6\n", with([](text_read_options& o) { o.errors_column = 2; }), {1, 4},
                  {2, 5}, {{3, 6}}, 1},
        read_case{"max_rows_stops_before_a_malformed_line", "1 2\n3 4\nbad\n",
                  with([](text_read_options& o) { o.max_rows = 2; }), {1, 3}, {2, 4}, std::nullopt, 1},
        read_case{"max_rows_stops_before_an_inconsistent_row", "1 2 3\n4 5 6\n7 8\n9 9 9 9\n",
                  with([](text_read_options& o) { o.max_rows = 2; }), {1, 4}, {2, 5}, std::nullopt, 1},
        read_case{"max_rows_zero_reads_all", "1 2\n3 4\n5 6\n", with([](text_read_options& o) { o.max_rows = 0; }),
                  {1, 3, 5}, {2, 4, 6}, std::nullopt, 1},
        read_case{"coord_scale_multiplies_coordinates_only", "1 2 3\n4 5 6\n",
                  with([](text_read_options& o) { o.coord_scale = 2.0; o.errors_column = 2; }), {2, 8}, {2, 5},
                  {{3, 6}}, 1},
        read_case{"every_number_form", "0x1p3 nan\n-inf 1e-5\n.5 +7\n0x1p-1030 1.5kg\n", defaults,
                  {8, -inf, 0.5, std::ldexp(1.0, -1030)}, {nan, 1e-5, 7, 1.5}, std::nullopt, 1},
        read_case{"unused_columns_are_converted_but_not_kept", "1 2 0x10 7\n", defaults, {1}, {2}, std::nullopt, 1},
        read_case{"comment_prefix_empty_means_no_comments", "#1 2\n",
                  with([](text_read_options& o) { o.comments = ""; o.delimiter = "#"; o.intensity_column = 0; }),
                  {1}, {1}, std::nullopt, 1}),
    [](const ::testing::TestParamInfo<read_case>& info) { return std::string(info.param.name); });

struct failure_case {
    const char* name;
    std::string content;
    std::function<void(text_read_options&)> adjust;
    // Compared as a whole, not searched for, so changing the wording of an error in the reader
    // means changing it here as well.
    std::string message;  // "{path}" stands for the resolved path
};

std::ostream& operator<<(std::ostream& out, const failure_case& c) { return out << c.name; }

class text_reader_read_failure : public ::testing::TestWithParam<failure_case> {};

// Expects a tavrel_exc with exactly the given text. An exception of a type not derived from it
// passes through and fails the case.
TEST_P(text_reader_read_failure, fails_with_the_message) {
    const failure_case& c = GetParam();
    temporary_folder folder;
    text_read_options options;
    options.file_path = folder.write("data.txt", c.content);
    c.adjust(options);
    std::string expected = c.message;
    // Filled in after adjust has run, so missing_file expects the name with ".missing" added. The
    // 6 is the length of "{path}", and just the first occurrence is replaced.
    const std::size_t placeholder = expected.find("{path}");
    if (placeholder != std::string::npos) expected.replace(placeholder, 6, options.file_path);
    try {
        read_text_data(options);
        // Reached only when nothing was thrown; without it a read that wrongly succeeds would let
        // the case pass.
        ADD_FAILURE() << "the read succeeded";
    } catch (const tavrel::tavrel_exc& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    files, text_reader_read_failure,
    ::testing::Values(
        failure_case{"word_after_skipped_rows", "1 2\n3 4\nword 5\n", with([](text_read_options& o) { o.skip_rows = 2; }),
                     "Parse error at line 3, column 0: stod"},
        failure_case{"blank_before_comment_prefix_makes_a_data_line", "1 2\n #3 4\n", defaults,
                     "Parse error at line 2, column 0: stod"},
        failure_case{"lone_carriage_return_with_comma", "1,2\n\r\n", comma, "Parse error at line 2, column 0: stod"},
        failure_case{"delimiter_occurrences_do_not_overlap", "1;;;2\n",
                     with([](text_read_options& o) { o.delimiter = ";;"; }), "Parse error at line 1, column 1: stod"},
        failure_case{"blank_field_between_commas", "1, ,2\n", comma, "Parse error at line 1, column 1: stod"},
        failure_case{"inexact_subnormal", "1 1e-310\n", defaults, "Parse error at line 1, column 1: stod"},
        failure_case{"overflow", "1 2 -1e400\n", defaults, "Parse error at line 1, column 2: stod"},
        failure_case{"unused_column_is_converted", "1 2 3 x\n", defaults, "Parse error at line 1, column 3: stod"},
        failure_case{"first_bad_field_of_the_line", "1 a b\n", defaults, "Parse error at line 1, column 1: stod"},
        failure_case{"column_count_after_empty_fields", "1,,x\n", comma, "Parse error at line 1, column 1: stod"},
        failure_case{"parse_error_before_column_check", "x\n", defaults, "Parse error at line 1, column 0: stod"},
        failure_case{"coordinate_column_out_of_range", "1 2\n", with([](text_read_options& o) { o.coord_columns = "0,5"; }),
                     "Coord column index 5 out of range at line 1 (row has 2 columns)."},
        failure_case{"negative_coordinate_column", "1 2\n", with([](text_read_options& o) { o.coord_columns = "-1"; }),
                     "Coord column index -1 out of range at line 1 (row has 2 columns)."},
        failure_case{"intensity_column_counts_physical_lines", "# a\n\n1 2 3\n4 5\n",
                     with([](text_read_options& o) { o.intensity_column = 2; }),
                     "Intensity column index 2 out of range at line 4 (row has 2 columns)."},
        failure_case{"coordinates_checked_before_intensity", "1\n", defaults,
                     "Intensity column index 1 out of range at line 1 (row has 1 columns)."},
        failure_case{"coordinate_check_comes_first", "1\n", with([](text_read_options& o) { o.coord_columns = "3"; }),
                     "Coord column index 3 out of range at line 1 (row has 1 columns)."},
        failure_case{"errors_column_out_of_range", "1 2 3\n", with([](text_read_options& o) { o.errors_column = 3; }),
                     "Errors column index 3 out of range at line 1 (row has 3 columns)."},
        failure_case{"errors_column_below_minus_one", "1 2 3\n", with([](text_read_options& o) { o.errors_column = -2; }),
                     "Errors column index -2 out of range at line 1 (row has 3 columns)."},
        failure_case{"inconsistent_columns", "1 2 3\n4 5 6\n7 8 9 10\n", defaults,
                     "Inconsistent number of columns: row 0 has 3 columns, but row 2 has 4"},
        failure_case{"inconsistent_rows_counted_from_zero_among_data_rows", "# c\n1 2 3\n\n4 5 6 7\n8 9\n", defaults,
                     "Inconsistent number of columns: row 0 has 3 columns, but row 1 has 4"},
        failure_case{"parse_error_after_an_inconsistent_row_wins", "1 2\n1 2 3\n1 x\n", defaults,
                     "Parse error at line 3, column 1: stod"},
        failure_case{"column_error_after_an_inconsistent_row_wins", "1 2 3\n1 2\n1\n", defaults,
                     "Intensity column index 1 out of range at line 3 (row has 1 columns)."},
        failure_case{"comment_prefix_longer_than_the_last_line", "1 2\n##", with([](text_read_options& o) { o.comments = "###"; }),
                     "Parse error at line 2, column 0: stod"},
        failure_case{"comment_prefix_never_matches_across_lines", "1 2\n#\n#\n",
                     with([](text_read_options& o) { o.comments = "#\n#"; }), "Parse error at line 2, column 0: stod"},
        failure_case{"only_comments", "# a\n# b\n", defaults, "No data found in file: {path}"},
        failure_case{"empty_file", "", defaults, "No data found in file: {path}"},
        failure_case{"all_rows_skipped", "1 2\n", with([](text_read_options& o) { o.skip_rows = 5; }),
                     "No data found in file: {path}"},
        failure_case{"no_coordinate_column", "1 2\n", with([](text_read_options& o) { o.coord_columns = " , \t"; }),
                     "Coord Columns must specify at least one column index."},
        failure_case{"empty_coordinate_columns", "1 2\n", with([](text_read_options& o) { o.coord_columns = ""; }),
                     "Coord Columns must specify at least one column index."},
        failure_case{"empty_path", "", with([](text_read_options& o) { o.file_path.clear(); o.coord_columns = ""; }),
                     "File path is empty."},
        failure_case{"missing_file", "", with([](text_read_options& o) { o.file_path += ".missing"; }),
                     "File does not exist: {path}"}),
    [](const ::testing::TestParamInfo<failure_case>& info) { return std::string(info.param.name); });

// Returns the message of a failed read, or empty text if it succeeded, which matches none of the
// messages the callers expect. Exceptions that are not a tavrel_exc pass through.
std::string failure_of(const text_read_options& options) {
    try {
        read_text_data(options);
    } catch (const tavrel::tavrel_exc& e) {
        return e.what();
    }
    return "";
}

// "Coord Columns" failures keep the integer conversion's own kinds, and come before the file is
// looked at.
TEST(text_reader_coordinate_columns, conversion_failures_keep_their_standard_kinds) {
    text_read_options options;
    // No such file is meant to exist. If the path were checked first, the reads below would fail
    // with the reader's own "File does not exist" error instead of the standard kinds.
    options.file_path = "/nonexistent/file.txt";
    // The first piece converts and the second does not, so one good column does not hide a bad
    // one.
    options.coord_columns = "0, a";
    EXPECT_THROW(read_text_data(options), std::invalid_argument);
    // 99999999999 is larger than a 32-bit int can hold (2147483647), so the integer conversion
    // reports a range error and not bad input.
    options.coord_columns = "99999999999";
    EXPECT_THROW(read_text_data(options), std::out_of_range);
    // EXPECT_THROW checks the type alone, so the read is repeated to look at the text.
    try {
        read_text_data(options);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "stoi");
    }
}

// A FIFO would block the open and a device would never end: both are refused before opening.
TEST(text_reader_path_checks, refuses_what_is_not_a_regular_file) {
    temporary_folder folder;
    const fs::path fifo = folder.path() / "fifo";
    // Nobody opens this FIFO for writing. If the reader opened it before checking the file type,
    // the test would hang here rather than fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    text_read_options options;
    options.file_path = fifo.string();
    EXPECT_EQ(failure_of(options), "Path is not a regular file: " + fifo.string());
    // A directory exists but is not a regular file either, so it gets this message and not the one
    // for a missing file.
    options.file_path = folder.path().string();
    EXPECT_EQ(failure_of(options), "Path is not a regular file: " + folder.path().string());
    options.file_path = "/dev/zero";
    EXPECT_EQ(failure_of(options), "Path is not a regular file: /dev/zero");
}

// Root opens every file of its own; a write-only kernel setting is refused to root as well.
TEST(text_reader_path_checks, unreadable_file_cannot_be_opened) {
    temporary_folder folder;
    text_read_options options;
    // Permission bits do not stop root from reading, so taking them away with chmod makes a file
    // unreadable only for other users. Test runs inside containers are often root.
    if (::geteuid() != 0) {
        options.file_path = folder.write("locked.txt", "1 2\n");
        ASSERT_EQ(::chmod(options.file_path.c_str(), 0), 0);
    } else {
        options.file_path = "/proc/sys/vm/drop_caches";
        // Tries the open directly, since whether root is refused depends on the system and on how
        // /proc is mounted.
        std::FILE* probe = std::fopen(options.file_path.c_str(), "r");
        if (probe) std::fclose(probe);
        // Skips if the file could be opened after all, or is not a regular file here; in both
        // cases the reader would give another result than the one checked below.
        if (probe || !fs::is_regular_file(options.file_path)) GTEST_SKIP() << "no unreadable regular file for root";
    }
    EXPECT_EQ(failure_of(options), "Could not open file: " + options.file_path);
}

// A failing read keeps its standard kind; /proc/self/mem is a regular file whose first bytes
// cannot be read.
TEST(text_reader_path_checks, read_failure_is_a_system_error) {
    text_read_options options;
    options.file_path = "/proc/self/mem";
    // Systems without this file skip the test, as the reader would stop at its path check and
    // never get to read.
    if (!fs::is_regular_file(options.file_path)) GTEST_SKIP() << "no /proc/self/mem";
    try {
        read_text_data(options);
        ADD_FAILURE() << "the read succeeded";
    } catch (const std::system_error& e) {
        // rfind with position 0 can match at the start only, so this is a prefix check. The rest
        // of the message is the system's own error text, which differs between platforms.
        EXPECT_EQ(std::string(e.what()).rfind("Could not read file: /proc/self/mem: ", 0), 0u) << e.what();
    } catch (const tavrel::tavrel_exc& e) {
        // A reader exception means the bytes were delivered and then rejected as data, so there
        // was no read failure to examine.
        GTEST_SKIP() << "this kernel lets the read through: " << e.what();
    }
}

// A relative path is joined to the current directory, and messages show the joined path.
TEST(text_reader_path_checks, relative_path_is_shown_joined_to_the_current_directory) {
    temporary_folder folder;
    folder.write("comments.txt", "# only a comment\n");
    // The current directory is shared by the whole process. It is put back before the expectation,
    // so later tests are not affected.
    const fs::path saved = fs::current_path();
    fs::current_path(folder.path());
    text_read_options options;
    options.file_path = "./comments.txt";
    const std::string message = failure_of(options);
    // Asked from the system after the change instead of taken from the folder, because the system
    // resolves symbolic links and the two spellings may differ.
    const std::string cwd = fs::current_path().string();
    fs::current_path(saved);
    // The "./" stays in the message: the path is joined to the directory but not normalised.
    EXPECT_EQ(message, "No data found in file: " + cwd + "/./comments.txt");
}

// Lines cut by the reader's buffer boundaries, a line longer than the buffer, and line numbers
// counted across them.
TEST(text_reader_large_files, values_and_line_numbers_survive_buffer_boundaries) {
    temporary_folder folder;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(-1e3, 1e3);
    // One comment line of 700001 characters. The reader has to recognise it at its start and keep
    // skipping through later buffer fills, without taking the middle of it for data.
    std::string content = "#" + std::string(700000, 'c') + "\n";  // longer than the read buffer
    std::vector<double> coordinates, intensities, errors;
    char line[128];
    for (int i = 0; i < 40000; ++i) {
        // Scaling by 2^-40 makes the third value smaller than about 1e-9, so its text carries an
        // exponent while the other two are mostly plain decimals.
        const double a = uniform(random), b = uniform(random), c = std::ldexp(uniform(random), -40);
        // Odd lines use a tab, two blanks and a line feed; even lines begin with a blank and end
        // in a carriage return and line feed. The varying lengths move the buffer boundaries to
        // different places within a line. %.17g is enough digits to get the same double back, so
        // exact comparison is valid, and three such numbers fit in 128 characters.
        std::snprintf(line, sizeof line, i % 2 ? "%.17g\t%.17g  %.17g\n" : " %.17g %.17g %.17g\r\n", a, b, c);
        content += line;
        coordinates.push_back(a);
        intensities.push_back(b);
        errors.push_back(c);
    }
    text_read_options options;
    options.file_path = folder.write("large.txt", content);
    options.errors_column = 2;
    const text_read_result result = read_text_data(options);
    expect_same_values(values_of(result.coordinates), coordinates);
    expect_same_values(values_of(result.intensities), intensities);
    expect_same_values(values_of(result.errors), errors);

    options.file_path = folder.write("large_bad.txt", content + "1 2 3\n1 2 three\n");
    EXPECT_EQ(failure_of(options), "Parse error at line 40003, column 2: stod");
}

// ---------------------------------------------------------------------------------------------
// A numeric locale whose decimal point is a comma: the conversion follows it.

class text_reader_comma_locale : public tavrel_test::comma_decimal_locale {
protected:
    temporary_folder m_folder;
};

TEST_F(text_reader_comma_locale, conversion_and_read_follow_the_decimal_comma) {
    // Confirms that the fixture really switched the decimal point; under a point locale the checks
    // below would test something else.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    number_parser parser;
    // The fast path reads a point as the decimal mark, so it must be off here and the standard
    // conversion has to decide.
    EXPECT_FALSE(parser.fast());
    // Includes fields whose meaning changes with the locale: "1,5" is now 1.5, while "1.5" stops
    // at the point and gives 1.
    for (const char* field : {"1,5", "1.5", "-0,25e2", "0x1p3", "nan", ",5", "1e-310", "x"})
        EXPECT_EQ(by_parser(parser, field), by_stod(field)) << field;
    EXPECT_EQ(by_parser(parser, "1,5").bits, by_stod("1,5").bits);

    text_read_options options;
    // The second line shows the same effect in a file: 3.75 is read as 3, and ".75" is ignored as
    // trailing text, not reported as an error.
    options.file_path = m_folder.write("comma.txt", "1,5 2,25\n3.75 4\n");
    const text_read_result result = read_text_data(options);
    expect_same_values(values_of(result.coordinates), {1.5, 3});
    expect_same_values(values_of(result.intensities), {2.25, 4});
}

// ---------------------------------------------------------------------------------------------
// The measured files scientists actually have, in the shared test data folder when the build
// was given one.

#ifdef TAVREL_TEST_DATA_DIR
constexpr const char* test_data_dir = TAVREL_TEST_DATA_DIR;
#else
constexpr const char* test_data_dir = "";
#endif

struct measured_case {
    const char* name;
    const char* file;
    std::function<void(text_read_options&)> adjust;
    // The number of data points expected. It must be at least 1 when the read should succeed,
    // because the test looks at point rows - 1; cases that expect a failure leave it at 0.
    std::size_t rows;
    std::size_t num_of_variables;
    std::vector<double> first;  // coordinates, intensity and (if any) error of the first point
    std::vector<double> last;   // the same of the last point
    std::string failure;        // when not empty, the read fails with this ("{path}" = the path)
};

std::ostream& operator<<(std::ostream& out, const measured_case& c) { return out << c.name; }

class text_reader_measured : public ::testing::TestWithParam<measured_case> {};

// Compares the sizes, then the first and the last point. Together these show that the header was
// skipped correctly and that reading went on to the end, without listing whole files here.
TEST_P(text_reader_measured, reads_what_the_file_holds) {
    // Skips instead of failing, so a build without the measured files can still pass. The file
    // check below does the same for a folder that lacks one of them.
    if (!*test_data_dir) GTEST_SKIP() << "built without a shared test data folder (TAVREL_TEST_DATA_DIR)";
    const fs::path file = fs::path(test_data_dir) / "measured" / GetParam().file;
    if (!fs::exists(file)) GTEST_SKIP() << file << " is not there";
    const measured_case& c = GetParam();
    text_read_options options;
    options.file_path = file.string();
    c.adjust(options);
    // For an expected failure the sizes and points of the case are placeholders, so the test
    // returns before looking at them.
    if (!c.failure.empty()) {
        std::string expected = c.failure;
        const std::size_t placeholder = expected.find("{path}");
        if (placeholder != std::string::npos) expected.replace(placeholder, 6, file.string());
        EXPECT_EQ(failure_of(options), expected);
        return;
    }
    const text_read_result result = read_text_data(options);
    ASSERT_EQ(result.intensities.size(), c.rows);
    ASSERT_EQ(result.num_of_variables, c.num_of_variables);
    // -1 is the option's value for no errors column; the array must then be empty.
    const bool has_errors = options.errors_column != -1;
    ASSERT_EQ(result.errors.size(), has_errors ? c.rows : 0u);
    // Gathers one point in the order the case lists it: coordinates, intensity, error. With two
    // variables, point 1 takes coordinate elements 2 and 3. The size assertions above keep the
    // intensity and error indexes within range.
    const auto point = [&](std::size_t i) {
        std::vector<double> values(result.coordinates.data() + i * c.num_of_variables,
                                   result.coordinates.data() + (i + 1) * c.num_of_variables);
        values.push_back(result.intensities.data()[i]);
        if (has_errors) values.push_back(result.errors.data()[i]);
        return values;
    };
    expect_same_values(point(0), c.first);
    expect_same_values(point(c.rows - 1), c.last);
}

// Builds an adjustment from two numbers. They are captured by value because the returned function
// is called long after this call has ended.
const auto skip = [](int rows, int errors) {
    return with([rows, errors](text_read_options& o) { o.skip_rows = rows; o.errors_column = errors; });
};

INSTANTIATE_TEST_SUITE_P(
    shared_files, text_reader_measured,
    ::testing::Values(
        measured_case{"header_line_is_not_a_comment", "refnx_c_PLP0000708_header.dat", defaults, 0, 0, {}, {},
                      "Parse error at line 1, column 0: stod"},
        measured_case{"header_skipped_tabs_and_blanks", "refnx_c_PLP0000708_header.dat", skip(1, 2), 90, 1,
                      {0.00633419, 0.974913, 0.00849196}, {0.481089, 5.69028e-08, 4.17764e-08}, ""},
        measured_case{"full_precision_numbers", "refnx_c_PLP0016596.dat",
                      with([](text_read_options& o) { o.coord_columns = "0,3"; o.errors_column = 2; }), 146, 2,
                      {5.711815791192571823e-03, 2.879473829200869008e-04, 8.091303585376298235e-01,
                       2.116279235962558736e-01},
                      {3.960579241669874850e-01, 2.284398753132607304e-02, 1.660410944083196542e-06,
                       3.650166756738369750e-07},
                      ""},
        measured_case{"tab_separated_without_final_line_feed", "sasdata_1_33_1640_22.874115.csv", skip(0, 2), 60, 1,
                      {2.732000000000000053e-02, 5.247581629999999677e+03, 5.122294999999999732e+01},
                      {2.988199999999999745e-01, 1.062256999999999962e+01, 2.304619999999999891e+00}, ""},
        measured_case{"tab_delimiter", "sasdata_1_33_1640_22.874115.csv",
                      with([](text_read_options& o) { o.delimiter = "\t"; }), 60, 1,
                      {2.732000000000000053e-02, 5.247581629999999677e+03},
                      {2.988199999999999745e-01, 1.062256999999999962e+01}, ""},
        measured_case{"utf8_header_fails", "sasdata_encoding_UTF_8.txt", defaults, 0, 0, {}, {},
                      "Parse error at line 1, column 0: stod"},
        measured_case{"utf8_header_skipped", "sasdata_encoding_UTF_8.txt", skip(1, 2), 969, 1,
                      {0.000201634, 208487062.3, 10424353.12}, {1.070181366, 0.002502384, 0.001778269}, ""},
        measured_case{"comments_then_a_header_line", "sasdata_nans_in_1d_data.dat", defaults, 0, 0, {}, {},
                      "Parse error at line 9, column 0: stod"},
        measured_case{"nan_values", "sasdata_nans_in_1d_data.dat", skip(9, 2), 2421, 1, {0.0, nan, nan},
                      {0.61308802956, nan, nan}, ""},
        measured_case{"leading_blanks_six_columns", "sasdata_sam14_cor.txt",
                      with([](text_read_options& o) { o.skip_rows = 7; o.coord_columns = "0"; o.errors_column = 2; }),
                      95, 1, {2.97581e-05, 3155.39, 9147.36}, {0.00268821, 109.554, 28.7279}, ""},
        measured_case{"comment_header", "sasdata_test_3_columns.txt", skip(0, 2), 7, 1, {0.0, 2.83954, 0.6},
                      {1.22449, 7.47487, 1.05918}, ""}),
    [](const ::testing::TestParamInfo<measured_case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The sample files of the examples read with the options the examples give.

struct example_case {
    const char* name;
    const char* file;
    std::function<void(text_read_options&)> adjust;
    // Its length matters: two values mean the case expects no errors, three mean it expects some.
    std::vector<double> first;  // coordinate, intensity and (if any) error of the first point
};

std::ostream& operator<<(std::ostream& out, const example_case& c) { return out << c.name; }

class text_reader_example_files : public ::testing::TestWithParam<example_case> {};

// Reads each sample with the options its example uses, so a change to the reader or to a sample
// that breaks the example shows up here.
TEST_P(text_reader_example_files, hold_forty_points) {
    const example_case& c = GetParam();
    text_read_options options;
    // TAVREL_EXAMPLE_DATA_DIR has no fallback, so the build must define it. A missing sample fails
    // the test, where a missing measured file is skipped.
    options.file_path = (fs::path(TAVREL_EXAMPLE_DATA_DIR) / c.file).string();
    c.adjust(options);
    const text_read_result result = read_text_data(options);
    ASSERT_EQ(result.intensities.size(), 40u);
    std::vector<double> first = {result.coordinates.data()[0], result.intensities.data()[0]};
    // The error is added only if the result has errors. The size check in expect_same_values then
    // catches an errors array that is missing or was not asked for.
    if (result.errors.size() != 0) first.push_back(result.errors.data()[0]);
    expect_same_values(first, c.first);
}

// The three samples cover the default splitting with a comment header, a comma as delimiter, and a
// third column holding errors.
INSTANTIATE_TEST_SUITE_P(
    samples, text_reader_example_files,
    ::testing::Values(example_case{"blank_separated_with_comment_header", "reflectivity.dat", defaults, {0.01, 0.975915}},
                      example_case{"comma_separated", "sans_spheres.csv", comma, {0.005, 50.5193}},
                      example_case{"with_error_column", "reflectivity_errors.dat",
                                   with([](text_read_options& o) { o.errors_column = 2; }), {0.01, 1.00141, 0.0500703}}),
    [](const ::testing::TestParamInfo<example_case>& info) { return std::string(info.param.name); });

}  // namespace
