// Functor handle records of the stand-in sum functor, one harness per result type: a functor of
// nothing, a leaf of one variable and one parameter, a root over the leaf twice.
#pragma once

#include "record_harness.hpp"
#include "samples_fitting.hpp"

namespace tavrel_fuzz {

template <typename T>
std::vector<std::string> functor_seeds() {
    return samples::seeds_of(samples::functors<T>());
}

// The variables collected again from the loaded tree.
template <typename T>
void exercise_functor(tavrel::core::functor_t<T>& loaded) {
    exercise_constrained(loaded);
    if (auto* impl = implementation_access::get(loaded)) {
        std::vector<tavrel::core::variable_t> exclude;
        impl->collect_child_variables(exclude);
    }
    std::unique_ptr<tavrel::core::functor_t<T>> copy(loaded.clone());
}

}  // namespace tavrel_fuzz

// In the harness's own namespace, as TAVREL_FUZZ_HARNESS.
#define TAVREL_FUZZ_FUNCTOR_RECORDS(NAME, RESULT)                                                  \
    TAVREL_FUZZ_RECORDS_EXERCISED(NAME, tavrel::core::functor_t<RESULT>,                          \
                                  ::tavrel_fuzz::functor_seeds<RESULT>,                           \
                                  ::tavrel_fuzz::exercise_functor<RESULT>)
