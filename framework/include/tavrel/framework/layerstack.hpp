// The framework's stand-in layer stack: the library's stack completed with its repeat count
// among its settings, its layers as its children, a copy and a record.
#pragma once

#include "tavrel/scattering/layer/layerstack.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/base_record.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::framework {

// The label of the repeat count among a stack's settings.
inline constexpr const char* repeat_count_label = "Repetitions";

// An integer setting, unbounded: the stack takes a count of 0 or below as no repetition.
inline core::setting_t repeat_count(int count) {
    return tavrel::setting<int>(repeat_count_label, count, std::string(), false);
}

class layerstack_h : public scattering::layer::layerstack_h<scattering::layerstack_t> {
    using stack_base = scattering::layer::layerstack_h<scattering::layerstack_t>;
    static constexpr const char* no_count_message = "A layer stack needs a repeat count setting";

public:
    // One repetition of no layers: what a record is read into.
    layerstack_h() : stack_base(repeat_count(1), {}) {}
    // Any setting: the stack reads an integer from it when asked, and fails then if it holds none.
    layerstack_h(core::setting_t count, std::vector<scattering::layer_t> layers)
        : stack_base(std::move(count), std::move(layers)) {
        check_count(m_repeat_count);
    }
    // Shares the count setting and the layers.
    layerstack_h(const layerstack_h&) = default;

    layerstack_h* do_clone() const override { return new layerstack_h(*this); }

    // The layers are the stack's children, each handed the same depth.
    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        for (scattering::layer_t& layer : m_layers) layer.iterate_entities(visitor, depth);
    }

    // Its children's settings, "Name" and "Notes", then the count: a changed count is a state
    // change of the stack.
    void iterate_settings(std::function<void(core::setting_t&)> visitor, int depth) override {
        stack_base::iterate_settings(visitor, depth);
        visitor(m_repeat_count);
    }

    const core::setting_t& repeat_count_setting() const { return m_repeat_count; }
    const std::vector<scattering::layer_t>& layers() const { return m_layers; }

    // The class version of the stack interface (once per archive), the constrained-entity base
    // record, the count's setting handle record, a u64 layer count and each layer's handle
    // record, front to substrate; a layer held twice is written once and referred back to.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        core::entities::save_base_record<scattering::layer::abc_layerstack_i>(archive, *this);
        save_setting_handle(archive, m_repeat_count);
        archive(static_cast<std::uint64_t>(m_layers.size()));
        for (const scattering::layer_t& layer : m_layers) serialization::save_handle(archive, layer);
    }

    // Each layer is bound as it is read; the stack's own bindings are made by whoever reads
    // its handle. The list grows with the layers read, so a crafted count ends at the end of
    // the stream instead of in an allocation; nothing is stored unless the whole record reads.
    // A layer without implementation is kept: the queries report it.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        core::entities::load_base_record<scattering::layer::abc_layerstack_i>(archive, *this);
        core::setting_t count;
        load_setting_handle(archive, count);
        check_count(count);
        std::uint64_t size = 0;
        archive(size);
        std::vector<scattering::layer_t> layers;
        for (std::uint64_t index = 0; index < size; ++index) {
            layers.emplace_back();
            load_layer_handle(archive, layers.back());
        }
        m_repeat_count = std::move(count);
        m_layers = std::move(layers);
    }

private:
    static void check_count(const core::setting_t& count) {
        tavrel_assert(core::entities::implementation_access::get(count) != nullptr, no_count_message);
    }
};

inline scattering::layerstack_t layerstack(int count, std::vector<scattering::layer_t> layers) {
    return scattering::layerstack_t(std::make_unique<layerstack_h>(repeat_count(count), std::move(layers)));
}

}  // namespace tavrel::framework
