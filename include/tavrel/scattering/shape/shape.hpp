// Shapes of the objects in a sample. Their implementations live in the framework's other
// modules; this system holds them through the handle and stores them in sessions.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <memory>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/scattering/detail/handles.hpp"

namespace tavrel::scattering {

namespace shape {

// Adds nothing that this system calls.
class abc_shape_i : public core::entities::constrained_entity_i {
public:
    abc_shape_i* do_clone() const override = 0;
};

}  // namespace shape

class shape_t : public core::constrained_entity_t<shape::abc_shape_i> {
    using entity_base = core::constrained_entity_t<shape::abc_shape_i>;

public:
    using interface_type = shape::abc_shape_i;
    using entity_base::entity_base;

    shape_t* clone() const override { return detail::clone_handle(*this); }
};

}  // namespace tavrel::scattering
