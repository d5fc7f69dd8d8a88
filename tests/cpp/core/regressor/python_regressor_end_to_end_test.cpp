// The Python-backed regressor with the stand-ins from end to end: the stand-in bridge and the
// stand-in linear estimator learn a line model's two parameters from its curves, recover them
// from a measured curve, and survive a session record. Then scikit-learn's linear regression,
// fitted on the training-data file read with NumPy, predicts the same parameters (skipped when
// scikit-learn is not installed).
#include "support/embedded_interpreter.hpp"

#include "core/data/record_fixtures.hpp"
#include "core/regressor/python_regressor_fixtures.hpp"
#include "core/regressor/train_data_layout.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tavrel_test;

// The counts shape every array here: 200 training curves and 50 test curves, each sampled at 20
// coordinates.
constexpr std::size_t points = 20, samples = 200, tests = 50;
// The measured curve's parameters, inside the bounds [-2, 2] and [-1, 3].
constexpr double known_p0 = 0.7, known_p1 = -1.3;

// The curve takes its length from the coordinates, one intensity p0 + p1·x per point: at x = 0.05,
// p0 = 0.7 and p1 = -1.3 give 0.635.
data_t line_at(const std::vector<double>& coordinates, double p0, double p1, const char* name) {
    array_t<double> x(coordinates.size()), intensities(coordinates.size());
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
        x.data()[i] = coordinates[i];
        intensities.data()[i] = p0 + p1 * coordinates[i];
    }
    return tavrel::data(x, intensities, name, "");
}

// The members initialise before SetUp runs, so the stack already holds the model when SetUp builds
// the regressor; the reference and the estimator must exist before they are handed over.
class PythonRegressorEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        // The coordinates run from 0.05 (k = 0) to 1.95 (k = 19) in steps of 0.1.
        for (std::size_t k = 0; k < points; ++k) coordinates.push_back(0.1 * static_cast<double>(k) + 0.05);
        reference = stack_of({line_at(coordinates, 0.0, 0.0, "reference")});
        regressor = regressor_t(std::make_unique<python_regressor_h>(stack, reference, samples, tests));
        python.run("from tavrel.core.estimators import LinearEstimator\nestimator = LinearEstimator()");
        python_of(regressor).bind_python_object(python["estimator"]);
    }
    // Runs while the fixture's members are still alive, so an error left by the test body is seen
    // before their destructors run.
    void TearDown() override { EXPECT_EQ(PyErr_Occurred(), nullptr) << "a Python error was left set"; }

    python_regressor_h& impl() const { return python_of(regressor); }

    // The measured curve's intensities as one row.
    array_t<double> measured_row() const {
        array_t<double> row(points);
        for (std::size_t i = 0; i < points; ++i) row.data()[i] = known_p0 + known_p1 * coordinates[i];
        return row;
    }

    // Members are destroyed in reverse order: the regressor goes first, then the bridge scope, and
    // the namespace holding the estimator last.
    python_namespace python;
    const bridge_scope scope{tavrel::framework::python_regressor_bridge()};
    // The starting values 0 and 1 differ from the measured curve's parameters, so a call that
    // leaves them untouched cannot pass the comparisons.
    parameter_t p0 = tavrel::framework::parameter(0.0, -2.0, 2.0, false, true);
    parameter_t p1 = tavrel::framework::parameter(1.0, -1.0, 3.0, false, true);
    model_t model{std::make_unique<polynomial_model_h>(std::vector<parameter_t>{p0, p1})};
    modelstack_t stack = new_modelstack("line", {model});
    std::vector<double> coordinates;
    datastack_t reference;
    regressor_t regressor;
};

TEST_F(PythonRegressorEndToEnd, LearnsTheLineAndRecoversAMeasuredCurvesParameters) {
    EXPECT_NEAR(impl().train(true, true), 1.0, 1e-9);
    // The 50 test curves are not counted among the training rows.
    EXPECT_EQ(impl().x_train().rows(), samples);

    impl()(stack_of({line_at(coordinates, known_p0, known_p1, "measured")}), 0.0);
    EXPECT_NEAR(value_of(p0), known_p0, 1e-7);
    EXPECT_NEAR(value_of(p1), known_p1, 1e-7);
}

TEST_F(PythonRegressorEndToEnd, ASavedRegressorLoadedWithAnObserverObjectPredictsTheSame) {
    impl().train(true, true);
    const std::string bytes = handle_bytes(regressor);

    python.run("fresh = LinearEstimator()");
    std::istringstream in(bytes);
    // The archive carries the new estimator into the load, so the loaded regressor needs no
    // bind_python_object call of its own.
    cereal::BinaryInputArchive archive(in, "", python["fresh"]);
    regressor_t loaded;
    tavrel::serialization::load_entity_handle(archive, loaded);
    // The comparison is elementwise; all() and int() reduce it to 1 only when every coefficient is
    // identical.
    EXPECT_EQ(python.integer("int((fresh.coefficients == estimator.coefficients).all())"), 1);

    const array_t<double> row = measured_row();
    const std::vector<double> expected = elements(impl().predict(row));
    // Without the size check two empty predictions would compare equal. The values are then
    // compared exactly, since both estimators hold the same coefficients.
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(elements(python_of(loaded).predict(row)), expected);
}

TEST_F(PythonRegressorEndToEnd, ScikitLearnOnTheTrainingDataFilePredictsTheSameParameters) {
    // PyRun_SimpleString prints and clears the import error itself, so a skipped test still passes
    // the check in TearDown.
    if (PyRun_SimpleString("import sklearn.linear_model") != 0) GTEST_SKIP() << "scikit-learn is not installed";
    impl().train(true, true);
    // Leaves the regressor's own prediction in p0 and p1, which the last two checks compare with
    // scikit-learn's.
    impl()(stack_of({line_at(coordinates, known_p0, known_p1, "measured")}), 0.0);
    const temporary_folder folder;
    const std::string path = (folder.path() / "python_regressor_outside.bin").string();
    impl().save_train_data(path);

    python.run(train_data_reader_code);
    python.set("path", PyUnicode_FromString(path.c_str()));
    std::string measured = "measured = np.array([";
    for (double value : elements(measured_row())) {
        // Seventeen significant digits bring a double back unchanged. The longest such text, with
        // sign, exponent, comma and terminator, takes 26 characters.
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.17g,", value);
        measured += digits;
    }
    python.run((measured + "])").c_str());
    // The targets in the file are scaled to each parameter's bounds, so the prediction is mapped
    // back: a scaled 0.675 for the first parameter becomes -2 + 4 · 0.675 = 0.7.
    python.run(("x_train, y_train, c_train, x_test, y_test, c_test = read_layout(path, " + std::to_string(samples) +
                ", " + std::to_string(tests) + ", " + std::to_string(points) + ", 2)\n"
                "from sklearn.linear_model import LinearRegression\n"
                "scaled = LinearRegression().fit(x_train, y_train).predict(measured.reshape(1, -1))[0]\n"
                "lower, upper = np.array([-2.0, -1.0]), np.array([2.0, 3.0])\n"
                "values = lower + (upper - lower) * scaled\n")
                   .c_str());
    // PySequence_GetItem returns a new reference, released once the number has been read.
    const auto value = [&](int k) {
        PyObject* const item = PySequence_GetItem(python["values"], k);
        const double result = PyFloat_AsDouble(item);
        Py_DECREF(item);
        return result;
    };
    EXPECT_NEAR(value(0), value_of(p0), 1e-9);
    EXPECT_NEAR(value(1), value_of(p1), 1e-9);
}

}  // namespace
