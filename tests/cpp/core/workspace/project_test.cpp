// The program's session table, its start-up list and the framework's handlers come with the
// session fixtures' object library (session_fixtures.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/workspace/session_fixtures.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::workspace::entity_view;
namespace entities = tavrel::core::entities;

// Keeps the order of the walk, so comparing the result checks the order as well as the labels.
std::vector<std::string> labels_of(const std::vector<setting_t>& settings) {
    std::vector<std::string> labels;
    for (const setting_t& setting : settings) labels.push_back(entities::implementation_access::get(setting)->label());
    return labels;
}

// Drops the order, which depends on the maps, but keeps repeats: a variable met twice counts
// twice.
std::multiset<std::string> names_of(const std::vector<variable_t>& variables) {
    std::multiset<std::string> names;
    for (const variable_t& variable : variables) names.insert(variable.m_name);
    return names;
}

// One small project: two functors with a parameter each and a data set, and three variables
// of its own. The first functor's variable "q" is also one of the project's own; "r" is only
// the second functor's; "h" is the project's own and not listed.
struct small_project : testing::Test {
    // Members are initialised in the order they are declared, so the variables and parameters must
    // stay above the functors built from them.
    variable_t q{"q", 1.0};
    variable_t r{"r", 2.0};
    variable_t y{"y", 3.0};
    // The last argument makes the variable unlisted; walks that do not ask for all variables pass
    // over it.
    variable_t h{"h", 4.0, false};
    parameter_t first_parameter = tavrel::framework::parameter(1.0, 0.0, 2.0);
    parameter_t second_parameter = tavrel::framework::parameter(5.0, 0.0, 9.0);
    functor_t<double> first = one_variable_functor<double>(q, first_parameter);
    functor_t<double> second = one_variable_functor<double>(r, second_parameter);
    data_t curve = line_data({1.0, 4.0}, "curve");
    project_t project = tavrel::project("Ann", "first notes");

    // Runs anew for every test, so a test may change the maps freely. "r" is deliberately not
    // stored as a value: it can be found only by walking into the second functor.
    small_project() {
        project_h& impl = project_of(project);
        impl.store_entity("first", entity_view(first));
        impl.store_entity("second", entity_view(second));
        impl.store_entity("curve", entity_view(curve));
        impl.store_value("q", q);
        impl.store_value("y", y);
        impl.store_value("h", h);
    }

    // The walks of the implementation: the handle's own put the project itself, and its own
    // settings, first.
    std::vector<std::size_t> visited_entities(int depth) {
        // Collects identities rather than handles, to be compared with get_hash_int of the
        // fixture's members. Depth 0 stops at the stored entities and -1 sets no limit.
        std::vector<std::size_t> identities;
        project_of(project).iterate_entities(
            [&](entity_interface* entity) { identities.push_back(identity_of(entity)); }, depth);
        return identities;
    }
    std::vector<std::string> visited_settings(int depth) {
        std::vector<setting_t> settings;
        project_of(project).iterate_settings([&](setting_t& setting) { settings.push_back(setting); }, depth);
        return labels_of(settings);
    }
    // Unlike the two walks above, this one goes through the handle.
    std::multiset<std::string> visited_variables(bool all) {
        std::vector<variable_t> visited;
        project.iterate_variables([&](variable_t& variable) { visited.push_back(variable); }, all);
        return names_of(visited);
    }
};

TEST(project, a_new_project_has_its_two_settings_and_nothing_else) {
    project_t project = tavrel::project("Ann", "some notes");
    const std::vector<setting_t> settings = project.settings(0);
    ASSERT_EQ(labels_of(settings), (std::vector<std::string>{"Author", "Notes"}));
    EXPECT_EQ(settings[0].get<std::string>(), "Ann");
    EXPECT_EQ(settings[1].get<std::string>(), "some notes");
    for (const setting_t& setting : settings) {
        EXPECT_EQ(entities::implementation_access::get(setting)->units(), "");
        EXPECT_FALSE(entities::implementation_access::get(setting)->is_readonly());
    }
    const project_h& impl = project_of(project);
    EXPECT_TRUE(impl.entities().empty());
    EXPECT_TRUE(impl.values().variables.empty() && impl.values().double_arrays.empty() &&
                impl.values().bool_arrays.empty() && impl.values().complex_arrays.empty());
    EXPECT_TRUE(project.variables().empty());
    // Bound to its settings by the factory: a change of either is a change of the project.
    event_counter events(project);
    // A copy of the handle still refers to the project's own setting, so changing it must reach
    // the project.
    setting_t author = settings[0];
    author.set_string("Bea", false);
    EXPECT_EQ(events.states, 1);
}

TEST_F(small_project, iterate_entities_hands_out_each_stored_entity_at_the_same_depth) {
    const std::size_t own = project.get_hash_int();
    const std::vector<std::size_t> top = visited_entities(0);
    // Compared as sets because the walk follows the order of an unordered map.
    EXPECT_EQ(std::set<std::size_t>(top.begin(), top.end()),
              (std::set<std::size_t>{first.get_hash_int(), second.get_hash_int(), curve.get_hash_int()}));
    const std::vector<std::size_t> all = visited_entities(-1);
    EXPECT_EQ(std::set<std::size_t>(all.begin(), all.end()),
              (std::set<std::size_t>{first.get_hash_int(), second.get_hash_int(), curve.get_hash_int(),
                                     first_parameter.get_hash_int(), second_parameter.get_hash_int()}));
    // The implementation's walk leaves out the project itself, which only the handle's walk adds.
    EXPECT_EQ(std::count(all.begin(), all.end(), own), 0);
}

TEST_F(small_project, iterate_settings_gives_the_children_first_then_author_and_notes) {
    EXPECT_EQ(visited_settings(0), (std::vector<std::string>{"Author", "Notes"}));
    // Each stored constrained entity contributes its "Name" and "Notes"; parameters have none.
    const std::vector<std::string> all = visited_settings(-1);
    // Three stored entities with two settings each, plus the project's own two: 3 * 2 + 2 = 8.
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(all.end() - 2, all.end()), (std::vector<std::string>{"Author", "Notes"}));
    EXPECT_EQ(std::count(all.begin(), all.end() - 2, "Name"), 3);
    // Depth 1 already reaches every setting, since the parameters one level further down add none.
    // The order matches too, as the maps have not changed between the walks.
    EXPECT_EQ(visited_settings(1), all);
}

TEST_F(small_project, iterate_variables_keeps_repeats_and_takes_unlisted_only_with_all) {
    // The project's own "q", "y" and "h", then "q" again from the first functor and "r" from the
    // second. Without all, only the unlisted "h" drops out.
    EXPECT_EQ(visited_variables(true), (std::multiset<std::string>{"q", "q", "y", "h", "r"}));
    EXPECT_EQ(visited_variables(false), (std::multiset<std::string>{"q", "q", "y", "r"}));
}

TEST_F(small_project, variables_lists_each_cell_once_the_own_ones_first) {
    const std::vector<variable_t> variables = project.variables();
    ASSERT_EQ(variables.size(), 3u);
    // The order of the two own variables is the map's, so only their names are compared. "h" is
    // missing because it is unlisted, and the first functor's "q" because its cell is already in
    // the list.
    EXPECT_EQ(names_of({variables[0], variables[1]}), (std::multiset<std::string>{"q", "y"}));
    EXPECT_TRUE(variables[2].is_same(r));
    EXPECT_EQ(project.num_of_variables(), 3u);
}

TEST_F(small_project, parameters_are_reached_through_the_stored_entities) {
    // One from each functor; the data set has none.
    EXPECT_EQ(project.num_of_parameters(), 2u);
    EXPECT_TRUE(project.has(first_parameter));
}

// The cached counts follow every change of the maps, though no event tells of it.
TEST_F(small_project, clear_empties_the_maps_keeps_the_settings_and_dispatches_nothing) {
    // Reading both counts first puts them in the cache; otherwise the zeros after clear would not
    // show that the cached values were dropped.
    ASSERT_EQ(project.num_of_parameters(), 2u);
    ASSERT_EQ(project.num_of_variables(), 3u);
    const std::vector<setting_t> before = project.settings(0);
    event_counter events(project);
    project_of(project).clear();
    EXPECT_EQ(events.states + events.values, 0);
    EXPECT_TRUE(project_of(project).entities().empty());
    EXPECT_TRUE(project_of(project).values().variables.empty());
    EXPECT_EQ(project.num_of_parameters(), 0u);
    EXPECT_EQ(project.num_of_variables(), 0u);
    const std::vector<setting_t> after = project.settings(0);
    // The same identity shows that the setting was kept, not replaced by a new one with the same
    // text.
    EXPECT_EQ(after[0].get_hash_int(), before[0].get_hash_int());
    EXPECT_EQ(after[1].get<std::string>(), "first notes");

    project_of(project).store_entity("again", entity_view(first));
    EXPECT_EQ(project.num_of_parameters(), 1u);
    project_of(project).store_value("r", r);
    // "q" comes from the functor just stored and "r" from the value map, which makes two.
    EXPECT_EQ(project.num_of_variables(), 2u);
}

TEST_F(small_project, stored_entities_are_not_bound_to_the_project) {
    event_counter events(project);
    // The project holds this same data set, so a binding between them would show up as an event
    // here.
    curve.set_name("renamed");
    EXPECT_EQ(events.states, 0);
}

TEST_F(small_project, store_replaces_a_key_and_refuses_what_it_cannot_hold) {
    project_h& impl = project_of(project);
    // The key held a data set and now takes a functor already stored as "first": a key may change
    // its type, and one entity may stand under two keys.
    impl.store_entity("curve", entity_view(first));
    EXPECT_EQ(impl.entities().size(), 3u);
    EXPECT_EQ(std::any_cast<const functor_t<double>&>(impl.entities().at("curve").value).get_hash_int(),
              first.get_hash_int());
    project_t inner = tavrel::project("", "");
    EXPECT_EQ(message_of([&] { impl.store_entity("inner", entity_view(inner)); }),
              "session entity type not registered for store");
    // The constrained protocol's own view is not the one a row stores.
    EXPECT_EQ(message_of([&] {
                  // The object is the same data set, only seen through another of its base
                  // classes; the store accepts just the pointer that entity_view gives.
                  impl.store_entity("curve", static_cast<tavrel::core::constrained_entity_interface_t&>(curve));
              }),
              "session entity store: the entity is not the entity view of a handle of the row's type");
    // A refused store changes nothing: "inner" was not added, and "curve" still holds the functor
    // from the first store.
    EXPECT_EQ(impl.entities().size(), 3u);
    EXPECT_EQ(impl.entities().at("curve").type, &typeid(functor_t<double>));
}

TEST_F(small_project, a_clone_shares_settings_and_entities_but_not_its_maps) {
    std::unique_ptr<project_t> clone(project.clone());
    const project_h& source = project_of(project);
    const project_h& copy = project_of(*clone);
    // The clone is a project with its own identity, while the entities and value cells in its maps
    // are the source's own.
    EXPECT_NE(clone->get_hash_int(), project.get_hash_int());
    EXPECT_EQ(copy.entities().bucket_count(), source.entities().bucket_count());
    EXPECT_EQ(copy.values().variables.bucket_count(), source.values().variables.bucket_count());
    EXPECT_EQ(std::any_cast<const data_t&>(copy.entities().at("curve").value).get_hash_int(), curve.get_hash_int());
    EXPECT_TRUE(copy.values().variables.at("q").is_same(q));

    // Both projects are bound to the one "Author".
    event_counter source_events(project), clone_events(*clone);
    // Taken from the clone but changed for both: the source reads "Cy" as well, and each project
    // gets exactly one event.
    setting_t author = clone->settings(0)[0];
    author.set_string("Cy", false);
    EXPECT_EQ(project.settings(0)[0].get<std::string>(), "Cy");
    EXPECT_EQ(source_events.states, 1);
    EXPECT_EQ(clone_events.states, 1);

    // Adding to the clone's map leaves the source at three entries.
    project_of(*clone).store_entity("more", entity_view(curve));
    EXPECT_EQ(source.entities().size(), 3u);
    EXPECT_EQ(copy.entities().size(), 4u);
    // The event-dispatching handle's clone is the project's own.
    std::unique_ptr<tavrel::core::event_dispatcher_interface_t> other(
        static_cast<const tavrel::core::event_dispatcher_interface_t&>(project).clone());
    // Cloning through the base interface must still give a whole project_t, not just the base
    // part.
    EXPECT_NE(dynamic_cast<project_t*>(other.get()), nullptr);
}

TEST(project, clone_of_an_empty_handle_raises_the_empty_implementation_error) {
    const project_t empty;
    // The unique_ptr would free the clone if the call returned one. The text is searched for, not
    // compared whole, so the message may say more around it.
    const std::string message = message_of([&] { std::unique_ptr<project_t>(empty.clone()); });
    EXPECT_NE(message.find("attempt to call method of class with empty implementation"), std::string::npos) << message;
}

}  // namespace
