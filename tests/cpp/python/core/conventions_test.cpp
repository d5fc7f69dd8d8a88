// The module's conventions below the Python surface: the mapping of C++ exceptions to Python
// exceptions, traceback entries, integer and index conversion, and the version check of
// start-up, in an embedded interpreter.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <frameobject.h>

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <variant>

#include "arguments.hpp"
#include "exceptions.hpp"
#include "python_version.hpp"
#include "support/embedded_interpreter.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/python/references.hpp"

namespace {

using tavrel::python::py_ref;

// The type is a bare pointer without a reference of its own, good for comparing identity with the
// PyExc_ classes, which live as long as the interpreter. With no error pending all three members
// keep their defaults.
struct raised_error {
    PyObject* type = nullptr;
    std::string message;
    std::string innermost_name;
};

// Takes the pending Python error apart (and clears it).
raised_error take_error() {
    raised_error result;
    PyObject *type, *value, *traceback;
    // The fetch clears the error indicator and hands over three owned references, which are
    // released at the end of the function.
    PyErr_Fetch(&type, &value, &traceback);
    // Before this call the value may still be the bare message or null. Afterwards it is an
    // exception instance, whose str() is the message the tests compare.
    PyErr_NormalizeException(&type, &value, &traceback);
    result.type = type;
    if (value != nullptr) {
        const py_ref text(PyObject_Str(value));
        // The UTF-8 buffer belongs to the Python string, so it is copied into the message before
        // text releases that string.
        if (text) result.message = PyUnicode_AsUTF8(text.get());
    }
    // Traceback entries run from the outermost frame to the innermost, so all but the last are
    // passed over. Without a traceback the loop does not run and the name stays empty.
    for (auto* entry = reinterpret_cast<PyTracebackObject*>(traceback); entry != nullptr; entry = entry->tb_next) {
        if (entry->tb_next != nullptr) continue;
        // PyFrame_GetCode returns a new reference, which py_ref has to release.
        const py_ref code(reinterpret_cast<PyObject*>(PyFrame_GetCode(entry->tb_frame)));
        result.innermost_name = PyUnicode_AsUTF8(reinterpret_cast<PyCodeObject*>(code.get())->co_name);
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return result;
}

// The expected class is held as the address of the PyExc_ variable, so the variable is read when
// the test runs and not when the table is built.
struct translation_case {
    const char* name;
    std::function<void()> raise;
    PyObject* const* expected_type;
    std::string expected_message;
};

class ExceptionTranslation : public ::testing::TestWithParam<translation_case> {};

TEST_P(ExceptionTranslation, MapsTheClassToItsPythonExceptionWithTheSameText) {
    const translation_case& c = GetParam();
    // The lambda throws before its return statement for the rows of this table. The guard must
    // catch that, set the matching Python error and return null. Py_RETURN_NONE is there to
    // complete the function, and a row that failed to throw would be noticed by the null check.
    PyObject* const result = tavrel::python::guarded({"tavrel.core.data", "example"}, [&]() -> PyObject* {
        c.raise();
        Py_RETURN_NONE;
    });
    EXPECT_EQ(result, nullptr);
    const raised_error error = take_error();
    // The classes are compared by identity, so a subclass of the expected exception would fail.
    // bad_alloc, for instance, must give MemoryError itself.
    EXPECT_EQ(error.type, *c.expected_type);
    EXPECT_EQ(error.message, c.expected_message);
    // The traceback entry is named after the two strings given to the guard, joined by a dot:
    // "tavrel.core.data" and "example".
    EXPECT_EQ(error.innermost_name, "tavrel.core.data.example");
}

// The texts of the standard library's own errors differ between its versions; thrown here with
// fixed texts, the table is checked by class.
INSTANTIATE_TEST_SUITE_P(
    Table, ExceptionTranslation,
    ::testing::Values(
        translation_case{"bad_alloc", [] { throw std::bad_alloc(); }, &PyExc_MemoryError, "std::bad_alloc"},
        translation_case{"bad_cast", [] { throw std::bad_cast(); }, &PyExc_TypeError, "std::bad_cast"},
        translation_case{"bad_typeid", [] { throw std::bad_typeid(); }, &PyExc_TypeError, "std::bad_typeid"},
        translation_case{"domain_error", [] { throw std::domain_error("domain"); }, &PyExc_ValueError, "domain"},
        translation_case{"invalid_argument", [] { throw std::invalid_argument("argument"); }, &PyExc_ValueError,
                         "argument"},
        translation_case{"ios_failure", [] { throw std::ios_base::failure("stream"); }, &PyExc_OSError,
                         std::ios_base::failure("stream").what()},
        translation_case{"out_of_range", [] { throw std::out_of_range("range"); }, &PyExc_IndexError, "range"},
        translation_case{"overflow_error", [] { throw std::overflow_error("overflow"); }, &PyExc_OverflowError,
                         "overflow"},
        translation_case{"range_error", [] { throw std::range_error("range error"); }, &PyExc_ArithmeticError,
                         "range error"},
        translation_case{"underflow_error", [] { throw std::underflow_error("underflow"); },
                         &PyExc_ArithmeticError, "underflow"},
        translation_case{"runtime_error", [] { throw std::runtime_error("runtime"); }, &PyExc_RuntimeError,
                         "runtime"},
        translation_case{"logic_error", [] { throw std::logic_error("logic"); }, &PyExc_RuntimeError, "logic"},
        // The stand-in modules map this one to TypeError in a catch of their own; the module's
        // table has no row for it.
        translation_case{"bad_variant_access", [] { throw std::bad_variant_access(); }, &PyExc_RuntimeError,
                         std::bad_variant_access().what()},
        translation_case{"tavrel_exc", [] { tavrel::tavrel_throw("Domain size error: check errors size"); },
                         &PyExc_RuntimeError, "Domain size error: check errors size"},
        translation_case{"derived_tavrel_exc", [] { tavrel::tavrel_assert(false, tavrel::max_min_exc()); },
                         &PyExc_RuntimeError, "Minimum value is larger then maximum"},
        translation_case{"anything_else", [] { throw 42; }, &PyExc_RuntimeError, "Unknown exception"}),
    [](const ::testing::TestParamInfo<translation_case>& info) { return std::string(info.param.name); });

// The C++ exception thrown here would become a RuntimeError by itself, as the tavrel_exc row of
// the table shows. Since a ValueError is already pending, the guard must leave that one in place
// with its own text.
TEST(ExceptionTranslation, APythonExceptionAlreadySetWins) {
    PyObject* const result = tavrel::python::guarded({"tavrel.core.data", "example"}, []() -> PyObject* {
        PyErr_SetString(PyExc_ValueError, "observer's own");
        tavrel::tavrel_throw("Python 'on_state_changed' method returned error");
    });
    EXPECT_EQ(result, nullptr);
    const raised_error error = take_error();
    EXPECT_EQ(error.type, PyExc_ValueError);
    EXPECT_EQ(error.message, "observer's own");
}

// No C++ exception is involved: the callee reports failure the Python way, with an error set and a
// null result. The guard must pass both on and still add its traceback entry.
TEST(ExceptionTranslation, ANullResultWithAnErrorGetsATracebackEntry) {
    PyObject* const result = tavrel::python::guarded({"tavrel.core.data.data_obj", "show"}, []() -> PyObject* {
        PyErr_SetString(PyExc_TypeError, "config must be a DataConfig instance");
        return nullptr;
    });
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(take_error().innermost_name, "tavrel.core.data.data_obj.show");
}

// A null error_type marks a row that must convert, and then only expected is compared. In the
// other rows expected is a placeholder 0 and the class and message are compared. The index flag
// picks index_value in place of int_value.
struct conversion_case {
    const char* name;
    const char* expression;
    bool index;
    int expected;
    PyObject* const* error_type;
    const char* error_message;
};

class IntConversion : public ::testing::TestWithParam<conversion_case> {};

TEST_P(IntConversion, ConvertsNumbersAndRefusesOthers) {
    const conversion_case& c = GetParam();
    // The expression is evaluated with the builtins as both globals and locals, and the result is
    // an owned reference. The assertion after it separates an expression that fails by itself from
    // a refused conversion.
    const py_ref value(PyRun_String(c.expression, Py_eval_input, PyEval_GetBuiltins(), PyEval_GetBuiltins()));
    ASSERT_TRUE(value) << c.expression;
    bool failed = false;
    int result = 0;
    try {
        // The result is narrowed to int so that both converters share one expected column; the one
        // index row that succeeds gives 3.
        result = c.index ? static_cast<int>(tavrel::python::index_value(value.get(), "skiprows"))
                         : tavrel::python::int_value(value.get(), "skiprows");
    } catch (const tavrel::python::python_error_set&) {
        failed = true;
    }
    if (c.error_type == nullptr) {
        EXPECT_FALSE(failed);
        EXPECT_EQ(result, c.expected);
        // A conversion that succeeds must not leave a Python error pending behind its result.
        EXPECT_FALSE(PyErr_Occurred());
        return;
    }
    // An assertion and not an expectation, because the lines below need a pending error to take
    // apart.
    ASSERT_TRUE(failed);
    const raised_error error = take_error();
    EXPECT_EQ(error.type, *c.error_type);
    EXPECT_EQ(error.message, c.error_message);
}

// Floats are cut towards zero, so -2.9 gives -2 and not -3. The limits are those of a 32-bit int:
// 2**31 - 1 = 2147483647 passes, while 2**31 and -2**31 - 1 = -2147483649 overflow, as does
// 10**30, which exceeds 64 bits too. A string is refused even when it spells a number. An index is
// held to the same upper limit: 2**40 would fit a 64-bit size_t and is still refused.
INSTANTIATE_TEST_SUITE_P(
    Table, IntConversion,
    ::testing::Values(
        conversion_case{"exact_int", "7", false, 7, nullptr, nullptr},
        conversion_case{"float_truncated", "2.9", false, 2, nullptr, nullptr},
        conversion_case{"negative_float_truncated", "-2.9", false, -2, nullptr, nullptr},
        conversion_case{"bool", "True", false, 1, nullptr, nullptr},
        conversion_case{"largest", "2**31 - 1", false, 2147483647, nullptr, nullptr},
        conversion_case{"string", "'2'", false, 0, &PyExc_TypeError,
                        "Argument 'skiprows' has incorrect type (expected int, got str)"},
        conversion_case{"none", "None", false, 0, &PyExc_TypeError,
                        "Argument 'skiprows' has incorrect type (expected int, got NoneType)"},
        conversion_case{"too_large", "2**31", false, 0, &PyExc_OverflowError, "value too large to convert to int"},
        conversion_case{"too_small", "-2**31 - 1", false, 0, &PyExc_OverflowError,
                        "value too large to convert to int"},
        conversion_case{"huge", "10**30", false, 0, &PyExc_OverflowError, "value too large to convert to int"},
        conversion_case{"index", "3", true, 3, nullptr, nullptr},
        conversion_case{"negative_index", "-1", true, 0, &PyExc_OverflowError,
                        "can't convert negative value to size_t"},
        conversion_case{"index_too_large", "2**40", true, 0, &PyExc_OverflowError,
                        "value too large to convert to int"}),
    [](const ::testing::TestParamInfo<conversion_case>& info) { return std::string(info.param.name); });

// Runs the check with every warning turned into an error, so that a warning shows as a failure.
std::string version_check_outcome(int major, int minor, const char* running) {
    // The filter belongs to the interpreter and not to this call. Under it a RuntimeWarning is
    // raised as an exception, which the check reports by throwing python_error_set.
    PyRun_SimpleString("import warnings\nwarnings.simplefilter('error')\n");
    std::string outcome = "no warning";
    try {
        tavrel::python::detail::check_python_version(major, minor, running, "tavrel.core.data");
    } catch (const tavrel::python::python_error_set&) {
        // The error has to be taken before the filters are reset below, since Python code must not
        // be run while an exception is pending.
        const raised_error error = take_error();
        outcome = (error.type == PyExc_RuntimeWarning ? "RuntimeWarning: " : "other: ") + error.message;
    }
    // This drops all filters, not only the one set above, so that the error filter does not reach
    // later tests.
    PyRun_SimpleString("warnings.resetwarnings()\n");
    return outcome;
}

TEST(VersionCheck, TheInterpreterCompiledForGivesNoWarning) {
    EXPECT_EQ(version_check_outcome(PY_MAJOR_VERSION, PY_MINOR_VERSION, Py_GetVersion()), "no warning");
    // Only the first two numbers of the running version count: "3.11.2 (main, ..." matches 3 and
    // 11 whatever the patch level and the build text are.
    EXPECT_EQ(version_check_outcome(3, 11, "3.11.2 (main, Mar 13 2023, 12:18:29) [GCC 12.2.0]"), "no warning");
}

TEST(VersionCheck, AnotherMinorVersionWarnsWithBothVersions) {
    EXPECT_EQ(version_check_outcome(3, 12, "3.11.2 (main)"),
              "RuntimeWarning: compile time Python version 3.12 of module 'tavrel.core.data' does not match runtime "
              "version 3.11");
    // A different major number is reported in the same way, and "4.0.1" is shortened to 4.0 in the
    // message.
    EXPECT_EQ(version_check_outcome(3, 11, "4.0.1"),
              "RuntimeWarning: compile time Python version 3.11 of module 'tavrel.core.data' does not match runtime "
              "version 4.0");
}

}  // namespace
