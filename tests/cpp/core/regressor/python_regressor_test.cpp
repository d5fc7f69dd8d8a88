// The Python-backed regressor's estimator operations, in an embedded interpreter: what fit,
// predict and score return or raise with an estimator bound or not, working or raising, through
// the stand-in bridge, an unset one or one whose entry points throw; the interpreter lock is
// given back on every way out and no Python error is left behind, on a thread that holds the
// lock and on one that does not. Then the regressor as a whole: without an estimator, its
// copies, and the estimator as the regressor's observer.
#include "support/embedded_interpreter.hpp"

#include "core/regressor/python_regressor_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace tavrel_test;

enum class method { fit, predict, score };
enum class estimator { none, working, raising };
enum class bridge { stand_in, unset, throwing };
enum class thread { holding_the_lock, without_the_lock };

const char* name_of(method which) {
    switch (which) {
        case method::fit: return "fit";
        case method::predict: return "predict";
        case method::score: return "score";
    }
    return "";
}

[[noreturn]] void entry_threw(const char* which) { throw std::runtime_error(std::string(which) + " entry point threw"); }

regressor_bridge throwing_bridge() {
    regressor_bridge entries;
    entries.fit = [](PyObject*, array_t<double>&, array_t<double>&, int&, std::string&) { entry_threw("fit"); };
    entries.predict = [](PyObject*, array_t<double>&, int&, std::string&) -> array_t<double> { entry_threw("predict"); };
    entries.score = [](PyObject*, array_t<double>&, array_t<double>&, int&, std::string&) -> double {
        entry_threw("score");
    };
    return entries;
}

regressor_bridge bridge_of(bridge kind) {
    switch (kind) {
        case bridge::stand_in: return tavrel::framework::python_regressor_bridge();
        case bridge::unset: return regressor_bridge{};
        case bridge::throwing: return throwing_bridge();
    }
    return {};
}

// What one call gave: the result as text, the error, and what the calling thread saw after it.
struct outcome {
    std::string result;
    std::string error = "no error";
    int holds_lock_after = -1;
    bool python_error_left = false;
};

std::string result_text(const array_t<double>& prediction) {
    std::string text = "[";
    for (double value : elements(prediction)) text += (text.size() > 1 ? " " : "") + std::to_string(value);
    return text + "]";
}

outcome call(const python_regressor_h& regressor, method which) {
    outcome result;
    array_t<double> x = make_array<double>({1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
    x.reshape(2, 3);
    array_t<double> y = make_array<double>({0.1, 0.2, 0.3, 0.4});
    y.reshape(2, 2);
    try {
        switch (which) {
            case method::fit:
                regressor.fit(x, y);
                result.result = "done";
                break;
            case method::predict: result.result = result_text(regressor.predict(x)); break;
            case method::score: result.result = std::to_string(regressor.score(x, y)); break;
        }
    } catch (const std::exception& error) {
        result.error = error.what();
    }
    result.holds_lock_after = PyGILState_Check();
    return result;
}

class estimator_operations : public testing::TestWithParam<std::tuple<method, estimator, bridge, thread>> {
protected:
    void SetUp() override { python.run(scripted_estimator_code); }
    python_namespace python;
};

TEST_P(estimator_operations, answer_or_fail_and_leave_the_lock_as_it_was) {
    const auto [which, bound, entries, caller] = GetParam();
    const std::string name = name_of(which);
    python.run(bound == estimator::raising ? ("scripted = Scripted(fail='" + name + "')").c_str() : "scripted = Scripted()");
    python_regressor_h regressor;
    if (bound != estimator::none) regressor.bind_python_object(python["scripted"]);
    const bridge_scope scope(bridge_of(entries));

    outcome seen;
    if (caller == thread::holding_the_lock) {
        seen = call(regressor, which);
        seen.python_error_left = PyErr_Occurred() != nullptr;
        PyErr_Clear();
    } else {
        // The worker keeps a thread state of its own across the call but does not hold the lock
        // during it, so that an error the call left in that state would still be there after.
        PyThreadState* const main_state = PyEval_SaveThread();
        std::thread worker([&] {
            const PyGILState_STATE state = PyGILState_Ensure();
            PyThreadState* const own = PyEval_SaveThread();
            seen = call(regressor, which);
            PyEval_RestoreThread(own);
            seen.python_error_left = PyErr_Occurred() != nullptr;
            PyErr_Clear();
            PyGILState_Release(state);
        });
        worker.join();
        PyEval_RestoreThread(main_state);
    }

    // What the call should have given.
    std::string result, error = "no error";
    std::vector<std::string> calls;
    const std::string plain = which == method::fit ? "done" : which == method::predict ? "[]" : std::to_string(INFINITY);
    if (bound == estimator::none) {
        result = plain;
    } else if (entries == bridge::unset) {
        error = "Error in '" + name + "' method: no regressor bridge is set";
    } else if (entries == bridge::throwing) {
        error = name + " entry point threw";
    } else {
        calls = {name};
        if (bound == estimator::raising)
            error = "Error in '" + name + "' method: ValueError: " + name + " refused";
        else
            result = which == method::fit ? "done" : which == method::predict ? "[0.250000 0.750000]" : "0.500000";
    }
    EXPECT_EQ(seen.error, error);
    if (error == "no error") {
        EXPECT_EQ(seen.result, result);
    }
    EXPECT_EQ(seen.holds_lock_after, caller == thread::holding_the_lock ? 1 : 0);
    EXPECT_FALSE(seen.python_error_left);
    std::string recorded;
    for (const std::string& entry : calls) recorded += "'" + entry + "'";
    EXPECT_EQ(python.integer(("int(''.join(repr(c) for c in scripted.calls) == \"" + recorded + "\")").c_str()), 1)
        << "calls: " << recorded;
}

std::string case_name(const testing::TestParamInfo<estimator_operations::ParamType>& info) {
    const auto [which, bound, entries, caller] = info.param;
    static const char* const estimators[] = {"no_estimator", "working_estimator", "raising_estimator"};
    static const char* const bridges[] = {"stand_in_bridge", "unset_bridge", "throwing_bridge"};
    return std::string(name_of(which)) + "_" + estimators[static_cast<int>(bound)] + "_" +
           bridges[static_cast<int>(entries)] +
           (caller == thread::holding_the_lock ? "_holding_the_lock" : "_without_the_lock");
}

INSTANTIATE_TEST_SUITE_P(python_regressor, estimator_operations,
                         testing::Combine(testing::Values(method::fit, method::predict, method::score),
                                          testing::Values(estimator::none, estimator::working, estimator::raising),
                                          testing::Values(bridge::stand_in, bridge::unset, bridge::throwing),
                                          testing::Values(thread::holding_the_lock, thread::without_the_lock)),
                         case_name);

class PythonRegressor : public testing::Test {
protected:
    void SetUp() override { python.run(scripted_estimator_code); }
    void TearDown() override { EXPECT_EQ(PyErr_Occurred(), nullptr) << "a Python error was left set"; }

    python_namespace python;
    const bridge_scope scope{tavrel::framework::python_regressor_bridge()};
};

// Without an estimator the test score is infinite, and an application fails on the empty
// prediction once the measured data have passed their checks.
TEST_F(PythonRegressor, WithoutAnEstimatorTrainsToInfinityAndCannotBeApplied) {
    two_models models;
    const regressor_t regressor = python_regressor(models);
    python_regressor_h& impl = python_of(regressor);
    EXPECT_EQ(impl.train(true, true), INFINITY);
    EXPECT_EQ(impl.x_train().rows(), 4u);
    EXPECT_EQ(message_of([&] { impl(stack_of({data_at({0.5, 1.0, 2.0}), data_at({3.0, 4.0})}), 0.0); }),
              "values size mismatch");
}

TEST_F(PythonRegressor, ACopyHasNoEstimatorUntilOneIsBoundAndSharesTheRest) {
    two_models models;
    const regressor_t regressor = python_regressor(models);
    python_regressor_h& impl = python_of(regressor);
    python.run("scripted = Scripted(score=0.75)");
    impl.bind_python_object(python["scripted"]);
    EXPECT_EQ(impl.train(true, true), 0.75);

    const std::unique_ptr<regressor_t> copy(regressor.clone());
    python_regressor_h& copied = python_of(*copy);
    EXPECT_EQ(copied.score(impl.x_test(), impl.y_test()), INFINITY);
    EXPECT_EQ(copied.predict(impl.x_test()).size(), 0u);
    EXPECT_EQ(copied.modelstack().get_hash_int(), impl.modelstack().get_hash_int());
    EXPECT_EQ(copied.x_train().data(), impl.x_train().data());
    EXPECT_EQ(copied.y_test().data(), impl.y_test().data());
    EXPECT_EQ(copied.nsamples(), 4u);

    python.run("other = Scripted(score=0.125)");
    copied.bind_python_object(python["other"]);
    EXPECT_EQ(copied.score(impl.x_test(), impl.y_test()), 0.125);
    EXPECT_EQ(python.integer("int(scripted.calls == ['fit', 'score'] and other.calls == ['score'])"), 1);
}

// The estimator is the regressor's observer: the parameter draws of a generation reach it, and
// one without the observer methods cannot be trained.
TEST_F(PythonRegressor, TheEstimatorHearsTheRegressorsChanges) {
    two_models models;
    const regressor_t regressor = python_regressor(models);
    python_regressor_h& impl = python_of(regressor);
    python.run(R"(
class Counting(Scripted):
    values = 0
    def on_value_changed(self):
        self.values += 1
counting = Counting()
class Bare:
    def fit(self, x, y): pass
    def score(self, x, y): return 1.0
bare = Bare()
)");
    impl.bind_python_object(python["counting"]);
    impl.train(true, true);
    EXPECT_GE(python.integer("counting.values"), 6) << "at least one draw per sample";
    EXPECT_EQ(python.integer("int(counting.calls == ['fit', 'score'])"), 1);

    impl.bind_python_object(python["bare"]);
    EXPECT_EQ(message_of([&] { impl.train(true, true); }), "Python 'on_value_changed' method returned error");
    PyErr_Clear();
}

}  // namespace
