// The framework's stand-in shape: a sample object of one parameter (its radius, say).
#pragma once

#include "tavrel/scattering/shape/shape.hpp"

#include <utility>

#include "tavrel/framework/single_parameter_entity.hpp"

namespace tavrel::framework {

using shape_h = single_parameter_h<scattering::shape::abc_shape_i>;

inline scattering::shape_t shape(core::parameter_t parameter) {
    return single_parameter_entity<scattering::shape_t>(std::move(parameter));
}

}  // namespace tavrel::framework
