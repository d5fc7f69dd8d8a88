// Model stack handle records: an empty stack, one of two models sharing a coefficient, one
// holding a model twice.
#include "record_harness.hpp"
#include "samples_fitting.hpp"

namespace tavrel_fuzz::modelstack_harness {

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::modelstacks()); }

// Its models one by one, and the sum of their values over no data.
void exercise(tavrel::core::modelstack_t& stack) {
    tavrel_fuzz::exercise_constrained(stack);
    auto* impl = tavrel_fuzz::implementation_access::get(stack);
    if (impl == nullptr) return;
    for (std::size_t i = 0; i < impl->size(); ++i) static_cast<void>(impl->model(i));
    static_cast<void>(impl->data_length());
    static_cast<void>((*impl)(false, false));
    std::unique_ptr<tavrel::core::modelstack_t> copy(stack.clone());
}

TAVREL_FUZZ_RECORDS_EXERCISED(modelstack, tavrel::core::modelstack_t, seeds, exercise)

}  // namespace tavrel_fuzz::modelstack_harness
