// Layers of a multilayer sample. The framework's other modules provide the layers; this system
// asks them for their thickness and has them hand themselves, as owned implementation objects,
// to a consumer. Here are the layer interface, the part of the layer implementation that holds
// the thickness parameter, the handle and the type of the export callback.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <functional>
#include <memory>
#include <utility>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/eventdispatchert.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/scattering/detail/handles.hpp"

namespace tavrel::scattering {

namespace detail {

// The empty-implementation error of the layer's own operations names this header.
inline constexpr const char* layer_header = "tavrel/scattering/layer/layer.hpp";

namespace layer_guard {
inline constexpr core::detail::guarded_operation thickness{"thickness", 0, layer_header};
}  // namespace layer_guard

}  // namespace detail

namespace layer {

class abc_layer_i;

// Each call hands the consumer one layer implementation, which the consumer then owns.
using export_callback = std::function<void(std::unique_ptr<abc_layer_i>&&)>;

// The framework's layers derive this and rely on the places of its operations: among those it
// adds, thickness is the fifth and export_layer the eighth. The other places hold operations of
// the framework's own that nothing here calls; the reserved operations below keep them, so that
// the two keep their places. They do nothing and are never called.
class abc_layer_i : public core::entities::constrained_entity_i {
public:
    abc_layer_i* do_clone() const override = 0;

private:
    virtual void reserved_operation_1() {}
    virtual void reserved_operation_2() {}
    virtual void reserved_operation_3() {}
    virtual void reserved_operation_4() {}

public:
    virtual double thickness() const = 0;

private:
    virtual void reserved_operation_6() {}
    virtual void reserved_operation_7() {}

public:
    // Calls the consumer with the layer, as owned implementation objects.
    virtual void export_layer(export_callback consumer) = 0;
};

// What every layer of the framework holds: its thickness parameter. The framework's layers
// derive this and add the rest (their other fields, the walk, the copy, the export, the record).
template <class layer_type>
class layer_h : public abc_layer_i {
public:
    // The parameter's current value, read each time: nothing is cached.
    double thickness() const final {
        return detail::implementation_of(m_thickness, detail::layer_guard::thickness).value();
    }

protected:
    // Without thickness parameter: what a record is read into.
    layer_h() = default;
    explicit layer_h(core::parameter_t thickness) : m_thickness(std::move(thickness)) {}
    // Shares the thickness parameter.
    layer_h(const layer_h&) = default;

    core::parameter_t m_thickness;
};

}  // namespace layer

class layer_t : public core::constrained_entity_t<layer::abc_layer_i> {
    using entity_base = core::constrained_entity_t<layer::abc_layer_i>;

public:
    using interface_type = layer::abc_layer_i;
    using entity_base::entity_base;

    layer_t* clone() const override { return detail::clone_handle(*this); }
};

}  // namespace tavrel::scattering
