// The session fixtures' object library (session_fixtures.hpp): the unit that makes the sample
// handles, once for every program that links it.
//
// The start-up list first: it defines the program's session table and registers the database's
// handlers; the multilayer stand-ins use its index error, which has internal linkage.
#include "support/startup_list.hpp"

#include <complex>
#include <iterator>
#include <memory>

#include "core/workspace/session_fixtures.hpp"
// Every handler the samples' records name, registered once per program, here.
#include "tavrel/framework/data_handlers.hpp"
#include "tavrel/framework/database_handlers.hpp"
#include "tavrel/framework/functor_handlers.hpp"
#include "tavrel/framework/sample_model_handlers.hpp"
#include "tavrel/framework/setting_handlers.hpp"

// Builds one sample handle for each of the 22 row types, which the row and table tests store, save
// and load. Simple samples come straight from a factory call; stacks and multilayers are created
// first and then filled through their implementation. The database sample also writes a file that
// later reads of its record depend on. Some tests rely on details chosen here, such as the number
// of stack members, so a changed sample can break expectations elsewhere. The assertion stops the
// build when the table gains or loses a row.
static_assert(std::size(tavrel::core::workspace::session_entity_serializers) == 22);

namespace tavrel_test {

// Adds the stacks in the order given. The parameters are taken by value, so the moves use up local
// handles and a caller's own front layer stays usable, for instance to compare identities after
// loading.
scattering::multilayer_t multilayer_of(scattering::layer_t front, scattering::layer_t back,
                                       std::vector<scattering::layerstack_t> stacks) {
    scattering::multilayer_t made = tavrel::multilayer(std::move(front), std::move(back));
    for (scattering::layerstack_t& stack : stacks)
        tavrel::core::entities::implementation_access::get(made)->add(std::move(stack));
    return made;
}

parameter_t sample<parameter_t>::make() { return tavrel::framework::parameter(0.25, 0.0, 1.0); }

constraint_t sample<constraint_t>::make() { return tavrel::framework::settable_constraint("thickness > 0", false); }

data_t sample<data_t>::make() { return line_data({4.0, 9.0, 16.0}, "curve"); }

// The observer test counts on exactly two members: it expects three new references, one for the
// stack and one per member. It also takes member 0 as an entity of its own.
datastack_t sample<datastack_t>::make() {
    datastack_t stack = tavrel::datastack("two curves", "");
    tavrel::core::entities::implementation_access::get(stack)->add(line_data({1.0, 2.0}, "first"));
    tavrel::core::entities::implementation_access::get(stack)->add(line_data({3.0}, "second"));
    return stack;
}

model_t sample<model_t>::make() { return line_model(1.5, -0.5); }

modelstack_t sample<modelstack_t>::make() { return new_modelstack("models", {line_model(), line_model(3.0, 4.0)}); }

optimizer_t sample<optimizer_t>::make() {
    optimizer_t optimizer = tavrel::framework::basic_minimizer();
    // Gives the optimizer something beside its implementation, so that tests can see store and
    // load leave it out. The handle is the sole owner, which the use count of 1 checked after
    // store relies on.
    optimizer.m_aux = std::make_shared<int>(7);
    return optimizer;
}

// Holds a model stack and a reference data stack, so its record nests other entities.
regressor_t sample<regressor_t>::make() {
    datastack_t reference = tavrel::datastack("reference", "");
    tavrel::core::entities::implementation_access::get(reference)->add(line_data({1.0, 2.0, 3.0}, "measured"));
    return tavrel::framework::recording_regressor(new_modelstack("models", {line_model()}), reference, 4, 2);
}

cost_t sample<cost_t>::make() { return tavrel::framework::basic_cost(); }

scattering::source_t sample<scattering::source_t>::make() { return tavrel::framework::source(0.154, "nm", 1); }

scattering::material_t sample<scattering::material_t>::make() { return tavrel::framework::material(tavrel::framework::parameter(2.5, 0, 10)); }

scattering::layer_t sample<scattering::layer_t>::make() { return layer_of(12.0); }

scattering::multilayer_t sample<scattering::multilayer_t>::make() {
    scattering::multilayer_t made = tavrel::multilayer(layer_of(0.0), layer_of(500.0));
    // Puts a layerstack of two layers between front and back, so a round trip also covers nested
    // stacks.
    tavrel::core::entities::implementation_access::get(made)->add(
        tavrel::framework::layerstack(3, {layer_of(10.0), layer_of(20.0)}));
    return made;
}

scattering::layerstack_t sample<scattering::layerstack_t>::make() { return tavrel::framework::layerstack(2, {layer_of(5.0), layer_of(7.0)}); }

scattering::roughness_t sample<scattering::roughness_t>::make() {
    return tavrel::roughness(tavrel::framework::parameter(0.5, 0, 10), tavrel::framework::parameter(200, 0, 1000),
                             tavrel::framework::parameter(0.7, 0, 1), tavrel::setting<int>("Model", 1, "", false));
}

scattering::shape_t sample<scattering::shape_t>::make() { return tavrel::framework::shape(tavrel::framework::parameter(3.0, 0, 10)); }

scattering::geometry_t sample<scattering::geometry_t>::make() { return tavrel::framework::geometry(tavrel::framework::parameter(0.1, 0, 1)); }

scattering::unitcell_t sample<scattering::unitcell_t>::make() { return tavrel::framework::unitcell(tavrel::framework::parameter(5.4, 1, 10)); }

// Writes the elements file before loading it, since the load needs it on disk. Save takes the full
// path, while load takes the bare name and the directory separately, so the database remembers
// "elements.db" and a session record can be read back against base_directory(). Both calls must
// therefore mean the same folder.
scattering::mdb_t sample<scattering::mdb_t>::make() {
    scattering::mdb_t made(std::make_unique<scattering::mdb::mdbh_h<scattering::mdb_t>>());
    auto& database = *tavrel::core::entities::implementation_access::get(made);
    database.save_elements_db((folder().path() / "elements.db").string());
    database.load_elements_db("elements.db", base_directory());
    return made;
}

// Shared by the three functor result types; the parameter and variable are the same for each, and
// R alone differs.
template <class R>
functor_t<R> functor_sample<R>::make() {
    return one_variable_functor<R>(variable_t("q", 0.5), tavrel::framework::parameter(2.0, 0.0, 10.0));
}

// The body of make is visible in this unit alone, so these instantiations provide the definitions
// other units link to. A further result type needs its own line here.
template struct functor_sample<double>;
template struct functor_sample<std::complex<double>>;
template struct functor_sample<bool>;

}  // namespace tavrel_test
