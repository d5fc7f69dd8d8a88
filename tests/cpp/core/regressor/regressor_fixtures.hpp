// Helpers for the regressor tests: a stand-in model with hooks (on each evaluation, a point
// count or an intensity count that lies, constraints put in from outside), a constraint whose
// answer is a function, the stand-in regressor behind its handle, and the stack of two models
// with data lengths 3 and 2 that most cases train on.
#pragma once

#include "core/model/model_fixtures.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/regressor/regressor.hpp"
#include "tavrel/framework/data_handlers.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/framework/recording_regressor.hpp"
#include "tavrel/framework/settable_constraint.hpp"

namespace tavrel_test {

using tavrel::core::constraint_t;
using tavrel::core::parameter_t;
using tavrel::core::regressor_t;
using tavrel::framework::recording_regressor_h;

// A polynomial model that can be told to run a hook on each evaluation (given the count of
// evaluations so far, from 0), to claim another number of points or to return another number
// of intensities, and that counts its computations.
class scripted_model_h : public polynomial_model_h {
public:
    using polynomial_model_h::polynomial_model_h;
    scripted_model_h* do_clone() const override { return new scripted_model_h(*this); }

    void evaluate(const array_t<double>& coordinates, bool first, bool second) override {
        const std::size_t evaluation = evaluations++;
        if (on_evaluate) on_evaluate(evaluation);
        polynomial_model_h::evaluate(coordinates, first, second);
        if (intensity_count) m_wrong_intensities = array_t<double>(*intensity_count, 7.0);
    }
    const array_t<double>& intensities() const override {
        return intensity_count ? m_wrong_intensities : polynomial_model_h::intensities();
    }
    std::size_t data_length() const override { return point_count ? *point_count : polynomial_model_h::data_length(); }
    double operator()(bool first, bool second) override {
        ++computations;
        return polynomial_model_h::operator()(first, second);
    }

    // A state change follows, so that the stacks above drop their cached constraint lists.
    void add_constraint(const constraint_t& constraint) {
        m_constraints.emplace(constraint.get_hash_int(), constraint);
        dispatch(tavrel::core::entities::state_changed_event);
    }

    std::function<void(std::size_t)> on_evaluate;
    std::optional<std::size_t> point_count;
    std::optional<std::size_t> intensity_count;
    std::size_t evaluations = 0;
    std::size_t computations = 0;

private:
    array_t<double> m_wrong_intensities;
};

}  // namespace tavrel_test

// Its record is the polynomial model's; the tests write and read it under a name of its own.
TAVREL_REGISTER_HANDLER(tavrel_test::scripted_model_h, "scripted_model_handler")

namespace tavrel_test {

inline scripted_model_h& scripted_of(const model_t& model) { return dynamic_cast<scripted_model_h&>(polynomial_of(model)); }

inline model_t scripted_model(std::vector<parameter_t> coefficients) {
    return model_t(std::make_unique<scripted_model_h>(std::move(coefficients)));
}

// A constraint that asks a function each time it is tested.
class asking_constraint_h : public tavrel::framework::settable_constraint_h {
public:
    explicit asking_constraint_h(std::function<bool()> answer) : m_answer(std::move(answer)) {}
    asking_constraint_h* do_clone() const override { return new asking_constraint_h(*this); }
    bool is_satisfied() const override { return m_answer(); }

private:
    std::function<bool()> m_answer;
};

inline constraint_t asking_constraint(std::function<bool()> answer) {
    return constraint_t(std::make_unique<asking_constraint_h>(std::move(answer)));
}

inline recording_regressor_h& recording_of(const regressor_t& regressor) {
    return dynamic_cast<recording_regressor_h&>(*tavrel::core::entities::implementation_access::get(regressor));
}

// A data set at the given coordinates, one per point, with intensities 10, 11, ...
inline data_t data_at(std::initializer_list<double> coordinates, const char* name = "reference") {
    array_t<double> intensities(coordinates.size());
    for (std::size_t i = 0; i < coordinates.size(); ++i) intensities.data()[i] = 10.0 + static_cast<double>(i);
    return tavrel::data(make_array<double>(coordinates), intensities, name, "");
}

inline datastack_t stack_of(const std::vector<data_t>& sets) {
    datastack_t stack = tavrel::datastack("data", "");
    for (data_t set : sets) impl_of(stack).add(std::move(set));
    return stack;
}

// Two models at coordinates 0.5, 1, 2 and 3, 4: first = a0 + a1·x, second = b0 + b1·x + b2·x².
// a0, a1 and b0 are trained; b1 is trainable but fixed, b2 is not trainable.
struct two_models {
    parameter_t a0 = tavrel::framework::parameter(1.0, -2.0, 2.0, false, true);
    parameter_t a1 = tavrel::framework::parameter(0.5, 0.0, 1.0, false, true);
    parameter_t b0 = tavrel::framework::parameter(3.0, 2.0, 5.0, false, true);
    parameter_t b1 = tavrel::framework::parameter(0.25, 0.0, 1.0, true, true);
    parameter_t b2 = tavrel::framework::parameter(-1.0, -3.0, 3.0, false, false);
    model_t first = scripted_model({a0, a1});
    model_t second = scripted_model({b0, b1, b2});
    modelstack_t stack = new_modelstack("models", {first, second});
    datastack_t reference = stack_of({data_at({0.5, 1.0, 2.0}), data_at({3.0, 4.0})});

    regressor_t regressor(int nsamples = 4, int ntests = 2, recording_regressor_h::c_transform_type c = {},
                          recording_regressor_h::x_transform_type x = {},
                          recording_regressor_h::xc_transform_type xc = {}) const {
        return tavrel::framework::recording_regressor(stack, reference, nsamples, ntests, std::move(c), std::move(x),
                                                      std::move(xc));
    }

    // The current values of a0, a1, b0.
    std::vector<double> trained_values() const {
        std::vector<double> values;
        for (const parameter_t& parameter : {a0, a1, b0})
            values.push_back(tavrel::core::entities::implementation_access::get(parameter)->value());
        return values;
    }
};

inline double value_of(const parameter_t& parameter) {
    return tavrel::core::entities::implementation_access::get(parameter)->value();
}

// The elements of rows [from, to) of a matrix.
inline std::vector<double> rows_of(const array_t<double>& matrix, std::size_t from, std::size_t to) {
    return std::vector<double>(matrix.data() + from * matrix.cols(), matrix.data() + to * matrix.cols());
}

}  // namespace tavrel_test
