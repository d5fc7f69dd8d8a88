// Helpers for the Python-backed regressor's tests: the regressor over the two-model stack, the
// bridge table set for a scope, and a scripted Python estimator that records its calls. The
// test program itself includes the embedded interpreter.
#pragma once

#include "core/regressor/regressor_fixtures.hpp"

#include <memory>
#include <string>

#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/regressor/python_regressor.hpp"
#include "tavrel/core/regressor/regressor_bridge.hpp"
#include "tavrel/framework/python_regressor_bridge.hpp"
#include "tavrel/framework/regressor_handlers.hpp"

namespace tavrel_test {

using python_regressor_h = tavrel::core::regressor::python_regressor_h<regressor_t>;
using tavrel::core::regressor::regressor_bridge;

// The process's bridge table set to `entries` until the scope ends, then put back as it was.
class bridge_scope {
public:
    explicit bridge_scope(const regressor_bridge& entries)
        : m_saved(tavrel::core::regressor::regressor_bridge_entries()) {
        tavrel::core::regressor::set_regressor_bridge(entries);
    }
    ~bridge_scope() { tavrel::core::regressor::set_regressor_bridge(m_saved); }
    bridge_scope(const bridge_scope&) = delete;
    bridge_scope& operator=(const bridge_scope&) = delete;

private:
    regressor_bridge m_saved;
};

inline regressor_t python_regressor(const two_models& models, int nsamples = 4, int ntests = 2) {
    return regressor_t(std::make_unique<python_regressor_h>(models.stack, models.reference, nsamples, ntests));
}

inline python_regressor_h& python_of(const regressor_t& regressor) {
    return dynamic_cast<python_regressor_h&>(*tavrel::core::entities::implementation_access::get(regressor));
}

// Records the name of every estimator method called; `fail` names the one that raises
// ValueError("<method> refused"). predict, score and dumps answer what they were given.
inline constexpr const char* scripted_estimator_code = R"(
import numpy

class Scripted:
    def __init__(self, fail=None, prediction=(0.25, 0.75), score=0.5, state=b''):
        self.calls = []
        self.fail = fail
        self.prediction = prediction
        self.score_value = score
        self.state = state
        self.loaded = None
    def _called(self, method):
        self.calls.append(method)
        if self.fail == method:
            raise ValueError(method + ' refused')
    def on_state_changed(self):
        pass
    def on_value_changed(self):
        pass
    def fit(self, x, y):
        self._called('fit')
    def predict(self, x):
        self._called('predict')
        return numpy.array(self.prediction)
    def score(self, x, y):
        self._called('score')
        return self.score_value
    def dumps(self):
        self._called('dumps')
        return self.state
    def loads(self, data):
        self._called('loads')
        self.loaded = data
)";

}  // namespace tavrel_test
