// Handle records of the framework's stand-in sample objects, the first byte picking the kind:
// source, layer, layer stack, material, unit cell, geometry and shape.

// The start-up list, once per program: the database types' registrations, the constants.
#include "tavrel/core/workspace/module_startup.hpp"

#include "record_harness.hpp"
#include "samples_scattering.hpp"

namespace tavrel_fuzz::sample_model_harness {

namespace scattering = tavrel::scattering;
namespace framework = tavrel::framework;
using tavrel_fuzz::samples::seeds_of_kind;

std::vector<std::string> seeds() {
    const tavrel::core::parameter_t p = framework::parameter(0.5, 0.0, 1.0);
    const scattering::layer_t layer = tavrel_fuzz::samples::layer_of(10.0);
    std::vector<std::vector<std::string>> kinds = {
        seeds_of_kind<scattering::source_t>(0, {framework::source(1.54, "A", 0), framework::source(4.0, "nm", 1)}),
        seeds_of_kind<scattering::layer_t>(1, {layer}),
        seeds_of_kind(2, tavrel_fuzz::samples::layerstacks()),
        seeds_of_kind<scattering::material_t>(3, {framework::material(p)}),
        seeds_of_kind<scattering::unitcell_t>(4, {framework::unitcell(p)}),
        seeds_of_kind<scattering::geometry_t>(5, {framework::geometry(p)}),
        seeds_of_kind<scattering::shape_t>(6, {framework::shape(p)}),
    };
    std::vector<std::string> all;
    for (const auto& kind : kinds) all.insert(all.end(), kind.begin(), kind.end());
    return all;
}

TAVREL_FUZZ_RECORD_KINDS(sample_model, seeds, tavrel_fuzz::exercise_any, scattering::source_t,
                         scattering::layer_t, scattering::layerstack_t, scattering::material_t,
                         scattering::unitcell_t, scattering::geometry_t, scattering::shape_t)

}  // namespace tavrel_fuzz::sample_model_harness
