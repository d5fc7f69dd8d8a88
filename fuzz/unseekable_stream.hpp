// A stream buffer over bytes that cannot seek and tells nothing of its length, as a pipe: the
// readers must grow their containers while reading instead of checking a length first.
#pragma once

#include <algorithm>
#include <ios>
#include <streambuf>
#include <string>
#include <utility>

namespace tavrel_fuzz {

class unseekable_buffer : public std::streambuf {
public:
    explicit unseekable_buffer(std::string bytes) : m_bytes(std::move(bytes)) {
        setg(m_bytes.data(), m_bytes.data(), m_bytes.data() + m_bytes.size());
    }

protected:
    // Nothing is known beyond the bytes at hand.
    std::streamsize showmanyc() override { return -1; }

    std::streamsize xsgetn(char* s, std::streamsize n) override {
        const std::streamsize count = std::min(n, static_cast<std::streamsize>(egptr() - gptr()));
        std::copy(gptr(), gptr() + count, s);
        gbump(static_cast<int>(count));
        return count;
    }

private:
    std::string m_bytes;
};

}  // namespace tavrel_fuzz
