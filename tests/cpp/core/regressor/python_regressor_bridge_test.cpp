// The stand-in bridge between the Python-backed regressor and its estimator, in an embedded
// interpreter: the regressor's arrays reach the estimator as read-only NumPy views of their own
// buffers, predict's result comes back as a copy, and every failure comes back as
// "TypeName: text" with no Python error left set.
#include "support/embedded_interpreter.hpp"

#include "core/regressor/python_regressor_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tavrel_test;

// Drives the bridge entries through a regressor whose estimator is a Python object defined by the
// running test. A test binds an estimator with bound_to, calls fit, predict or score on the
// regressor, and then asks the interpreter what the estimator saw or compares the returned array
// or error text. Viewing serves both directions: it keeps its inputs in `seen` and answers with a
// preset `result`. The parameterised fixtures further down derive from this one, so every case
// starts with a new regressor and ends with the same check for a pending Python error.
class StandInBridge : public testing::Test {
protected:
    void SetUp() override {
        python.run(R"(
import numpy

class Viewing:
    """Keeps what it was given, and gives back what it is told to."""
    def __init__(self, result=None):
        self.seen = {}
        self.result = result
    def _keep(self, name, array):
        self.seen[name] = array
    def fit(self, x, y):
        self._keep('x', x)
        self._keep('y', y)
    def predict(self, x):
        self._keep('x', x)
        return self.result
    def score(self, x, y):
        self._keep('x', x)
        return self.result

def address(array):
    return array.__array_interface__['data'][0]
)");
    }
    // Runs before the members are destroyed, so it sees the error state the test body left.
    void TearDown() override { EXPECT_EQ(PyErr_Occurred(), nullptr) << "a Python error was left set"; }

    // Rebinds the Python name `estimator` as well as the regressor's object, so later expressions
    // inspect the one bound last. The same regressor comes back each time: a second call in a test
    // also changes what the first reference uses.
    python_regressor_h& bound_to(const char* code) {
        python.run((std::string("estimator = ") + code).c_str());
        regressor.bind_python_object(python["estimator"]);
        return regressor;
    }
    // NumPy reports a buffer's address as an integer, so the pointer is turned into one to compare
    // the two.
    long address_of(const array_t<double>& array) const { return static_cast<long>(reinterpret_cast<std::intptr_t>(array.data())); }

    // Members are destroyed in reverse order: the regressor goes first, then the earlier bridge
    // table is put back, and the namespace goes last.
    python_namespace python;
    const bridge_scope scope{tavrel::framework::python_regressor_bridge()};
    python_regressor_h regressor;
};

TEST_F(StandInBridge, HandsTheArraysOverAsReadOnlyViewsOfTheirBuffers) {
    python_regressor_h& impl = bound_to("Viewing()");
    array_t<double> x = make_array<double>({1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
    // Two rows of three, stored row by row, so element [1, 2] is the last value, 6.0, as checked
    // below.
    x.reshape(2, 3);
    const array_t<double> y = make_array<double>({0.5, 0.25, 0.125});
    impl.fit(x, y);
    // Equal addresses show that no copy was made on the way to the estimator.
    EXPECT_EQ(python.integer("address(estimator.seen['x'])"), address_of(x));
    EXPECT_EQ(python.integer("address(estimator.seen['y'])"), address_of(y));
    EXPECT_EQ(python.integer("int(estimator.seen['x'].shape == (2, 3) and estimator.seen['y'].shape == (3,))"), 1)
        << "a one-row array is one-dimensional";
    EXPECT_EQ(python.integer("int(not estimator.seen['x'].flags.writeable and not estimator.seen['y'].flags.writeable)"),
              1);
    EXPECT_EQ(python.integer("int(estimator.seen['x'].dtype == numpy.float64 and estimator.seen['x'][1, 2] == 6.0)"),
              1);

    // A view outlives the call and keeps the buffer, which the regressor may since have let go.
    x = array_t<double>();
    // 1 + 2 + ... + 6 = 21, read through the view after `x` has been replaced by an empty array.
    EXPECT_EQ(python.integer("int(estimator.seen['x'].sum() == 21.0)"), 1);

    python.run("class Writing(Viewing):\n    def fit(self, x, y):\n        x[0, 0] = 5.0");
    python_regressor_h& writing = bound_to("Writing()");
    array_t<double> inputs = make_array<double>({1.0, 2.0});
    EXPECT_EQ(message_of([&] { writing.fit(inputs, y); }),
              "Error in 'fit' method: ValueError: assignment destination is read-only");
    // The refused assignment must not have reached the regressor's buffer: the first element is
    // still 1.0, not 5.0.
    EXPECT_EQ(elements(inputs), (std::vector<double>{1.0, 2.0}));
}

TEST_F(StandInBridge, CopiesPredictsResult) {
    python_regressor_h& impl = bound_to("Viewing(numpy.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]))");
    const array_t<double> prediction = impl.predict(make_array<double>({7.0}));
    // Changes the estimator's own array after the call. If the prediction shared its buffer, the
    // first element compared next would be 9.0 instead of 1.0.
    python.run("estimator.result[0, 0] = 9.0");
    EXPECT_EQ(elements(prediction), (std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}));
    EXPECT_EQ(prediction.rows(), 2u);
    EXPECT_EQ(prediction.cols(), 3u);
    EXPECT_NE(python.integer("address(estimator.result)"), address_of(prediction));
}

// What predict may give back: anything NumPy turns into real numbers of one or two dimensions.
struct result_case {
    const char* name;
    // Python source, pasted in as the argument of Viewing(...).
    const char* result;
    // Expected values in row order, already converted to double.
    std::vector<double> elements;
    // A scalar, a flat sequence and an empty array all count as one row.
    std::size_t rows;
};

class predict_results : public StandInBridge, public testing::WithParamInterface<result_case> {};

TEST_P(predict_results, become_an_array_of_reals) {
    python_regressor_h& impl = bound_to((std::string("Viewing(") + GetParam().result + ")").c_str());
    // The input is the same single value in each case, since the shape of the prediction comes
    // from the estimator's result alone.
    const array_t<double> prediction = impl.predict(make_array<double>({1.0}));
    EXPECT_EQ(elements(prediction), GetParam().elements);
    EXPECT_EQ(prediction.rows(), GetParam().rows);
}

// In "not_contiguous" the slice takes columns 0 and 2 of [[0, 1, 2], [3, 4, 5]], giving 0, 2, 3,
// 5. Copying four neighbouring values from the buffer would give 0, 1, 2, 3, so the strides have
// to be followed.
INSTANTIATE_TEST_SUITE_P(
    python_regressor_bridge, predict_results,
    testing::Values(result_case{"one_row", "numpy.array([0.5, 0.25])", {0.5, 0.25}, 1},
                    result_case{"a_list", "[1, 2, 3]", {1.0, 2.0, 3.0}, 1},
                    result_case{"integers", "numpy.arange(4).reshape(2, 2)", {0.0, 1.0, 2.0, 3.0}, 2},
                    result_case{"a_scalar", "numpy.float64(0.5)", {0.5}, 1},
                    result_case{"not_contiguous", "numpy.arange(6.0).reshape(2, 3)[:, ::2]", {0.0, 2.0, 3.0, 5.0}, 2},
                    result_case{"empty", "numpy.zeros(0)", {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures of the estimator's methods and of the conversions, with the text each comes back
// as; none leaves a Python error set (the fixture checks).
struct failure_case {
    const char* name;
    // Python source evaluated after Raising is defined, so it may use that class as well as
    // Viewing.
    const char* estimator;
    const char* operation;
    // The whole message, including the prefix that names the failing method.
    const char* error;
};

class bridge_failures : public StandInBridge, public testing::WithParamInterface<failure_case> {};

TEST_P(bridge_failures, come_back_as_the_python_error_text) {
    python.run(R"(
class Raising:
    def fit(self, x, y):
        raise RuntimeError()
    def predict(self, x):
        raise KeyError('missing')
)");
    python_regressor_h& impl = bound_to(GetParam().estimator);
    const array_t<double> x = make_array<double>({1.0, 2.0});
    const std::string operation = GetParam().operation;
    // Each case names one operation, so exactly one of the three calls runs and its message is
    // compared.
    EXPECT_EQ(message_of([&] {
                  if (operation == "fit") impl.fit(x, x);
                  if (operation == "predict") impl.predict(x);
                  if (operation == "score") impl.score(x, x);
              }),
              GetParam().error);
}

// An exception with empty text gives only its type name, without a colon. KeyError's text is the
// repr of its key, hence the quotes around 'missing'. In the last three cases the estimator's
// method returns normally and converting its result fails, yet the message carries the same method
// prefix.
INSTANTIATE_TEST_SUITE_P(
    python_regressor_bridge, bridge_failures,
    testing::Values(
        failure_case{"an_error_without_text", "Raising()", "fit", "Error in 'fit' method: RuntimeError"},
        failure_case{"an_error_with_text", "Raising()", "predict", "Error in 'predict' method: KeyError: 'missing'"},
        failure_case{"a_missing_method", "object()", "score",
                     "Error in 'score' method: AttributeError: 'object' object has no attribute 'score'"},
        failure_case{"a_three_dimensional_prediction", "Viewing(numpy.zeros((1, 2, 2)))", "predict",
                     "Error in 'predict' method: ValueError: predict must return one or two dimensions, got 3"},
        failure_case{"a_prediction_of_text", "Viewing('text')", "predict",
                     "Error in 'predict' method: ValueError: could not convert string to float: 'text'"},
        failure_case{"a_score_of_text", "Viewing('text')", "score",
                     "Error in 'score' method: TypeError: must be real number, not str"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
