// Text-to-double conversion that gives exactly what std::stod gives, fast for plain decimals.
#pragma once

#include <cfenv>
#include <cfloat>
#include <clocale>
#include <cstddef>
#include <cstdint>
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

// Eight characters at a time, read as one little-endian word (the first character in the lowest
// byte): which of them are digits, and the value of eight digits.
inline std::uint64_t load_eight(const char* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The high bit of every byte that is not a digit. Carries can spoil the bytes after the first
// non-digit, never that byte or those before it, so the lowest flagged byte is exact.
inline std::uint64_t non_digit_bytes(std::uint64_t word) noexcept {
    return ((word + 0x4646464646464646ULL) | (word - 0x3030303030303030ULL)) & 0x8080808080808080ULL;
}

inline std::uint64_t eight_digits_value(std::uint64_t word) noexcept {
    word -= 0x3030303030303030ULL;
    word = word * 10 + (word >> 8);
    return (((word & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
            (((word >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
           32;
}

// Adds the digits starting at p to the mantissa (which wraps when there are more than 19 of them,
// a case the caller does not use it for) and returns the end of the digits.
inline const char* read_digits(const char* p, const char* last, std::uint64_t& mantissa) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    static constexpr std::uint64_t powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    while (last - p >= 8) {
        const std::uint64_t word = load_eight(p);
        const std::uint64_t others = non_digit_bytes(word);
        if (others == 0) {
            mantissa = mantissa * 100000000ULL + eight_digits_value(word);
            p += 8;
            continue;
        }
        // n < 8 leading digits: move them to the top of the word behind '0' fillers.
        const unsigned n = static_cast<unsigned>(__builtin_ctzll(others)) >> 3;
        if (n != 0) {
            const std::uint64_t digits = (word << (64 - 8 * n)) | (0x3030303030303030ULL >> (8 * n));
            mantissa = mantissa * powers[n] + eight_digits_value(digits);
        }
        return p + n;
    }
#endif
    while (p != last && is_decimal_digit(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    return p;
}

// Converts a field the way std::stod(std::string(first, last)) does: leading white space, an
// optional sign, decimal, exponent and hexadecimal forms, inf and nan, trailing text ignored, the
// decimal point of the numeric locale in force, and the same std::invalid_argument and
// std::out_of_range ("stod") failures, overflow and inexact results below the smallest normal
// double included.
//
// The fast path takes only fields whose number is a plain decimal (digits, one full stop,
// exponent) and only while the standard conversion would read them the same way: the locale's
// decimal point is a full stop and the rounding mode is to nearest, in which both are correctly
// rounded. Short decimals (the usual measured value) are computed exactly by one operation on
// exact doubles; longer ones by fast_float. Results that might be range errors (anything not
// strictly between the smallest normal and the largest double, except an exact zero) go to the
// standard conversion, which alone decides; so does every field the fast path does not
// recognise. The fast path never rejects a field.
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
    // Inlined into the field loops: the call and the value passed through memory cost a tenth
    // of a read otherwise.
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    const char* try_fast(const char* first, const char* last, double& value) const noexcept {
        if (!m_fast) return nullptr;
        const char* p = first;
        while (p != last && is_c_space(*p)) ++p;
        bool negative = false;
        if (p != last && (*p == '-' || *p == '+')) {
            negative = *p == '-';
            ++p;
        }
        // Only a digit or the decimal point can start a plain decimal: inf, nan and a second sign
        // are left to the standard conversion, and so is the hexadecimal form.
        if (p == last || (*p == '0' && last - p > 1 && (p[1] == 'x' || p[1] == 'X'))) return nullptr;
        const char* const number = p;
        std::uint64_t mantissa = 0;
        p = read_digits(p, last, mantissa);
        const std::ptrdiff_t integer_digits = p - number;
        std::ptrdiff_t fraction_digits = 0;
        if (p != last && *p == '.') {
            const char* const fraction = ++p;
            p = read_digits(p, last, mantissa);
            fraction_digits = p - fraction;
        }
        if (integer_digits + fraction_digits == 0) return nullptr;
        // An exponent counts only with at least one digit, as in the standard conversion.
        long exponent = 0;
        if (p != last && (*p == 'e' || *p == 'E')) {
            const char* q = p + 1;
            bool negative_exponent = false;
            if (q != last && (*q == '-' || *q == '+')) negative_exponent = *q++ == '-';
            if (q != last && is_decimal_digit(*q)) {
                while (q != last && is_decimal_digit(*q)) {
                    if (exponent < 1000000) exponent = exponent * 10 + (*q - '0');
                    ++q;
                }
                if (negative_exponent) exponent = -exponent;
                p = q;
            }
        }
        if (integer_digits + fraction_digits <= 19) {
            // Up to 19 digits the mantissa is exact. All digits zero: an exact zero, never a range
            // error, whatever the exponent.
            if (mantissa == 0) {
                value = negative ? -0.0 : 0.0;
                return p;
            }
            // Clinger's case: a mantissa below 2^53 and a power of ten up to 10^22 are both exact
            // doubles, so one multiplication or division is the correctly rounded result, and it
            // lies far inside the normal range.
            const long scale = exponent - static_cast<long>(fraction_digits);
            if (mantissa <= (std::uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
                const double exact = static_cast<double>(mantissa);
                const double magnitude = scale < 0 ? exact / power_of_ten(-scale) : exact * power_of_ten(scale);
                value = negative ? -magnitude : magnitude;
                return p;
            }
        }
        double magnitude = 0.0;
        const fast_float::from_chars_result result = fast_float::from_chars(number, p, magnitude);
        if (result.ec != std::errc() || result.ptr != p) return nullptr;
        // The standard conversion reports an inexact result at or below the smallest normal double
        // (2.2250738585072012e-308 rounds up to it and is still a range error) and an overflow;
        // such results are its to decide. A zero here comes from non-zero digits: an underflow.
        if (!(magnitude > DBL_MIN && magnitude < DBL_MAX)) return nullptr;
        value = negative ? -magnitude : magnitude;
        return p;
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
        // Evaluation in wider precision (x87) would round twice.
        return full_stop && std::fegetround() == FE_TONEAREST && FLT_EVAL_METHOD == 0;
    }

    static double power_of_ten(long exponent) noexcept {
        static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        return powers[exponent];
    }

    bool m_fast;
    std::string m_scratch;
};

}  // namespace detail
}  // namespace data
}  // namespace core
}  // namespace tavrel
