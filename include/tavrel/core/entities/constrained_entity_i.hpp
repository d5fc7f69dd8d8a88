// The implementation base of the entities that carry a name, notes and constraints: data sets,
// models, fitting objects, sample objects.
#pragma once

#include "tavrel/core/entities/entity_i.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tavrel/core/entities/constraint.hpp"
#include "tavrel/core/entities/entity_interface.hpp"
#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/core/entities/variable.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::core::entities {

class constrained_entity_i : public entity_i<parameter_t, variable_t, setting_t> {
public:
    using entity_base = entity_i<parameter_t, variable_t, setting_t>;

    using constraint_map = std::unordered_map<std::size_t, constraint_t>;

    constrained_entity_i()
        : m_name(tavrel::setting<std::string>("Name", std::string(), std::string(), false)),
          m_notes(tavrel::setting<std::string>("Notes", std::string(), std::string(), false)) {
        m_constraints.max_load_factor(1.0f);
    }

    // A copy shares the "Name" and "Notes" settings of the object it was made from, and its
    // inherited parameters; it starts without constraints of its own and the entity_i part
    // starts afresh.
    constrained_entity_i(const constrained_entity_i& other)
        : entity_base(other),
          m_name(other.m_name),
          m_notes(other.m_notes),
          m_inherited_parameters(other.m_inherited_parameters),
          m_parameters_inherited(other.m_parameters_inherited) {
        m_constraints.max_load_factor(1.0f);
    }
    constrained_entity_i& operator=(const constrained_entity_i&) = delete;

    // Both flags go before the observer is called, so that a failing observer leaves no list
    // marked current that the change has made stale.
    void on_state_changed() override {
        m_constraints_cache_valid = false;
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

    // The entity's own constraints, then those of every constrained descendant; the visitor
    // returns false to end only the own part. Each descendant walks its own subtree again, so a
    // constraint k constrained levels down reaches the visitor 2^(k-1) times.
    virtual void iterate_constraints(std::function<bool(constraint_t&)> visitor) {
        for (auto& entry : m_constraints)
            if (!visitor(entry.second)) break;
        iterate_entities(
            [&visitor](entity_interface* entity) {
                // The walk hands out the entity_t part; the constrained protocol is its sibling base.
                if (auto* constrained = dynamic_cast<constrained_entity_interface_t*>(entity))
                    constrained->iterate_constraints(visitor);
            },
            -1);
    }

    // The constraints of this entity and all its descendants, each once by identity, in no
    // meaningful order. Cached until the next state change reaches this entity: a constraint
    // map changed below without one is not seen.
    std::vector<constraint_t> constraints() const {
        if (m_constraints_cache_valid) return m_constraints_cache;
        constraint_map unique;
        unique.max_load_factor(1.0f);
        const_cast<constrained_entity_i&>(*this).iterate_constraints([&unique](constraint_t& constraint) {
            unique.insert_or_assign(constraint.get_hash_int(), constraint);
            return true;
        });
        m_constraints_cache.clear();
        m_constraints_cache.reserve(unique.size());
        for (const auto& entry : unique) m_constraints_cache.push_back(entry.second);
        m_constraints_cache_valid = true;
        return m_constraints_cache;
    }

    // True when every constraint of the subtree holds, and when there is none.
    bool is_feasible() const {
        for (const constraint_t& constraint : constraints())
            if (!implementation_access::get(constraint)->is_satisfied()) return false;
        return true;
    }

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

    // "Name", "Notes", then the own constraints: a u64 count and per entry its u64 key and the
    // constraint's handle record. The class version is not used.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        save_setting_handle(archive, m_name);
        save_setting_handle(archive, m_notes);
        archive(static_cast<std::uint64_t>(m_constraints.size()));
        for (const auto& entry : m_constraints) {
            archive(static_cast<std::uint64_t>(entry.first));
            serialization::save_class_version<constraint_t>(archive);
            save_polymorphic_constraint(archive, implementation_access::pointer(entry.second));
        }
    }

    // Replaces the settings and the whole constraint map; the caches are left as they are. Keys
    // stay as read, not the new identities of the loaded constraints, and the first entry of a
    // repeated key wins. The map grows entry by entry, so a crafted count ends at the end of the
    // stream instead of in an allocation. An empty "Name" or "Notes" is refused here, before
    // anything binds to the settings or reads them, for every constrained record.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        load_setting_handle(archive, m_name);
        tavrel_assert(implementation_access::get(m_name) != nullptr, "Entity record holds an empty \"Name\" setting");
        load_setting_handle(archive, m_notes);
        tavrel_assert(implementation_access::get(m_notes) != nullptr, "Entity record holds an empty \"Notes\" setting");
        std::uint64_t count = 0;
        archive(count);
        m_constraints.clear();
        for (std::uint64_t entry = 0; entry < count; ++entry) {
            std::uint64_t key = 0;
            archive(key);
            constraint_t constraint;
            load_constraint_handle(archive, constraint);
            m_constraints.emplace(static_cast<std::size_t>(key), std::move(constraint));
        }
    }

protected:
    template <class>
    friend class tavrel::core::constrained_entity_t;

    setting_t m_name;
    setting_t m_notes;
    // Keyed by the constraint's identity when it was put in; the framework's modules put
    // constraints in and take them out.
    constraint_map m_constraints;
    // Written by the const constraints().
    mutable std::vector<constraint_t> m_constraints_cache;
    mutable bool m_constraints_cache_valid = false;
    std::vector<parameter_t> m_inherited_parameters;
    // m_inherited_parameters is current and replaces the default parameter walk.
    bool m_parameters_inherited = false;
};

}  // namespace tavrel::core::entities
