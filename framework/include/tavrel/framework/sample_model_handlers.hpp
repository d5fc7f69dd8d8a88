// Handler names of the framework's stand-in sample objects: source, layer, layer stack,
// material, unit cell, geometry and shape. The library registers only its database handlers at
// start-up; the framework's modules register these, together with the setting kinds and the
// parameters that the objects carry. The names are stored in every archive that holds one of
// these objects and must not change.
#pragma once

#include "tavrel/framework/geometry.hpp"
#include "tavrel/framework/layer.hpp"
#include "tavrel/framework/layerstack.hpp"
#include "tavrel/framework/material.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/framework/setting_handlers.hpp"
#include "tavrel/framework/shape.hpp"
#include "tavrel/framework/source.hpp"
#include "tavrel/framework/unitcell.hpp"
#include "tavrel/scattering/multilayer/multilayer.hpp"
#include "tavrel/scattering/roughness/roughness.hpp"
#include "tavrel/serialization/handlers.hpp"

// The library's multilayer sample and roughness are complete implementations; the framework's
// modules register them under names of their own like the rest.
namespace tavrel::framework::sample_kinds {

using multilayer = scattering::multilayer::multilayer_h<scattering::multilayer_t>;
using roughness = scattering::roughness::roughness_h<scattering::roughness_t>;

}  // namespace tavrel::framework::sample_kinds

TAVREL_REGISTER_HANDLER(tavrel::framework::source_h, "source_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::layer_h, "layer_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::layerstack_h, "layerstack_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::material_h, "material_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::unitcell_h, "unitcell_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::geometry_h, "geometry_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::shape_h, "shape_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::sample_kinds::multilayer, "multilayer_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::sample_kinds::roughness, "roughness_handler")
