// Valid fitting objects for the seeds of their harnesses, built as the framework's modules build
// them: model stacks over the stand-in polynomial models, regressors over them, functor trees
// over the stand-in sum functor, and training-data files, one header per family beside
// samples.hpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "samples.hpp"

#include "tavrel/core/functor/functor.hpp"
#include "tavrel/core/model/modelstack.hpp"
#include "tavrel/core/regressor/regressor.hpp"
#include "tavrel/core/regressor/train_data_file.hpp"
#include "tavrel/framework/functor_handlers.hpp"
#include "tavrel/framework/polynomial_model.hpp"
#include "tavrel/framework/recording_regressor.hpp"
#include "tavrel/framework/sum_functor.hpp"

namespace tavrel_fuzz::samples {

// A stack named `name` holding the models in order: an empty one, then add.
inline core::modelstack_t modelstack_of(const std::string& name, const std::vector<core::model_t>& models) {
    core::modelstack_t stack(std::make_unique<core::model::modelstack_h<core::modelstack_t>>());
    stack.set_name(name);
    for (core::model_t model : models) implementation_access::get(stack)->add(std::move(model));
    return stack;
}

// An empty stack, one of two models sharing a coefficient, and one holding a model twice.
inline std::vector<core::modelstack_t> modelstacks() {
    using tavrel::framework::parameter;
    const core::parameter_t shared = parameter(1.0, -5.0, 5.0, false, true);
    core::model_t first(std::make_unique<tavrel::framework::polynomial_model_h>(
        std::vector<core::parameter_t>{shared, parameter(2.0, -5.0, 5.0, false, true)}));
    core::model_t second(std::make_unique<tavrel::framework::polynomial_model_h>(
        std::vector<core::parameter_t>{shared, parameter(-3.0, -5.0, 5.0, true, true), parameter(0.5, 0.0, 1.0)}));
    first.set_name("first");
    core::model_t line = tavrel::framework::polynomial_model({1.0, 2.0}, -10.0, 10.0);
    return {modelstack_of("empty", {}), modelstack_of("two", {first, second}), modelstack_of("twice", {line, line})};
}

inline core::datastack_t reference_stack() {
    core::datastack_t stack = tavrel::datastack("reference", "");
    implementation_access::get(stack)->add(
        tavrel::data(array_of({0.5, 1.0, 2.0}), array_of({10.0, 11.0, 12.0}), "three", ""));
    implementation_access::get(stack)->add(tavrel::data(array_of({3.0, 4.0}), array_of({10.0, 11.0}), "two", ""));
    return stack;
}

// Two regressors over one model stack, and one over a stack holding one model twice.
inline std::vector<core::regressor_t> regressors() {
    const std::vector<core::modelstack_t> stacks = modelstacks();
    const core::datastack_t reference = reference_stack();
    return {tavrel::framework::recording_regressor(stacks[1], reference, 4, 2),
            tavrel::framework::recording_regressor(stacks[1], reference, 10, 1),
            tavrel::framework::recording_regressor(stacks[2], reference, 1, 1)};
}

// A tree of three functors: a leaf of one variable and one parameter, and a root of its own
// variable over the leaf twice.
template <class T>
std::vector<core::functor_t<T>> functors() {
    using tavrel::framework::sum_functor;
    const core::functor_t<T> leaf =
        sum_functor<T>({core::variable_t("x", 1.5)}, {}, {tavrel::framework::parameter(0.5, 0.0, 1.0)});
    const core::functor_t<T> root = sum_functor<T>({core::variable_t("y", -2.0)}, {leaf, leaf});
    return {sum_functor<T>({}), leaf, root};
}

// The training-data files of an empty set and of a small one, as the writer writes them.
inline std::vector<std::string> train_data_files() {
    using tavrel::core::regressor::train_data_arrays;
    const auto matrix = [](std::size_t rows, std::size_t cols, double first) {
        core::array_t<double> array(rows * cols);
        for (std::size_t i = 0; i < array.size(); ++i) array.data()[i] = first + static_cast<double>(i);
        array.reshape(rows, cols);
        return array;
    };
    std::vector<std::string> files;
    for (const train_data_arrays& arrays :
         {train_data_arrays{}, train_data_arrays{matrix(4, 2, 0.0), matrix(4, 5, 10.0), matrix(1, 5, 0.5),
                                                 matrix(2, 2, 1.0), matrix(2, 5, 20.0), matrix(1, 5, 0.5)}}) {
        const std::string path = "seed.train";
        tavrel::core::regressor::write_train_data_file(path, arrays);
        files.push_back(read_whole_file(path));
    }
    return files;
}

}  // namespace tavrel_fuzz::samples
