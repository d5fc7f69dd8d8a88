// The fit parameter as the entity model sees it: the interface of the parameter implementations,
// which live in the framework's other modules, and the parameter handle.
#pragma once

#include "tavrel/core/entities/entity_i.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/eventdispatchert.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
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
    // Whether a regressor may draw the parameter for its training sets (when it is not fixed
    // too). A parameter is not trainable unless its implementation says so.
    virtual bool is_trainable() const { return false; }
    // The entity model passes false.
    virtual double min_value(bool flag) const = 0;
    virtual double max_value(bool flag) const = 0;
    virtual bool is_independent() const = 0;

    // An independent parameter that is not listed is left out of the walks that do not ask for
    // all parameters.
    bool m_listed = true;
};

}  // namespace entities

namespace detail {

// The draw of the standard uniform real distribution over [0, 1) from two successive outputs of
// a 32-bit engine, the first the low word: the sum is rounded once to double, and a result that
// rounds up to 1 is pulled back below it.
inline double unit_from_draws(std::uint32_t first, std::uint32_t second) {
    const double unit = static_cast<double>((static_cast<std::uint64_t>(second) << 32) + first) * 0x1p-64;
    return unit < 1.0 ? unit : 0.9999999999999999;
}

inline constexpr const char* parameter_header = "tavrel/core/entities/parameter.hpp";

}  // namespace detail

class parameter_t : public entity_t<entities::abc_parameter_i<parameter_t>> {
public:
    using interface_type = entities::abc_parameter_i<parameter_t>;

    parameter_t() = default;
    explicit parameter_t(std::unique_ptr<interface_type>&& impl) : entity_t(std::move(impl)) {}
    parameter_t(const parameter_t&) = default;
    parameter_t& operator=(const parameter_t&) = default;
    ~parameter_t() override = default;

    using entity_t::has;
    using entity_t::shake;

    // This parameter itself, or one of those that define it. Unlike on other handles, an empty
    // handle is an error on either side.
    bool has(const parameter_t& parameter) const override {
        const std::size_t identity = parameter.get_hash_int();
        if (get_hash_int() == identity) return true;
        return m_impl->has(parameter);
    }

    // The walk goes through this handle's own iterate_parameters: an independent parameter that
    // is the old one re-points itself, a dependent one re-points it among those defining it.
    void reset(const parameter_t& old_parameter, parameter_t new_parameter) override {
        entity_t::reset(old_parameter, std::move(new_parameter));
    }
    void reset(const variable_t& old_variable, variable_t new_variable) override {
        if (m_impl) m_impl->reset(old_variable, std::move(new_variable));
    }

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

    // Owning: the caller deletes the new handle. See the static form.
    parameter_t* clone() const override { return new parameter_t(clone(*this)); }

    // A dependent parameter is copied deep, into a new handle wired like a new entity; an
    // independent one is the same parameter, so the result shares its implementation (as does
    // the clone of an empty parameter). Implementations that copy the parameters they hold use
    // this in their own do_clone().
    static parameter_t clone(const parameter_t& parameter) {
        if (!parameter.m_impl || parameter.m_impl->is_independent()) return parameter;
        std::unique_ptr<interface_type> copy(static_cast<interface_type*>(parameter.m_impl->do_clone()));
        return parameter_t(std::move(copy));
    }

    // A new value drawn uniformly between the bounds, a pure function of the seed: what the
    // standard uniform real distribution gives on a freshly seeded 32-bit Mersenne Twister,
    // written out so that it does not depend on the library.
    void shake(int seed) {
        if (!m_impl || m_impl->is_fixed()) return;
        const double lower = m_impl->min_value(false);
        const double upper = m_impl->max_value(false);
        std::mt19937 engine(static_cast<std::uint32_t>(seed));
        const std::uint32_t first = static_cast<std::uint32_t>(engine());
        const std::uint32_t second = static_cast<std::uint32_t>(engine());
        const double unit = detail::unit_from_draws(first, second);
        // Stored apart so that no fused multiply-add changes the last bit, whatever the
        // compiler's contraction setting.
        volatile double scaled = (upper - lower) * unit;
        m_impl->set_value(scaled + lower, false, false);
    }

    // Bulk access for the fitting objects, in vector order. A size difference is refused before
    // any element is touched; a failure later on leaves the elements before it written.
    template <class A>
    static void get_parameter_values(const std::vector<parameter_t>& params, A& values) {
        tavrel_assert(params.size() == values.size(), "values size mismatch");
        for (std::size_t i = 0; i < params.size(); ++i)
            values.at(i) = implementation_of(params[i], "get_parameter_values").value();
    }

    // Each value relative to its bounds: 0 at the lower, 1 at the upper. Equal bounds are not
    // guarded; the division gives its IEEE result.
    template <class A>
    static void get_scaled_parameter_values(const std::vector<parameter_t>& params, A& values) {
        tavrel_assert(params.size() == values.size(), "values size mismatch");
        for (std::size_t i = 0; i < params.size(); ++i) {
            const interface_type& impl = implementation_of(params[i], "get_scaled_parameter_values");
            const double lower = impl.min_value(false);
            const double upper = impl.max_value(false);
            const double value = impl.value();
            values.at(i) = (value - lower) / (upper - lower);
        }
    }

    template <class A>
    static void set_parameter_errors(std::vector<parameter_t>& params, const A& errors) {
        tavrel_assert(params.size() == errors.size(), "values size mismatch");
        for (std::size_t i = 0; i < params.size(); ++i) {
            const double error = errors.at(i);
            implementation_of(params[i], "set_parameter_errors").set_error(error);
        }
    }

private:
    // A parameter without implementation in a bulk operation is the caller's error, reported as
    // any operation on an empty handle is.
    static interface_type& implementation_of(const parameter_t& parameter, const char* operation) {
        if (!parameter.m_impl) tavrel_raise(object_impl_exc(detail::parameter_header, operation, 0));
        return *parameter.m_impl;
    }
};

// old is copied first: the handle passed in may live inside the tree and be re-pointed by the
// walk, and every level must keep comparing against the same old parameter.
template <class I>
void entity_t<I>::reset(const parameter_t& old_parameter, parameter_t new_parameter) {
    const parameter_t old_copy = old_parameter;
    const std::size_t old_identity = old_copy.get_hash_int();
    const std::size_t new_identity = new_parameter.get_hash_int();
    const auto& new_impl = entities::implementation_access::pointer(new_parameter);
    iterate_parameters(
        [&](parameter_t& parameter) {
            if (parameter.get_hash_int() != old_identity) return;
            entities::implementation_access::pointer(parameter) = new_impl;
        },
        true);
    if (!this->m_impl) return;
    this->m_impl->iterate_entities([&](entity_interface* entity) { entity->reset(old_copy, new_parameter); }, 1);
    if (old_identity == new_identity) return;
    // A dependent parameter that is old itself stays old: its table holds its own default
    // handlers under that identity, and it holds no subscription on itself to drop.
    if (this->get_hash_int() != old_identity) this->m_impl->disconnect_from(old_identity);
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
