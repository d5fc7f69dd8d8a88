// The framework's stand-in regressor: training-set generation, application, the training-data
// file and the records are the library's; its estimator does no learning but records each call
// of fit, predict and score with the arrays it was given, and answers what it was told to. Enough
// to train, apply, copy, write and read regressors. The handler name is stored in every archive
// that holds such a regressor and must not change.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/regressor/regressor.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::framework {

class recording_regressor_h : public core::regressor::abc_regressor_h<core::regressor_t> {
    using base = core::regressor::abc_regressor_h<core::regressor_t>;

public:
    // One estimator call: "fit", "predict" or "score", with shallow copies of its arrays (y is
    // empty for predict).
    struct call {
        std::string operation;
        core::array_t<double> x;
        core::array_t<double> y;
    };

    recording_regressor_h() = default;
    recording_regressor_h(core::modelstack_t modelstack, core::datastack_t reference, int nsamples, int ntests,
                          c_transform_type c_transform = {}, x_transform_type x_transform = {},
                          xc_transform_type xc_transform = {})
        : base(std::move(modelstack), std::move(reference), nsamples, ntests, std::move(c_transform),
               std::move(x_transform), std::move(xc_transform)) {}

    // The answers and the failure it was told are copied; the copy has recorded no call.
    recording_regressor_h(const recording_regressor_h& other)
        : base(other),
          m_prediction(other.m_prediction),
          m_score(other.m_score),
          m_failing_operation(other.m_failing_operation),
          m_failure(other.m_failure) {}

    recording_regressor_h* do_clone() const override { return new recording_regressor_h(*this); }

    void fit(const core::array_t<double>& x, const core::array_t<double>& y) const override { record("fit", x, y); }
    core::array_t<double> predict(const core::array_t<double>& x) const override {
        record("predict", x, core::array_t<double>());
        return m_prediction;
    }
    double score(const core::array_t<double>& x, const core::array_t<double>& y) const override {
        record("score", x, y);
        return m_score;
    }

    // What predict returns (empty at first) and what score returns (0 at first).
    void set_prediction(core::array_t<double> prediction) { m_prediction = std::move(prediction); }
    void set_score(double score) { m_score = score; }
    // The estimator operation named raises tavrel_exc with the message once it has recorded its
    // call; an empty name fails none.
    void set_failure(std::string operation, std::string message) {
        m_failing_operation = std::move(operation);
        m_failure = std::move(message);
    }

    // The two count settings, which the regressor's setting walk leaves out.
    core::setting_t nsamples_setting() const { return m_nsamples; }
    core::setting_t ntests_setting() const { return m_ntests; }

    const std::vector<call>& calls() const { return m_calls; }
    // The operations called, in order, joined by commas.
    std::string call_names() const {
        std::string names;
        for (const call& entry : m_calls) names += (names.empty() ? "" : ",") + entry.operation;
        return names;
    }

    // Its reader refuses a record without a model stack or reference data stack, so none is
    // written. The record is the library's regressor record.
    void save(cereal::BinaryOutputArchive& archive, unsigned int version) const override {
        tavrel_assert(core::entities::implementation_access::get(m_modelstack) != nullptr,
                      "Regressor without model stack cannot be saved");
        tavrel_assert(core::entities::implementation_access::get(m_initial_datastack) != nullptr,
                      "Regressor without reference data stack cannot be saved");
        base::save(archive, version);
    }

private:
    void record(const char* operation, const core::array_t<double>& x, const core::array_t<double>& y) const {
        m_calls.push_back(call{operation, x, y});
        if (!m_failing_operation.empty() && m_failing_operation == operation) tavrel_throw(m_failure);
    }

    // Written by the const estimator operations.
    mutable std::vector<call> m_calls;
    core::array_t<double> m_prediction;
    double m_score = 0.0;
    std::string m_failing_operation;
    std::string m_failure;
};

// A regressor handle over a new recording regressor.
inline core::regressor_t recording_regressor(core::modelstack_t modelstack, core::datastack_t reference, int nsamples,
                                             int ntests, recording_regressor_h::c_transform_type c_transform = {},
                                             recording_regressor_h::x_transform_type x_transform = {},
                                             recording_regressor_h::xc_transform_type xc_transform = {}) {
    return core::regressor_t(std::make_unique<recording_regressor_h>(std::move(modelstack), std::move(reference),
                                                                    nsamples, ntests, std::move(c_transform),
                                                                    std::move(x_transform), std::move(xc_transform)));
}

}  // namespace tavrel::framework

TAVREL_REGISTER_HANDLER(tavrel::framework::recording_regressor_h, "recording_regressor_handler")
