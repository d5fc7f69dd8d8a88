// Helpers for the model-stack tests: stacks built over the stand-in polynomial models, the
// stand-in behind a model handle, and the outcome of an action as one comparable text.
#pragma once

#include "core/data/data_fixtures.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/model/modelstack.hpp"
#include "tavrel/framework/polynomial_model.hpp"

namespace tavrel_test {

using tavrel::core::model_t;
using tavrel::core::modelstack_t;
using tavrel::core::model::abc_modelstack_i;
using tavrel::framework::polynomial_model_h;

// A stack named `name` holding the models in order (the framework's modules build stacks so:
// an empty one, then add).
inline modelstack_t new_modelstack(const std::string& name, const std::vector<model_t>& models = {}) {
    modelstack_t stack(std::make_unique<tavrel::core::model::modelstack_h<modelstack_t>>());
    stack.set_name(name);
    for (model_t model : models) impl_of(stack).add(std::move(model));
    return stack;
}

// p0 + p1·x with trainable coefficients in [-10, 10].
inline model_t line_model(double p0 = 1.0, double p1 = 2.0) {
    return tavrel::framework::polynomial_model({p0, p1}, -10.0, 10.0);
}

inline polynomial_model_h& polynomial_of(const model_t& model) {
    return dynamic_cast<polynomial_model_h&>(*tavrel::core::entities::implementation_access::get(model));
}

inline std::vector<std::size_t> model_identities(abc_modelstack_i& stack) {
    std::vector<std::size_t> result;
    stack.iterate_models([&](model_t& model) { result.push_back(model.get_hash_int()); });
    return result;
}

// "tavrel_exc: <text>", the kind of a standard error, or "no error".
inline std::string outcome_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const tavrel::tavrel_exc& error) {
        return std::string("tavrel_exc: ") + error.what();
    } catch (const std::out_of_range&) {
        return "out_of_range";
    } catch (const std::bad_function_call&) {
        return "bad_function_call";
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "no error";
}

}  // namespace tavrel_test
