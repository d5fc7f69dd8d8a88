// The framework's stand-in material: a sample object of one parameter (its density, say).
#pragma once

#include "tavrel/scattering/material/material.hpp"

#include <utility>

#include "tavrel/framework/single_parameter_entity.hpp"

namespace tavrel::framework {

using material_h = single_parameter_h<scattering::material::abc_material_i>;

inline scattering::material_t material(core::parameter_t parameter) {
    return single_parameter_entity<scattering::material_t>(std::move(parameter));
}

}  // namespace tavrel::framework
