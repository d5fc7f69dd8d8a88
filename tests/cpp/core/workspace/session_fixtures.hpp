// What the session table and project tests share: one small handle of each of the 22 row types,
// made of the framework's stand-ins (their handlers registered here), and the bytes of slots and
// projects as fresh archives write them. A unit that includes this also includes the start-up
// list (tavrel/core/workspace/module_startup.hpp): the stand-ins use the library's multilayer.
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
#include "tavrel/core/workspace/session_entity_table.hpp"
#include "tavrel/framework/basic_cost.hpp"
#include "tavrel/framework/basic_minimizer.hpp"
#include "tavrel/framework/data_handlers.hpp"
#include "tavrel/framework/database_handlers.hpp"
#include "tavrel/framework/functor_handlers.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/framework/polynomial_model.hpp"
#include "tavrel/framework/recording_regressor.hpp"
#include "tavrel/framework/sample_model_handlers.hpp"
#include "tavrel/framework/settable_constraint.hpp"
#include "tavrel/framework/setting_handlers.hpp"
#include "tavrel/serialization/archives.hpp"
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

// One small handle of each row type: its place in the table, its type as the demangler prints
// it, whether it is a constrained handle, and how to make one.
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
    static parameter_t make() { return tavrel::framework::parameter(0.25, 0.0, 1.0); }
};
template <>
struct sample<constraint_t> : row_of_kind<1, false> {
    static constexpr const char* name = "tavrel::core::constraint_t";
    static constraint_t make() { return tavrel::framework::settable_constraint("thickness > 0", false); }
};
template <class R>
struct functor_sample {
    static functor_t<R> make() {
        return one_variable_functor<R>(variable_t("q", 0.5), tavrel::framework::parameter(2.0, 0.0, 10.0));
    }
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
    static data_t make() { return line_data({4.0, 9.0, 16.0}, "curve"); }
};
template <>
struct sample<datastack_t> : row_of_kind<6, true> {
    static constexpr const char* name = "tavrel::core::datastack_t";
    static datastack_t make() {
        datastack_t stack = tavrel::datastack("two curves", "");
        tavrel::core::entities::implementation_access::get(stack)->add(line_data({1.0, 2.0}, "first"));
        tavrel::core::entities::implementation_access::get(stack)->add(line_data({3.0}, "second"));
        return stack;
    }
};
template <>
struct sample<model_t> : row_of_kind<7, true> {
    static constexpr const char* name = "tavrel::core::model_t";
    static model_t make() { return line_model(1.5, -0.5); }
};
template <>
struct sample<modelstack_t> : row_of_kind<8, true> {
    static constexpr const char* name = "tavrel::core::modelstack_t";
    static modelstack_t make() { return new_modelstack("models", {line_model(), line_model(3.0, 4.0)}); }
};
template <>
struct sample<optimizer_t> : row_of_kind<9, true> {
    static constexpr const char* name = "tavrel::core::optimizer_t";
    // With something of the framework's beside it, which no slot may keep.
    static optimizer_t make() {
        optimizer_t optimizer = tavrel::framework::basic_minimizer();
        optimizer.m_aux = std::make_shared<int>(7);
        return optimizer;
    }
};
template <>
struct sample<regressor_t> : row_of_kind<10, true> {
    static constexpr const char* name = "tavrel::core::regressor_t";
    static regressor_t make() {
        datastack_t reference = tavrel::datastack("reference", "");
        tavrel::core::entities::implementation_access::get(reference)->add(line_data({1.0, 2.0, 3.0}, "measured"));
        return tavrel::framework::recording_regressor(new_modelstack("models", {line_model()}), reference, 4, 2);
    }
};
template <>
struct sample<cost_t> : row_of_kind<11, true> {
    static constexpr const char* name = "tavrel::core::cost_t";
    static cost_t make() { return tavrel::framework::basic_cost(); }
};
template <>
struct sample<scattering::source_t> : row_of_kind<12, true> {
    static constexpr const char* name = "tavrel::scattering::source_t";
    static scattering::source_t make() { return tavrel::framework::source(0.154, "nm", 1); }
};
template <>
struct sample<scattering::material_t> : row_of_kind<13, true> {
    static constexpr const char* name = "tavrel::scattering::material_t";
    static scattering::material_t make() { return tavrel::framework::material(tavrel::framework::parameter(2.5, 0, 10)); }
};
template <>
struct sample<scattering::layer_t> : row_of_kind<14, true> {
    static constexpr const char* name = "tavrel::scattering::layer_t";
    static scattering::layer_t make() { return layer_of(12.0); }
};
template <>
struct sample<scattering::multilayer_t> : row_of_kind<15, true> {
    static constexpr const char* name = "tavrel::scattering::multilayer_t";
    static scattering::multilayer_t make() {
        scattering::multilayer_t made = tavrel::multilayer(layer_of(0.0), layer_of(500.0));
        tavrel::core::entities::implementation_access::get(made)->add(
            tavrel::framework::layerstack(3, {layer_of(10.0), layer_of(20.0)}));
        return made;
    }
};
template <>
struct sample<scattering::layerstack_t> : row_of_kind<16, true> {
    static constexpr const char* name = "tavrel::scattering::layerstack_t";
    static scattering::layerstack_t make() { return tavrel::framework::layerstack(2, {layer_of(5.0), layer_of(7.0)}); }
};
template <>
struct sample<scattering::roughness_t> : row_of_kind<17, true> {
    static constexpr const char* name = "tavrel::scattering::roughness_t";
    static scattering::roughness_t make() {
        return tavrel::roughness(tavrel::framework::parameter(0.5, 0, 10), tavrel::framework::parameter(200, 0, 1000),
                                 tavrel::framework::parameter(0.7, 0, 1), tavrel::setting<int>("Model", 1, "", false));
    }
};
template <>
struct sample<scattering::shape_t> : row_of_kind<18, true> {
    static constexpr const char* name = "tavrel::scattering::shape_t";
    static scattering::shape_t make() { return tavrel::framework::shape(tavrel::framework::parameter(3.0, 0, 10)); }
};
template <>
struct sample<scattering::geometry_t> : row_of_kind<19, true> {
    static constexpr const char* name = "tavrel::scattering::geometry_t";
    static scattering::geometry_t make() { return tavrel::framework::geometry(tavrel::framework::parameter(0.1, 0, 1)); }
};
template <>
struct sample<scattering::unitcell_t> : row_of_kind<20, true> {
    static constexpr const char* name = "tavrel::scattering::unitcell_t";
    static scattering::unitcell_t make() { return tavrel::framework::unitcell(tavrel::framework::parameter(5.4, 1, 10)); }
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
    static scattering::mdb_t make() {
        scattering::mdb_t made(std::make_unique<scattering::mdb::mdbh_h<scattering::mdb_t>>());
        auto& database = *tavrel::core::entities::implementation_access::get(made);
        database.save_elements_db((folder().path() / "elements.db").string());
        database.load_elements_db("elements.db", base_directory());
        return made;
    }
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
