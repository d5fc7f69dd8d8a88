// The Python-backed regressor's predict of one row of 200 values, through the regressor (the
// lock, the stand-in bridge's two conversions and the call), against calling the same
// estimator's predict through PyObject_CallMethod on a prebuilt NumPy array of the same row,
// the limit; measured in one run, in an embedded interpreter, with the stand-in linear estimator
// fitted on the regressor's training set. Beside them the application of the regressor to a
// 200-point data set (the coordinate check, the prediction, setting the three parameters, each
// of which reaches the estimator as the regressor's observer, and one computation of the
// models).
#include "tavrel/core/regressor/python_regressor.hpp"

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/framework/polynomial_model.hpp"
#include "tavrel/framework/python_regressor_bridge.hpp"
#include "tavrel/framework/regressor_handlers.hpp"

#ifndef TAVREL_BENCH_PYTHON_ROOT
#error "TAVREL_BENCH_PYTHON_ROOT names the package root of the build tree"
#endif

namespace {

using tavrel::core::array_t;
using tavrel::core::datastack_t;
using tavrel::core::model_t;
using tavrel::core::modelstack_t;
using tavrel::core::parameter_t;
using tavrel::core::regressor_t;
using tavrel::core::entities::implementation_access;
using python_regressor_h = tavrel::core::regressor::python_regressor_h<regressor_t>;

constexpr std::size_t points = 200, samples = 400, tests = 40;

// Stops the program with Python's report when a set-up step fails.
PyObject* required(PyObject* object, const char* what) {
    if (object == nullptr) {
        PyErr_Print();
        std::fprintf(stderr, "python_regressor_bench: %s failed\n", what);
        std::exit(1);
    }
    return object;
}

struct predict_fixture {
    std::vector<parameter_t> coefficients{tavrel::framework::parameter(1.0, 0.0, 2.0, false, true),
                                          tavrel::framework::parameter(0.5, -1.0, 1.0, false, true),
                                          tavrel::framework::parameter(-0.2, -0.5, 0.5, false, true)};
    model_t model{std::make_unique<tavrel::framework::polynomial_model_h>(coefficients)};
    modelstack_t stack{std::make_unique<tavrel::core::model::modelstack_h<modelstack_t>>()};
    array_t<double> coordinates{points};
    array_t<double> row{points};
    datastack_t reference = tavrel::datastack("reference", "");
    datastack_t measured = tavrel::datastack("measured", "");
    regressor_t regressor;
    PyObject* estimator = nullptr;
    PyObject* numpy_row = nullptr;

    predict_fixture() {
        for (std::size_t i = 0; i < points; ++i) {
            const double x = 0.01 * static_cast<double>(i);
            coordinates.data()[i] = x;
            row.data()[i] = 1.2 + 0.3 * x - 0.1 * x * x;
        }
        implementation_access::get(reference)->add(tavrel::data(coordinates, array_t<double>(points, 1.0), "", ""));
        implementation_access::get(measured)->add(tavrel::data(coordinates, row, "", ""));
        implementation_access::get(stack)->add(model_t(model));
        regressor = regressor_t(std::make_unique<python_regressor_h>(stack, reference, samples, tests));

        PyObject* const module = required(PyImport_ImportModule("tavrel.core.estimators"), "import");
        estimator = required(PyObject_CallMethod(module, "LinearEstimator", nullptr), "LinearEstimator()");
        Py_DECREF(module);
        impl().bind_python_object(estimator);
        tavrel::framework::install_python_regressor_bridge();
        impl().train(true, true);

        PyObject* const numpy = required(PyImport_ImportModule("numpy"), "import numpy");
        PyObject* const values = required(PyList_New(points), "a list");
        for (std::size_t i = 0; i < points; ++i)
            PyList_SET_ITEM(values, static_cast<Py_ssize_t>(i), PyFloat_FromDouble(row.data()[i]));
        numpy_row = required(PyObject_CallMethod(numpy, "array", "O", values), "numpy.array");
        Py_DECREF(values);
        Py_DECREF(numpy);
    }

    python_regressor_h& impl() const { return dynamic_cast<python_regressor_h&>(*implementation_access::get(regressor)); }
};

predict_fixture& fixture() {
    static predict_fixture* const made = new predict_fixture;  // kept: its objects outlive the run
    return *made;
}

void regressor_predict(benchmark::State& state) {
    const python_regressor_h& impl = fixture().impl();
    const array_t<double>& row = fixture().row;
    for (auto _ : state) benchmark::DoNotOptimize(impl.predict(row));
}

void estimator_predict(benchmark::State& state) {
    PyObject* const estimator = fixture().estimator;
    PyObject* const row = fixture().numpy_row;
    for (auto _ : state) {
        PyObject* const prediction = PyObject_CallMethod(estimator, "predict", "O", row);
        if (prediction == nullptr) {
            state.SkipWithError("predict failed");
            PyErr_Clear();
            break;
        }
        Py_DECREF(prediction);
    }
}

void regressor_application(benchmark::State& state) {
    python_regressor_h& impl = fixture().impl();
    for (auto _ : state) {
        datastack_t data = fixture().measured;
        impl(std::move(data), 0.0);
    }
}

BENCHMARK(regressor_predict)->Unit(benchmark::kMicrosecond)->MinTime(0.05)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(estimator_predict)->Unit(benchmark::kMicrosecond)->MinTime(0.05)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(regressor_application)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.05)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    Py_InitializeEx(0);
    PyObject* const path = PySys_GetObject("path");
    PyObject* const root = PyUnicode_FromString(TAVREL_BENCH_PYTHON_ROOT);
    if (path == nullptr || root == nullptr || PyList_Insert(path, 0, root) < 0) required(nullptr, "sys.path");
    Py_DECREF(root);

    tavrel_bench::initialize_interleaved(argc, argv);
    fixture();
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double through = reporter.median_seconds_of("regressor_predict");
    const double limit = reporter.median_seconds_of("estimator_predict");
    const double applied = reporter.median_seconds_of("regressor_application");
    if (through > 0 && limit > 0) {
        std::printf("\npredict of one row of %zu values, medians:\n", points);
        std::printf("  through the regressor %.2f us, PyObject_CallMethod on a NumPy array %.2f us\n", through * 1e6,
                    limit * 1e6);
        std::printf("  regressor_predict / estimator_predict = %.3f (goal: within 1.5x)\n", through / limit);
    }
    if (applied > 0) std::printf("  application to a %zu-point data set: %.2f us\n", points, applied * 1e6);
    // The interpreter is left running: the fixture's objects are still bound to it.
    return 0;
}
