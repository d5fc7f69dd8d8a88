// The train filter: which parameters a regressor draws and learns. A parameter is trained when
// its implementation says it is trainable and it is not fixed.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/parameter.hpp"

#include <functional>

#include "tavrel/core/entities/implementation_access.hpp"

namespace tavrel::core::regressor {

// The walks and the shake take filters that exclude: true leaves the parameter out.
inline bool is_left_out_of_training(const parameter_t& parameter) {
    const auto* const impl = entities::implementation_access::get(parameter);
    return impl == nullptr || !impl->is_trainable() || impl->is_fixed();
}

// A function pointer fits the function object's own storage: building one allocates nothing,
// which matters once per drawn sample.
inline std::function<bool(const parameter_t&)> train_filter() { return &is_left_out_of_training; }

}  // namespace tavrel::core::regressor
