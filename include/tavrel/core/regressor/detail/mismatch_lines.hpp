// The count of coordinate-mismatch lines written to the standard error stream: a regressor
// writes at most five in a process, whichever of the framework's modules writes them. The count
// lives where the handler registry keeps its tables, in a static of a template over a type of
// default visibility, so every module that compiles this header shares one.
#pragma once

#include <atomic>

#include "tavrel/serialization/detail/cereal_core.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::core::regressor::detail {

inline constexpr unsigned max_mismatch_lines = 5;

struct TAVREL_PROCESS_SHARED mismatch_lines {
    std::atomic<unsigned> written{0};
};

inline std::atomic<unsigned>& mismatch_lines_written() {
    return cereal::detail::StaticObject<mismatch_lines>::getInstance().written;
}

// True when the caller may write one more line, which is then counted; the count never passes
// the limit, so it cannot wrap round however many mismatches follow.
inline bool take_mismatch_line() {
    std::atomic<unsigned>& written = mismatch_lines_written();
    unsigned seen = written.load();
    while (seen < max_mismatch_lines)
        if (written.compare_exchange_weak(seen, seen + 1)) return true;
    return false;
}

}  // namespace tavrel::core::regressor::detail
