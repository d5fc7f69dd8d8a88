// The framework's minimal sample objects (materials, unit cells, geometries, shapes): one fit
// parameter each, which is the object's only child. Enough for their handles to be built,
// walked, cloned and stored. Also the record that every stand-in whose one field is a parameter
// writes, the layer's among them.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <functional>
#include <utility>

#include "tavrel/core/entities/base_record.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::framework {

namespace detail {

// The class version of the interface (once per archive), the constrained-entity base record,
// then the parameter's handle record.
template <class Interface>
void save_parameter_record(cereal::BinaryOutputArchive& archive, const core::entities::constrained_entity_i& entity,
                           const core::parameter_t& parameter) {
    core::entities::save_base_record<Interface>(archive, entity);
    save_parameter_handle(archive, parameter);
}

// The parameter is read with its bindings, as every loaded entity handle is.
template <class Interface>
void load_parameter_record(cereal::BinaryInputArchive& archive, core::entities::constrained_entity_i& entity,
                           core::parameter_t& parameter) {
    core::entities::load_base_record<Interface>(archive, entity);
    load_parameter_handle(archive, parameter);
}

}  // namespace detail

template <class Interface>
class single_parameter_h : public Interface {
public:
    using entity_interface_type = typename Interface::entity_interface_type;

    // Without parameter: what a record is read into.
    single_parameter_h() = default;
    explicit single_parameter_h(core::parameter_t parameter) : m_parameter(std::move(parameter)) {}
    // Shares the parameter.
    single_parameter_h(const single_parameter_h&) = default;

    single_parameter_h* do_clone() const override { return new single_parameter_h(*this); }

    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        m_parameter.iterate_entities(std::move(visitor), depth);
    }

    const core::parameter_t& parameter() const { return m_parameter; }

    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        detail::save_parameter_record<Interface>(archive, *this, m_parameter);
    }
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        detail::load_parameter_record<Interface>(archive, *this, m_parameter);
    }

private:
    core::parameter_t m_parameter;
};

// A new handle of class Handle over a new sample object of this one parameter.
template <class Handle>
Handle single_parameter_entity(core::parameter_t parameter) {
    return Handle(std::make_unique<single_parameter_h<typename Handle::interface_type>>(std::move(parameter)));
}

}  // namespace tavrel::framework
