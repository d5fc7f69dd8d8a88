// cereal's polymorphic-caster table: the third process-wide registry of persistence, beside the
// handler registry and the class-version table. Nothing in this system adds to it; the data
// module's start-up only makes sure that it exists. Compiled with default visibility, like
// cereal's core headers, so that the table is one per process and not one per module.
#pragma once

#include "tavrel/serialization/detail/cereal_core.hpp"

#pragma GCC visibility push(default)
// Through the types header: the implementation header alone cannot be compiled first.
#include <cereal/types/polymorphic.hpp>
#pragma GCC visibility pop

namespace tavrel::serialization::detail {

inline cereal::detail::PolymorphicCasters& polymorphic_casters() {
    return cereal::detail::StaticObject<cereal::detail::PolymorphicCasters>::getInstance();
}

}  // namespace tavrel::serialization::detail
