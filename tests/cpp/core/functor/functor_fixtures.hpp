// Small functor trees for the functor tests, over the framework's sum functor: a child whose
// variables() answers with a list of the test's making (to show cell-less or unlisted entries,
// to hide its subtree, or to fail), and readers of what a functor has collected.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/functor/functor.hpp"
#include "tavrel/framework/functor_handlers.hpp"

namespace functor_test {

using tavrel::core::functor_t;
using tavrel::core::parameter_t;
using tavrel::core::variable_t;
using tavrel::core::entities::implementation_access;
using tavrel::framework::sum_functor;
using real_functor = functor_t<double>;
using real_sum = tavrel::framework::sum_functor_h<real_functor>;

class scripted_functor_h : public real_sum {
public:
    explicit scripted_functor_h(std::vector<variable_t> shown, std::vector<real_functor> functors = {})
        : real_sum({}, std::move(functors)), m_shown(std::move(shown)) {}

    std::vector<variable_t> variables() override {
        if (*m_failing) tavrel::tavrel_throw("child failed");
        return m_shown;
    }

    std::vector<variable_t> m_shown;
    std::shared_ptr<bool> m_failing = std::make_shared<bool>(false);
};

inline real_functor scripted(std::vector<variable_t> shown, std::vector<real_functor> functors = {},
                             std::shared_ptr<bool> failing = nullptr) {
    auto impl = std::make_unique<scripted_functor_h>(std::move(shown), std::move(functors));
    if (failing) impl->m_failing = std::move(failing);
    return real_functor(std::move(impl));
}

template <class T>
const tavrel::framework::sum_functor_h<functor_t<T>>& impl_of(const functor_t<T>& functor) {
    return dynamic_cast<const tavrel::framework::sum_functor_h<functor_t<T>>&>(*implementation_access::get(functor));
}
template <class T>
tavrel::framework::sum_functor_h<functor_t<T>>& mutable_impl_of(const functor_t<T>& functor) {
    return dynamic_cast<tavrel::framework::sum_functor_h<functor_t<T>>&>(*implementation_access::get(functor));
}

// A variable as a list entry is told by its name and its cell.
using entry = std::pair<std::string, const double*>;

inline std::vector<entry> entries_of(const std::vector<variable_t>& variables) {
    std::vector<entry> entries;
    for (const variable_t& variable : variables) entries.emplace_back(variable.m_name, variable.m_value.get());
    return entries;
}

template <class T>
std::vector<entry> collected(const functor_t<T>& functor) {
    return entries_of(impl_of(functor).collected_variables());
}

// The same variable (the same cell) under another name.
inline variable_t renamed(const variable_t& variable, const std::string& name) {
    variable_t copy = variable;
    copy.m_name = name;
    return copy;
}

}  // namespace functor_test
