// The roughness of an interface: three fit parameters (the rms amplitude, the lateral
// correlation length and the Hurst exponent) and one setting of its own. It has no editing
// operations: it changes through its parameters, whose events it re-dispatches, and through its
// settings, each change of which is a state change of the roughness.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <functional>
#include <memory>
#include <utility>

#include "tavrel/core/entities/base_record.hpp"
#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/scattering/detail/handles.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::scattering {

namespace detail {

// The empty-implementation error of an accessor whose parameter has no implementation names
// this header and the accessor.
inline constexpr const char* roughness_header = "tavrel/scattering/roughness/roughness.hpp";

namespace roughness_guard {
inline constexpr core::detail::guarded_operation rms{"rms", 0, roughness_header};
inline constexpr core::detail::guarded_operation lateral{"lateral", 0, roughness_header};
inline constexpr core::detail::guarded_operation hurst{"hurst", 0, roughness_header};
}  // namespace roughness_guard

}  // namespace detail

namespace roughness {

// The framework's modules call these through the table of virtual operations: their order is
// fixed.
class abc_roughness_i : public core::entities::constrained_entity_i {
public:
    abc_roughness_i* do_clone() const override = 0;

    virtual double rms() const = 0;
    virtual double lateral() const = 0;
    virtual double hurst() const = 0;
};

template <class roughness_type>
class roughness_h : public abc_roughness_i {
public:
    // Three empty parameters and an empty setting: what the handler's factory makes for a record
    // to be read into. A handle cannot be built around it before a record has filled it, since a
    // handle binds to the setting.
    roughness_h() = default;
    roughness_h(core::parameter_t rms, core::parameter_t lateral, core::parameter_t hurst, core::setting_t setting)
        : m_rms(std::move(rms)), m_lateral(std::move(lateral)), m_hurst(std::move(hurst)),
          m_setting(std::move(setting)) {}

    // The base as every implementation copy starts (name and notes shared, no constraints, no
    // connections); a dependent parameter is copied with its definition, an independent or
    // empty one is shared, and so is the setting.
    roughness_h(const roughness_h& other)
        : abc_roughness_i(other), m_rms(core::parameter_t::clone(other.m_rms)),
          m_lateral(core::parameter_t::clone(other.m_lateral)), m_hurst(core::parameter_t::clone(other.m_hurst)),
          m_setting(other.m_setting) {}
    roughness_h& operator=(const roughness_h&) = delete;

    roughness_h* do_clone() const override { return new roughness_h(*this); }

    // The parameters' current values, read each time.
    double rms() const override { return detail::implementation_of(m_rms, detail::roughness_guard::rms).value(); }
    double lateral() const override {
        return detail::implementation_of(m_lateral, detail::roughness_guard::lateral).value();
    }
    double hurst() const override {
        return detail::implementation_of(m_hurst, detail::roughness_guard::hurst).value();
    }

    // The children's settings, "Name" and "Notes", then the roughness's own setting, at every
    // depth: the handle binds to it, so each of its changes is a state change of the roughness.
    void iterate_settings(std::function<void(core::setting_t&)> visitor, int depth) override {
        abc_roughness_i::iterate_settings(visitor, depth);
        visitor(m_setting);
    }

    // The setting is not an entity.
    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        m_rms.iterate_entities(visitor, depth);
        m_lateral.iterate_entities(visitor, depth);
        m_hurst.iterate_entities(visitor, depth);
    }

    // Interface version (once per archive) and base record, the three parameters' handle
    // records, then the setting's; a parameter shared with another object of the archive is
    // written once and referred back to.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        core::entities::save_base_record<abc_roughness_i>(archive, *this);
        save_parameter_handle(archive, m_rms);
        save_parameter_handle(archive, m_lateral);
        save_parameter_handle(archive, m_hurst);
        save_setting_handle(archive, m_setting);
    }

    // Read into the fields in place; a failed load leaves what was read so far. The parameters
    // are bound as every loaded parameter is, the setting is read without rebinding; the
    // roughness's own bindings are made by whoever reads its handle, and nothing is dispatched.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        core::entities::load_base_record<abc_roughness_i>(archive, *this);
        load_parameter_handle(archive, m_rms);
        load_parameter_handle(archive, m_lateral);
        load_parameter_handle(archive, m_hurst);
        load_setting_handle(archive, m_setting);
    }

private:
    // The rms roughness amplitude.
    core::parameter_t m_rms;
    // The lateral correlation length.
    core::parameter_t m_lateral;
    // The Hurst exponent.
    core::parameter_t m_hurst;
    core::setting_t m_setting;
};

}  // namespace roughness

class roughness_t : public core::constrained_entity_t<roughness::abc_roughness_i> {
    using entity_base = core::constrained_entity_t<roughness::abc_roughness_i>;

public:
    using interface_type = roughness::abc_roughness_i;
    using entity_base::entity_base;

    // Bound to the new parameters and to its settings, its inherited parameters collected.
    roughness_t* clone() const override { return detail::clone_handle(*this); }
};

}  // namespace tavrel::scattering

namespace tavrel {

// A roughness of these parameters and this setting, bound to both. The setting must have an
// implementation: binding to an empty one raises the empty-implementation error.
inline scattering::roughness_t roughness(core::parameter_t rms, core::parameter_t lateral, core::parameter_t hurst,
                                         core::setting_t setting) {
    return scattering::roughness_t(std::make_unique<scattering::roughness::roughness_h<scattering::roughness_t>>(
        std::move(rms), std::move(lateral), std::move(hurst), std::move(setting)));
}

}  // namespace tavrel
