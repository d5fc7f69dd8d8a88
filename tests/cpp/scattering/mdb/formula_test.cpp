// The chemical formula reader: formulas to constituents or to their exact error, through the
// database's formula_to_record; its three operations on a cursor; the reuse of the database's
// amorphous records; numbers under a decimal-comma locale and high bytes under a UTF-8
// character locale.
#include "support/startup_list.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/comma_locale.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/scattering/mdb/formula.hpp"
#include "tavrel/scattering/mdb/mdb.hpp"

namespace {

using tavrel::core::entities::implementation_access;
using tavrel::scattering::mdb_t;
using tavrel::scattering::record_t;
using tavrel::scattering::mdb::abc_mdbi_h;
using tavrel::scattering::mdb::abc_record_i;
using tavrel::scattering::mdb::element_t;
using tavrel::scattering::mdb::formula_component;
using tavrel::scattering::mdb::formula_cursor;
using tavrel::scattering::mdb::RecordType;
using database = tavrel::scattering::mdb::mdbh_h<mdb_t>;
using amorphous = tavrel::scattering::mdb::amorphous_record_h<record_t>;

// What a test compares of an element: the formula reader leaves the three lists empty.
struct constituent {
    std::string name;
    std::int32_t ion = 0;
    std::int32_t isotope = 0;
    std::int32_t repeats = 1;
    float occupation = 1;

    // The float occupation is compared exactly, so the fractions expected in this file are ones a
    // float holds without rounding, such as 0.5, 0.25 and 0.625.
    bool operator==(const constituent& other) const {
        return std::tie(name, ion, isotope, repeats, occupation) ==
               std::tie(other.name, other.ion, other.isotope, other.repeats, other.occupation);
    }
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// constituent; without it a failed comparison would print raw bytes.
void PrintTo(const constituent& c, std::ostream* out) {
    *out << "{" << c.name << " ion " << c.ion << " isotope " << c.isotope << " repeats " << c.repeats
         << " occupation " << c.occupation << "}";
}

// Builds the common case, an atom with neither charge nor isotope. The braces fill the members by
// position, so reordering the fields of constituent would silently swap ion and isotope here and
// in the tables below.
constituent plain(std::string name, std::int32_t repeats = 1, float occupation = 1) {
    return {std::move(name), 0, 0, repeats, occupation};
}

// The constituents a formula gives, or the text of the error it raises.
struct outcome {
    // One of the two members carries the result: gives() leaves the error empty and fails() leaves
    // the elements empty. Since equality looks at both, a formula that is read although an error
    // was expected counts as a mismatch.
    std::vector<constituent> elements;
    std::string error;

    bool operator==(const outcome& other) const { return elements == other.elements && error == other.error; }
};

void PrintTo(const outcome& o, std::ostream* out) {
    // A non-empty error decides the form printed, so an outcome with neither elements nor error
    // appears as "[]".
    if (!o.error.empty()) {
        *out << "error \"" << o.error << "\"";
        return;
    }
    *out << "[";
    for (const constituent& c : o.elements) PrintTo(c, out);
    *out << "]";
}

outcome gives(std::vector<constituent> elements) { return {std::move(elements), ""}; }
outcome fails(const std::string& message) { return {{}, message}; }
outcome format_error(const std::string& reason) { return fails("Invalid formula format: " + reason); }
// The position is a byte offset from 0. When a multiplier has no element behind it, the offset is
// that of the multiplier: "2.H" gives 0, although the number itself was read. In "Fe2." the 2 is
// already the count of Fe, so the offset is 3, at the point.
outcome expected_element_at(std::size_t position) {
    return format_error("expected element or '(' at position " + std::to_string(position));
}
// The character is a string holding one byte. For a two-byte UTF-8 letter the message carries just
// the first byte, as in "H\xc3\xa9", where "\xc3" is reported at 1.
outcome unexpected_at(const std::string& character, std::size_t position) {
    return format_error("unexpected character '" + character + "' at position " + std::to_string(position));
}
// The prefix is added by read(), not by the reader, so that an expected outcome also fixes the
// exception type. The bare "stod" or "stoi" behind it is the wording of libstdc++; another
// standard library words what() differently.
outcome out_of_range(const std::string& what) { return fails("std::out_of_range: " + what); }

mdb_t new_database() { return mdb_t(std::make_unique<database>()); }

// Both overloads dereference the result of get() unchecked, so they are for handles that hold an
// implementation, not for a default-made record_t. The reference must not be used after the
// implementation is gone.
abc_mdbi_h& impl(const mdb_t& db) { return *implementation_access::get(db); }
const abc_record_i& impl(const record_t& record) { return *implementation_access::get(record); }

std::vector<constituent> constituents(const std::vector<element_t>& elements) {
    std::vector<constituent> result;
    for (const element_t& e : elements) {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns a vector. The check also exposes elements taken from a
        // stored record where parsed ones are due, since element() below fills x.
        EXPECT_TRUE(e.x.empty() && e.y.empty() && e.z.empty()) << e.name;
        result.push_back({e.name, e.ion, e.isotope, e.repeats, e.occupation});
    }
    return result;
}

// The record formula_to_record makes of an empty database, checked for its name, density and
// kind, then its elements; or the error.
outcome read(const std::string& formula) {
    // A fresh database for each call keeps the result independent of earlier formulas: no record
    // of the same name can be there to be reused.
    const mdb_t db = new_database();
    try {
        const record_t record = impl(db).formula_to_record(formula, 2.5);
        EXPECT_EQ(impl(record).material_name(), formula);
        EXPECT_EQ(impl(record).density(), 2.5);
        EXPECT_EQ(impl(record).type(), RecordType::amorphous);
        return gives(constituents(impl(record).elements()));
    } catch (const std::out_of_range& error) {
        return out_of_range(error.what());
    } catch (const tavrel::tavrel_exc& error) {
        return fails(error.what());
    }
}

struct formula_case {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores. A name beginning with "high_byte" also enters the case into the
    // UTF-8 locale test.
    std::string name;
    std::string formula;
    outcome expected;
};

// Prints the name alone, because a formula may be huge: one case has a million characters.
void PrintTo(const formula_case& c, std::ostream* out) { *out << c.name; }

// Used for nesting and for long parts: 256 opening brackets are still read, while the 257th, at
// offset 256, is refused.
std::string repeated(const std::string& text, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i) result += text;
    return result;
}

// Both steps count: (H nines) nines gives infinity, and a leading 0 turns that into 0 times
// infinity, which is not a number. Either count ends in the error on repeats.
const std::string nines(300, '9');  // about 1e300: two of them multiply to infinity
const std::vector<constituent> water = {plain("H", 2), plain("O")};
const std::vector<constituent> water_and_salt = {plain("H", 2), plain("O"), plain("Na"), plain("Cl")};

// The expected values show how a count is split: the whole part becomes repeats, at least 1, and
// the fraction becomes occupation, or 1 when there is none. So 2.5 gives 2 and 0.5, 0.5 gives 1
// and 0.5, and 2(H0.75) is 1.5 and gives 1 and 0.5. A count of 0 ends as 1 and 1. Repeats must fit
// 32 bits: 2147483647.5 passes and 2147483648 fails.
std::vector<formula_case> formula_cases() {
    // A leading multiplier reaches to the next blank or '+', so "2H2O" gives H 4, O 2 but "2H2 O"
    // gives H 4, O 1. It multiplies with a group's own count: in "2(SiO2)3" Si gets 2 * 3 = 6 and
    // O gets 2 * 2 * 3 = 12. Constituents keep the order of the text and equal symbols are not
    // merged, which is why CuSO4(H2O)5 lists O twice.
    return {
        // ---- elements, counts, groups, multipliers ----
        {"counts", "Fe2O3", gives({plain("Fe", 2), plain("O", 3)})},
        {"multiplier_takes_the_run", "2H2O", gives({plain("H", 4), plain("O", 2)})},
        {"blank_ends_the_run", "2H2 O", gives({plain("H", 4), plain("O")})},
        {"multiplier_after_blank", "2 H2O", gives({plain("H", 4), plain("O", 2)})},
        {"group_count", "(SiO2)3", gives({plain("Si", 3), plain("O", 6)})},
        {"multiplier_and_group_count", "2(SiO2)3", gives({plain("Si", 6), plain("O", 12)})},
        {"blanks_around_a_group", "  3 ( OH )2 ", gives({plain("O", 6), plain("H", 6)})},
        {"nested_groups", "((CH3)2)3", gives({plain("C", 6), plain("H", 18)})},
        {"group_after_elements", "Ca(HCO3)2", gives({plain("Ca"), plain("H", 2), plain("C", 2), plain("O", 6)})},
        {"equal_symbols_stay_apart", "CuSO4(H2O)5",
         gives({plain("Cu"), plain("S"), plain("O", 4), plain("H", 10), plain("O", 5)})},
        {"symbols_are_not_looked_up", "Xyzzy2Qq", gives({plain("Xyzzy", 2), plain("Qq")})},
        // ---- isotopes and charges ----
        {"isotope", "H[2]2O", gives({{"H", 0, 2, 2, 1}, plain("O")})},
        {"charges", "Fe{3+}2O{2-}3", gives({{"Fe", 3, 0, 2, 1}, {"O", -2, 0, 3, 1}})},
        {"charge_without_digits", "Na{+}Cl{-}", gives({{"Na", 1, 0, 1, 1}, {"Cl", -1, 0, 1, 1}})},
        {"isotope_then_charge", "Fe[56]{12+}3", gives({{"Fe", 12, 56, 3, 1}})},
        // ---- joining parts ----
        {"plus", "H2O+NaCl", gives(water_and_salt)},
        {"plus_between_blanks", "H2O + NaCl", gives(water_and_salt)},
        {"blank", "H2O NaCl", gives(water_and_salt)},
        {"trailing_plus", "H2O+", gives(water)},
        {"blanks_around", " H2O\t", gives(water)},
        {"point_multiplier_in_a_sequence", "H2 .5O", gives({plain("H", 2), plain("O", 1, 0.5f)})},
        // ---- counts to repeats and occupation ----
        {"fraction", "H2.5", gives({plain("H", 2, 0.5f)})},
        {"below_one", "H0.5", gives({plain("H", 1, 0.5f)})},
        {"point_count", "H.25", gives({plain("H", 1, 0.25f)})},
        {"zero", "H0", gives({plain("H")})},
        {"point_multiplier", ".5H", gives({plain("H", 1, 0.5f)})},
        {"multiplied_fraction", "2(H0.75)", gives({plain("H", 1, 0.5f)})},
        {"long_digit_run", "H1.0000000000000000000001", gives({plain("H")})},
        {"largest_repeats", "H2147483647.5", gives({plain("H", 2147483647, 0.5f)})},
        {"deepest_nesting", repeated("(", 256) + "H" + repeated(")", 256), gives({plain("H")})},
        // ---- syntax errors ----
        {"empty", "", format_error("no elements found in ''")},
        {"blanks_only", " \t ", format_error("no elements found in ' \t '")},
        {"lowercase_start", "h2o", expected_element_at(0)},
        {"number_alone", "2", expected_element_at(0)},
        {"multiplier_before_lowercase", "2 h", expected_element_at(0)},
        {"point_after_multiplier", "2.H", expected_element_at(0)},
        {"trailing_point", "Fe2.", expected_element_at(3)},
        {"empty_group", "()", expected_element_at(1)},
        {"two_plus", "H2O++", expected_element_at(4)},
        {"open_group", "(H2O", format_error("missing closing ')'")},
        {"extra_close", "H2O)", unexpected_at(")", 3)},
        {"minus", "H2O-NaCl", unexpected_at("-", 3)},
        {"open_isotope", "Fe[56", format_error("missing closing ']' for isotope")},
        {"isotope_zero", "Fe[0]", unexpected_at("[", 2)},
        {"bare_bracket", "Fe[", unexpected_at("[", 2)},
        {"charge_without_sign", "Fe{3}", format_error("expected '+' or '-' in ion specification")},
        {"bare_brace", "Fe{", format_error("expected '+' or '-' in ion specification")},
        {"sign_before_digits", "Fe{+3}", format_error("missing closing '}' for ion")},
        {"charge_before_isotope", "Fe{2+}[56]", unexpected_at("[", 6)},
        {"too_deep", repeated("(", 257) + "H" + repeated(")", 257),
         format_error("groups nested deeper than 256 levels at position 256")},
        {"million_open_groups", std::string(1000000, '('),
         format_error("groups nested deeper than 256 levels at position 256")},
        // ---- bytes of 0x80 and above: no letter, no white space ----
        {"high_byte_after_element", "H\xc3\xa9", unexpected_at("\xc3", 1)},
        {"high_byte_at_start", "\xc3\xa9H", expected_element_at(0)},
        {"high_byte_in_group", "(\x80)", expected_element_at(1)},
        {"high_byte_after_plus", "H+\xff", expected_element_at(2)},
        // ---- numbers and counts out of range ----
        {"count_overflows", "H" + std::string(400, '9'), out_of_range("stod")},
        {"count_underflows", "H." + std::string(320, '0') + "1", out_of_range("stod")},
        {"mass_number_overflows", "Fe[99999999999]", out_of_range("stoi")},
        {"charge_overflows", "Fe{99999999999+}", out_of_range("stoi")},
        {"repeats_do_not_fit", "H2147483648", fails("number of repeats of the element == 0")},
        {"infinite_count", "(H" + nines + ")" + nines, fails("number of repeats of the element == 0")},
        {"not_a_number_count", "0((H" + nines + ")" + nines + ")", fails("number of repeats of the element == 0")},
        {"occupation_rounds_to_zero", "H." + std::string(50, '0') + "1", fails("occupation of the element <= 0")},
    };
}

class formulas : public testing::TestWithParam<formula_case> {};

TEST_P(formulas, give_their_elements_or_their_error) {
    EXPECT_EQ(read(GetParam().formula), GetParam().expected);
}

// The lambda names each test after its case instead of its index, so a case can be picked with a
// filter and keeps its name when the table grows.
INSTANTIATE_TEST_SUITE_P(cases, formulas, testing::ValuesIn(formula_cases()),
                         [](const testing::TestParamInfo<formula_case>& info) { return info.param.name; });

// The byte classes follow the character locale; a UTF-8 one makes no letter or space of a
// high byte either.
TEST(formula_bytes, high_bytes_fail_alike_under_a_utf8_locale) {
    // Called with a null pointer, setlocale just reports the current locale. The text it points to
    // may be overwritten by the next call, hence the copy.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    // Systems spell this locale in two ways. A failed setlocale changes nothing, so the skip has
    // nothing to restore.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8") && !std::setlocale(LC_CTYPE, "C.utf8"))
        GTEST_SKIP() << "no UTF-8 character locale";
    for (const formula_case& c : formula_cases()) {
        // rfind with start 0 can match at the beginning alone, which makes this a prefix test.
        if (c.name.rfind("high_byte", 0) == 0) {
            EXPECT_EQ(read(c.formula), c.expected) << c.name;
        }
    }
    // Letters, digits and the blank must still be classed as before under this locale.
    EXPECT_EQ(read("Fe2O3 H2O"), gives({plain("Fe", 2), plain("O", 3), plain("H", 2), plain("O")}));
    // The character locale belongs to the whole process and would carry over into later tests. The
    // EXPECTs above do not leave the function on a mismatch; an ASSERT there would skip this line.
    std::setlocale(LC_CTYPE, saved.c_str());
}

// '.' is the formula's decimal point whatever the numeric locale.
class formula_numbers_in_a_comma_locale : public tavrel_test::comma_decimal_locale {};

TEST_F(formula_numbers_in_a_comma_locale, keep_the_decimal_point) {
    // Proves that the fixture has really switched the locale; under a point locale the lines below
    // would pass without testing anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(read("H2.5"), gives({plain("H", 2, 0.5f)}));
    // 0.5 * 1.25 = 0.625, below one, so repeats is 1 and the occupation 0.625. Both numbers need
    // the point to be understood.
    EXPECT_EQ(read(".5(H1.25)"), gives({plain("H", 1, 0.625f)}));
    EXPECT_EQ(read("H1.0000000000000000000001"), gives({plain("H")}));
    // The comma does not become a decimal point: the count ends after the 2 and the comma is left
    // over at offset 2.
    EXPECT_EQ(read("H2,5"), unexpected_at(",", 2));
    // The value is 1e-321, below the smallest normal double of about 2.2e-308, and counts as out
    // of range instead of being taken as a tiny count or zero.
    EXPECT_EQ(read("H." + std::string(320, '0') + "1"), out_of_range("stod"));
}

// ---- the three operations on a cursor ----

struct number_case {
    const char* name;
    const char* text;
    std::size_t start;
    // A value of -1 means that no number starts at the cursor; the cursor then stays where it was.
    // No number read can be negative, as a sign is not part of one.
    double value;
    std::size_t end;  // the cursor afterwards
};

// A point belongs to the number only if a digit follows it. So "2.x" gives 2 and leaves the cursor
// on the point, "1.2.3" stops at the second point, and a lone "." is no number. An exponent is not
// read either: "2e5" gives 2 and stops at the e.
const number_case number_cases[] = {
    {"whole", "007x", 0, 7, 3},
    {"fraction", "12.5x", 0, 12.5, 4},
    {"point_without_digit_stays", "2.x", 0, 2, 1},
    {"point_at_the_end_stays", "2.", 0, 2, 1},
    {"second_point_stays", "1.2.3", 0, 1.2, 3},
    {"leading_point", ".5", 0, 0.5, 2},
    {"lone_point", ".", 0, -1, 0},
    {"point_before_letter", ".H", 0, -1, 0},
    {"letter", "H2", 0, -1, 0},
    {"at_the_end", "H", 1, -1, 1},
    {"empty", "", 0, -1, 0},
    {"inside_the_text", "H2O", 1, 2, 2},
    {"no_exponent", "2e5", 0, 2, 1},
};

class formula_number : public testing::TestWithParam<number_case> {};

TEST_P(formula_number, is_read_at_the_cursor) {
    const number_case& c = GetParam();
    formula_cursor cursor(c.text);
    // Starting inside the text shows that reading begins at the cursor: in "H2O" from 1 the result
    // is 2 and the cursor ends at 2.
    cursor.position = c.start;
    // An exact comparison of doubles: "1.2" must give the very double the compiler makes of the
    // literal 1.2.
    EXPECT_EQ(tavrel::scattering::mdb::read_formula_number(cursor), c.value);
    EXPECT_EQ(cursor.position, c.end);
}

INSTANTIATE_TEST_SUITE_P(cases, formula_number, testing::ValuesIn(number_cases),
                         [](const testing::TestParamInfo<number_case>& info) { return info.param.name; });

using components = std::vector<std::tuple<std::string, std::int32_t, std::int32_t, double>>;

// Turns components into tuples, which bring their own equality and which GoogleTest can print. The
// order symbol, isotope, ion, count must match the rows of parse_cases.
components fields(const std::vector<formula_component>& list) {
    components result;
    for (const formula_component& c : list) result.emplace_back(c.symbol, c.isotope, c.ion, c.count);
    return result;
}

enum class operation { part, sequence };

struct parse_case {
    const char* name;
    // Selects the parser: a part ends at a blank or '+', while a sequence goes on across them.
    operation op;
    const char* text;
    components expected;  // symbol, isotope, ion, count
    // The cursor afterwards. Text left over is no error at this level; the reader of a whole
    // formula is what reports "H2O)" as an unexpected character at 3.
    std::size_t end;
};

// Counts are still plain doubles here, before the split into repeats and occupation, so the 0 of
// "H0O" is kept. In "  3 (OH)2 +H" the part skips the leading blanks, gives O and H 3 * 2 = 6 each
// and stops at offset 9, before the blank. A sequence does take trailing blanks: "O2 ]" ends at 3.
// Blanks alone give an empty list and no error.
const parse_case parse_cases[] = {
    {"part_ends_at_a_blank", operation::part, "2H2 O", {{"H", 0, 0, 4}}, 3},
    {"part_takes_a_group", operation::part, "  3 (OH)2 +H", {{"O", 0, 0, 6}, {"H", 0, 0, 6}}, 9},
    {"part_of_blanks", operation::part, "   ", {}, 3},
    {"part_with_isotope_and_charge", operation::part, "D[2]{+}0.5x", {{"D", 2, 1, 0.5}}, 10},
    {"sequence_stops_at_a_close", operation::sequence, "H2O)x", {{"H", 0, 0, 2}, {"O", 0, 0, 1}}, 3},
    {"sequence_stops_at_a_minus", operation::sequence, "H2O + NaCl-",
     {{"H", 0, 0, 2}, {"O", 0, 0, 1}, {"Na", 0, 0, 1}, {"Cl", 0, 0, 1}}, 10},
    {"sequence_stops_after_blanks", operation::sequence, "O2 ]", {{"O", 0, 0, 2}}, 3},
    {"sequence_keeps_counts_of_zero", operation::sequence, "H0O", {{"H", 0, 0, 0}, {"O", 0, 0, 1}}, 3},
};

class formula_parse : public testing::TestWithParam<parse_case> {};

TEST_P(formula_parse, reads_components_and_moves_the_cursor) {
    const parse_case& c = GetParam();
    formula_cursor cursor(c.text);
    const std::vector<formula_component> list = c.op == operation::part
                                                    ? tavrel::scattering::mdb::parse_formula_part(cursor)
                                                    : tavrel::scattering::mdb::parse_formula_sequence(cursor);
    EXPECT_EQ(fields(list), c.expected);
    EXPECT_EQ(cursor.position, c.end);
}

INSTANTIATE_TEST_SUITE_P(cases, formula_parse, testing::ValuesIn(parse_cases),
                         [](const testing::TestParamInfo<parse_case>& info) { return info.param.name; });

// ---- reuse of the database's amorphous records ----

// A database whose record store a test can fill as a materials file may leave it.
class open_database : public database {
public:
    // Hands out the store itself, so a test can give the name list and the record list different
    // lengths.
    tavrel::scattering::mdb::materials_db_t& materials() { return m_materials; }
};

// The density is fixed at 1.0, so a new record that asks for 2.2 can be told from the stored one.
record_t amorphous_record(const std::string& name, std::vector<element_t> elements) {
    return record_t(std::make_unique<amorphous>(name, 1.0, std::move(elements)));
}

element_t element(const std::string& name, std::int32_t repeats) {
    element_t e;
    e.name = name;
    e.repeats = repeats;
    e.x = {0.5f};  // the lists come along with a reused record's elements
    return e;
}

TEST(formula_reuse, takes_the_elements_of_an_amorphous_record_of_that_name) {
    const mdb_t db = new_database();
    // The name is no valid formula, as it starts with a lowercase letter, so the elements checked
    // below can come only from this record.
    const record_t glass = amorphous_record("silica glass!", {element("Si", 1), element("O", 2)});
    impl(db).add_record(glass);
    const record_t made = impl(db).formula_to_record("silica glass!", 2.2);
    // The result is a record of its own, not another handle to glass.
    EXPECT_NE(made.get_hash_int(), glass.get_hash_int());
    EXPECT_EQ(impl(made).material_name(), "silica glass!");
    EXPECT_EQ(impl(made).density(), 2.2);
    EXPECT_EQ(impl(made).type(), RecordType::amorphous);
    const std::vector<element_t> elements = impl(made).elements();
    // Fatal, because the lines below index the second element.
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[1].name, "O");
    EXPECT_EQ(elements[1].repeats, 2);
    EXPECT_EQ(elements[1].x, std::vector<float>{0.5f});
    // Returned, not added.
    EXPECT_EQ(impl(db).amorphs(), std::vector<std::string>{"silica glass!"});
    // The density asked for went to the new record and left the stored one as it was.
    EXPECT_EQ(impl(glass).density(), 1.0);
}

struct reuse_case {
    const char* name;
    // Needs at least as many names as there are entries in records, because the test takes each
    // record's name from the same position here. The first equal name alone decides: with H2O
    // twice and the records {false, true}, the filled second position is not tried, and the
    // formula is read.
    std::vector<std::string> amorph_names;
    std::vector<bool> records;  // per position: a record named as the name list says, or an empty handle
    std::size_t crystals;       // entries named "H2O" in the crystal lists besides
};

// In every case the formula "H2O" is read, not reused.
const reuse_case parsed_cases[] = {
    {"no_record_of_that_name", {"D2O"}, {true}, 0},
    {"only_a_crystal_of_that_name", {}, {}, 1},
    {"name_without_a_record", {"H2O"}, {}, 0},
    {"first_equal_name_has_an_empty_handle", {"H2O", "H2O"}, {false, true}, 0},
    {"first_equal_name_past_the_records", {"D2O", "H2O", "H2O"}, {true}, 0},
};

class formula_not_reused : public testing::TestWithParam<reuse_case> {};

TEST_P(formula_not_reused, reads_the_formula) {
    const reuse_case& c = GetParam();
    auto open = std::make_unique<open_database>();
    // Taken before the move below, which hands over the pointer but leaves the object in place, so
    // the reference stays valid while db keeps its implementation.
    open_database& store = *open;
    const mdb_t db(std::move(open));
    store.materials().amorph_names = c.amorph_names;
    for (std::size_t i = 0; i < c.records.size(); ++i)
        store.materials().amorphs.push_back(c.records[i] ? amorphous_record(c.amorph_names[i], {element("Au", 9)})
                                                         : record_t());
    for (std::size_t i = 0; i < c.crystals; ++i) {
        // An amorphous record is put among the crystals on purpose: its kind and name would fit,
        // so what keeps it from being reused is the list it stands in.
        store.materials().crystals.push_back(amorphous_record("H2O", {element("Au", 9)}));
        store.materials().crystal_names.push_back("H2O");
    }
    // Reuse would show as Au with 9 repeats and a filled x list instead of water. The temporary
    // record lives to the end of the full expression, long enough for its elements to be
    // converted.
    EXPECT_EQ(constituents(impl(impl(db).formula_to_record("H2O", 1.0)).elements()), water);
}

INSTANTIATE_TEST_SUITE_P(cases, formula_not_reused, testing::ValuesIn(parsed_cases),
                         [](const testing::TestParamInfo<reuse_case>& info) { return info.param.name; });

}  // namespace
