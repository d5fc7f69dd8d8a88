// The framework's stand-in geometry: a sample object of one parameter (its angle of incidence, say).
#pragma once

#include "tavrel/scattering/geometry/geometry.hpp"

#include <utility>

#include "tavrel/framework/single_parameter_entity.hpp"

namespace tavrel::framework {

using geometry_h = single_parameter_h<scattering::geometry::abc_geometry_i>;

inline scattering::geometry_t geometry(core::parameter_t parameter) {
    return single_parameter_entity<scattering::geometry_t>(std::move(parameter));
}

}  // namespace tavrel::framework
