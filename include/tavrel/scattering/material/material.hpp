// Materials of the sample model. Their implementations live in the framework's other modules;
// this system holds them through the handle and stores them in sessions.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <memory>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/variable.hpp"
#include "tavrel/scattering/detail/handles.hpp"

namespace tavrel::scattering {

namespace material {

// Adds nothing that this system calls.
class abc_material_i : public core::entities::constrained_entity_i {
public:
    abc_material_i* do_clone() const override = 0;
};

}  // namespace material

class material_t : public core::constrained_entity_t<material::abc_material_i> {
    using entity_base = core::constrained_entity_t<material::abc_material_i>;

public:
    using interface_type = material::abc_material_i;
    using entity_base::entity_base;
    using entity_base::reset;

    material_t* clone() const override { return detail::clone_handle(*this); }

    // The implementation's own variable reset, handed a copy of the replacement; an empty
    // handle does nothing.
    void reset(const core::variable_t& old_variable, core::variable_t new_variable) override {
        if (m_impl) m_impl->reset(old_variable, new_variable);
    }
};

}  // namespace tavrel::scattering
