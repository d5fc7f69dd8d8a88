// Text-to-double conversion that gives exactly what std::stod gives, fast for plain decimals.
#pragma once

#include <cfenv>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include <fast_float/fast_float.h>

namespace tavrel {
namespace core {
namespace data {
namespace detail {

// The white space of the C locale. Every locale counts these as space, so skipping them never
// disagrees with the standard conversion; anything else is left to it.
inline bool is_c_space(char c) noexcept { return c == ' ' || static_cast<unsigned char>(c - '\t') <= 4; }

inline bool is_decimal_digit(char c) noexcept { return static_cast<unsigned char>(c - '0') <= 9; }

// Converts a field the way std::stod(std::string(first, last)) does: leading white space, an
// optional sign, decimal, exponent and hexadecimal forms, inf and nan, trailing text ignored, the
// decimal point of the numeric locale in force, and the same std::invalid_argument and
// std::out_of_range ("stod") failures, overflow and inexact results below the smallest normal
// double included.
//
// The fast path takes only fields whose number is a plain decimal (digits, one full stop,
// exponent) and only while the standard conversion would read them the same way: the locale's
// decimal point is a full stop and the rounding mode is to nearest, in which both are correctly
// rounded. Results that might be range errors (zero from non-zero digits, anything not strictly
// between the smallest normal and the largest double) go to the standard conversion, which alone
// decides; so does every field the fast path does not recognise. The fast path never rejects.
//
// Build one parser per read: it takes its view of the locale and rounding mode when built.
class number_parser {
public:
    number_parser() : m_fast(fast_path_applies()) {}

    // Whether plain decimals take the fast path under the conditions seen when this was built.
    bool fast() const noexcept { return m_fast; }

    // The fast path alone: on success stores the value and returns the end of the number (the
    // first character not taken by the standard conversion either); returns nullptr when the
    // field must go to the standard conversion. `last` may lie beyond the field's end as long as
    // the characters up to it cannot continue a number (white space, a line end).
    const char* try_fast(const char* first, const char* last, double& value) const noexcept {
        if (!m_fast) return nullptr;
        const char* p = first;
        while (p != last && is_c_space(*p)) ++p;
        bool negative = false;
        if (p != last && (*p == '-' || *p == '+')) {
            negative = *p == '-';
            ++p;
        }
        // After the sign only a digit or the decimal point can start a plain decimal; this keeps
        // inf, nan and a second sign away from fast_float, whose rules for them are its own.
        if (p == last || !(is_decimal_digit(*p) || *p == '.')) return nullptr;
        if (*p == '0' && last - p > 1 && (p[1] == 'x' || p[1] == 'X')) return nullptr;
        double magnitude = 0.0;
        const fast_float::from_chars_result result = fast_float::from_chars(p, last, magnitude);
        if (result.ec != std::errc()) return nullptr;
        if (!(magnitude > DBL_MIN && magnitude < DBL_MAX)) {
            // The standard conversion reports an inexact result at or below the smallest normal
            // double (2.2250738585072012e-308 rounds up to it and is still a range error) and
            // an overflow; a zero is exact only when every digit before the exponent is zero.
            if (magnitude != 0.0 || !all_digits_zero(p, result.ptr)) return nullptr;
        }
        value = negative ? -magnitude : magnitude;
        return result.ptr;
    }

    // The standard conversion of [first, last): std::stod on a copy of the field held in a buffer
    // that is reused, so after the first few calls it allocates nothing. Throws what std::stod
    // throws.
    double standard(const char* first, const char* last) {
        m_scratch.assign(first, last);
        return std::stod(m_scratch);
    }

    // The field [first, last) converted: the fast path when it applies, the standard conversion
    // otherwise.
    double operator()(const char* first, const char* last) {
        double value;
        if (try_fast(first, last, value)) return value;
        return standard(first, last);
    }

private:
    static bool fast_path_applies() noexcept {
        const std::lconv* conventions = std::localeconv();
        const bool full_stop = conventions && conventions->decimal_point &&
                               std::strcmp(conventions->decimal_point, ".") == 0;
        return full_stop && std::fegetround() == FE_TONEAREST;
    }

    static bool all_digits_zero(const char* first, const char* last) noexcept {
        for (const char* p = first; p != last && *p != 'e' && *p != 'E'; ++p)
            if (*p >= '1' && *p <= '9') return false;
        return true;
    }

    bool m_fast;
    std::string m_scratch;
};

}  // namespace detail
}  // namespace data
}  // namespace core
}  // namespace tavrel
