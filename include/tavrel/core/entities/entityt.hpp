// The entity handles: entity_t<I> over an implementation interface I, and constrained_entity_t<I>
// for entities that also carry constraints, a name and notes. A handle's only state is the shared
// pointer to its implementation; it forwards the entity protocol to it, wires it into the event
// flow of its tree when built over a fresh implementation, and walks the tree below it.
#pragma once

// Python's header goes first: it fixes feature macros that the standard headers read.
#include "tavrel/core/entities/entity_i.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/entity_interface.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/eventdispatchert.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/core/entities/variable.hpp"

namespace tavrel::core {

namespace detail {

// parameter_t derives an entity_t, so it is incomplete where the templates are defined; naming it
// through this makes the expressions that use its members wait for the instantiation.
template <class Dependency, class T>
struct depend_on {
    using type = T;
};

}  // namespace detail

template <class I>
class entity_t : public entity_interface_t<parameter_t, variable_t, setting_t>,
                 public event_dispatcher_t<I, std::shared_ptr> {
    using dispatcher_base = event_dispatcher_t<I, std::shared_ptr>;
    using parameter_handle = typename detail::depend_on<I, parameter_t>::type;

public:
    using interface_type = I;
    using entity_interface_type = entity_interface;
    using parameter_filter = std::function<bool(const parameter_t&)>;

    // Empty: filled later, as by the loaders of handle records. Nothing is bound.
    entity_t() = default;

    // Becomes the first owner of a fresh implementation and wires it to its children's events
    // and to its own settings. If the wiring throws, the base that owns the implementation is
    // torn down with the handle, which destroys it and every connection made so far.
    explicit entity_t(std::unique_ptr<I>&& impl) : dispatcher_base(std::shared_ptr<I>(impl.release())) {
        bind_to_children(true);
        bind_to_settings();
    }

    // Copies share the implementation and bind nothing.
    entity_t(const entity_t&) = default;
    entity_t& operator=(const entity_t&) = default;
    ~entity_t() override = default;

    // ---- parameters and variables: forwarded, with neutral answers on an empty handle ----

    std::vector<parameter_t> parameters(parameter_filter&& filter) const override {
        if (!this->m_impl) return {};
        // Passed on by reference: the caller's filter stays usable.
        return this->m_impl->parameters(std::move(filter), false);
    }
    std::vector<parameter_t> parameters() const override {
        if (!this->m_impl) return {};
        return this->m_impl->parameters();
    }
    // The argument's identity is taken first, so an empty argument is an error even here.
    bool has(const parameter_t& parameter) const override {
        static_cast<void>(static_cast<const parameter_handle&>(parameter).get_hash_int());
        if (!this->m_impl) return false;
        return this->m_impl->has(parameter);
    }
    // Re-points every parameter handle of the tree that shares old's implementation to new's,
    // and moves the implementations' subscriptions from old to new. Dispatches no event and
    // clears no cache. Defined with the parameter handle, which it needs complete.
    void reset(const parameter_t& old_parameter, parameter_t new_parameter) override;
    std::size_t num_of_parameters() const override { return this->m_impl ? this->m_impl->num_of_parameters() : 0; }
    // Hands the filter over: the caller's filter is empty afterwards.
    void shake(parameter_filter&& filter) override {
        if (!this->m_impl) return;
        this->m_impl->shake(std::move(filter));
    }
    // Leaves the fixed parameters out; virtual, so a handle that overrides the filtered form
    // changes this one too.
    void shake() override {
        this->shake(parameter_filter([](const parameter_handle& parameter) {
            const auto* const impl = entities::implementation_access::get(parameter);
            return impl != nullptr && impl->is_fixed();
        }));
    }
    std::vector<variable_t> variables() const override {
        if (!this->m_impl) return {};
        return this->m_impl->variables();
    }
    bool has(const variable_t& variable) const override { return this->m_impl && this->m_impl->has(variable); }
    // As the interface declares it: an interface may hide the cached count with its own.
    std::size_t num_of_variables() const override { return this->m_impl ? this->m_impl->num_of_variables() : 0; }
    void reset(const variable_t& old_variable, variable_t new_variable) override {
        if (this->m_impl) this->m_impl->reset(old_variable, std::move(new_variable));
    }

    // ---- tree walks ----
    // The handle contributes the entity itself and the depth arithmetic; which children there
    // are, and in which order, only the implementation knows. Nothing records what was
    // visited: an item reachable along several paths is visited once per path.

    // Pre-order, depth first. The pointer handed out is this handle's entity_t part.
    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        if (!this->m_impl) return;
        visitor(static_cast<entity_interface_type*>(this));
        if (depth < 0) this->m_impl->iterate_entities(std::move(visitor), -1);
        else if (depth > 0) this->m_impl->iterate_entities(std::move(visitor), depth - 1);
    }
    void iterate_parameters(std::function<void(parameter_t&)> visitor, bool all) override {
        if (this->m_impl) this->m_impl->iterate_parameters(std::move(visitor), all);
    }
    // The entity's own settings, then those of each descendant down to depth levels, in the
    // pre-order of iterate_entities. The implementation is only ever asked for its own.
    void iterate_settings(std::function<void(setting_t&)> visitor, int depth) override {
        if (!this->m_impl) return;
        this->m_impl->iterate_settings(visitor, 0);
        if (depth == 0) return;
        auto descendant = [&visitor](entity_interface_type* entity) { entity->iterate_settings(visitor, 0); };
        this->m_impl->iterate_entities(descendant, depth < 0 ? -1 : depth - 1);
    }
    void iterate_variables(std::function<void(variable_t&)> visitor, bool all) override {
        if (this->m_impl) this->m_impl->iterate_variables(std::move(visitor), all);
    }

    // ---- event wiring ----

    // Makes the implementation re-dispatch the state changes (and, with also_values, the value
    // changes) of each direct child as its own. Nothing looks for existing connections: every
    // run adds a further set. The callback holds the implementation weakly, so no binding
    // keeps it alive.
    void bind_to_children(bool also_values) {
        std::weak_ptr<I> weak_impl = this->m_impl;
        event_dispatcher_interface_t* const walking_handle = this;
        iterate_entities(
            [weak_impl, walking_handle, also_values](entity_interface_type* entity) {
                const std::shared_ptr<I> impl = weak_impl.lock();
                if (!impl) return;
                auto* const dependency = dynamic_cast<event_dispatcher_interface_t*>(entity);
                tavrel_assert(dependency != nullptr, "Dependency dispatcher is null");
                // The walk hands out the walking handle first. It is told by the handle object:
                // another handle sharing the implementation is a child like any other.
                if (dependency == walking_handle) return;
                // Bound to itself, the implementation would re-dispatch its own events without end.
                tavrel_assert(dependency->get_hash_int() != reinterpret_cast<std::size_t>(impl.get()),
                              "Entity cannot depend on itself");
                impl->bind_to_state_changed(dependency);
                if (also_values) impl->bind_to_value_changed(dependency);
            },
            1);
    }

    // Makes the implementation dispatch a state change whenever one of its own settings
    // dispatches a value change. Every run adds a further slot per setting.
    void bind_to_settings() {
        std::weak_ptr<I> weak_impl = this->m_impl;
        iterate_settings(
            [weak_impl](setting_t& setting) {
                const std::shared_ptr<I> impl = weak_impl.lock();
                if (!impl) return;
                impl->bind_to_value_changed(&setting, [weak_impl] {
                    // Held for the length of its own dispatch.
                    if (const std::shared_ptr<I> alive = weak_impl.lock()) alive->dispatch(entities::state_changed_event);
                });
            },
            0);
    }

    // Copies of the settings iterate_settings visits at that depth, in visiting order.
    std::vector<setting_t> settings(int depth) const {
        std::vector<setting_t> result;
        const_cast<entity_t*>(this)->iterate_settings([&result](setting_t& setting) { result.push_back(setting); },
                                                      depth);
        return result;
    }
};

template <class I>
class constrained_entity_t : public constrained_entity_interface_t, public entity_t<I> {
    using entity_base = entity_t<I>;

public:
    using interface_type = I;
    using entity_interface_type = entity_interface;
    using parameter_filter = std::function<bool(const parameter_t&)>;

    constrained_entity_t() = default;

    // Wired like any entity, then collects the parameters below it once. If that throws, the
    // entity_t part goes and releases the implementation.
    explicit constrained_entity_t(std::unique_ptr<I>&& impl) : entity_base(std::move(impl)) {
        if (this->m_impl) this->m_impl->inherit_parameters();
    }

    constrained_entity_t(const constrained_entity_t&) = default;
    constrained_entity_t& operator=(const constrained_entity_t&) = default;
    ~constrained_entity_t() override = default;

    // Calls through either entity-protocol base reach these, and each runs the entity_t code.
    std::vector<parameter_t> parameters(parameter_filter&& filter) const override {
        return entity_base::parameters(std::move(filter));
    }
    std::vector<parameter_t> parameters() const override { return entity_base::parameters(); }
    bool has(const parameter_t& parameter) const override { return entity_base::has(parameter); }
    void reset(const parameter_t& old_parameter, parameter_t new_parameter) override;
    std::size_t num_of_parameters() const override { return entity_base::num_of_parameters(); }
    void shake(parameter_filter&& filter) override { entity_base::shake(std::move(filter)); }
    void shake() override { entity_base::shake(); }
    std::vector<variable_t> variables() const override { return entity_base::variables(); }
    bool has(const variable_t& variable) const override { return entity_base::has(variable); }
    std::size_t num_of_variables() const override { return entity_base::num_of_variables(); }
    void reset(const variable_t& old_variable, variable_t new_variable) override {
        entity_base::reset(old_variable, std::move(new_variable));
    }

    // The walks always hand out the entity_t part, the one bind_to_children compares with.
    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        entity_base::iterate_entities(std::move(visitor), depth);
    }
    void iterate_parameters(std::function<void(parameter_t&)> visitor, bool all) override {
        entity_base::iterate_parameters(std::move(visitor), all);
    }
    void iterate_settings(std::function<void(setting_t&)> visitor, int depth) override {
        entity_base::iterate_settings(std::move(visitor), depth);
    }
    void iterate_variables(std::function<void(variable_t&)> visitor, bool all) override {
        entity_base::iterate_variables(std::move(visitor), all);
    }

    // Name, notes and constraints: neutral answers on an empty handle.
    void iterate_constraints(std::function<bool(constraint_t&)> visitor) override {
        if (this->m_impl) this->m_impl->iterate_constraints(std::move(visitor));
    }
    std::string name() const override {
        return this->m_impl ? this->m_impl->m_name.template get<std::string>() : std::string();
    }
    std::string notes() const override {
        return this->m_impl ? this->m_impl->m_notes.template get<std::string>() : std::string();
    }
    // Not silent: the setting dispatches a value change, which the wired implementation turns
    // into its own state change.
    void set_name(const std::string& name) override {
        if (this->m_impl) this->m_impl->m_name.set_string(name, false);
    }
    void set_notes(const std::string& notes) override {
        if (this->m_impl) this->m_impl->m_notes.set_string(notes, false);
    }
};

}  // namespace tavrel::core

// The parameter handle completes what the templates above leave open.
#include "tavrel/core/entities/parameter.hpp"
