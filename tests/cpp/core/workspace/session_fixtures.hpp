// What the session table and project tests share: one small handle of each of the 22 row types,
// made of the framework's stand-ins, and the bytes of slots and projects as fresh archives write
// them. The handles are made in session_fixtures.cpp, an object library that the programs using
// this header link: its unit includes the start-up list (it defines the program's session table,
// and the stand-ins use the library's multilayer) and registers the framework's handlers. Made
// there once, the record code of every row type is compiled once, not again in every test unit.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/workspace/project.hpp"

#include <any>
#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/data/data_fixtures.hpp"
#include "core/data/record_fixtures.hpp"
#include "core/model/model_fixtures.hpp"
#include "support/temporary_folder.hpp"
#include "tavrel/core/data/data.hpp"
#include "tavrel/core/data/datastack.hpp"
#include "tavrel/core/entities/constraint.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/functor/functor.hpp"
#include "tavrel/core/model/cost.hpp"
#include "tavrel/core/model/model.hpp"
#include "tavrel/core/model/modelstack.hpp"
#include "tavrel/core/optimizer/optimizer.hpp"
#include "tavrel/core/regressor/regressor.hpp"
#include "tavrel/core/workspace/session_entity_table.hpp"
#include "tavrel/framework/basic_cost.hpp"
#include "tavrel/framework/basic_minimizer.hpp"
#include "tavrel/framework/layer.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/framework/polynomial_model.hpp"
#include "tavrel/framework/recording_regressor.hpp"
#include "tavrel/framework/settable_constraint.hpp"
#include "tavrel/framework/sum_functor.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/scattering/geometry/geometry.hpp"
#include "tavrel/scattering/layer/layer.hpp"
#include "tavrel/scattering/layer/layerstack.hpp"
#include "tavrel/scattering/material/material.hpp"
#include "tavrel/scattering/material/unitcell.hpp"
#include "tavrel/scattering/mdb/mdb.hpp"
#include "tavrel/scattering/multilayer/multilayer.hpp"
#include "tavrel/scattering/roughness/roughness.hpp"
#include "tavrel/scattering/shape/shape.hpp"
#include "tavrel/scattering/source/source.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel_test {

using tavrel::core::constraint_t;
using tavrel::core::cost_t;
using tavrel::core::entity_interface;
using tavrel::core::functor_t;
using tavrel::core::optimizer_t;
using tavrel::core::parameter_t;
using tavrel::core::project_t;
using tavrel::core::regressor_t;
using tavrel::core::setting_t;
using tavrel::core::variable_t;
using tavrel::core::workspace::project_h;
using tavrel::core::workspace::session_entity_serializer;
using tavrel::core::workspace::session_entity_slot;
namespace scattering = tavrel::scattering;

// A sum functor of one variable of its own and one parameter as its child.
template <class R>
functor_t<R> one_variable_functor(variable_t variable, parameter_t parameter) {
    return tavrel::framework::sum_functor<R>({std::move(variable)}, {}, {std::move(parameter)});
}

inline scattering::layer_t layer_of(double thickness) {
    return tavrel::framework::layer(tavrel::framework::parameter(thickness, 0.0, 1000.0));
}

// A multilayer of a front and a back layer and the stacks given, in order (made in
// session_fixtures.cpp, whose unit defines the multilayer's index error; a unit without it must
// not call the multilayer's operations either, which the compiler may bind to the one
// implementation it knows).
scattering::multilayer_t multilayer_of(scattering::layer_t front, scattering::layer_t back,
                                       std::vector<scattering::layerstack_t> stacks = {});

// One small handle of each row type: its place in the table, its type as the demangler prints
// it, whether it is a constrained handle, and how to make one (in session_fixtures.cpp).
template <class T>
struct sample;

template <std::size_t place, bool is_constrained>
struct row_of_kind {
    static constexpr std::size_t row = place;
    static constexpr bool constrained = is_constrained;
    // The directory an archive reading the handle's records names for the files they name.
    static std::string base_directory() { return std::string(); }
};

template <>
struct sample<parameter_t> : row_of_kind<0, false> {
    static constexpr const char* name = "tavrel::core::parameter_t";
    static parameter_t make();
};
template <>
struct sample<constraint_t> : row_of_kind<1, false> {
    static constexpr const char* name = "tavrel::core::constraint_t";
    static constraint_t make();
};
template <class R>
struct functor_sample {
    static functor_t<R> make();
};
template <>
struct sample<functor_t<double>> : row_of_kind<2, true>, functor_sample<double> {
    static constexpr const char* name = "tavrel::core::functor_t<double>";
};
template <>
struct sample<functor_t<std::complex<double>>> : row_of_kind<3, true>, functor_sample<std::complex<double>> {
    static constexpr const char* name = "tavrel::core::functor_t<std::complex<double> >";
};
template <>
struct sample<functor_t<bool>> : row_of_kind<4, true>, functor_sample<bool> {
    static constexpr const char* name = "tavrel::core::functor_t<bool>";
};
template <>
struct sample<data_t> : row_of_kind<5, true> {
    static constexpr const char* name = "tavrel::core::data_t";
    static data_t make();
};
template <>
struct sample<datastack_t> : row_of_kind<6, true> {
    static constexpr const char* name = "tavrel::core::datastack_t";
    static datastack_t make();
};
template <>
struct sample<model_t> : row_of_kind<7, true> {
    static constexpr const char* name = "tavrel::core::model_t";
    static model_t make();
};
template <>
struct sample<modelstack_t> : row_of_kind<8, true> {
    static constexpr const char* name = "tavrel::core::modelstack_t";
    static modelstack_t make();
};
template <>
struct sample<optimizer_t> : row_of_kind<9, true> {
    static constexpr const char* name = "tavrel::core::optimizer_t";
    // With something of the framework's beside it, which no slot may keep.
    static optimizer_t make();
};
template <>
struct sample<regressor_t> : row_of_kind<10, true> {
    static constexpr const char* name = "tavrel::core::regressor_t";
    static regressor_t make();
};
template <>
struct sample<cost_t> : row_of_kind<11, true> {
    static constexpr const char* name = "tavrel::core::cost_t";
    static cost_t make();
};
template <>
struct sample<scattering::source_t> : row_of_kind<12, true> {
    static constexpr const char* name = "tavrel::scattering::source_t";
    static scattering::source_t make();
};
template <>
struct sample<scattering::material_t> : row_of_kind<13, true> {
    static constexpr const char* name = "tavrel::scattering::material_t";
    static scattering::material_t make();
};
template <>
struct sample<scattering::layer_t> : row_of_kind<14, true> {
    static constexpr const char* name = "tavrel::scattering::layer_t";
    static scattering::layer_t make();
};
template <>
struct sample<scattering::multilayer_t> : row_of_kind<15, true> {
    static constexpr const char* name = "tavrel::scattering::multilayer_t";
    static scattering::multilayer_t make();
};
template <>
struct sample<scattering::layerstack_t> : row_of_kind<16, true> {
    static constexpr const char* name = "tavrel::scattering::layerstack_t";
    static scattering::layerstack_t make();
};
template <>
struct sample<scattering::roughness_t> : row_of_kind<17, true> {
    static constexpr const char* name = "tavrel::scattering::roughness_t";
    static scattering::roughness_t make();
};
template <>
struct sample<scattering::shape_t> : row_of_kind<18, true> {
    static constexpr const char* name = "tavrel::scattering::shape_t";
    static scattering::shape_t make();
};
template <>
struct sample<scattering::geometry_t> : row_of_kind<19, true> {
    static constexpr const char* name = "tavrel::scattering::geometry_t";
    static scattering::geometry_t make();
};
template <>
struct sample<scattering::unitcell_t> : row_of_kind<20, true> {
    static constexpr const char* name = "tavrel::scattering::unitcell_t";
    static scattering::unitcell_t make();
};
// A database whose elements file (an empty table) lies in a folder of the process's own, which
// a session holding it must name as its base directory.
template <>
struct sample<scattering::mdb_t> : row_of_kind<21, false> {
    static constexpr const char* name = "tavrel::scattering::mdb_t";
    static const temporary_folder& folder() {
        static const temporary_folder made;
        return made;
    }
    static std::string base_directory() { return folder().path().string(); }
    static scattering::mdb_t make();
};

// The object identity behind an entity view.
inline std::size_t identity_of(entity_interface* view) {
    return dynamic_cast<tavrel::core::event_dispatcher_interface_t&>(*view).get_hash_int();
}

// The handler name of the implementation behind a handle.
template <class Handle>
std::string handler_name_of(const Handle& handle) {
    const auto* impl = tavrel::core::entities::implementation_access::get(handle);
    return tavrel::serialization::detail::handlers().hash_to_name.at(typeid(*impl).hash_code());
}

inline project_h& project_of(project_t& project) {
    return static_cast<project_h&>(*tavrel::core::entities::implementation_access::get(project));
}

// The record of a project for a class version, as a fresh archive writes it.
inline std::string project_bytes(const project_t& project, unsigned int version) {
    return written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::core::entities::implementation_access::get(project)->save(archive, version);
    });
}

// Reads a project record of a class version into the project.
inline void load_project(project_t& project, const std::string& bytes, unsigned int version,
                         PyObject* observer = nullptr) {
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in, std::string(), observer);
    tavrel::core::entities::implementation_access::get(project)->load(archive, version);
}

}  // namespace tavrel_test
