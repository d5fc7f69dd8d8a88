// Regressors: they learn the inverse of a model stack, from the intensities its models compute
// to the parameter values that produced them. A regressor draws the train parameters within
// their bounds, computes the models at the coordinates of a reference data stack and keeps the
// intensities as input rows and the scaled values as target rows; an estimator, which concrete
// regressors supply (fit, predict, score), is fitted on the training rows and scored on the
// test rows, and applied to measured data it sets the predicted values on the models.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/data/data.hpp"
#include "tavrel/core/data/datastack.hpp"
#include "tavrel/core/entities/base_record.hpp"
#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/core/model/modelstack.hpp"
#include "tavrel/core/regressor/detail/coordinate_check.hpp"
#include "tavrel/core/regressor/parameter_values.hpp"
#include "tavrel/core/regressor/sample_rows.hpp"
#include "tavrel/core/regressor/train_data_file.hpp"
#include "tavrel/core/regressor/train_filter.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/array_records.hpp"
#include "tavrel/serialization/class_version.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::core {

namespace regressor {

// The other modules implement and call this interface: the order of its operations is fixed.
// Its own save and load are the base record of every regressor: the constrained entity's
// version word, then the constrained-entity base record.
class abc_regressor_i : public entities::constrained_entity_i {
public:
    abc_regressor_i() = default;
    abc_regressor_i(const abc_regressor_i&) = default;

    abc_regressor_i* do_clone() const override = 0;

    // 1. The test score after fitting, or 0.0 when nothing was fitted.
    virtual double train(bool regenerate, bool fit) = 0;
    // 2, 3. The stop flag, which another thread may set while train() runs.
    virtual void stop() = 0;
    virtual bool is_stopped() const = 0;
    // 4. Predicts the train parameters from the measured data and sets them on the models.
    virtual void operator()(datastack_t&& data, double tolerance) = 0;
    // 5. The initial parameter values and the reference data back to the models.
    virtual void reset_models() = 0;
    virtual modelstack_t modelstack() const = 0;
    virtual std::size_t nsamples() const = 0;
    virtual std::size_t ntests() const = 0;
    virtual std::size_t num_train_params() const = 0;
    virtual std::size_t data_length() const = 0;
    // 11 to 16. Shallow copies: they share the buffers.
    virtual array_t<double> c_train() const = 0;
    virtual array_t<double> x_train() const = 0;
    virtual array_t<double> y_train() const = 0;
    virtual array_t<double> c_test() const = 0;
    virtual array_t<double> x_test() const = 0;
    virtual array_t<double> y_test() const = 0;
    // 17, 18. The training-data file.
    virtual void save_train_data(const std::string& path) const = 0;
    virtual void load_train_data(const std::string& path) = 0;
    // 19 to 21. The estimator's own work.
    virtual void fit(const array_t<double>& x, const array_t<double>& y) const = 0;
    virtual array_t<double> predict(const array_t<double>& x) const = 0;
    virtual double score(const array_t<double>& x, const array_t<double>& y) const = 0;

    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        entities::save_base_record<entities::constrained_entity_i>(archive, *this);
    }
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        entities::load_base_record<entities::constrained_entity_i>(archive, *this);
    }
};

namespace detail {

// The empty-implementation errors of the regressor's own operations name this header and a
// fixed line, as the handle base's operations do.
inline constexpr const char* regressor_header = "tavrel/core/regressor/regressor.hpp";

namespace guard {
inline constexpr core::detail::guarded_operation modelstack{"modelstack", 0, regressor_header};
inline constexpr core::detail::guarded_operation reference_datastack{"reference datastack", 0, regressor_header};
inline constexpr core::detail::guarded_operation measured_datastack{"measured datastack", 0, regressor_header};
}  // namespace guard

template <class Handle>
auto& implementation_or_raise(const Handle& handle, const core::detail::guarded_operation& operation) {
    auto* const impl = entities::implementation_access::get(handle);
    if (impl == nullptr) tavrel_raise(object_impl_exc(operation.header, operation.name, operation.line));
    return *impl;
}

inline std::size_t checked_product(std::size_t rows, std::size_t cols) {
    std::size_t count = 0;
    tavrel_assert(!__builtin_mul_overflow(rows, cols, &count),
                  "Regressor: " + std::to_string(rows) + " x " + std::to_string(cols) + " values cannot be held");
    return count;
}

// Allocated, not filled: every row is written by a sample or, when generation ends early, by
// unfinished_rows.
inline array_t<double> new_matrix(std::size_t rows, std::size_t cols) {
    array_t<double> matrix(checked_product(rows, cols));
    matrix.reshape(rows, cols);
    return matrix;
}

// Rows that no completed sample wrote hold NaN once generation is left before the last sample,
// by a stop or an error: the sample matrices reach Python and training-data files, which must
// never see uninitialised memory. A sample whose input row was stored before its target row
// failed counts as not completed.
class unfinished_rows {
public:
    unfinished_rows(array_t<double> x_train, array_t<double> y_train, array_t<double> x_test, array_t<double> y_test)
        : m_matrices{std::move(x_train), std::move(y_train), std::move(x_test), std::move(y_test)} {}
    unfinished_rows(const unfinished_rows&) = delete;
    unfinished_rows& operator=(const unfinished_rows&) = delete;
    ~unfinished_rows() {
        if (m_finished) return;
        fill_from(m_matrices[0], m_completed_train);
        fill_from(m_matrices[1], m_completed_train);
        fill_from(m_matrices[2], m_completed_test);
        fill_from(m_matrices[3], m_completed_test);
    }

    void completed_train_sample() { ++m_completed_train; }
    void completed_test_sample() { ++m_completed_test; }
    void finished() { m_finished = true; }

private:
    static void fill_from(array_t<double>& matrix, std::size_t row) {
        double* const begin = matrix.data() + std::min(row * matrix.cols(), matrix.size());
        std::fill(begin, matrix.data() + matrix.size(), std::numeric_limits<double>::quiet_NaN());
    }

    array_t<double> m_matrices[4];
    std::size_t m_completed_train = 0;
    std::size_t m_completed_test = 0;
    bool m_finished = false;
};

}  // namespace detail

// Draws in a row whose constraints all fail before a sample gives up: constraints that can
// never hold would otherwise keep the draw loop busy for ever.
inline constexpr std::size_t max_infeasible_draws = 100000;

inline constexpr const char* nsamples_label = "Number of Samples";
inline constexpr const char* ntests_label = "Number of Tests";

// Everything but the estimator. The model stack is the regressor's only child: its parameters
// are the regressor's, its events reach the regressor; the reference data stack's do not. The
// two count settings are not among the settings the regressor walks, so changing them is not a
// change of the regressor's state.
template <class regressor_type>
class abc_regressor_h : public abc_regressor_i {
public:
    using c_transform_type = std::function<array_t<double>(const array_t<double>& c, bool train)>;
    using x_transform_type = std::function<array_t<double>(const array_t<double>& x, bool train)>;
    using xc_transform_type =
        std::function<array_t<double>(const array_t<double>& x, const array_t<double>& c, bool train)>;

    // What a record is read into: no model stack and no reference data, one sample and one
    // test.
    abc_regressor_h() : m_nsamples(count_setting(nsamples_label, 1)), m_ntests(count_setting(ntests_label, 1)) {}

    // A regressor of the models in the stack, trained at the reference data's coordinates. The
    // models are handed the reference data sets at once (as reset_models() does; the parameter
    // values are their current ones already), so that the regressor can be trained as it is;
    // both handles must have implementations and the counts of models and data sets must
    // agree. The parameter lists are built as loading builds them, and the initial values are
    // the current values of all the regressor's parameters. Each count is a setting bounded
    // below by 1.
    abc_regressor_h(modelstack_t modelstack, datastack_t reference, int nsamples, int ntests,
                    c_transform_type c_transform = {}, x_transform_type x_transform = {},
                    xc_transform_type xc_transform = {})
        : m_modelstack(std::move(modelstack)),
          m_nsamples(count_setting(nsamples_label, nsamples)),
          m_ntests(count_setting(ntests_label, ntests)),
          m_initial_datastack(std::move(reference)),
          m_c_transform(std::move(c_transform)),
          m_x_transform(std::move(x_transform)),
          m_xc_transform(std::move(xc_transform)) {
        m_modelstack.set_data(m_initial_datastack);
        rebuild_parameter_lists();
        m_initial_values = array_t<double>(m_parameters.size());
        parameter_t::get_parameter_values(m_parameters, m_initial_values);
    }

    // Shares the model stack, the settings, the reference data, every array and both parameter
    // lists; copies the transforms and the stop flag's value.
    abc_regressor_h(const abc_regressor_h& other)
        : abc_regressor_i(other),
          m_modelstack(other.m_modelstack),
          m_nsamples(other.m_nsamples),
          m_ntests(other.m_ntests),
          m_initial_values(other.m_initial_values),
          m_initial_datastack(other.m_initial_datastack),
          m_spare_array(other.m_spare_array),
          m_c_train(other.m_c_train),
          m_x_train(other.m_x_train),
          m_y_train(other.m_y_train),
          m_c_test(other.m_c_test),
          m_x_test(other.m_x_test),
          m_y_test(other.m_y_test),
          m_train_parameters(other.m_train_parameters),
          m_parameters(other.m_parameters),
          m_c_transform(other.m_c_transform),
          m_x_transform(other.m_x_transform),
          m_xc_transform(other.m_xc_transform),
          m_stopped(other.m_stopped.load()) {}
    abc_regressor_h& operator=(const abc_regressor_h&) = delete;

    // Generates when there is no training set yet or when asked to, and fits unless stopped.
    // The train parameters get back the values they had on entry, also when generation fails:
    // then every one of them is tried, whatever a restore raises, and the generation's own
    // error goes on. The parameter list is the one built last (construction, loading or the
    // last application).
    double train(bool regenerate, bool fit_estimator) override {
        m_stopped.exchange(false);
        array_t<double> saved(m_train_parameters.size());
        parameter_t::get_parameter_values(m_train_parameters, saved);
        if (m_x_train.size() == 0 || regenerate) {
            try {
                generate_train_data(nsamples(), ntests());
            } catch (...) {
                restore_every_parameter(saved);
                throw;
            }
        }
        set_parameter_values(m_train_parameters, saved, true);
        if (fit_estimator && !m_stopped.load()) {
            fit(m_x_train, m_y_train);
            return score(m_x_test, m_y_test);
        }
        return 0.0;
    }

    void stop() override { m_stopped.exchange(true); }
    bool is_stopped() const override { return m_stopped.load(); }

    // The checks leave the models' data and parameter values as they were; only the train
    // parameters' errors are zero by then. An empty model stack is reported before anything
    // else, since every step walks it.
    void operator()(datastack_t&& data, double tolerance) override {
        model::abc_modelstack_i& stack = detail::implementation_or_raise(m_modelstack, detail::guard::modelstack);
        m_train_parameters = this->parameters(train_filter(), false);
        const std::size_t count = m_train_parameters.size();
        parameter_t::set_parameter_errors(m_train_parameters, array_t<double>(count, 0.0));

        const datastack_t measured = std::move(data);
        const data::abc_datastack_i& input = detail::implementation_or_raise(measured, detail::guard::measured_datastack);
        tavrel_assert(input.size() == stack.size(), "mismatch between number of data objects and number of models");
        tavrel_assert(input.data_length() == stack.data_length(), "mismatch between data length and model data length");
        tavrel_assert(_approve_data_coordinates(measured, tolerance),
                      "mismatch between input data coordinates and model coordinates");

        // The inputs take one coordinate per intensity: a data set with more would write past c.
        std::size_t index = 0;
        input.iterate_data([&index](const data_t& set) {
            const data::abc_data_i& points = *entities::implementation_access::get(set);
            tavrel_assert(points.coordinates().size() == points.intensities().size(),
                          "Regressor: data[" + std::to_string(index) + "] has " +
                              std::to_string(points.coordinates().size()) + " coordinates for " +
                              std::to_string(points.intensities().size()) + " intensities");
            ++index;
        });
        const std::size_t length = input.data_length();
        array_t<double> x(length), c(length);
        std::size_t offset = 0;
        input.iterate_data([&](const data_t& set) {
            const data::abc_data_i& points = *entities::implementation_access::get(set);
            const array_t<double>& coordinates = points.coordinates();
            const array_t<double>& intensities = points.intensities();
            std::copy(coordinates.data(), coordinates.data() + coordinates.size(), c.data() + offset);
            std::copy(intensities.data(), intensities.data() + intensities.size(), x.data() + offset);
            offset += coordinates.size();
        });
        if (m_xc_transform) x = m_xc_transform(x, c, false);

        const array_t<double> prediction = predict(x);
        m_modelstack.set_data(measured);
        tavrel_assert(prediction.size() == count, "values size mismatch");
        for (std::size_t k = 0; k < count; ++k) {
            auto& parameter = *entities::implementation_access::get(m_train_parameters[k]);
            const double lower = parameter.min_value(false);
            const double upper = parameter.max_value(false);
            parameter.set_value(lower + (upper - lower) * prediction.data()[k], false, false);
        }
        stack(false, false);
    }

    void reset_models() override {
        set_parameter_values(m_parameters, m_initial_values, true);
        m_modelstack.set_data(m_initial_datastack);
    }

    modelstack_t modelstack() const override { return m_modelstack; }
    // A negative count (a record's settings are not checked against their bounds) is none.
    std::size_t nsamples() const override { return count_of(m_nsamples); }
    std::size_t ntests() const override { return count_of(m_ntests); }
    std::size_t num_train_params() const override { return m_train_parameters.size(); }
    std::size_t data_length() const override {
        return detail::implementation_or_raise(m_modelstack, detail::guard::modelstack).data_length();
    }

    array_t<double> c_train() const override { return m_c_train; }
    array_t<double> x_train() const override { return m_x_train; }
    array_t<double> y_train() const override { return m_y_train; }
    array_t<double> c_test() const override { return m_c_test; }
    array_t<double> x_test() const override { return m_x_test; }
    array_t<double> y_test() const override { return m_y_test; }

    // Nothing is opened without training data.
    void save_train_data(const std::string& path) const override {
        tavrel_assert(m_x_train.size() != 0, "No train data to save");
        write_train_data_file(path, {m_x_train, m_y_train, m_c_train, m_x_test, m_y_test, m_c_test});
    }

    // The six arrays change together, once the file has been read whole; nothing else changes,
    // and nothing ties the shapes read to the settings, the models or the parameters.
    void load_train_data(const std::string& path) override {
        train_data_arrays arrays = read_train_data_file(path);
        m_x_train = arrays.x_train;
        m_y_train = arrays.y_train;
        m_c_train = arrays.c_train;
        m_x_test = arrays.x_test;
        m_y_test = arrays.y_test;
        m_c_test = arrays.c_test;
    }

    // The model stack alone, handed the same depth.
    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        m_modelstack.iterate_entities(std::move(visitor), depth);
    }

    // The interface's version word and the base record, the model stack's handle record (a
    // stack met before in the archive is a reference), the two count settings, the initial
    // values and the reference data stack's handle record.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        const std::uint32_t version = serialization::save_class_version<abc_regressor_i>(archive);
        abc_regressor_i::save(archive, version);
        serialization::save_handle(archive, m_modelstack);
        save_setting_handle(archive, m_nsamples);
        save_setting_handle(archive, m_ntests);
        save_double_array(archive, m_initial_values);
        serialization::save_handle(archive, m_initial_datastack);
    }

    // The fields are read beside the regressor and take their places once the record has been
    // read whole and has a model stack and a reference data stack: a failed or refused record
    // leaves them as they were. Then both parameter lists are rebuilt from the loaded stack.
    // The regressor is bound to its stack by whoever reads its handle.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        const std::uint32_t version = serialization::load_class_version<abc_regressor_i>(archive);
        abc_regressor_i::load(archive, version);
        modelstack_t modelstack;
        load_modelstack_handle(archive, modelstack);
        tavrel_assert(entities::implementation_access::get(modelstack) != nullptr,
                      "Regressor record without model stack");
        setting_t nsamples, ntests;
        load_setting_handle(archive, nsamples);
        load_setting_handle(archive, ntests);
        array_t<double> initial_values;
        load_double_array(archive, initial_values);
        datastack_t reference;
        serialization::load_entity_handle(archive, reference);
        tavrel_assert(entities::implementation_access::get(reference) != nullptr,
                      "Regressor record without reference data stack");
        m_modelstack = modelstack;
        m_nsamples = nsamples;
        m_ntests = ntests;
        m_initial_values = initial_values;
        m_initial_datastack = reference;
        // The walk must see the loaded stack, not a list collected from the one before.
        this->m_parameters_inherited = false;
        this->m_num_of_parameters_valid = false;
        rebuild_parameter_lists();
    }

    // Generation in its fixed order: every training sample, then every test sample, then the
    // input transform and the one that also sees the coordinates, each on the training set and
    // then on the test set. The stop flag is read before every sample, between the draws of a
    // sample and before each of the two input transforms; a stop leaves the matrices at their
    // full shapes with NaN in the rows not reached.
    void generate_train_data(std::size_t nsamples, std::size_t ntests) {
        if (m_stopped.load()) return;
        tavrel_assert(nsamples != 0, "Number of samples must be greater than 0");
        tavrel_assert(ntests != 0, "Number of tests must be greater than 0");
        model::abc_modelstack_i& stack = detail::implementation_or_raise(m_modelstack, detail::guard::modelstack);
        const data::abc_datastack_i& reference =
            detail::implementation_or_raise(m_initial_datastack, detail::guard::reference_datastack);
        const std::size_t parameters = m_train_parameters.size();
        const std::size_t length = stack.data_length();
        // Every sample is computed at one coordinate per point of the models.
        std::size_t coordinates = 0;
        reference.iterate_data([&coordinates](const data_t& set) {
            coordinates += entities::implementation_access::get(set)->coordinates().size();
        });
        tavrel_assert(coordinates == length, "Regressor: the reference data have " + std::to_string(coordinates) +
                                                 " coordinates for " + std::to_string(length) + " model points");

        // Allocated together, so that a failed allocation replaces none of them.
        array_t<double> x_train = detail::new_matrix(nsamples, length);
        array_t<double> y_train = detail::new_matrix(nsamples, parameters);
        array_t<double> x_test = detail::new_matrix(ntests, length);
        array_t<double> y_test = detail::new_matrix(ntests, parameters);
        m_x_train = x_train;
        m_y_train = y_train;
        m_x_test = x_test;
        m_y_test = y_test;
        detail::unfinished_rows unfinished(x_train, y_train, x_test, y_test);

        array_t<double> reference_coordinates(length);
        std::size_t offset = 0;
        reference.iterate_data([&](const data_t& set) {
            const array_t<double>& values = entities::implementation_access::get(set)->coordinates();
            std::copy(values.data(), values.data() + values.size(), reference_coordinates.data() + offset);
            offset += values.size();
        });
        // Without a coordinate transform every sample is computed at the reference coordinates,
        // which both coordinate arrays share; with one, at its own row of the transform's result.
        std::size_t coordinate_stride = 0;
        if (m_c_transform) {
            m_c_train = repeated_rows(reference_coordinates, nsamples);
            m_c_test = repeated_rows(reference_coordinates, ntests);
            m_c_train = transformed_coordinates(m_c_train, true, nsamples * length);
            m_c_test = transformed_coordinates(m_c_test, false, ntests * length);
            coordinate_stride = length;
        } else {
            m_c_train = reference_coordinates;
            m_c_test = reference_coordinates;
        }

        array_t<double> x(length), y(parameters);
        array_t<double> train_coordinates = m_c_train, test_coordinates = m_c_test;
        for (std::size_t i = 0; i < nsamples; ++i) {
            if (m_stopped.load()) return;
            if (!_calculate_data(train_coordinates.data() + i * coordinate_stride, x, y)) return;
            store_sample_rows(x, y, m_x_train, m_y_train, i * length, i * parameters);
            unfinished.completed_train_sample();
        }
        for (std::size_t j = 0; j < ntests; ++j) {
            if (m_stopped.load()) return;
            if (!_calculate_data(test_coordinates.data() + j * coordinate_stride, x, y)) return;
            store_sample_rows(x, y, m_x_test, m_y_test, j * length, j * parameters);
            unfinished.completed_test_sample();
        }
        unfinished.finished();

        if (m_stopped.load()) return;
        if (m_x_transform) {
            m_x_train = m_x_transform(m_x_train, true);
            m_x_test = m_x_transform(m_x_test, false);
        }
        if (m_stopped.load()) return;
        if (m_xc_transform) {
            m_x_train = m_xc_transform(m_x_train, m_c_train, true);
            m_x_test = m_xc_transform(m_x_test, m_c_test, false);
        }
    }

    // One sample into the scratch arrays: x gets the models' intensities at the coordinates,
    // model after model, y the train parameters' values scaled to their bounds. False when a
    // stop came between two draws: the sample is not complete and must not be stored.
    bool _calculate_data(double* coordinates, array_t<double>& x, array_t<double>& y) {
        model::abc_modelstack_i& stack = detail::implementation_or_raise(m_modelstack, detail::guard::modelstack);
        // The stack's default walk reaches each parameter once through its model and once more
        // on its own, and the shake draws it at each visit; its list of inherited parameters
        // (kept until its next state change) holds each once, so that a sample costs one draw
        // per parameter. The values drawn are as uniform either way.
        stack.inherit_parameters();
        // The messages are built only on the failing paths: this runs once per sample.
        for (std::size_t infeasible = 0;;) {
            stack.shake(train_filter());
            if (stack.is_feasible()) break;
            if (m_stopped.load()) return false;
            if (++infeasible == max_infeasible_draws)
                tavrel_throw("Regressor: no parameter values satisfying the constraints in " +
                             std::to_string(max_infeasible_draws) + " draws");
        }
        compute_models(stack, coordinates, x);
        parameter_t::get_scaled_parameter_values(m_train_parameters, y);
        return true;
    }

    bool _approve_data_coordinates(const datastack_t& data, double tolerance) const {
        const data::abc_datastack_i& initial =
            detail::implementation_or_raise(m_initial_datastack, detail::guard::reference_datastack);
        const data::abc_datastack_i& input = detail::implementation_or_raise(data, detail::guard::measured_datastack);
        const std::size_t models = detail::implementation_or_raise(m_modelstack, detail::guard::modelstack).size();
        return detail::approve_data_coordinates(initial, input, models, tolerance);
    }

protected:
    modelstack_t m_modelstack;
    setting_t m_nsamples;
    setting_t m_ntests;
    array_t<double> m_initial_values;
    datastack_t m_initial_datastack;
    // No operation here reads or writes it; concrete regressors may.
    array_t<double> m_spare_array;
    array_t<double> m_c_train;
    array_t<double> m_x_train;
    array_t<double> m_y_train;
    array_t<double> m_c_test;
    array_t<double> m_x_test;
    array_t<double> m_y_test;
    std::vector<parameter_t> m_train_parameters;
    std::vector<parameter_t> m_parameters;
    c_transform_type m_c_transform;
    x_transform_type m_x_transform;
    xc_transform_type m_xc_transform;
    std::atomic<bool> m_stopped{false};

private:
    static setting_t count_setting(const char* label, int value) {
        return tavrel::bound_setting<int>(label, value, 1, INT_MAX, std::string(), false);
    }

    static std::size_t count_of(const setting_t& setting) {
        const int value = setting.get<int>();
        return value < 0 ? 0 : static_cast<std::size_t>(value);
    }

    void rebuild_parameter_lists() {
        m_parameters = this->parameters();
        m_train_parameters = this->parameters(train_filter(), false);
    }

    // Each parameter is given its value whatever the others do (an observer that failed once
    // fails again); what they raise is dropped, since the caller raises the error that made it
    // restore them.
    void restore_every_parameter(const array_t<double>& saved) noexcept {
        for (std::size_t i = 0; i < m_train_parameters.size(); ++i) {
            try {
                entities::implementation_access::get(m_train_parameters[i])->set_value(saved.data()[i], false, true);
            } catch (...) {
            }
        }
    }

    // x gets the models' intensities at the coordinates, model after model. The view of each
    // model and the intensities it returns must stay inside the L values of the coordinates and
    // of x, and together the models must fill x. The visitor holds one reference, so that the
    // function object that carries it allocates nothing.
    static void compute_models(model::abc_modelstack_i& stack, double* coordinates, array_t<double>& x) {
        struct pass_state {
            double* coordinates;
            array_t<double>& x;
            std::size_t offset;
            std::size_t index;
        } pass{coordinates, x, 0, 0};
        stack.iterate_models([&pass](model_t& handle) {
            model::abc_model_i& model = *entities::implementation_access::get(handle);
            const std::size_t length = pass.x.size(), offset = pass.offset;
            const std::size_t points = model.data_length();
            if (points > length - offset)
                tavrel_throw("Regressor: model " + std::to_string(pass.index) + " computes " +
                             std::to_string(points) + " points from coordinate " + std::to_string(offset) + " of " +
                             std::to_string(length));
            const array_t<double> view(pass.coordinates + offset, points);
            model.evaluate(view, false, false);
            const array_t<double>& intensities = model.intensities();
            if (intensities.size() > length - offset)
                tavrel_throw("Regressor: model " + std::to_string(pass.index) + " gives " +
                             std::to_string(intensities.size()) + " intensities from input " + std::to_string(offset) +
                             " of " + std::to_string(length));
            std::copy(intensities.data(), intensities.data() + intensities.size(), pass.x.data() + offset);
            pass.offset += intensities.size();
            ++pass.index;
        });
        if (pass.offset != x.size())
            tavrel_throw("Regressor: the models give " + std::to_string(pass.offset) + " of " +
                         std::to_string(x.size()) + " inputs");
    }

    static array_t<double> repeated_rows(const array_t<double>& row, std::size_t rows) {
        array_t<double> matrix = detail::new_matrix(rows, row.size());
        for (std::size_t r = 0; r < rows; ++r) std::copy(row.data(), row.data() + row.size(), matrix.data() + r * row.size());
        return matrix;
    }

    // The samples are addressed at i·L of the result: it must hold a row for each.
    array_t<double> transformed_coordinates(const array_t<double>& coordinates, bool train, std::size_t expected) const {
        array_t<double> result = m_c_transform(coordinates, train);
        tavrel_assert(result.size() == expected, std::string("Regressor: the coordinate transform gives ") +
                                                     std::to_string(result.size()) + " values for the " +
                                                     (train ? "training" : "test") + " set, " +
                                                     std::to_string(expected) + " expected");
        return result;
    }
};

}  // namespace regressor

class regressor_t : public constrained_entity_t<regressor::abc_regressor_i> {
    using entity_base = constrained_entity_t<regressor::abc_regressor_i>;

public:
    using interface_type = regressor::abc_regressor_i;

    regressor_t() = default;
    explicit regressor_t(std::unique_ptr<interface_type>&& impl) : entity_base(std::move(impl)) {}
    regressor_t(const regressor_t&) = default;
    regressor_t& operator=(const regressor_t&) = default;
    ~regressor_t() override = default;

    using entity_base::shake;
    // Draws the train parameters only.
    void shake() override {
        if (m_impl) m_impl->shake(regressor::train_filter());
    }

    // Owning: a new handle over a copy of the implementation, bound to the shared model stack
    // as a new regressor would be.
    regressor_t* clone() const override {
        check(detail::guard::clone);
        return new regressor_t(std::unique_ptr<interface_type>(m_impl->do_clone()));
    }
};

}  // namespace tavrel::core
