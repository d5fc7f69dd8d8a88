// The implementation base of every entity: the default tree walks, the unique lists of the
// parameters and variables of a subtree, their cached counts, random perturbation and the
// reference to a bound Python observer.
#pragma once

// Python's header goes first: it fixes feature macros that the standard headers read.
#include "tavrel/core/entities/detail/python_observer.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "tavrel/core/entities/detail/random_seed.hpp"
#include "tavrel/core/entities/entity_interface.hpp"
#include "tavrel/core/entities/event_dispatcher_i.hpp"

namespace cereal {
class BinaryOutputArchive;
class BinaryInputArchive;
}  // namespace cereal

namespace tavrel::core::entities {

template <class Parameter, class Variable, class Setting>
class entity_i : public event_dispatcher_i {
public:
    using entity_interface_type = entity_interface_t<Parameter, Variable, Setting>;
    using parameter_filter = std::function<bool(const Parameter&)>;

    // A parameter is identified by its handle's get_hash_int(), the address of the shared
    // implementation, so copies of one handle are one parameter.
    template <class Handle>
    struct parameter_hash_t {
        std::size_t operator()(const Handle& parameter) const { return parameter.get_hash_int(); }
    };
    template <class Handle>
    struct parameter_equal_t {
        bool operator()(const Handle& left, const Handle& right) const {
            return left.get_hash_int() == right.get_hash_int();
        }
    };

    entity_i() = default;
    // A copy starts like a new object: fresh events, no connections, counts to be computed and
    // no observer.
    entity_i(const entity_i&) : event_dispatcher_i() {}
    entity_i& operator=(const entity_i&) = delete;

    // The observer goes before the event part is torn down.
    ~entity_i() override { detail::release_observer(m_python_object); }

    // The only place where the cached counts are invalidated: event 100 reaching this object.
    void on_state_changed() override {
        m_num_of_parameters_valid = false;
        m_num_of_variables_valid = false;
        detail::call_observer(m_python_object, "on_state_changed", "Python 'on_state_changed' method returned error");
    }
    void on_value_changed() override {
        detail::call_observer(m_python_object, "on_value_changed", "Python 'on_value_changed' method returned error");
    }

    // The listed variables of the subtree, once each by value cell, in order of first visit;
    // each entry carries the name of the first copy met.
    virtual std::vector<Variable> variables() {
        std::vector<Variable> result;
        result.reserve(5);
        std::unordered_set<const double*> cells;
        cells.max_load_factor(1.0f);
        iterate_variables(
            [&](Variable& variable) {
                if (!variable.m_listed) return;
                if (cells.insert(variable.m_value.get()).second) result.push_back(variable);
            },
            false);
        return result;
    }

    virtual bool has(const Variable& variable) const {
        bool found = false;
        mutable_self().iterate_variables(
            [&](Variable& visited) {
                if (!found && visited.m_value == variable.m_value) found = true;
            },
            false);
        return found;
    }

    // Every variable sharing the old one's cell, unlisted ones too, becomes a copy of the
    // replacement. The old cell is taken once, before the walk: the variable passed in may be
    // one that the walk replaces, and it would stop matching half way.
    virtual void reset(const Variable& old_variable, Variable new_variable) {
        const std::shared_ptr<double> old_cell = old_variable.m_value;
        iterate_variables(
            [&](Variable& visited) {
                if (visited.m_value != old_cell) return;
                visited.m_name = new_variable.m_name;
                visited.m_value = new_variable.m_value;
                visited.m_listed = new_variable.m_listed;
            },
            true);
    }

    // The default walks reach the direct children and their children (depth 1 on this side),
    // each of which runs its own complete walk, so one item can be handed out more than once.
    virtual void iterate_parameters(std::function<void(Parameter&)> visitor, bool all) {
        iterate_entities([&visitor, all](entity_interface_type* entity) { entity->iterate_parameters(visitor, all); }, 1);
    }
    virtual void iterate_variables(std::function<void(Variable&)> visitor, bool all) {
        iterate_entities([&visitor, all](entity_interface_type* entity) { entity->iterate_variables(visitor, all); }, 1);
    }
    // The own settings of the descendants down to depth levels; implementations that own
    // settings add theirs.
    virtual void iterate_settings(std::function<void(Setting&)> visitor, int depth) {
        if (depth == 0) return;
        iterate_entities([&visitor](entity_interface_type* entity) { entity->iterate_settings(visitor, 0); },
                         depth < 0 ? -1 : depth - 1);
    }
    // Implementations that hold child handles hand each of them the same depth, in their own
    // order, and never visit their own entity. This one has no children.
    virtual void iterate_entities(std::function<void(entity_interface_type*)> /*visitor*/, int /*depth*/) {}

    // The second argument is the class version.
    virtual void save(cereal::BinaryOutputArchive& archive, unsigned int version) const = 0;
    virtual void load(cereal::BinaryInputArchive& archive, unsigned int version) = 0;

    // The callers (Python calls, loaders inside them) hold the interpreter lock.
    virtual void bind_python_object(PyObject* observer) { detail::rebind_observer(m_python_object, observer); }
    virtual void unbind_python_object() { detail::rebind_observer(m_python_object, nullptr); }

    // Each parameter of the subtree once, by identity, in order of first visit, less those the
    // filter leaves out; the filter sees every visit, repeats included.
    std::vector<Parameter> parameters(parameter_filter&& filter, bool all) const {
        std::vector<Parameter> result;
        result.reserve(32);
        std::unordered_set<Parameter, parameter_hash_t<Parameter>, parameter_equal_t<Parameter>> seen;
        seen.max_load_factor(1.0f);
        mutable_self().iterate_parameters(
            [&](Parameter& parameter) {
                if (filter(parameter)) return;
                if (seen.insert(parameter).second) result.push_back(parameter);
            },
            all);
        return result;
    }
    std::vector<Parameter> parameters() const {
        return parameters([](const Parameter&) { return false; }, false);
    }

    bool has(const Parameter& parameter) const {
        bool found = false;
        mutable_self().iterate_parameters(
            [&](Parameter& visited) {
                if (!found && visited.get_hash_int() == parameter.get_hash_int()) found = true;
            },
            false);
        return found;
    }

    std::size_t num_of_parameters() const {
        if (!m_num_of_parameters_valid) {
            m_num_of_parameters = parameters().size();
            m_num_of_parameters_valid = true;
        }
        return m_num_of_parameters;
    }
    std::size_t num_of_variables() const {
        if (!m_num_of_variables_valid) {
            m_num_of_variables = mutable_self().variables().size();
            m_num_of_variables_valid = true;
        }
        return m_num_of_variables;
    }

    // One seed per visit, in walk order, from a generator seeded afresh for this call: a
    // parameter reached twice is perturbed twice and keeps its last draw.
    void shake(parameter_filter filter) {
        std::mt19937 engine(detail::fresh_random_seed());
        iterate_parameters(
            [&](Parameter& parameter) {
                if (filter(parameter)) return;
                const int seed = static_cast<int>(static_cast<std::int64_t>(engine()) - 2147483648LL);
                parameter.shake(seed);
            },
            false);
    }

protected:
    // Written by the const count operations.
    mutable std::size_t m_num_of_parameters = 0;
    mutable std::size_t m_num_of_variables = 0;
    mutable bool m_num_of_parameters_valid = false;
    mutable bool m_num_of_variables_valid = false;
    // Strong reference to the bound observer, or null. Implementations that delegate work to
    // their observer read it.
    PyObject* m_python_object = nullptr;

private:
    // The walks are not const, the collections built on them are.
    entity_i& mutable_self() const { return const_cast<entity_i&>(*this); }
};

}  // namespace tavrel::core::entities
