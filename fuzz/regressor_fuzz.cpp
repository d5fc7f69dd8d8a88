// Regressor handle records of the stand-in regressor: two sharing one model stack and its
// reference data, one over a stack holding one model twice.
#include "record_harness.hpp"
#include "samples_fitting.hpp"

namespace tavrel_fuzz::regressor_harness {

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::regressors()); }

void exercise(tavrel::core::regressor_t& regressor) {
    tavrel_fuzz::exercise_constrained(regressor);
    const auto* impl = tavrel_fuzz::implementation_access::get(regressor);
    if (impl == nullptr) return;
    static_cast<void>(impl->nsamples());
    static_cast<void>(impl->ntests());
    static_cast<void>(impl->num_train_params());
    static_cast<void>(impl->data_length());
    static_cast<void>(impl->modelstack());
    std::unique_ptr<tavrel::core::regressor_t> copy(regressor.clone());
}

TAVREL_FUZZ_RECORDS_EXERCISED(regressor, tavrel::core::regressor_t, seeds, exercise)

}  // namespace tavrel_fuzz::regressor_harness
