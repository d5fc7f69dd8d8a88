// The framework's stand-in functor, for each of the three result types: the sum of its own
// variables' values, of its parameters' values and of its child functors' results; a boolean
// functor answers whether that sum is not 0, a complex one gives (sum, 0). Enough to build
// functor trees whose variables are collected, to copy them and to write and read them.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/functor/functor.hpp"

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/entities/variable.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::framework {

// F is the handle type, core::functor_t<T>. The child functors and the parameters are the
// functor's children, in that order; its own variables are visited by its variable walk before
// the children's, but only the children's are collected into its list.
template <class F>
class sum_functor_h : public core::functor::abc_functor_h<F> {
    using base = core::functor::abc_functor_h<F>;
    static constexpr const char* empty_child_message = "sum functor: empty child is not allowed";

public:
    using result_type = typename base::result_type;
    using interface_type = typename base::interface_type;
    using entity_interface_type = core::entity_interface;

    // For the loaders, which fill it from a record: the constant 0 of no variables.
    sum_functor_h() = default;

    // Without an exclusion list the variables are collected when the handle is built. With one
    // they are collected here, before any handle exists, and that list is the one that counts.
    sum_functor_h(std::vector<core::variable_t> variables, std::vector<F> functors,
                  std::vector<core::parameter_t> parameters = {},
                  std::optional<std::vector<core::variable_t>> exclude = std::nullopt)
        : m_own_variables(std::move(variables)), m_functors(std::move(functors)), m_parameters(std::move(parameters)) {
        for (const F& functor : m_functors) check_child(functor);
        for (const core::parameter_t& parameter : m_parameters) check_child(parameter);
        if (exclude) this->inherit_variables(std::move(*exclude));
    }

    // Shares the variables, the children and the collected list.
    sum_functor_h(const sum_functor_h&) = default;
    sum_functor_h& operator=(const sum_functor_h&) = delete;

    // A copy keeps the collected list, unless clones are to collect afresh from their children.
    sum_functor_h* do_clone() const override {
        auto copy = std::make_unique<sum_functor_h>(*this);
        if (m_clones_collect_afresh) copy->forget_variables();
        return copy.release();
    }
    void set_clones_collect_afresh(bool afresh) { m_clones_collect_afresh = afresh; }

    double sum() const {
        double total = 0.0;
        for (const core::variable_t& variable : m_own_variables) total += variable.value();
        for (const core::parameter_t& parameter : m_parameters)
            total += core::entities::implementation_access::get(parameter)->value();
        for (const F& functor : m_functors) total += as_number(of(functor).evaluate());
        return total;
    }

    result_type evaluate() const {
        const double total = sum();
        if constexpr (std::is_same_v<result_type, bool>) return total != 0.0;
        else return result_type(total);
    }

    // A variable of its own more, a state change of the functor. Its collected list stays.
    void add_variable(core::variable_t variable) {
        m_own_variables.push_back(std::move(variable));
        this->dispatch(core::entities::state_changed_event);
    }

    const std::vector<core::variable_t>& own_variables() const { return m_own_variables; }
    const std::vector<F>& child_functors() const { return m_functors; }
    const std::vector<core::variable_t>& collected_variables() const { return this->m_variables; }
    bool variables_collected() const { return this->variables_inherited; }

    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        for (F& functor : m_functors) functor.iterate_entities(visitor, depth);
        for (core::parameter_t& parameter : m_parameters) parameter.iterate_entities(visitor, depth);
    }

    void iterate_variables(std::function<void(core::variable_t&)> visitor, bool all) override {
        for (core::variable_t& variable : m_own_variables)
            if (all || variable.m_listed) visitor(variable);
        base::iterate_variables(std::move(visitor), all);
    }

    // The constrained base record; a u64 count and per own variable its name, value (8 bytes)
    // and listed flag (1 byte); a u64 count and the child functors' handle records; a u64 count
    // and the parameters' handle records. The collected list is not written. A variable without
    // a cell cannot be written.
    void save(cereal::BinaryOutputArchive& archive, unsigned int version) const override {
        core::entities::constrained_entity_i::save(archive, version);
        archive(static_cast<std::uint64_t>(m_own_variables.size()));
        for (const core::variable_t& variable : m_own_variables)
            archive(variable.m_name, variable.value(), variable.m_listed);
        archive(static_cast<std::uint64_t>(m_functors.size()));
        for (const F& functor : m_functors) serialization::save_handle(archive, functor);
        archive(static_cast<std::uint64_t>(m_parameters.size()));
        for (const core::parameter_t& parameter : m_parameters) save_parameter_handle(archive, parameter);
    }

    // Each own variable gets a cell of its own. The lists grow with what the stream holds, so a
    // crafted count ends at the end of the stream instead of in an allocation; an empty child is
    // refused. The fields are replaced only once the whole record has been read. The loaded
    // functor has collected nothing: its reader calls inherit_variables when it wants the list.
    // Collecting here would walk every child's subtree once per path, and the walks of a chain
    // of nested functors grow exponentially with its depth (the handle record's reader refuses
    // a tree whose walks would cost too much, but only once the whole record is read).
    void load(cereal::BinaryInputArchive& archive, unsigned int version) override {
        core::entities::constrained_entity_i::load(archive, version);
        std::vector<core::variable_t> variables;
        std::uint64_t count = 0;
        archive(count);
        for (std::uint64_t index = 0; index < count; ++index) {
            std::string name;
            double value = 0.0;
            bool listed = true;
            archive(name, value, listed);
            variables.emplace_back(std::move(name), value, listed);
        }
        std::vector<F> functors;
        archive(count);
        for (std::uint64_t index = 0; index < count; ++index) {
            F functor;
            serialization::load_entity_handle(archive, functor);
            check_child(functor);
            functors.push_back(std::move(functor));
        }
        std::vector<core::parameter_t> parameters;
        archive(count);
        for (std::uint64_t index = 0; index < count; ++index) {
            core::parameter_t parameter;
            load_parameter_handle(archive, parameter);
            check_child(parameter);
            parameters.push_back(std::move(parameter));
        }
        m_own_variables = std::move(variables);
        m_functors = std::move(functors);
        m_parameters = std::move(parameters);
        forget_variables();
    }

private:
    template <class Handle>
    static void check_child(const Handle& child) {
        tavrel_assert(core::entities::implementation_access::get(child) != nullptr, empty_child_message);
    }

    // Every child is a sum functor of the same result type (test functors derive this one).
    static const sum_functor_h& of(const F& functor) {
        const auto* const child =
            dynamic_cast<const sum_functor_h*>(core::entities::implementation_access::get(functor));
        tavrel_assert(child != nullptr, "sum functor: child is not a sum functor");
        return *child;
    }

    static double as_number(bool value) { return value ? 1.0 : 0.0; }
    static double as_number(double value) { return value; }
    static double as_number(std::complex<double> value) { return value.real(); }

    void forget_variables() {
        this->m_variables.clear();
        this->variables_inherited = false;
    }

    std::vector<core::variable_t> m_own_variables;
    std::vector<F> m_functors;
    std::vector<core::parameter_t> m_parameters;
    bool m_clones_collect_afresh = false;
};

// A functor handle over a new sum functor.
template <class T>
core::functor_t<T> sum_functor(std::vector<core::variable_t> variables, std::vector<core::functor_t<T>> functors = {},
                               std::vector<core::parameter_t> parameters = {},
                               std::optional<std::vector<core::variable_t>> exclude = std::nullopt) {
    return core::functor_t<T>(std::make_unique<sum_functor_h<core::functor_t<T>>>(
        std::move(variables), std::move(functors), std::move(parameters), std::move(exclude)));
}

}  // namespace tavrel::framework
