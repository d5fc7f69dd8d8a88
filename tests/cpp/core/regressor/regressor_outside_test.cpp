// The training set against outside references: NumPy reads the training-data file at the
// offsets of its layout, and SciPy's Kolmogorov-Smirnov test finds each target column of 10^4
// samples uniform on [0, 1]. Skips when SciPy is not installed.
#include "support/embedded_interpreter.hpp"

#include "core/regressor/regressor_fixtures.hpp"
#include "core/regressor/train_data_layout.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace tavrel_test;

constexpr std::size_t samples = 10000, tests = 10, length = 5, parameters = 3;

TEST(regressor_outside, each_target_column_is_uniform_on_the_unit_interval) {
    python_namespace python;
    if (PyRun_SimpleString("import scipy.stats") != 0) GTEST_SKIP() << "SciPy is not installed";
    python.run(train_data_reader_code);

    two_models models;
    const regressor_t regressor = models.regressor(samples, tests);
    auto& impl = *tavrel::core::entities::implementation_access::get(regressor);
    impl.train(false, false);
    const temporary_folder folder;
    const std::string path = (folder.path() / "regressor_outside.bin").string();
    impl.save_train_data(path);

    python.set("path", PyUnicode_FromString(path.c_str()));
    python.run(("x_train, y_train, c_train, x_test, y_test, c_test = read_layout(path, " + std::to_string(samples) +
                ", " + std::to_string(tests) + ", " + std::to_string(length) + ", " + std::to_string(parameters) +
                ")\n"
                "from scipy.stats import kstest\n"
                "p_values = [kstest(y_train[:, k], 'uniform').pvalue for k in range(y_train.shape[1])]\n")
                   .c_str());
    for (int k = 0; k < static_cast<int>(parameters); ++k) {
        PyObject* const p = PySequence_GetItem(python["p_values"], k);
        EXPECT_GT(PyFloat_AsDouble(p), 1e-6) << "column " << k;
        Py_DECREF(p);
    }
    // What NumPy read is what the regressor holds.
    char check[96];
    std::snprintf(check, sizeof check, "int(y_train[1234, 2] == %.17g)", impl.y_train().data()[1234 * parameters + 2]);
    EXPECT_EQ(python.integer(check), 1);
    EXPECT_EQ(python.integer("int((c_train == c_test).all() and list(c_train[0]) == [0.5, 1.0, 2.0, 3.0, 4.0])"), 1);
}

}  // namespace
