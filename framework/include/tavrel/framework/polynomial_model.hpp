// The framework's stand-in model: an intensity that is a polynomial of the data set's first
// coordinate, p0 + p1·x + p2·x² + ..., with its coefficients as fit parameters. It is linear in
// its parameters, so a linear estimator trained on its curves recovers them exactly. Enough to
// build model stacks and regressors, to copy them and to write and read them; it counts the
// calls that a stack forwards to it. The handler name is stored in every archive that holds such
// a model and must not change.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/model/model.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/data/data.hpp"
#include "tavrel/core/entities/base_record.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/member_records.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::framework {

// The coefficients are the model's children: it hears their changes, and the parameter walks
// (a stack's among them) pass through it to them. operator() is the sum of squared residuals
// against the working points of the data set (0 without one); evaluate fills intensities() at
// the coordinates it is given. The two flags of both are not used.
class polynomial_model_h : public core::model::abc_model_i {
public:
    // For the loaders, which fill it from a record: no coefficients, the constant 0.
    polynomial_model_h() = default;

    explicit polynomial_model_h(std::vector<core::parameter_t> coefficients) : m_coefficients(std::move(coefficients)) {
        for (const core::parameter_t& coefficient : m_coefficients) check_coefficient(coefficient);
    }

    // Shares the coefficients, the data set and the last intensities; the copy's call counts
    // start at 0.
    polynomial_model_h(const polynomial_model_h& other)
        : core::model::abc_model_i(other), m_coefficients(other.m_coefficients), m_data(other.m_data),
          m_intensities(other.m_intensities) {}
    polynomial_model_h& operator=(const polynomial_model_h&) = delete;

    polynomial_model_h* do_clone() const override { return new polynomial_model_h(*this); }

    double operator()(bool, bool) override {
        const core::data::abc_data_i* const data = core::entities::implementation_access::get(m_data);
        if (data == nullptr) return 0.0;
        const core::array_t<double>& coordinates = data->coordinates();
        const core::array_t<double>& intensities = data->intensities();
        const std::size_t stride = data->num_of_variables();
        const std::size_t count = intensities.size();
        tavrel_assert(count == 0 || stride != 0, "polynomial model: the data set has no coordinates");
        read_coefficients();
        double sum = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            const double residual = intensities.data()[i] - polynomial(coordinates.data()[i * stride]);
            sum += residual * residual;
        }
        return sum;
    }

    // Reads the caller's view once and keeps nothing of it; the intensities go to a new array, so
    // that copies of the earlier intensities keep their values.
    void evaluate(const core::array_t<double>& coordinates, bool, bool) override {
        const std::size_t count = data_length();
        tavrel_assert(coordinates.size() == count, "polynomial model: " + std::to_string(count) +
                                                       " coordinates expected, " +
                                                       std::to_string(coordinates.size()) + " given");
        read_coefficients();
        core::array_t<double> intensities(count);
        for (std::size_t i = 0; i < count; ++i) intensities.data()[i] = polynomial(coordinates.data()[i]);
        m_intensities = intensities;
    }

    void set_data(core::data_t data) override { m_data = std::move(data); }
    const core::array_t<double>& intensities() const override { return m_intensities; }
    // The working points of the data set.
    std::size_t data_length() const override {
        const core::data::abc_data_i* const data = core::entities::implementation_access::get(m_data);
        return data == nullptr ? 0 : data->size();
    }

    void stop() override { ++m_stops; }
    void reset_cancellation() override { ++m_cancellation_resets; }
    void cache_snapshots() override { ++m_snapshots; }
    std::size_t stops() const { return m_stops; }
    std::size_t cancellation_resets() const { return m_cancellation_resets; }
    std::size_t snapshots() const { return m_snapshots; }

    const core::data_t& data() const { return m_data; }
    const std::vector<core::parameter_t>& coefficients() const { return m_coefficients; }

    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        for (core::parameter_t& coefficient : m_coefficients) coefficient.iterate_entities(visitor, depth);
    }

    // Interface version and base record, then the coefficients: a u64 count and each one's
    // handle record. The data set is not written: whoever fits the model hands it its data.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        core::entities::save_base_record<core::model::abc_model_i>(archive, *this);
        core::entities::save_member_handles(archive, m_coefficients);
    }
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        core::entities::load_base_record<core::model::abc_model_i>(archive, *this);
        core::entities::load_member_handles(archive, m_coefficients, empty_coefficient_message);
    }

private:
    static constexpr const char* empty_coefficient_message = "polynomial model: empty coefficient is not allowed";

    static void check_coefficient(const core::parameter_t& coefficient) {
        tavrel_assert(core::entities::implementation_access::get(coefficient) != nullptr, empty_coefficient_message);
    }

    void read_coefficients() {
        m_values.resize(m_coefficients.size());
        for (std::size_t k = 0; k < m_coefficients.size(); ++k)
            m_values[k] = core::entities::implementation_access::get(m_coefficients[k])->value();
    }

    // Horner's scheme over the values read last.
    double polynomial(double x) const {
        double value = 0.0;
        for (std::size_t k = m_values.size(); k-- > 0;) value = value * x + m_values[k];
        return value;
    }

    std::vector<core::parameter_t> m_coefficients;
    core::data_t m_data;
    core::array_t<double> m_intensities;
    // The coefficients' values for one computation, kept so that it allocates nothing.
    std::vector<double> m_values;
    std::size_t m_stops = 0;
    std::size_t m_cancellation_resets = 0;
    std::size_t m_snapshots = 0;
};

// A polynomial model over new independent, trainable coefficients with these values, each
// bounded by min and max.
inline core::model_t polynomial_model(const std::vector<double>& values, double min, double max) {
    std::vector<core::parameter_t> coefficients;
    coefficients.reserve(values.size());
    for (double value : values) coefficients.push_back(parameter(value, min, max, false, true));
    return core::model_t(std::make_unique<polynomial_model_h>(std::move(coefficients)));
}

}  // namespace tavrel::framework

TAVREL_REGISTER_HANDLER(tavrel::framework::polynomial_model_h, "polynomial_model_handler")
