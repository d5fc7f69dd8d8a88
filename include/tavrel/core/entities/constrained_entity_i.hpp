// The implementation base of the entities that carry a name, notes and constraints: data sets,
// models, fitting objects, sample objects.
#pragma once

#include "tavrel/core/entities/entity_i.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tavrel/core/entities/entity_interface.hpp"
#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/core/entities/variable.hpp"

namespace tavrel::core::entities {

class constrained_entity_i : public entity_i<parameter_t, variable_t, setting_t> {
public:
    using entity_base = entity_i<parameter_t, variable_t, setting_t>;

    constrained_entity_i()
        : m_name(tavrel::setting<std::string>("Name", std::string(), std::string(), false)),
          m_notes(tavrel::setting<std::string>("Notes", std::string(), std::string(), false)) {}

    // A copy shares the "Name" and "Notes" settings of the object it was made from, and its
    // inherited parameters; the entity_i part starts afresh.
    constrained_entity_i(const constrained_entity_i& other)
        : entity_base(other),
          m_name(other.m_name),
          m_notes(other.m_notes),
          m_inherited_parameters(other.m_inherited_parameters),
          m_parameters_inherited(other.m_parameters_inherited) {}
    constrained_entity_i& operator=(const constrained_entity_i&) = delete;

    // The flag goes before the observer is called, so that a failing observer leaves no list
    // marked current that the change has made stale.
    void on_state_changed() override {
        m_parameters_inherited = false;
        entity_base::on_state_changed();
    }

    // While the inherited list is current it replaces the default walk: a flat pass over the
    // de-duplicated parameters of the children.
    void iterate_parameters(std::function<void(parameter_t&)> visitor, bool all) override {
        if (!m_parameters_inherited) {
            entity_base::iterate_parameters(std::move(visitor), all);
            return;
        }
        for (parameter_t& parameter : m_inherited_parameters) parameter.iterate_parameters(visitor, all);
    }

    // The descendants' settings first, then this entity's own.
    void iterate_settings(std::function<void(setting_t&)> visitor, int depth) override {
        entity_base::iterate_settings(visitor, depth);
        visitor(m_name);
        visitor(m_notes);
    }

    // The entity's own constraints, then those of its constrained descendants; the visitor
    // returns false to end the own part. This base keeps no constraints yet.
    virtual void iterate_constraints(std::function<bool(constraint_t&)> /*visitor*/) {}

    // Collects once the listed parameters below this entity, each once by identity, in order of
    // first visit; no effect while the list is current.
    void inherit_parameters() {
        if (m_parameters_inherited) return;
        m_inherited_parameters.clear();
        std::unordered_set<std::size_t> seen;
        seen.max_load_factor(1.0f);
        iterate_entities(
            [&](entity_interface* entity) {
                entity->iterate_parameters(
                    [&](parameter_t& parameter) {
                        if (seen.insert(parameter.get_hash_int()).second) m_inherited_parameters.push_back(parameter);
                    },
                    false);
            },
            1);
        m_parameters_inherited = true;
    }

protected:
    template <class>
    friend class tavrel::core::constrained_entity_t;

    setting_t m_name;
    setting_t m_notes;
    std::vector<parameter_t> m_inherited_parameters;
    // m_inherited_parameters is current and replaces the default parameter walk.
    bool m_parameters_inherited = false;
};

}  // namespace tavrel::core::entities
