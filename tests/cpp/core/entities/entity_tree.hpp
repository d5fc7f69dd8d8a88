// Small entity trees for the entity tests: a plain node, a constrained group, an independent
// and a dependent parameter, and an entity that is no event dispatcher. Each implementation
// counts its default handler runs and can show its connection table.
#pragma once

#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/core/entities/variable.hpp"

namespace tavrel_test {

using tavrel::core::constrained_entity_interface_t;
using tavrel::core::entity_interface;
using tavrel::core::event_dispatcher_interface_t;
using tavrel::core::parameter_t;
using tavrel::core::setting_t;
using tavrel::core::variable_t;

// Counts of the default handler runs, kept outside the implementation so that they can be read
// after it is gone.
struct handler_counts {
    int state_changes = 0;
    int value_changes = 0;
    int destroyed = 0;
};

// Both implementations store vectors of these handles, while each handle class is built on its
// implementation, so the names must come first. Calls on the handles need the complete classes,
// which is why the two iterate_entities bodies stand below group_t.
class node_t;
class group_t;

class node_i : public tavrel::core::entities::entity_i<parameter_t, variable_t, setting_t> {
public:
    using base = tavrel::core::entities::entity_i<parameter_t, variable_t, setting_t>;

    explicit node_i(std::string label = "node") : m_label(std::move(label)) {}
    // Written out by hand because m_counts and m_depths must stay with the source: a defaulted
    // copy would share them, and destroying a clone would then raise the original's destroyed
    // count. A member added to node_i has to be added here as well to survive do_clone.
    node_i(const node_i& other)
        : base(other),
          m_label(other.m_label),
          m_children(other.m_children),
          m_groups(other.m_groups),
          m_parameters(other.m_parameters),
          m_foreign(other.m_foreign),
          m_settings(other.m_settings),
          m_variables(other.m_variables) {}
    ~node_i() override {
        if (m_counts) ++m_counts->destroyed;
    }

    node_i* do_clone() const override { return new node_i(*this); }

    void on_state_changed() override {
        base::on_state_changed();
        if (m_counts) ++m_counts->state_changes;
    }
    void on_value_changed() override {
        base::on_value_changed();
        if (m_counts) ++m_counts->value_changes;
    }

    // Children in this order: nodes, groups, parameters, foreign entities.
    void iterate_entities(std::function<void(entity_interface*)> visitor, int depth) override;

    void iterate_settings(std::function<void(setting_t&)> visitor, int depth) override {
        // Descendants come first, then the node's own settings, and those at depth 0 only. At
        // depth 1 this implementation therefore leaves its own label out; a handle walk that lists
        // it must also ask at depth 0.
        base::iterate_settings(visitor, depth);
        if (depth == 0)
            for (setting_t& setting : m_settings) visitor(setting);
    }

    void iterate_variables(std::function<void(variable_t&)> visitor, bool all) override {
        // Own variables come before the base's walk, the reverse of iterate_settings. An unlisted
        // variable is passed over unless all is true.
        for (variable_t& variable : m_variables)
            if (all || variable.m_listed) visitor(variable);
        base::iterate_variables(visitor, all);
    }

    void save(cereal::BinaryOutputArchive&, unsigned int) const override {}
    void load(cereal::BinaryInputArchive&, unsigned int) override {}

    // Entries in the connection table, not children: binding again to one parameter adds two, one
    // for value changes and one for state changes.
    std::size_t connection_count() const { return m_connections.size(); }
    std::size_t listeners(int id) const { return m_signals.at(id)->num_slots(); }
    PyObject* observer() const { return m_python_object; }
    bool counts_valid() const { return m_num_of_parameters_valid || m_num_of_variables_valid; }

    std::string m_label;
    std::vector<node_t> m_children;
    std::vector<group_t> m_groups;
    std::vector<parameter_t> m_parameters;
    // Held by shared pointer because entity_interface is abstract and cannot be stored by value; a
    // cloned node refers to the same objects.
    std::vector<std::shared_ptr<entity_interface>> m_foreign;
    std::vector<setting_t> m_settings;
    std::vector<variable_t> m_variables;
    std::shared_ptr<handler_counts> m_counts;
    // Depths that this implementation's iterate_entities was asked for.
    std::shared_ptr<std::vector<int>> m_depths;
};

class node_t : public tavrel::core::entity_t<node_i> {
public:
    using entity_t::entity_t;
    // Gives a mutable implementation even from a const handle. The handle must not be empty, as
    // m_impl is dereferenced without a check.
    node_i& impl() const { return *m_impl; }
};

class group_i : public tavrel::core::entities::constrained_entity_i {
public:
    group_i() = default;
    // As in node_i, the counter is left behind, so a clone starts uncounted.
    group_i(const group_i& other)
        : constrained_entity_i(other),
          m_children(other.m_children),
          m_groups(other.m_groups),
          m_parameters(other.m_parameters) {}
    ~group_i() override {
        if (m_counts) ++m_counts->destroyed;
    }
    group_i* do_clone() const override { return new group_i(*this); }

    void on_state_changed() override {
        constrained_entity_i::on_state_changed();
        if (m_counts) ++m_counts->state_changes;
    }
    void on_value_changed() override {
        constrained_entity_i::on_value_changed();
        if (m_counts) ++m_counts->value_changes;
    }

    void iterate_entities(std::function<void(entity_interface*)> visitor, int depth) override;

    // Its record is the constrained base's.

    std::size_t connection_count() const { return m_connections.size(); }
    bool inherited() const { return m_parameters_inherited; }
    const std::vector<parameter_t>& inherited_parameters() const { return m_inherited_parameters; }
    setting_t name_setting() const { return m_name; }
    setting_t notes_setting() const { return m_notes; }
    // Own constraints, put in as the framework's modules do: keyed by identity.
    void add_constraint(const tavrel::core::constraint_t& constraint) {
        m_constraints.emplace(constraint.get_hash_int(), constraint);
    }
    constraint_map& own_constraints() { return m_constraints; }
    bool constraints_cached() const { return m_constraints_cache_valid; }

    // Children in this order: nodes, groups, parameters.
    std::vector<node_t> m_children;
    std::vector<group_t> m_groups;
    std::vector<parameter_t> m_parameters;
    std::shared_ptr<handler_counts> m_counts;
};

class group_t : public tavrel::core::constrained_entity_t<group_i> {
public:
    using constrained_entity_t::constrained_entity_t;
    group_i& impl() const { return *m_impl; }
};

// The depth goes on unchanged, because the handles do the counting: each visits itself and asks
// its implementation with one less. With depth 1 on the implementation of root in root { a { a1 }
// }, a is walked at depth 1, visits itself and asks its own implementation at 0, which yields a1
// alone. Depth -1 stays -1 and sets no limit.
inline void node_i::iterate_entities(std::function<void(entity_interface*)> visitor, int depth) {
    if (m_depths) m_depths->push_back(depth);
    for (node_t& child : m_children) child.iterate_entities(visitor, depth);
    for (group_t& group : m_groups) group.iterate_entities(visitor, depth);
    for (parameter_t& parameter : m_parameters) parameter.iterate_entities(visitor, depth);
    for (auto& foreign : m_foreign) foreign->iterate_entities(visitor, depth);
}

inline void group_i::iterate_entities(std::function<void(entity_interface*)> visitor, int depth) {
    for (node_t& child : m_children) child.iterate_entities(visitor, depth);
    for (group_t& group : m_groups) group.iterate_entities(visitor, depth);
    for (parameter_t& parameter : m_parameters) parameter.iterate_entities(visitor, depth);
}

// An independent parameter, or a dependent one defined through its children (the sum of them).
class test_parameter_h : public tavrel::core::entities::abc_parameter_i<parameter_t> {
public:
    test_parameter_h(double value, double lower, double upper, bool fixed = false)
        : m_value(value), m_lower(lower), m_upper(upper), m_fixed(fixed) {}
    // Leaves value and bounds at the member defaults, 0 within 0 to 1. Having defining parameters
    // is what makes it dependent, so an empty vector gives an independent parameter.
    explicit test_parameter_h(std::vector<parameter_t> defining) : m_defining(std::move(defining)) {}

    test_parameter_h* do_clone() const override { return new test_parameter_h(*this); }
    void save(cereal::BinaryOutputArchive&, unsigned int) const override {}
    void load(cereal::BinaryInputArchive&, unsigned int) override {}

    void iterate_entities(std::function<void(entity_interface*)> visitor, int depth) override {
        // The defining parameters are walked as children; an independent parameter has none and
        // visits nothing.
        for (parameter_t& parameter : m_defining) parameter.iterate_entities(visitor, depth);
    }

    double value() const override { return m_value; }
    // Stores the value as given: both flags are ignored, the bounds are not applied and nothing is
    // dispatched from here. m_sets counts calls, including those that set an equal value.
    void set_value(double value, bool, bool) override {
        m_value = value;
        ++m_sets;
    }
    void set_error(double error) override { m_error = error; }
    bool is_fixed() const override { return m_fixed; }
    double min_value(bool) const override { return m_lower; }
    double max_value(bool) const override { return m_upper; }
    bool is_independent() const override { return m_defining.empty(); }

    double m_value = 0.0;
    double m_error = 0.0;
    double m_lower = 0.0;
    double m_upper = 1.0;
    bool m_fixed = false;
    int m_sets = 0;
    std::vector<parameter_t> m_defining;
};

// The bounds are fixed at 0 and 1, and value is not checked against them. m_listed has no
// constructor argument, so it is set before the handle takes the implementation over.
inline parameter_t make_parameter(double value = 0.5, bool fixed = false, bool listed = true) {
    auto impl = std::make_unique<test_parameter_h>(value, 0.0, 1.0, fixed);
    impl->m_listed = listed;
    return parameter_t(std::move(impl));
}

// The implementation behind a parameter handle: its identity is the implementation's address.
inline test_parameter_h& impl_of(const parameter_t& parameter) {
    using interface = tavrel::core::entities::abc_parameter_i<parameter_t>;
    // The integer must go back to the exact interface pointer type it came from before the
    // downcast: the interface need not sit at the start of test_parameter_h, and static_cast then
    // makes the adjustment. Neither cast checks anything, so the handle must be non-empty and
    // built over a test_parameter_h.
    return static_cast<test_parameter_h&>(*reinterpret_cast<interface*>(parameter.get_hash_int()));
}
inline node_i& impl_of(const node_t& node) { return node.impl(); }
inline group_i& impl_of(const group_t& group) { return group.impl(); }

// Builds a node over a fresh implementation after fill has put its children in; its one own
// setting holds the label as its value.
inline node_t make_node(const std::string& label, const std::function<void(node_i&)>& fill = {}) {
    auto impl = std::make_unique<node_i>(label);
    // Added before fill runs, so the label's setting is m_settings[0] and fill may append to the
    // list or clear it.
    impl->m_settings.push_back(tavrel::setting<std::string>(label, label, std::string(), false));
    // The children must be in place before the handle is made, since the handle's constructor
    // wires the subscriptions; a child pushed in later through impl_of is walked but not listened
    // to.
    if (fill) fill(*impl);
    return node_t(std::move(impl));
}

inline group_t make_group(const std::function<void(group_i&)>& fill = {}) {
    auto impl = std::make_unique<group_i>();
    if (fill) fill(*impl);
    return group_t(std::move(impl));
}

// An entity that is no event dispatcher.
class foreign_entity : public entity_interface {
public:
    std::vector<parameter_t> parameters(std::function<bool(const parameter_t&)>&&) const override { return {}; }
    std::vector<parameter_t> parameters() const override { return {}; }
    bool has(const parameter_t&) const override { return false; }
    void reset(const parameter_t&, parameter_t) override {}
    std::size_t num_of_parameters() const override { return 0; }
    void shake(std::function<bool(const parameter_t&)>&&) override {}
    void shake() override {}
    std::vector<variable_t> variables() const override { return {}; }
    bool has(const variable_t&) const override { return false; }
    std::size_t num_of_variables() const override { return 0; }
    void reset(const variable_t&, variable_t) override {}
    // Visits itself once at any depth, so a walk can meet an entity that has no dispatcher part.
    void iterate_entities(std::function<void(entity_interface*)> visitor, int) override { visitor(this); }
    void iterate_parameters(std::function<void(parameter_t&)>, bool) override {}
    void iterate_settings(std::function<void(setting_t&)>, int) override {}
    void iterate_variables(std::function<void(variable_t&)>, bool) override {}
};

// The label of an entity handed out by a walk: nodes by their label, groups as "group",
// parameters as "p".
inline std::string label_of(entity_interface* entity) {
    // Reads the label through the implementation, so a node passed in must not be empty; the walks
    // skip empty handles.
    if (auto* node = dynamic_cast<node_t*>(entity)) return impl_of(*node).m_label;
    if (dynamic_cast<group_t*>(entity) != nullptr) return "group";
    if (dynamic_cast<parameter_t*>(entity) != nullptr) return "p";
    return "?";
}

}  // namespace tavrel_test
