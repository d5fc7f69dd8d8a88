// Unit cells of crystalline materials. Their implementations live in the framework's other
// modules; this system holds them through the handle and stores them in sessions.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <memory>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/scattering/detail/handles.hpp"

namespace tavrel::scattering {

namespace material {

// Adds nothing that this system calls.
class abc_unitcell_i : public core::entities::constrained_entity_i {
public:
    abc_unitcell_i* do_clone() const override = 0;
};

}  // namespace material

class unitcell_t : public core::constrained_entity_t<material::abc_unitcell_i> {
    using entity_base = core::constrained_entity_t<material::abc_unitcell_i>;

public:
    using interface_type = material::abc_unitcell_i;
    using entity_base::entity_base;

    unitcell_t* clone() const override { return detail::clone_handle(*this); }
};

}  // namespace tavrel::scattering
