// Layer stacks: a group of layers, from the front side towards the substrate, repeated a
// number of times. The framework's other modules provide the stacks; this system asks them for
// their thicknesses and has them hand their layers to a consumer. Here are the stack interface,
// the part of the stack implementation that holds the repeat count and the layers, with the
// three operations on them, and the handle.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/eventdispatchert.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/scattering/detail/handles.hpp"
#include "tavrel/scattering/layer/layer.hpp"

namespace tavrel::scattering {

namespace detail {

// The empty-implementation error of a stack whose layer has no implementation names this
// header and the stack's operation.
inline constexpr const char* layerstack_header = "tavrel/scattering/layer/layerstack.hpp";

namespace layerstack_guard {
inline constexpr core::detail::guarded_operation total_thickness{"total_thickness", 0, layerstack_header};
inline constexpr core::detail::guarded_operation min_thickness{"min_thickness", 0, layerstack_header};
inline constexpr core::detail::guarded_operation export_stack{"export_stack", 0, layerstack_header};
}  // namespace layerstack_guard

}  // namespace detail

namespace layer {

// The framework's stacks derive this and rely on the places of its operations: among those it
// adds, total_thickness is the eighth, min_thickness the ninth and export_stack the tenth. The
// first seven places hold operations of the framework's own that nothing here calls; the
// reserved operations below keep them. They do nothing and are never called.
class abc_layerstack_i : public core::entities::constrained_entity_i {
public:
    abc_layerstack_i* do_clone() const override = 0;

private:
    virtual void reserved_operation_1() {}
    virtual void reserved_operation_2() {}
    virtual void reserved_operation_3() {}
    virtual void reserved_operation_4() {}
    virtual void reserved_operation_5() {}
    virtual void reserved_operation_6() {}
    virtual void reserved_operation_7() {}

public:
    virtual double total_thickness() const = 0;
    virtual double min_thickness() const = 0;
    // Hands every layer to the consumer once per repetition, repetition by repetition.
    virtual void export_stack(export_callback consumer) const = 0;
};

// What every stack of the framework holds, right after the constrained-entity base and in this
// order: the repeat count (a setting holding an integer) and the layers. The framework's stacks
// derive this and add the rest (the walk, the settings, the copy, the record).
//
// Nothing is cached: every query walks the layers again and reads the count and the thickness
// parameters as they are now. A count that is not an integer raises the setting's
// bad-variant-access error; a count of 0 or below exports nothing and multiplies the layer sum
// as it is. A layer without implementation raises the empty-implementation error.
template <class layerstack_type>
class layerstack_h : public abc_layerstack_i {
public:
    double total_thickness() const final {
        double sum = 0.0;
        for (const layer_t& layer : m_layers)
            sum = detail::implementation_of(layer, detail::layerstack_guard::total_thickness).thickness() + sum;
        return static_cast<double>(m_repeat_count.get<int>()) * sum;
    }

    // The first smallest: layers compared by strict less-than, in order.
    double min_thickness() const final {
        if (m_layers.empty()) return 0.0;
        double smallest = thickness_of(m_layers.front());
        for (std::size_t index = 1; index < m_layers.size(); ++index) {
            const double thickness = thickness_of(m_layers[index]);
            if (thickness < smallest) smallest = thickness;
        }
        return smallest;
    }

    // The count is read again before every repetition, so a consumer that changes it changes
    // how many repetitions follow. Each layer is handed its own copy of the consumer. Layers are
    // reached by index, so a consumer that edits the list leaves no dangling iterator behind.
    void export_stack(export_callback consumer) const final {
        for (int repetition = 0; repetition < m_repeat_count.get<int>(); ++repetition)
            for (std::size_t index = 0; index < m_layers.size(); ++index)
                detail::implementation_of(m_layers[index], detail::layerstack_guard::export_stack)
                    .export_layer(consumer);
    }

protected:
    // Without count and layers: what a record is read into.
    layerstack_h() = default;
    layerstack_h(core::setting_t repeat_count, std::vector<layer_t> layers)
        : m_repeat_count(std::move(repeat_count)), m_layers(std::move(layers)) {}
    // Shares the count setting and the layers.
    layerstack_h(const layerstack_h&) = default;

    core::setting_t m_repeat_count;
    // From the front side towards the substrate.
    std::vector<layer_t> m_layers;

private:
    static double thickness_of(const layer_t& layer) {
        return detail::implementation_of(layer, detail::layerstack_guard::min_thickness).thickness();
    }
};

}  // namespace layer

class layerstack_t : public core::constrained_entity_t<layer::abc_layerstack_i> {
    using entity_base = core::constrained_entity_t<layer::abc_layerstack_i>;

public:
    using interface_type = layer::abc_layerstack_i;
    using entity_base::entity_base;

    layerstack_t* clone() const override { return detail::clone_handle(*this); }
};

}  // namespace tavrel::scattering
