// Golden bytes written as hex next to the case that checks them.
#pragma once

#include <string>

namespace tavrel_test {

// The bytes of a hex text; blanks between the digits are ignored.
inline std::string from_hex(const std::string& hex) {
    std::string digits, bytes;
    for (char c : hex)
        if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

// Two lower-case digits a byte, joined by the separator.
inline std::string to_hex(const std::string& bytes, const std::string& separator = " ") {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        if (!hex.empty()) hex += separator;
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

}  // namespace tavrel_test
