// The framework's stand-in unit cell: a sample object of one parameter (its lattice constant, say).
#pragma once

#include "tavrel/scattering/material/unitcell.hpp"

#include <utility>

#include "tavrel/framework/single_parameter_entity.hpp"

namespace tavrel::framework {

using unitcell_h = single_parameter_h<scattering::material::abc_unitcell_i>;

inline scattering::unitcell_t unitcell(core::parameter_t parameter) {
    return single_parameter_entity<scattering::unitcell_t>(std::move(parameter));
}

}  // namespace tavrel::framework
