// The numbers of a chemical formula, converted from the digits the reader has scanned. The
// formula's grammar fixes '.' as the decimal point, so the conversions must not follow the
// process's numeric locale (under a decimal comma the standard conversion would stop at the
// '.' of "2.5" and give 2); they give what std::stod and std::stoi give in the "C" locale,
// values and errors alike.
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tavrel::scattering::mdb::detail {

inline bool is_formula_digit(char c) noexcept { return static_cast<unsigned char>(c - '0') <= 9; }

// Made once and kept for the process: strtod_l needs a locale object, and "C" is always there.
inline locale_t c_numeric_locale() {
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) throw std::runtime_error("the \"C\" locale is not available");
    return locale;
}

// [first, last) holds digits with at most one '.' among them and at least one digit: what the
// reader scanned, never more (the text after it, an 'e' for instance, is not part of the number).
// A value out of the double range, an inexact underflow included, raises std::out_of_range
// "stod", as std::stod does.
inline double decimal_value(const char* first, const char* last) {
    // Up to 19 digits the mantissa is exact; below 2^53 it is an exact double, and so is 10^k
    // up to 10^22, so one division gives the correctly rounded value, which the standard
    // conversion gives too (in every rounding mode, both being correctly rounded in it). Such
    // values lie far inside the normal range: no range error is possible.
    std::uint64_t mantissa = 0;
    int digits = 0, fraction_digits = 0;
    bool in_fraction = false;
    for (const char* p = first; p != last && digits <= 19; ++p) {
        if (*p == '.') {
            in_fraction = true;
            continue;
        }
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        ++digits;
        if (in_fraction) ++fraction_digits;
    }
    if (digits <= 19 && mantissa <= (std::uint64_t(1) << 53) && fraction_digits <= 22) {
        static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        return static_cast<double>(mantissa) / powers[fraction_digits];
    }
    // The rest (long digit runs) goes to the standard conversion under the "C" locale, on a copy
    // that ends where the scanned number ends.
    const std::string digits_text(first, last);
    char* end = nullptr;
    const int saved_errno = errno;
    errno = 0;
    const double value = strtod_l(digits_text.c_str(), &end, c_numeric_locale());
    const bool out_of_range = errno == ERANGE;
    errno = saved_errno;
    if (out_of_range) throw std::out_of_range("stod");
    return value;
}

// [first, last) holds decimal digits only, at least one: a mass number or an ion's charge. A
// value above the int range raises std::out_of_range "stoi", as std::stoi does.
inline int decimal_int(const char* first, const char* last) {
    int value = 0;
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) throw std::out_of_range("stoi");
    return value;
}

}  // namespace tavrel::scattering::mdb::detail
