// The framework's stand-in layer: the library's layer completed with the thickness parameter as
// its child, a copy, the export and a record.
#pragma once

#include "tavrel/scattering/layer/layer.hpp"

#include <functional>
#include <memory>
#include <utility>

#include "tavrel/framework/single_parameter_entity.hpp"

namespace tavrel::framework {

class layer_h : public scattering::layer::layer_h<scattering::layer_t> {
    using layer_base = scattering::layer::layer_h<scattering::layer_t>;

public:
    // Without thickness parameter: what a record is read into.
    layer_h() = default;
    explicit layer_h(core::parameter_t thickness) : layer_base(std::move(thickness)) {}
    // Shares the thickness parameter.
    layer_h(const layer_h&) = default;

    layer_h* do_clone() const override { return new layer_h(*this); }

    // The thickness parameter is the layer's child, so its changes reach the layer and, through
    // it, the stacks and samples that hold the layer.
    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        m_thickness.iterate_entities(std::move(visitor), depth);
    }

    // One layer: a copy of itself, which shares the thickness parameter.
    void export_layer(scattering::layer::export_callback consumer) override {
        consumer(std::unique_ptr<scattering::layer::abc_layer_i>(do_clone()));
    }

    const core::parameter_t& thickness_parameter() const { return m_thickness; }

    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        detail::save_parameter_record<scattering::layer::abc_layer_i>(archive, *this, m_thickness);
    }
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        detail::load_parameter_record<scattering::layer::abc_layer_i>(archive, *this, m_thickness);
    }
};

inline scattering::layer_t layer(core::parameter_t thickness) {
    return scattering::layer_t(std::make_unique<layer_h>(std::move(thickness)));
}

}  // namespace tavrel::framework
