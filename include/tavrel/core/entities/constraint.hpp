// The constraint as the entity model sees it: the interface of the constraint implementations,
// which live in the framework's other modules, and the constraint handle that a constrained
// entity keeps in its constraint map.
#pragma once

// Python's header goes first: it fixes feature macros that the standard headers read.
#include "tavrel/core/entities/entity_i.hpp"

#include <memory>
#include <string>
#include <utility>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/core/entities/variable.hpp"

namespace tavrel::core {

namespace entities {

class constrained_entity_i;

// A condition over parameters. A constraint is an entity like any other: its parameters,
// settings and children are walked and wired as everywhere else.
class abc_constraint_i : public entity_i<parameter_t, variable_t, setting_t> {
public:
    abc_constraint_i() = default;
    abc_constraint_i(const abc_constraint_i&) = default;

    // A new implementation, owned by the caller.
    abc_constraint_i* do_clone() const override = 0;

    // The condition as text, for showing it to users; the entity model never asks for it. It
    // comes first so that is_satisfied keeps its place in the table of the framework's modules.
    virtual std::string expression() const = 0;
    // Whether the condition holds for the current parameter values.
    virtual bool is_satisfied() const = 0;
};

}  // namespace entities

// A constraint's identity, get_hash_int(), is also its key in a constraint map.
class constraint_t : public entity_t<entities::abc_constraint_i> {
public:
    using interface_type = entities::abc_constraint_i;

    constraint_t() = default;
    explicit constraint_t(std::unique_ptr<interface_type>&& impl) : entity_t(std::move(impl)) {}
    constraint_t(const constraint_t&) = default;
    constraint_t& operator=(const constraint_t&) = default;
    ~constraint_t() override = default;

    // Owning: a new handle over a copy of the implementation, wired to the copy's own children
    // and settings like a new constraint. An empty constraint clones to an empty one.
    constraint_t* clone() const override {
        if (!m_impl) return new constraint_t();
        return new constraint_t(std::unique_ptr<interface_type>(m_impl->do_clone()));
    }
};

}  // namespace tavrel::core
