// The program's session table, its start-up list and the framework's handlers come with the
// session fixtures' object library (session_fixtures.cpp).
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/workspace/session_fixtures.hpp"
#include "support/embedded_interpreter.hpp"
#include "support/record_hex.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::workspace::entity_view;
using tavrel::core::workspace::session_entity_map;
namespace entities = tavrel::core::entities;
namespace workspace = tavrel::core::workspace;

// A string setting's record after its pointer id and handler name: label, empty value and
// units, not read-only, and an empty source (the class version of setting_t is not repeated).
std::string string_setting_fields(const std::string& label) {
    return text(label) + text("") + text("") + "00" + null_pointer;
}

const std::string new_project_settings = version0 + first_occurrence(1) + text("setting_string_handler") +
                                         version0 + string_setting_fields("Author") + first_occurrence(2) +
                                         text("setting_string_handler") + string_setting_fields("Notes");

std::string cereal_message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const cereal::Exception& error) {
        return error.what();
    }
    return "no cereal error";
}

// ---- golden records ----

TEST(project_record, a_new_project_at_version_0_is_its_two_settings_and_no_entities) {
    project_t project = tavrel::project("", "");
    const std::string bytes = project_bytes(project, 0);
    EXPECT_EQ(bytes.size(), 153u);
    EXPECT_EQ(hex(bytes), new_project_settings + raw<std::uint64_t>(0));
}

TEST(project_record, version_1_adds_the_four_value_maps) {
    project_t project = tavrel::project("", "");
    const std::string bytes = project_bytes(project, 1);
    EXPECT_EQ(bytes.size(), 185u);
    EXPECT_EQ(hex(bytes), new_project_settings + raw<std::uint64_t>(0) +  // entities
                              raw<std::uint64_t>(0) + raw<std::uint64_t>(0) +  // variables, real arrays
                              raw<std::uint64_t>(0) + raw<std::uint64_t>(0));  // boolean, complex arrays
}

TEST(project_record, loading_a_new_projects_record_gives_empty_maps_and_its_settings) {
    for (unsigned int version : {0u, 1u}) {
        project_t source = tavrel::project("Ann", "notes");
        project_t target = tavrel::project("", "");
        load_project(target, project_bytes(source, version), version);
        EXPECT_TRUE(project_of(target).entities().empty());
        EXPECT_EQ(target.settings(0)[0].get<std::string>(), "Ann") << version;
        EXPECT_NE(target.settings(0)[0].get_hash_int(), source.settings(0)[0].get_hash_int());
    }
}

// Two variables on one cell: the cell's first occurrence carries bit 31 and the double, and is
// numbered after the two settings; the second entry refers back to it. variable_t's class
// version stands in the first variable entry only.
TEST(project_record, variables_sharing_a_cell_write_it_once_and_share_it_again) {
    project_t project = tavrel::project("", "");
    const variable_t a("a", 2.5);
    variable_t b = a;
    b.m_name = "b";
    b.m_listed = false;
    project_of(project).store_value("a", a);
    project_of(project).store_value("b", b);
    const std::string bytes = project_bytes(project, 1);

    std::string expected = new_project_settings + raw<std::uint64_t>(0) + raw<std::uint64_t>(2);
    bool first = true;
    for (const auto& [key, variable] : project_of(project).values().variables) {
        expected += text(key) + (first ? version0 : "") + text(variable.m_name) + (variable.m_listed ? "01" : "00");
        expected += first ? first_occurrence(3) + raw<double>(2.5) : raw<std::uint32_t>(3);
        first = false;
    }
    expected += raw<std::uint64_t>(0) + raw<std::uint64_t>(0) + raw<std::uint64_t>(0);
    EXPECT_EQ(hex(bytes), expected);

    project_t loaded = tavrel::project("", "");
    load_project(loaded, bytes, 1);
    const auto& variables = project_of(loaded).values().variables;
    ASSERT_EQ(variables.size(), 2u);
    EXPECT_TRUE(variables.at("a").is_same(variables.at("b")));
    EXPECT_FALSE(variables.at("a").is_same(a));
    EXPECT_EQ(variables.at("a").value(), 2.5);
    EXPECT_FALSE(variables.at("b").is_listed());
}

TEST(project_record, a_variable_without_a_cell_is_written_as_id_0_and_read_back_without_one) {
    project_t project = tavrel::project("", "");
    variable_t empty("e");
    empty.m_value.reset();
    project_of(project).store_value("e", empty);
    const std::string bytes = project_bytes(project, 1);
    EXPECT_NE(hex(bytes).find(text("e") + version0 + text("e") + "01" + null_pointer + raw<std::uint64_t>(0)),
              std::string::npos);
    project_t loaded = tavrel::project("", "");
    load_project(loaded, bytes, 1);
    const variable_t& read = project_of(loaded).values().variables.at("e");
    EXPECT_EQ(read.m_value, nullptr);
    EXPECT_EQ(message_of([&] { static_cast<void>(read.value()); }), "variable has no value cell");
}

// ---- a full project ----

// Entities of three rows (a data set also held by the stack) and values in every map.
struct full_project : testing::Test {
    data_t first = line_data({1.0, 4.0}, "first");
    data_t second = line_data({9.0}, "second");
    datastack_t stack = tavrel::datastack("both", "");
    functor_t<double> functor = one_variable_functor<double>(variable_t("q", 0.5), tavrel::framework::parameter(1, 0, 2));
    project_t project = tavrel::project("Ann", "full");

    full_project() {
        impl_of(stack).add(data_t(first));
        impl_of(stack).add(data_t(second));
        project_h& impl = project_of(project);
        impl.store_entity("d1", entity_view(first));
        impl.store_entity("d2", entity_view(second));
        impl.store_entity("stack", entity_view(stack));
        impl.store_entity("functor", entity_view(functor));
        const variable_t shared("x", 1.5);
        impl.store_value("x", shared);
        impl.store_value("x again", shared);
        impl.store_value("lonely", variable_t("l", -1.0, false));
        impl.store_value("reals", make_array<double>({1.0, 2.0, 3.0}));
        impl.store_value("more reals", make_array<double>({}));
        impl.store_value("flags", make_array<bool>({true, false}));
        impl.store_value("more flags", make_array<bool>({false}));
        impl.store_value("waves", make_array<std::complex<double>>({{1.0, -1.0}, {0.0, 2.0}}));
    }

    // The record written piece by piece into one archive, as save writes it, with the offset at
    // the end of each piece: settings, entities, and the four value maps.
    std::string pieces(std::vector<std::size_t>& ends) {
        const project_h& impl = project_of(project);
        std::ostringstream out;
        {
            cereal::BinaryOutputArchive archive(out);
            auto end = [&] { ends.push_back(static_cast<std::size_t>(out.tellp())); };
            tavrel::save_setting_handle(archive, impl.author());
            tavrel::save_setting_handle(archive, impl.notes());
            end();
            workspace::save_session_entities_map(archive, impl.entities());
            end();
            workspace::save_session_value_map(archive, impl.values().variables);
            end();
            workspace::save_session_value_map(archive, impl.values().double_arrays);
            end();
            workspace::save_session_value_map(archive, impl.values().bool_arrays);
            end();
            workspace::save_session_value_map(archive, impl.values().complex_arrays);
            end();
        }
        return out.str();
    }
};

TEST_F(full_project, round_trip_at_version_1_keeps_entities_sharing_and_values) {
    const std::string bytes = project_bytes(project, 1);
    std::vector<std::size_t> ends;
    EXPECT_EQ(hex(pieces(ends)), hex(bytes));

    project_t loaded = tavrel::project("", "");
    load_project(loaded, bytes, 1);
    const project_h& impl = project_of(loaded);
    ASSERT_EQ(impl.entities().size(), 4u);
    const data_t& d1 = std::any_cast<const data_t&>(impl.entities().at("d1").value);
    const datastack_t& both = std::any_cast<const datastack_t&>(impl.entities().at("stack").value);
    EXPECT_EQ(d1.name(), "first");
    datastack_t both_copy = both;
    EXPECT_EQ(impl_of(both_copy).data(0).get_hash_int(), d1.get_hash_int());
    EXPECT_EQ(impl.entities().at("functor").type, &typeid(functor_t<double>));
    EXPECT_TRUE(impl.values().variables.at("x").is_same(impl.values().variables.at("x again")));
    EXPECT_EQ(elements(impl.values().double_arrays.at("reals")), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(impl.values().double_arrays.at("more reals").size(), 0u);
    EXPECT_EQ(elements(impl.values().bool_arrays.at("flags")), (std::vector<bool>{true, false}));
    EXPECT_EQ(elements(impl.values().complex_arrays.at("waves")),
              (std::vector<std::complex<double>>{{1.0, -1.0}, {0.0, 2.0}}));
    EXPECT_EQ(loaded.num_of_parameters(), 1u);
    // Written again, the loaded project gives a record of the same length (the maps may order
    // their entries differently).
    EXPECT_EQ(project_bytes(loaded, 1).size(), bytes.size());
}

TEST_F(full_project, loading_a_record_replaces_every_map_whatever_the_version) {
    ASSERT_EQ(project.num_of_parameters(), 1u);
    load_project(project, project_bytes(tavrel::project("Bea", ""), 0), 0);
    const project_h& impl = project_of(project);
    EXPECT_TRUE(impl.entities().empty());
    EXPECT_TRUE(impl.values().variables.empty() && impl.values().double_arrays.empty() &&
                impl.values().bool_arrays.empty() && impl.values().complex_arrays.empty());
    EXPECT_EQ(project.settings(0)[0].get<std::string>(), "Bea");
    EXPECT_EQ(project.num_of_parameters(), 0u);
    // The project is not bound to its new settings until its handle binds it again.
    event_counter events(project);
    setting_t author = project.settings(0)[0];
    author.set_string("Cy", false);
    EXPECT_EQ(events.states, 0);
    project.bind_to_settings();
    author.set_string("Di", false);
    EXPECT_EQ(events.states, 1);
}

// A record cut at any byte fails with the archive library's error, never worse.
TEST_F(full_project, every_prefix_of_its_record_fails_cleanly) {
    const std::string bytes = project_bytes(project, 1);
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        project_t target = tavrel::project("", "");
        EXPECT_THROW(load_project(target, bytes.substr(0, length), 1), cereal::Exception) << length;
    }
}

// What a failed load leaves, by where the record ends: the sizes of the entity map and of the
// four value maps of a project that held one entry in each.
struct cut_case {
    const char* name;
    std::size_t piece;  // the record ends one byte before the end of this piece
    std::vector<std::size_t> sizes;
};

class failed_load : public full_project, public testing::WithParamInterface<cut_case> {};

TEST_P(failed_load, leaves_what_was_read_so_far) {
    std::vector<std::size_t> ends;
    const std::string bytes = pieces(ends);
    project_t target = tavrel::project("", "");
    project_h& impl = project_of(target);
    impl.store_entity("old", entity_view(first));
    impl.store_value("old", variable_t("old"));
    impl.store_value("old", make_array<double>({0.0}));
    impl.store_value("old", make_array<bool>({true}));
    impl.store_value("old", make_array<std::complex<double>>({{0.0, 0.0}}));

    EXPECT_THROW(load_project(target, bytes.substr(0, ends[GetParam().piece] - 1), 1), cereal::Exception);
    const std::vector<std::size_t> sizes{impl.entities().size(), impl.values().variables.size(),
                                         impl.values().double_arrays.size(), impl.values().bool_arrays.size(),
                                         impl.values().complex_arrays.size()};
    EXPECT_EQ(sizes, GetParam().sizes);
}

INSTANTIATE_TEST_SUITE_P(
    project_record, failed_load,
    testing::Values(cut_case{"in_the_settings", 0, {1, 1, 1, 1, 1}},
                    cut_case{"in_the_last_entity", 1, {3, 1, 1, 1, 1}},
                    cut_case{"in_the_last_boolean_array", 4, {4, 3, 2, 1, 0}}),
    [](const testing::TestParamInfo<cut_case>& info) { return std::string(info.param.name); });

// A key met twice keeps its first entry; the second entry's record is still read whole, so the
// fields after it come out right.
TEST_F(full_project, a_repeated_key_keeps_the_first_entry) {
    std::string bytes = project_bytes(project, 1);
    const std::string second_key = unhex(text("d2"));
    const std::size_t at = bytes.find(second_key);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(second_key, at + 1), std::string::npos);
    bytes.replace(at, second_key.size(), unhex(text("d1")));
    // Which of the two comes first in the record is the map's order.
    const bool d1_first = bytes.find(unhex(text("d1"))) < at;

    project_t loaded = tavrel::project("", "");
    load_project(loaded, bytes, 1);
    const project_h& impl = project_of(loaded);
    EXPECT_EQ(impl.entities().size(), 3u);
    EXPECT_EQ(std::any_cast<const data_t&>(impl.entities().at("d1").value).name(), d1_first ? "first" : "second");
    EXPECT_EQ(impl.values().variables.size(), 3u);
    EXPECT_EQ(impl.values().complex_arrays.size(), 1u);
}

// ---- refusals ----

TEST(project_record, an_entity_type_without_a_row_is_refused_after_its_key) {
    session_entity_map map;
    map.emplace("odd", workspace::session_entity_slot{&typeid(setting_t), std::any(setting_t())});
    std::ostringstream out;
    cereal::BinaryOutputArchive archive(out);
    EXPECT_EQ(message_of([&] { workspace::save_session_entities_map(archive, map); }),
              "session entity type not registered for save");
    EXPECT_EQ(hex(out.str()), raw<std::uint64_t>(1) + text("odd"));
}

TEST(project_record, an_unknown_type_id_is_refused) {
    const std::string bytes =
        unhex(new_project_settings + raw<std::uint64_t>(1) + text("k") + raw<std::uint64_t>(12345));
    project_t target = tavrel::project("", "");
    EXPECT_EQ(message_of([&] { load_project(target, bytes, 0); }), "session entity type not registered for load");
    EXPECT_TRUE(project_of(target).entities().empty());
}

TEST(project_record, a_slot_that_does_not_hold_its_type_fails_the_save) {
    session_entity_map map;
    map.emplace("odd", workspace::session_entity_slot{&typeid(data_t), std::any(3)});
    const auto save = [&](cereal::BinaryOutputArchive& archive) { workspace::save_session_entities_map(archive, map); };
    EXPECT_THROW(written(save), std::bad_any_cast);
}

// A project record without one of its settings would hand an empty setting to every walk.
TEST(project_record, an_empty_setting_is_refused_and_the_old_one_stays) {
    const std::string bytes = unhex(version0 + null_pointer);
    project_t target = tavrel::project("Ann", "");
    EXPECT_EQ(message_of([&] { load_project(target, bytes, 0); }), "Project record holds an empty setting");
    EXPECT_EQ(target.settings(0)[0].get<std::string>(), "Ann");
}

// A cell id can only name a cell: an implementation's number, or a number that nothing has, is
// refused as an unknown number is.
TEST(project_record, a_cell_id_must_name_a_cell) {
    project_t project = tavrel::project("", "");
    project_of(project).store_value("v", variable_t("v", 1.0));
    const std::string bytes = project_bytes(project, 1);
    const std::string cell = unhex(first_occurrence(3) + raw<double>(1.0));
    const std::size_t at = bytes.find(cell);
    ASSERT_NE(at, std::string::npos);
    const auto with_cell_id = [&](std::uint32_t id) {
        std::string crafted = bytes;
        crafted.replace(at, cell.size(), unhex(raw<std::uint32_t>(id)));
        project_t target = tavrel::project("", "");
        return cereal_message_of([&] { load_project(target, crafted, 1); });
    };
    EXPECT_EQ(with_cell_id(1), "Value cell record refers to object 1, which is not a value cell");
    EXPECT_EQ(with_cell_id(9), "Error while trying to deserialize a smart pointer. Could not find id 9");
}

// ---- the archive's observer ----

TEST_F(full_project, a_load_with_an_observer_binds_every_entity_and_not_the_project) {
    python_namespace python;
    python.run("class Observer:\n    def on_state_changed(self): pass\n    def on_value_changed(self): pass\n"
               "observer = Observer()\n");
    PyObject* const observer = python["observer"];
    const Py_ssize_t references = Py_REFCNT(observer);
    project_t loaded = tavrel::project("", "");
    load_project(loaded, project_bytes(project, 1), 1, observer);
    // Two data sets, the stack, the functor and its parameter.
    EXPECT_EQ(Py_REFCNT(observer), references + 5);
    project_of(loaded).clear();
    EXPECT_EQ(Py_REFCNT(observer), references);
}

}  // namespace
