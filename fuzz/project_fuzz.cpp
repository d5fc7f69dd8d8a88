// Session files: the input written to a file and read into a new project as a session is read
// (its entity map through the session table's rows, then the four value maps). What is read is
// walked, and saved and read again: a session saved from a loaded project must read back, and
// save again to as many bytes.

// The start-up list, once per program: the session table's rows and what they use.
#include "tavrel/core/workspace/module_startup.hpp"

#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include "record_harness.hpp"
#include "samples.hpp"

#include "tavrel/core/workspace/project.hpp"
#include "tavrel/framework/functor_handlers.hpp"
#include "tavrel/framework/session_files.hpp"
#include "tavrel/framework/sum_functor.hpp"

namespace tavrel_fuzz::project_harness {

namespace core = tavrel::core;
using core::project_t;
using core::workspace::entity_view;
using tavrel_fuzz::implementation_access;
using tavrel_fuzz::samples::array_of;

project_t read_session(const std::string& path) {
    project_t project = tavrel::project("", "");
    tavrel::framework::load_session_file(project, path, nullptr);
    return project;
}

void run(const std::uint8_t* data, std::size_t size) {
    tavrel_fuzz::write_file("input.session", tavrel_fuzz::bytes_of(data, size));
    project_t project = read_session("input.session");
    tavrel_fuzz::exercise_entity(project);
    std::unique_ptr<project_t> copy(project.clone());

    try {
        tavrel::framework::save_session_file(project, "written.session");
    } catch (const std::exception& error) {
        tavrel_fuzz::finding(std::string("a loaded project cannot be saved: ") + error.what());
    }
    const std::string written = tavrel_fuzz::read_whole_file("written.session");
    try {
        project_t again = read_session("written.session");
        tavrel::framework::save_session_file(again, "again.session");
    } catch (const std::exception& error) {
        tavrel_fuzz::finding(std::string("a session saved from a loaded project does not read back: ") + error.what());
    }
    tavrel_fuzz::check(tavrel_fuzz::read_whole_file("again.session").size() == written.size(),
                       "a session read back saves to another length");
}

// A new project, and one holding an entity of every row (a data set also held by the stack),
// shared variables and arrays of each kind.
std::vector<std::string> seeds() {
    using tavrel::framework::parameter;
    std::vector<project_t> projects{tavrel::project("", "")};
    project_t full = tavrel::project("Ann", "full");
    auto& impl = static_cast<core::workspace::project_h&>(*implementation_access::get(full));
    core::parameter_t p = parameter(0.25, 0.0, 1.0);
    core::constraint_t constraint = tavrel::framework::settable_constraint("p > 0", true);
    auto real = tavrel::framework::sum_functor<double>({core::variable_t("q", 0.5)}, {}, {p});
    auto wave = tavrel::framework::sum_functor<std::complex<double>>({core::variable_t("k", 1.0)});
    auto flag = tavrel::framework::sum_functor<bool>({});
    const std::vector<core::data_t> sets = tavrel_fuzz::samples::data_sets();
    core::data_t set = sets[0];
    core::datastack_t stack = tavrel_fuzz::samples::data_stacks()[1];
    impl.store_entity("p", entity_view(p));
    impl.store_entity("c", entity_view(constraint));
    impl.store_entity("real", entity_view(real));
    impl.store_entity("wave", entity_view(wave));
    impl.store_entity("flag", entity_view(flag));
    impl.store_entity("set", entity_view(set));
    impl.store_entity("stack", entity_view(stack));
    const core::variable_t shared("x", 1.5);
    impl.store_value("x", shared);
    impl.store_value("x again", shared);
    impl.store_value("reals", array_of({1.0, 2.0}));
    impl.store_value("flags", array_of({true, false}));
    impl.store_value("waves", array_of<std::complex<double>>({{1.0, -1.0}}));
    projects.push_back(full);

    std::vector<std::string> seeds;
    for (const project_t& project : projects) {
        tavrel::framework::save_session_file(project, "seed.session");
        seeds.push_back(tavrel_fuzz::read_whole_file("seed.session"));
    }
    return seeds;
}

TAVREL_FUZZ_HARNESS(project, run, seeds)

}  // namespace tavrel_fuzz::project_harness
