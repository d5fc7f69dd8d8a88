// The regressor whose estimator is a Python object: the object bound to the implementation
// (its observer, bound as every entity's is) fits, predicts and scores, and gives the bytes
// that the regressor's record keeps for it. Everything else is the base regressor's. The calls
// go through the entry points of regressor_bridge.hpp, holding the interpreter lock.
//
// Because the estimator is the implementation's observer, every state or value change that
// reaches the regressor also calls its on_state_changed or on_value_changed, parameter draws
// during generation included: an estimator needs both methods.
#pragma once

// Python's header goes first (through the regressor): it fixes feature macros that the standard
// headers read.
#include "tavrel/core/regressor/regressor.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/entities/detail/python_observer.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/regressor/regressor_bridge.hpp"
#include "tavrel/python/references.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"

namespace tavrel::core::regressor {

namespace detail {

inline constexpr const char* python_object_not_set = "Python object is not set";
inline constexpr const char* no_regressor_bridge = "no regressor bridge is set";
inline constexpr const char* no_interpreter = "the Python interpreter is not running";

inline std::string method_error(const char* method, const std::string& message) {
    return std::string("Error in '") + method + "' method: " + message;
}

// Calls `call(entry, estimator, error, message)` for the bridge's entry point named by `entry`,
// holding the interpreter lock and a reference on the estimator (the method may unbind it);
// with no estimator nothing is called, and an entry point that is not set fails as a failing
// method would. The estimator is read through the caller's field under the lock. The lock is
// given back on every way out, an exception from the entry point included, before the
// failure, if any, is raised. Without an interpreter there is nothing to call and no lock to
// take: PyGILState_Ensure would bring the process down.
template <class Entry, class Call>
void call_estimator(const char* method, PyObject* const& estimator, Entry regressor_bridge::*entry, Call&& call) {
    if (!Py_IsInitialized()) return;
    int error = 0;
    std::string message;
    {
        entities::detail::interpreter_lock lock;
        if (estimator != nullptr) {
            const python::py_ref held = python::py_ref::borrow(estimator);
            const Entry function = regressor_bridge_entries().*entry;
            if (function == nullptr) {
                error = 1;
                message = no_regressor_bridge;
            } else {
                call(function, held.get(), error, message);
            }
        }
    }
    tavrel_assert(error == 0, method_error(method, message));
}

// save and load must reach the estimator: without an interpreter they fail, not pass.
inline void require_estimator(PyObject* estimator, const char* method) {
    tavrel_assert(estimator != nullptr, python_object_not_set);
    tavrel_assert(Py_IsInitialized(), method_error(method, no_interpreter));
}

}  // namespace detail

template <class regressor_type>
class python_regressor_h : public abc_regressor_h<regressor_type> {
    using base = abc_regressor_h<regressor_type>;

public:
    // What the handler registry makes and a record is read into.
    python_regressor_h() = default;

    // Not how the framework makes its Python-backed regressors (its modules construct them
    // their own way): the base regressor's constructor, for the tests and the stand-ins.
    python_regressor_h(modelstack_t modelstack, datastack_t reference, int nsamples, int ntests,
                       typename base::c_transform_type c_transform = {},
                       typename base::x_transform_type x_transform = {},
                       typename base::xc_transform_type xc_transform = {})
        : base(std::move(modelstack), std::move(reference), nsamples, ntests, std::move(c_transform),
               std::move(x_transform), std::move(xc_transform)) {}

    python_regressor_h(const python_regressor_h&) = default;

    // The base regressor's copy: everything shared, and, like every implementation copy, no
    // bound object, so no estimator until one is bound.
    python_regressor_h* do_clone() const override { return new python_regressor_h(*this); }

    // Without an estimator: nothing.
    void fit(const array_t<double>& x, const array_t<double>& y) const override {
        array_t<double> x_copy = x, y_copy = y;
        detail::call_estimator("fit", this->m_python_object, &regressor_bridge::fit,
                               [&](auto fit, PyObject* estimator, int& error, std::string& message) {
                                   fit(estimator, x_copy, y_copy, error, message);
                               });
    }

    // Without an estimator: an empty array, which application refuses as a prediction of the
    // wrong size.
    array_t<double> predict(const array_t<double>& x) const override {
        array_t<double> x_copy = x;
        array_t<double> prediction;
        detail::call_estimator("predict", this->m_python_object, &regressor_bridge::predict,
                               [&](auto predict, PyObject* estimator, int& error, std::string& message) {
                                   prediction = predict(estimator, x_copy, error, message);
                               });
        return prediction;
    }

    // Without an estimator: positive infinity.
    double score(const array_t<double>& x, const array_t<double>& y) const override {
        array_t<double> x_copy = x, y_copy = y;
        double result = std::numeric_limits<double>::infinity();
        detail::call_estimator("score", this->m_python_object, &regressor_bridge::score,
                               [&](auto score, PyObject* estimator, int& error, std::string& message) {
                                   result = score(estimator, x_copy, y_copy, error, message);
                               });
        return result;
    }

    // The version of the base regressor, its record, then the estimator's bytes (u64 length and
    // the bytes). Nothing is written without an estimator, nor a record that its reader would
    // refuse; a failing dumps leaves the record without its bytes.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        detail::require_estimator(this->m_python_object, "dumps");
        tavrel_assert(entities::implementation_access::get(this->m_modelstack) != nullptr,
                      "Regressor without model stack cannot be saved");
        tavrel_assert(entities::implementation_access::get(this->m_initial_datastack) != nullptr,
                      "Regressor without reference data stack cannot be saved");
        const std::uint32_t version = serialization::save_class_version<base>(archive);
        base::save(archive, version);
        std::string bytes;
        detail::call_estimator("dumps", this->m_python_object, &regressor_bridge::dumps,
                               [&](auto dumps, PyObject* estimator, int& error, std::string& message) {
                                   bytes = dumps(estimator, error, message);
                               });
        archive(bytes);
    }

    // The estimator is the archive's observer object, which the handle record reading this
    // regressor binds to it next; an object bound before plays no part. The bytes are read only
    // once that object is known.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        const std::uint32_t version = serialization::load_class_version<base>(archive);
        base::load(archive, version);
        detail::require_estimator(archive.bind_object, "loads");
        std::string bytes;
        archive(bytes);
        detail::call_estimator("loads", archive.bind_object, &regressor_bridge::loads,
                               [&](auto loads, PyObject* estimator, int& error, std::string& message) {
                                   loads(estimator, bytes, error, message);
                               });
    }
};

}  // namespace tavrel::core::regressor
