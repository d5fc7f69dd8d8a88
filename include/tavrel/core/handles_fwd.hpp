// The handle types of the framework and their implementation interfaces, declared ahead: every
// handle template is instantiated over one of these interfaces.
#pragma once

#include <complex>

namespace tavrel::core {

class parameter_t;
class setting_t;
class variable_t;
class constraint_t;
class data_t;
class datastack_t;
template <class T>
class functor_t;
class cost_t;
class model_t;
class modelstack_t;
class optimizer_t;
class regressor_t;
class project_t;

namespace entities {
class event_dispatcher_i;
class abc_constraint_i;
template <class parameter_type>
class abc_parameter_i;
template <class setting_type>
class abc_setting_i;
}  // namespace entities

namespace data {
class abc_data_i;
class abc_datastack_i;
}  // namespace data

namespace functor {
template <class result_type, class variable_type>
class abc_functor_i;
}  // namespace functor

namespace model {
class abc_cost_i;
class abc_model_i;
class abc_modelstack_i;
}  // namespace model

namespace optimizer {
template <class entity_type, class modelstack_type>
class abc_minimizer_i;
}  // namespace optimizer

namespace regressor {
class abc_regressor_i;
}  // namespace regressor

namespace workspace {
class abc_project_i;
}  // namespace workspace

}  // namespace tavrel::core

namespace tavrel::scattering {

class geometry_t;
class layer_t;
class layerstack_t;
class material_t;
class unitcell_t;
class mdb_t;
class record_t;
class sf_t;
class sfq_t;
class multilayer_t;
class roughness_t;
class shape_t;
class source_t;

namespace mdb {
class element_info_t;
class abc_element_info_i;
class abc_mdbi_h;
class abc_record_i;
class abc_sf_i;
class abc_sfq_i;
}  // namespace mdb

namespace geometry {
class abc_geometry_i;
}
namespace layer {
class abc_layer_i;
class abc_layerstack_i;
}  // namespace layer
namespace material {
class abc_material_i;
class abc_unitcell_i;
}  // namespace material
namespace multilayer {
class abc_multilayer_i;
}
namespace roughness {
class abc_roughness_i;
}
namespace shape {
class abc_shape_i;
}
namespace source {
class abc_source_i;
}

}  // namespace tavrel::scattering
