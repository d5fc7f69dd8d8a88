// Constraints for the constrained-entity tests: the framework's settable constraint, reached
// behind its handle, and one that also holds child nodes and a setting of its own, counts its
// state changes and shows its observer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "entity_tree.hpp"
#include "tavrel/core/entities/constraint.hpp"
#include "tavrel/framework/settable_constraint.hpp"

namespace tavrel_test {

using tavrel::core::constraint_t;
using tavrel::framework::settable_constraint;
using tavrel::framework::settable_constraint_h;

class watched_constraint_h : public settable_constraint_h {
public:
    using settable_constraint_h::settable_constraint_h;
    watched_constraint_h* do_clone() const override { return new watched_constraint_h(*this); }

    void iterate_entities(std::function<void(entity_interface*)> visitor, int depth) override {
        for (node_t& child : m_children) child.iterate_entities(visitor, depth);
    }
    void iterate_settings(std::function<void(setting_t&)> visitor, int depth) override {
        settable_constraint_h::iterate_settings(visitor, depth);
        if (depth == 0) visitor(m_tolerance);
    }
    void on_state_changed() override {
        settable_constraint_h::on_state_changed();
        ++m_state_changes;
    }
    PyObject* observer() const { return m_python_object; }

    std::vector<node_t> m_children;
    // Copies share it, as copies share every setting handle.
    setting_t m_tolerance = tavrel::setting<double>("tolerance", 0.1, std::string(), false);
    int m_state_changes = 0;
};

// The implementation behind a constraint handle: its identity is the implementation's address.
inline settable_constraint_h& settable(const constraint_t& constraint) {
    return dynamic_cast<settable_constraint_h&>(
        *reinterpret_cast<tavrel::core::entities::abc_constraint_i*>(constraint.get_hash_int()));
}

inline watched_constraint_h& watched(const constraint_t& constraint) {
    return dynamic_cast<watched_constraint_h&>(settable(constraint));
}

}  // namespace tavrel_test
