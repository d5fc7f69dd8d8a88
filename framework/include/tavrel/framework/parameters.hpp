// The framework's fit parameters, as the entity model and the tests use them: an independent
// parameter holding its own value, and a dependent one defined as a linear combination of other
// parameters. Both are registered under handler names of their own, so that parameters can be
// written and read; the names are stored in every archive that holds a parameter and must not
// change.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/parameter.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/event_dispatcher_i.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::framework {

using parameter_interface = core::entities::abc_parameter_i<core::parameter_t>;

// A plain value with its fit error, inclusive bounds and three flags: fixed (kept out of
// perturbation), trainable (drawn by regressors unless fixed) and listed (the interface's own
// m_listed). The bound flags of min_value and max_value are not used: the bounds are stored.
class independent_parameter_h : public parameter_interface {
public:
    // For the loaders, which fill it from a record: 0 between 0 and 1, free, listed.
    independent_parameter_h() = default;

    independent_parameter_h(double value, double min, double max, bool fixed = false, bool trainable = false,
                            bool listed = true)
        : m_value(value), m_min(min), m_max(max), m_fixed(fixed), m_trainable(trainable) {
        check_bounds(min, max);
        m_listed = listed;
    }

    independent_parameter_h* do_clone() const override { return new independent_parameter_h(*this); }

    double value() const override { return m_value; }
    // silent: no value-changed event. checked: a value outside the bounds is refused and changes
    // nothing. The entity model passes false for both.
    void set_value(double value, bool silent, bool checked) override {
        if (checked) tavrel_assert(m_min <= value && value <= m_max, "Parameter value is out of boundaries");
        m_value = value;
        if (!silent) dispatch(core::entities::value_changed_event);
    }
    void set_error(double error) override { m_error = error; }
    double error() const { return m_error; }
    bool is_fixed() const override { return m_fixed; }
    bool is_trainable() const override { return m_trainable; }
    double min_value(bool) const override { return m_min; }
    double max_value(bool) const override { return m_max; }
    bool is_independent() const override { return true; }

    // Each changes which parameters the walks and perturbation take, so each is a state change
    // that the owners hear and that drops their cached counts.
    void set_bounds(double min, double max) {
        check_bounds(min, max);
        m_min = min;
        m_max = max;
        dispatch(core::entities::state_changed_event);
    }
    void set_fixed(bool fixed) {
        m_fixed = fixed;
        dispatch(core::entities::state_changed_event);
    }
    void set_trainable(bool trainable) {
        m_trainable = trainable;
        dispatch(core::entities::state_changed_event);
    }
    void set_listed(bool listed) {
        m_listed = listed;
        dispatch(core::entities::state_changed_event);
    }

    // value, error, min, max (8 bytes each), then fixed, trainable and listed (1 byte each).
    void save(cereal::BinaryOutputArchive& archive, unsigned int) const override {
        archive(m_value, m_error, m_min, m_max, m_fixed, m_trainable, m_listed);
    }
    // Read whole before anything is stored: a truncated record or refused bounds leave the
    // parameter as it was.
    void load(cereal::BinaryInputArchive& archive, unsigned int) override {
        double value = 0.0, error = 0.0, min = 0.0, max = 0.0;
        bool fixed = false, trainable = false, listed = true;
        archive(value, error, min, max, fixed, trainable, listed);
        check_bounds(min, max);
        m_value = value;
        m_error = error;
        m_min = min;
        m_max = max;
        m_fixed = fixed;
        m_trainable = trainable;
        m_listed = listed;
    }

private:
    // Written so that a NaN bound is refused too.
    static void check_bounds(double min, double max) { tavrel_assert(min <= max, max_min_exc()); }

    double m_value = 0.0;
    double m_error = 0.0;
    double m_min = 0.0;
    double m_max = 1.0;
    bool m_fixed = false;
    bool m_trainable = false;
};

// offset + the sum of coefficient i times parameter i. The defining parameters are the children
// of the implementation: it hears their changes, and the parameter walks pass through it to
// them. Its value follows theirs, so it is fixed (never perturbed itself), not trainable, and
// refuses a value of its own; its bounds are those that the defining parameters' bounds give.
class dependent_parameter_h : public parameter_interface {
public:
    // For the loaders, which fill it from a record: the constant 0.
    dependent_parameter_h() = default;

    dependent_parameter_h(std::vector<core::parameter_t> parameters, std::vector<double> coefficients,
                          double offset = 0.0)
        : m_parameters(std::move(parameters)), m_coefficients(std::move(coefficients)), m_offset(offset) {
        tavrel_assert(m_parameters.size() == m_coefficients.size(), "coefficients size mismatch");
        for (const core::parameter_t& parameter : m_parameters) check_defining(parameter);
    }

    // A copy of its own definition: dependent defining parameters are copied deep, independent
    // ones are shared (they are the same parameters).
    dependent_parameter_h(const dependent_parameter_h& other)
        : parameter_interface(other), m_coefficients(other.m_coefficients),
          m_offset(other.m_offset), m_error(other.m_error) {
        m_parameters.reserve(other.m_parameters.size());
        for (const core::parameter_t& parameter : other.m_parameters)
            m_parameters.push_back(core::parameter_t::clone(parameter));
    }

    dependent_parameter_h* do_clone() const override { return new dependent_parameter_h(*this); }

    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        for (core::parameter_t& parameter : m_parameters) parameter.iterate_entities(visitor, depth);
    }

    double value() const override {
        double sum = m_offset;
        for (std::size_t i = 0; i < m_parameters.size(); ++i) sum += m_coefficients[i] * impl(m_parameters[i]).value();
        return sum;
    }
    void set_value(double, bool, bool) override { tavrel_throw("The value of a dependent parameter cannot be set"); }
    void set_error(double error) override { m_error = error; }
    double error() const { return m_error; }
    bool is_fixed() const override { return true; }
    double min_value(bool) const override { return bound(false); }
    double max_value(bool) const override { return bound(true); }
    bool is_independent() const override { return false; }

    const std::vector<core::parameter_t>& defining_parameters() const { return m_parameters; }
    const std::vector<double>& coefficients() const { return m_coefficients; }

    // error, offset (8 bytes each), listed (1 byte), a u64 count, then per term the parameter's
    // handle record and its coefficient (8 bytes).
    void save(cereal::BinaryOutputArchive& archive, unsigned int) const override {
        archive(m_error, m_offset, m_listed, static_cast<std::uint64_t>(m_parameters.size()));
        for (std::size_t i = 0; i < m_parameters.size(); ++i) {
            save_parameter_handle(archive, m_parameters[i]);
            archive(m_coefficients[i]);
        }
    }

    // Nothing is reserved from the count: each term must arrive from the stream. A definition
    // through an empty parameter or through this parameter itself (a record can refer back to
    // the object being read) is refused; the parameter keeps its old definition.
    void load(cereal::BinaryInputArchive& archive, unsigned int) override {
        double error = 0.0, offset = 0.0;
        bool listed = true;
        std::uint64_t count = 0;
        archive(error, offset, listed, count);
        std::vector<core::parameter_t> parameters;
        std::vector<double> coefficients;
        for (std::uint64_t i = 0; i < count; ++i) {
            parameters.emplace_back();
            load_parameter_handle(archive, parameters.back());
            coefficients.emplace_back();
            archive(coefficients.back());
            check_defining(parameters.back());
        }
        m_error = error;
        m_offset = offset;
        m_listed = listed;
        m_parameters = std::move(parameters);
        m_coefficients = std::move(coefficients);
    }

private:
    static const parameter_interface& impl(const core::parameter_t& parameter) {
        return *core::entities::implementation_access::get(parameter);
    }

    static void check_defining(const core::parameter_t& parameter) {
        tavrel_assert(core::entities::implementation_access::get(parameter) != nullptr,
                      "A dependent parameter cannot be defined through an empty parameter");
    }

    // The upper bound takes each parameter's upper bound where its coefficient is positive and
    // its lower bound where it is negative; the lower bound the other way round.
    double bound(bool upper) const {
        double sum = m_offset;
        for (std::size_t i = 0; i < m_parameters.size(); ++i) {
            const parameter_interface& term = impl(m_parameters[i]);
            const double coefficient = m_coefficients[i];
            const bool take_max = (coefficient >= 0.0) == upper;
            sum += coefficient * (take_max ? term.max_value(false) : term.min_value(false));
        }
        return sum;
    }

    std::vector<core::parameter_t> m_parameters;
    std::vector<double> m_coefficients;
    double m_offset = 0.0;
    double m_error = 0.0;
};

// A new independent parameter; min > max raises "Minimum value is larger then maximum".
inline core::parameter_t parameter(double value, double min, double max, bool fixed = false, bool trainable = false,
                                   bool listed = true) {
    return core::parameter_t(std::make_unique<independent_parameter_h>(value, min, max, fixed, trainable, listed));
}

// A new dependent parameter, wired to the parameters it is defined through.
inline core::parameter_t dependent_parameter(std::vector<core::parameter_t> parameters,
                                             std::vector<double> coefficients, double offset = 0.0) {
    return core::parameter_t(
        std::make_unique<dependent_parameter_h>(std::move(parameters), std::move(coefficients), offset));
}

}  // namespace tavrel::framework

TAVREL_REGISTER_HANDLER(tavrel::framework::independent_parameter_h, "independent_parameter_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::dependent_parameter_h, "dependent_parameter_handler")
