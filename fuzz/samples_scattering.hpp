// Valid scattering objects for the seeds of their harnesses: scattering factors filled as a
// database file fills them (a new one loads its payload), element and material records, the
// multilayer sample, the roughness and the framework's stand-in sample objects, one header per
// family beside samples.hpp. The unit includes the start-up list first
// (tavrel/core/workspace/module_startup.hpp): it registers the database's types and defines the
// constants that these objects use.
#pragma once

#include <complex>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "samples.hpp"

#include "tavrel/framework/sample_model_handlers.hpp"
#include "tavrel/scattering/mdb/element_info.hpp"
#include "tavrel/scattering/mdb/mdb.hpp"
#include "tavrel/scattering/mdb/record.hpp"
#include "tavrel/scattering/multilayer/multilayer.hpp"
#include "tavrel/scattering/roughness/roughness.hpp"

namespace tavrel_fuzz::samples {

namespace scattering = tavrel::scattering;
namespace mdb = tavrel::scattering::mdb;
using table = std::vector<double>;

// A new implementation that has loaded the payload written from `fields`, as a database file
// fills one.
template <class Impl, class... Fields>
std::unique_ptr<Impl> loaded(const Fields&... fields) {
    std::stringstream bytes;
    {
        cereal::BinaryOutputArchive out(bytes);
        out(fields...);
    }
    cereal::BinaryInputArchive in(bytes);
    auto impl = std::make_unique<Impl>();
    impl->load(in, 0);
    return impl;
}

inline std::vector<scattering::sf_t> scattering_factors() {
    using scattering::sf_t;
    return {sf_t(loaded<mdb::xsf_h<sf_t>>(table{10.0, 100.0, 1000.0}, table{1.0, 2.0, 3.0}, table{0.5, 0.25, 0.1})),
            sf_t(loaded<mdb::nsf_h<sf_t>>(table{1.0, 2.0}, table{4.0, 5.0}, table{1e-3, 2e-3})),
            sf_t(loaded<mdb::nsf_const_h<sf_t>>(5.8, -0.01)), sf_t()};
}

inline std::vector<scattering::sfq_t> form_factors() {
    using scattering::sfq_t;
    return {sfq_t(loaded<mdb::cromermann_h<sfq_t>>(table{2.0, 1.0, 0.0, 0.5, 0.1, 0.2, 0.3, 0.4, 0.05})),
            sfq_t(loaded<mdb::cromermann_h<sfq_t>>(table{}))};
}

// Iron with a tabulated factor, an ion and two isotopes, and hydrogen with nothing more.
inline std::vector<mdb::element_info_t> element_infos() {
    using info = mdb::element_info_h<mdb::element_info_t>;
    mdb::element_info_t iron(std::make_unique<info>("Iron", "Fe", 26));
    auto& impl = *implementation_access::get(iron);
    const std::vector<scattering::sf_t> factors = scattering_factors();
    impl.set_xsf(factors[0]);
    impl.add_ion(2, form_factors()[0]);
    impl.add_ion(3);
    impl.add_isotope(56, 55.93f, factors[1]);
    impl.add_isotope(0, 55.845f);
    return {iron, mdb::element_info_t(std::make_unique<info>("Hydrogen", "H", 1))};
}

inline mdb::element_t constituent(std::string name, std::int32_t ion, std::int32_t isotope, float occupation,
                                  std::int32_t repeats, std::vector<float> x = {}) {
    mdb::element_t e;
    e.name = std::move(name);
    e.ion = ion;
    e.isotope = isotope;
    e.y = e.z = e.x = std::move(x);
    e.occupation = occupation;
    e.repeats = repeats;
    return e;
}

// An amorphous and a crystal record (a crystal is filled by its load only).
inline std::vector<scattering::record_t> material_records() {
    using scattering::record_t;
    const std::vector<mdb::element_t> elements = {constituent("Si", 0, 0, 1.0f, 1),
                                                  constituent("O", -2, 18, 0.5f, 2, {0.25f})};
    auto crystal = std::make_unique<mdb::crystal_record_h<record_t>>();
    {
        std::stringstream bytes;
        {
            cereal::BinaryOutputArchive out(bytes);
            tavrel::serialization::save_class_version<mdb::abc_record_h<record_t>>(out);
            out(std::string("quartz"), 2.65, elements, mdb::unitcell_record_t{4.9, 4.9, 5.4, 90.0, 90.0, 120.0});
        }
        cereal::BinaryInputArchive in(bytes);
        crystal->load(in, 0);
    }
    return {record_t(std::make_unique<mdb::amorphous_record_h<record_t>>("glass", 2.2, elements)),
            record_t(std::move(crystal)), record_t()};
}

// The layers and stacks of a sample: a stack of three repetitions of two layers, one of a layer
// shared with the other stack.
inline scattering::layer_t layer_of(double thickness) {
    return tavrel::framework::layer(tavrel::framework::parameter(thickness, -1000.0, 1000.0));
}

inline std::vector<scattering::layerstack_t> layerstacks() {
    const scattering::layer_t shared = layer_of(5.0);
    return {tavrel::framework::layerstack(3, {layer_of(10.0), shared}), tavrel::framework::layerstack(1, {shared}),
            tavrel::framework::layerstack(1, {})};
}

inline std::vector<scattering::multilayer_t> multilayers() {
    scattering::multilayer_t sample = tavrel::multilayer(layer_of(1000.0), layer_of(-1000.0));
    for (scattering::layerstack_t stack : layerstacks()) implementation_access::get(sample)->add(std::move(stack));
    scattering::multilayer_t bare = tavrel::multilayer(scattering::layer_t(), scattering::layer_t());
    return {sample, bare};
}

// The lateral length defined through another parameter.
inline std::vector<scattering::roughness_t> roughnesses() {
    using tavrel::framework::parameter;
    const core::parameter_t base_length = parameter(100.0, 0.0, 1000.0);
    return {tavrel::roughness(parameter(0.5, 0.0, 10.0), tavrel::framework::dependent_parameter({base_length}, {2.0}),
                              parameter(0.7, 0.0, 1.0), tavrel::setting<int>("Model", 1, "", false))};
}

// A database of two elements and one amorphous record: formulas name its record or elements.
inline scattering::mdb_t database() {
    scattering::mdb_t db(std::make_unique<mdb::mdbh_h<scattering::mdb_t>>());
    auto& impl = *implementation_access::get(db);
    for (const mdb::element_info_t& element : element_infos())
        impl.add_element(implementation_access::get(element)->symbol(), element);
    impl.add_record(material_records()[0]);
    return db;
}

}  // namespace tavrel_fuzz::samples
