// The text reader's number parser against std::stod: the input is one field. Both must give the
// same value bits or fail with the same kind of exception; the fast path, when it answers at
// all, must answer as the standard conversion does and end where it ends. Accepted when
// std::stod converts the field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"

#include "tavrel/core/data/detail/number_parser.hpp"

namespace tavrel_fuzz::number_parser_harness {

enum class result_kind { value, invalid_argument, out_of_range };

struct conversion {
    result_kind kind = result_kind::value;
    double value = 0.0;
};

template <class Convert>
conversion convert(Convert&& function) {
    conversion result;
    try {
        result.value = function();
    } catch (const std::invalid_argument&) {
        result.kind = result_kind::invalid_argument;
    } catch (const std::out_of_range&) {
        result.kind = result_kind::out_of_range;
    }
    return result;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void run(const std::uint8_t* data, std::size_t size) {
    const std::string field = tavrel_fuzz::bytes_of(data, size);
    std::size_t taken = 0;
    const conversion expected = convert([&] { return std::stod(field, &taken); });

    tavrel::core::data::detail::number_parser parser;
    const char* const first = field.data();
    const char* const last = first + field.size();
    const conversion parsed = convert([&] { return parser(first, last); });
    tavrel_fuzz::check(parsed.kind == expected.kind, "the parser fails where std::stod does not, or otherwise");
    if (expected.kind == result_kind::value)
        tavrel_fuzz::check(same_bits(parsed.value, expected.value), "the parser's value differs from std::stod's");

    double fast = 0.0;
    if (const char* end = parser.try_fast(first, last, fast)) {
        tavrel_fuzz::check(expected.kind == result_kind::value, "the fast path takes a field std::stod refuses");
        tavrel_fuzz::check(same_bits(fast, expected.value), "the fast path's value differs from std::stod's");
        tavrel_fuzz::check(end == first + taken, "the fast path ends elsewhere than std::stod");
    }
    if (expected.kind != result_kind::value) throw std::runtime_error("refused");
}

// Numbers that std::stod converts, near the edges of the fast path and of the range.
std::vector<std::string> seeds() {
    return {"1.5",
            "-0.0",
            " +12.5e-3",
            "1.7976931348623157e308",
            "2.2250738585072014e-308",
            "0x1.8p3",
            "inf",
            "-nan",
            "123456789012345678901234",
            "9007199254740993",
            "12345678.87654321",
            "0.1 2",
            ".5e",
            "1e+",
            "\t7\n",
            "1,5"};
}

TAVREL_FUZZ_HARNESS(number_parser, run, seeds)

}  // namespace tavrel_fuzz::number_parser_harness
