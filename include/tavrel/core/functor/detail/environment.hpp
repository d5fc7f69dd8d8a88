// How the GPU compiler's settings are read from the environment.
#pragma once

#include <cstdlib>

namespace tavrel::core::functor::detail {

// The value of a variable that is set and not empty, else null: an exported but empty variable
// (as a shell leaves it after `export NAME=`) counts as unset.
inline const char* nonempty_environment_value(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

}  // namespace tavrel::core::functor::detail
