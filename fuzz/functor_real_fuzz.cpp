// Functor handle records of the stand-in sum functor of double results: a functor of nothing,
// a leaf of one variable and one parameter, a root over the leaf twice.
#include "record_harness.hpp"
#include "samples_fitting.hpp"

namespace {

using functor = tavrel::core::functor_t<double>;

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::functors<double>()); }

// The variables collected again from the loaded tree.
void exercise(functor& loaded) {
    tavrel_fuzz::exercise_constrained(loaded);
    if (auto* impl = tavrel_fuzz::implementation_access::get(loaded)) {
        std::vector<tavrel::core::variable_t> exclude;
        impl->collect_child_variables(exclude);
    }
    std::unique_ptr<functor> copy(loaded.clone());
}

}  // namespace

TAVREL_FUZZ_RECORDS_EXERCISED(functor, seeds, exercise)
