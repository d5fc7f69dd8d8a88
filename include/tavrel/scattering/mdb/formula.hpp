// The chemical formula reader: a small recursive-descent parser that turns a formula (element
// symbols with counts, groups in parentheses, multipliers, isotope mass numbers, ion charges)
// into the list of constituents of a material.
//
//   sequence = part { [space] ( '+' [space] part | part ) }
//   part     = [space] [number [space]] ( '(' sequence [space] ')' [number] | element { element } )
//   element  = upper { lower } [ '[' mass ']' ] [ '{' [digits] ('+' | '-') '}' ] [number]
//   number   = digits [ '.' digits ] | '.' digits
//
// A number counts as a multiplier only when '(' or an uppercase letter follows it; it then
// multiplies the whole group or the run of elements up to the next white space ("2H2 O" is
// H 4, O 1). A '.' without a digit after it is never part of a number. Error positions are
// zero-based byte offsets into the formula.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/scattering/mdb/detail/formula_numbers.hpp"
#include "tavrel/scattering/mdb/element.hpp"

namespace tavrel::scattering::mdb {

// One constituent as written: equal symbols are not merged, the order is the text's.
struct formula_component {
    std::string symbol;
    std::int32_t isotope = 0;  // mass number; 0 when none is written
    std::int32_t ion = 0;      // charge; 0 when none is written
    double count = 1;
};

// What every reader operation advances: the formula's bytes and the position in them, and how
// many groups are open there (the recursion is bounded by it).
struct formula_cursor {
    explicit formula_cursor(std::string formula) : text(std::move(formula)) {}

    std::string text;
    std::size_t position = 0;
    int open_groups = 0;
};

// Each open group costs a few stack frames; 256 levels is more than any chemistry needs and keeps
// a formula of a million '(' from exhausting the stack.
inline constexpr int formula_max_nesting = 256;

namespace detail {

// The standard classification functions take a byte as unsigned char: a byte of 0x80 or above
// passed as a negative char is undefined. They follow the process's character locale.
inline bool is_formula_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
inline bool is_formula_upper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
inline bool is_formula_lower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }

[[noreturn]] inline void invalid_formula(const std::string& reason) {
    tavrel_throw("Invalid formula format: " + reason);
}

class formula_reader {
public:
    explicit formula_reader(formula_cursor& cursor) : m_cursor(cursor), m_text(cursor.text) {}

    bool at_end() const { return m_cursor.position >= m_text.size(); }
    char current() const { return m_text[m_cursor.position]; }
    void skip_space() {
        while (!at_end() && is_formula_space(current())) ++m_cursor.position;
    }

    double number() {
        std::size_t& position = m_cursor.position;
        if (at_end()) return -1.0;
        const std::size_t start = position;
        if (current() == '.') {
            if (!digit_at(position + 1)) return -1.0;
            position += 1;
            skip_digits();
            return decimal_value(start);
        }
        if (!is_formula_digit(current())) return -1.0;
        skip_digits();
        // "2." keeps its '.', which is then no part of any number.
        if (!at_end() && current() == '.' && digit_at(position + 1)) {
            position += 1;
            skip_digits();
        }
        return decimal_value(start);
    }

    // Appends the part's components to out.
    void part(std::vector<formula_component>& out) {
        std::size_t& position = m_cursor.position;
        skip_space();
        if (at_end()) return;
        double multiplier = 1.0;
        if (is_formula_digit(current()) || current() == '.') {
            const std::size_t number_start = position;
            const double value = number();
            skip_space();
            if (value >= 0 && !at_end() && (current() == '(' || is_formula_upper(current())))
                multiplier = value;
            else
                position = number_start;
        }
        if (at_end()) return;
        const std::size_t first = out.size();
        if (current() == '(') {
            group(out, multiplier);
        } else if (is_formula_upper(current())) {
            while (!at_end() && is_formula_upper(current())) element(out);
        } else {
            invalid_formula("expected element or '(' at position " + std::to_string(position));
        }
        if (multiplier != 1.0)
            for (std::size_t i = first; i < out.size(); ++i) out[i].count *= multiplier;
    }

    void sequence(std::vector<formula_component>& out) {
        part(out);
        while (!at_end()) {
            skip_space();
            if (at_end()) return;
            const char c = current();
            if (c == '+') {
                ++m_cursor.position;
                skip_space();
                part(out);
            } else if (is_formula_upper(c) || c == '(' || c == '.' || is_formula_digit(c)) {
                part(out);
            } else {
                return;  // a group's ')', or what the caller reports
            }
        }
    }

private:
    bool digit_at(std::size_t position) const { return position < m_text.size() && is_formula_digit(m_text[position]); }
    void skip_digits() {
        while (!at_end() && is_formula_digit(current())) ++m_cursor.position;
    }
    double decimal_value(std::size_t start) const {
        return detail::decimal_value(m_text.data() + start, m_text.data() + m_cursor.position);
    }
    int decimal_int(std::size_t start, std::size_t end) const {
        return detail::decimal_int(m_text.data() + start, m_text.data() + end);
    }

    // At the '('. The group's own count multiplies the multiplier in front of it.
    void group(std::vector<formula_component>& out, double& multiplier) {
        if (m_cursor.open_groups >= formula_max_nesting)
            invalid_formula("groups nested deeper than " + std::to_string(formula_max_nesting) + " levels at position " +
                            std::to_string(m_cursor.position));
        ++m_cursor.position;
        ++m_cursor.open_groups;
        sequence(out);
        --m_cursor.open_groups;
        skip_space();
        if (at_end() || current() != ')') invalid_formula("missing closing ')'");
        ++m_cursor.position;
        const double count = number();
        if (count >= 0) multiplier *= count;
    }

    // At an uppercase letter: symbol, mass number, charge, count, in that order.
    void element(std::vector<formula_component>& out) {
        std::size_t& position = m_cursor.position;
        const std::size_t symbol_start = position++;
        while (!at_end() && is_formula_lower(current())) ++position;
        // Built in place: the list is the caller's, and a failure discards it.
        formula_component& component = out.emplace_back();
        component.symbol.assign(m_text, symbol_start, position - symbol_start);

        // "[0]", "[" and "[]" are no mass number: the '[' stays for the caller to refuse.
        if (!at_end() && current() == '[' && position + 1 < m_text.size() && m_text[position + 1] >= '1' &&
            m_text[position + 1] <= '9') {
            const std::size_t digits_start = ++position;
            skip_digits();
            if (at_end() || current() != ']') invalid_formula("missing closing ']' for isotope");
            component.isotope = decimal_int(digits_start, position);
            ++position;
        }

        if (!at_end() && current() == '{') {
            const std::size_t digits_start = ++position;
            skip_digits();
            const std::size_t digits_end = position;
            if (at_end() || (current() != '+' && current() != '-'))
                invalid_formula("expected '+' or '-' in ion specification");
            const bool negative = current() == '-';
            ++position;
            if (at_end() || current() != '}') invalid_formula("missing closing '}' for ion");
            ++position;
            const int magnitude = digits_start == digits_end ? 1 : decimal_int(digits_start, digits_end);
            component.ion = negative ? -magnitude : magnitude;
        }

        const double count = number();
        if (count >= 0) component.count = count;
    }

    formula_cursor& m_cursor;
    const std::string& m_text;
};

// floor(count) as an int32; a value that does not fit, NaN and the infinities included, is the
// smallest int32. A plain cast of such a value would be undefined.
inline std::int32_t whole_repeats(double count) {
    const double whole = std::floor(count);
    if (whole >= -2147483648.0 && whole < 2147483648.0) return static_cast<std::int32_t>(whole);
    return std::numeric_limits<std::int32_t>::min();
}

// A double outside the float range would be undefined to convert. Only a count whose repeats do
// not fit gives one, and such an element fails its repeats check whatever its occupation.
inline float occupation_of(double fraction) {
    if (std::fabs(fraction) <= std::numeric_limits<float>::max()) return static_cast<float>(fraction);
    if (std::isnan(fraction)) return std::numeric_limits<float>::quiet_NaN();
    return fraction > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

}  // namespace detail

// The number at the cursor, which moves past it; -1.0 (cursor unchanged) when none stands there.
inline double read_formula_number(formula_cursor& cursor) { return detail::formula_reader(cursor).number(); }

// One part: an optional multiplier, then a group or a run of elements.
inline std::vector<formula_component> parse_formula_part(formula_cursor& cursor) {
    std::vector<formula_component> components;
    detail::formula_reader(cursor).part(components);
    return components;
}

// Parts, joined by '+' or white space or nothing, up to a character that starts no part.
inline std::vector<formula_component> parse_formula_sequence(formula_cursor& cursor) {
    std::vector<formula_component> components;
    detail::formula_reader(cursor).sequence(components);
    return components;
}

// The whole formula read into constituents: the counts split into repeats (at least 1) and an
// occupation in (0, 1], 1 for a whole count. Symbols are not looked up.
inline std::vector<element_t> formula_elements(const std::string& formula) {
    formula_cursor cursor(formula);
    detail::formula_reader reader(cursor);
    // Every component takes at least one byte of the text; a usual formula has a few.
    std::vector<formula_component> components;
    components.reserve(std::min<std::size_t>(formula.size(), 16));
    reader.sequence(components);
    reader.skip_space();
    if (!reader.at_end())
        detail::invalid_formula(std::string("unexpected character '") + reader.current() + "' at position " +
                                std::to_string(cursor.position));
    if (components.empty()) detail::invalid_formula("no elements found in '" + formula + "'");

    std::vector<element_t> elements;
    elements.reserve(components.size());
    for (formula_component& component : components) {
        element_t& element = elements.emplace_back();
        element.name = std::move(component.symbol);
        element.ion = component.ion;
        element.isotope = component.isotope;
        element.repeats = detail::whole_repeats(component.count);
        const double fraction = component.count - static_cast<double>(element.repeats);
        element.occupation = fraction == 0.0 ? 1.0f : detail::occupation_of(fraction);
        if (element.repeats == 0) element.repeats = 1;
        // Tested before the message is built: the messages are longer than a short string.
        if (!(element.repeats > 0)) tavrel_throw("number of repeats of the element == 0");
        if (!(element.occupation > 0)) tavrel_throw("occupation of the element <= 0");
        if (!(element.occupation <= 1)) tavrel_throw("occupation of the element > 1");
    }
    return elements;
}

}  // namespace tavrel::scattering::mdb
