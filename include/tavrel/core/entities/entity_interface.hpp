// The handle-side entity protocol: what generic code can ask of any entity handle without
// knowing its type, and what every tree walk hands out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tavrel/core/handles_fwd.hpp"

namespace tavrel::core {

// Instantiated once, over parameter_t, variable_t and setting_t. A parameter filter returns true
// for a parameter that is to be left out.
template <class Parameter, class Variable, class Setting>
class entity_interface_t {
public:
    using parameter_filter = std::function<bool(const Parameter&)>;

    virtual ~entity_interface_t() = default;

    virtual std::vector<Parameter> parameters(parameter_filter&& filter) const = 0;
    virtual std::vector<Parameter> parameters() const = 0;
    virtual bool has(const Parameter& parameter) const = 0;
    virtual void reset(const Parameter& old_parameter, Parameter new_parameter) = 0;
    virtual std::size_t num_of_parameters() const = 0;
    virtual void shake(parameter_filter&& filter) = 0;
    virtual void shake() = 0;
    virtual std::vector<Variable> variables() const = 0;
    virtual bool has(const Variable& variable) const = 0;
    virtual std::size_t num_of_variables() const = 0;
    virtual void reset(const Variable& old_variable, Variable new_variable) = 0;

    // Depth: negative walks the whole tree below the entity, 0 the entity alone, n that many
    // levels below it. The visitor's pointer is valid during that call only.
    virtual void iterate_entities(std::function<void(entity_interface_t*)> visitor, int depth) = 0;
    virtual void iterate_parameters(std::function<void(Parameter&)> visitor, bool all) = 0;
    virtual void iterate_settings(std::function<void(Setting&)> visitor, int depth) = 0;
    virtual void iterate_variables(std::function<void(Variable&)> visitor, bool all) = 0;
};

using entity_interface = entity_interface_t<parameter_t, variable_t, setting_t>;

// The protocol of entities that carry constraints, a name and notes.
class constrained_entity_interface_t : public entity_interface {
public:
    // The visitor returns false to end the walk over the entity's own constraints.
    virtual void iterate_constraints(std::function<bool(constraint_t&)> visitor) = 0;
    virtual std::string name() const = 0;
    virtual std::string notes() const = 0;
    virtual void set_name(const std::string& name) = 0;
    virtual void set_notes(const std::string& notes) = 0;
};

}  // namespace tavrel::core
