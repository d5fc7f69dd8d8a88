// A vertex of the sample model: three parameter handles taken as one fixed triple.
#pragma once

// Python's header goes first (through the parameter handle): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/parameter.hpp"

#include <array>
#include <utility>

namespace tavrel {

// The three handles moved in, in argument order; the triple shares their implementations.
inline std::array<core::parameter_t, 3> vertex(core::parameter_t a, core::parameter_t b, core::parameter_t c) {
    return {std::move(a), std::move(b), std::move(c)};
}

}  // namespace tavrel
