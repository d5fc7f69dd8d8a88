// The fit parameter as the entity model sees it: the interface of the parameter implementations,
// which live in the framework's other modules, and the parameter handle.
#pragma once

#include "tavrel/core/entities/entity_i.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/core/entities/variable.hpp"

namespace tavrel::core {

namespace entities {

// A parameter is independent (a plain value) or dependent: defined through other parameters,
// which are the children of its implementation.
template <class parameter_type>
class abc_parameter_i : public entity_i<parameter_type, variable_t, setting_t> {
public:
    abc_parameter_i() = default;
    abc_parameter_i(const abc_parameter_i& other) = default;

    // A parameter has no variables.
    void iterate_variables(std::function<void(variable_t&)> /*visitor*/, bool /*all*/) override {}

    virtual double value() const = 0;
    // The entity model passes false for both flags.
    virtual void set_value(double value, bool first_flag, bool second_flag) = 0;
    virtual void set_error(double error) = 0;
    // A fixed parameter is not perturbed.
    virtual bool is_fixed() const = 0;
    // The entity model passes false.
    virtual double min_value(bool flag) const = 0;
    virtual double max_value(bool flag) const = 0;
    virtual bool is_independent() const = 0;

    // An independent parameter that is not listed is left out of the walks that do not ask for
    // all parameters.
    bool m_listed = true;
};

}  // namespace entities

class parameter_t : public entity_t<entities::abc_parameter_i<parameter_t>> {
public:
    using interface_type = entities::abc_parameter_i<parameter_t>;

    parameter_t() = default;
    explicit parameter_t(std::unique_ptr<interface_type>&& impl) : entity_t(std::move(impl)) {}
    parameter_t(const parameter_t&) = default;
    parameter_t& operator=(const parameter_t&) = default;
    ~parameter_t() override = default;

    using entity_t::shake;

    // An independent parameter hands out itself (unless unlisted and all is false); a dependent
    // one is never handed out itself: the walk goes on to the parameters that define it.
    void iterate_parameters(std::function<void(parameter_t&)> visitor, bool all) override {
        if (!m_impl) return;
        if (m_impl->is_independent()) {
            if (!all && !m_impl->m_listed) return;
            visitor(*this);
        } else {
            m_impl->iterate_parameters(std::move(visitor), all);
        }
    }

    // A new value drawn uniformly between the bounds, a pure function of the seed: what the
    // standard uniform real distribution gives on a freshly seeded 32-bit Mersenne Twister,
    // written out so that it does not depend on the library.
    void shake(int seed) {
        if (!m_impl || m_impl->is_fixed()) return;
        const double lower = m_impl->min_value(false);
        const double upper = m_impl->max_value(false);
        std::mt19937 engine(static_cast<std::uint32_t>(seed));
        const std::uint64_t first = engine();
        const std::uint64_t second = engine();
        double unit = static_cast<double>((second << 32) + first) * 0x1p-64;
        if (unit >= 1.0) unit = 0.9999999999999999;
        // Kept apart so that no fused multiply-add changes the last bit.
        volatile double scaled = (upper - lower) * unit;
        m_impl->set_value(scaled + lower, false, false);
    }

private:
    // The handle templates read and re-point the implementation of the parameters they walk.
    template <class>
    friend class entity_t;
};

// old is copied first: the handle passed in may live inside the tree and be re-pointed by the
// walk, and every level must keep comparing against the same old parameter.
template <class I>
void entity_t<I>::reset(const parameter_t& old_parameter, parameter_t new_parameter) {
    const parameter_t old_copy = old_parameter;
    const std::size_t old_identity = old_copy.get_hash_int();
    const std::size_t new_identity = new_parameter.get_hash_int();
    iterate_parameters(
        [&](parameter_t& parameter) {
            if (parameter.get_hash_int() == old_identity) parameter.m_impl = new_parameter.m_impl;
        },
        true);
    if (!this->m_impl) return;
    this->m_impl->iterate_entities([&](entity_interface* entity) { entity->reset(old_copy, new_parameter); }, 1);
    if (old_identity == new_identity) return;
    this->m_impl->disconnect_from(old_identity);
    // The handle's current implementation: a parameter handle may have just been re-pointed.
    this->m_impl->iterate_entities(
        [&](entity_interface* entity) {
            auto* const source = dynamic_cast<event_dispatcher_interface_t*>(entity);
            if (source == nullptr || source->get_hash_int() != new_identity) return;
            this->m_impl->bind_to_state_changed(source);
            this->m_impl->bind_to_value_changed(source);
        },
        1);
}

template <class I>
void constrained_entity_t<I>::reset(const parameter_t& old_parameter, parameter_t new_parameter) {
    entity_base::reset(old_parameter, std::move(new_parameter));
}

}  // namespace tavrel::core
