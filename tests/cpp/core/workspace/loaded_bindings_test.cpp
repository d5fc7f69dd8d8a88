// A loaded graph is bound as the saved one was: between live objects, each listener holds as
// many connections to each source as it did before saving, however often the records refer back
// to one object. A member held twice is heard twice after loading as before (a data stack, a
// model stack, a multilayer), and an object reached again through a back-reference is not bound
// again. The connections a loaded object keeps from before its record was read (what its
// default construction bound) are counted apart and reported as the property
// "stale_connections".

// The program links the session fixtures, whose unit holds the start-up list (it defines the
// session table); multilayers are made there too (multilayer_of), where the multilayer's index
// error is.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/data/text_data_fixtures.hpp"
#include "core/workspace/session_entry_fixtures.hpp"
#include "tavrel/core/data/text_data.hpp"
#include "tavrel/framework/layerstack.hpp"
#include "tavrel/framework/session_files.hpp"

namespace {

namespace entities = tavrel::core::entities;
using namespace tavrel_test;
using tavrel::core::data_t;
using tavrel::core::datastack_t;
using tavrel::core::model_t;
using tavrel::core::modelstack_t;
using tavrel::scattering::layer_t;
using tavrel::scattering::layerstack_t;
using tavrel::scattering::multilayer_t;

// The one way these tests read an implementation's table of connections.
struct connection_table : entities::event_dispatcher_i {
    static const auto& of(const entities::event_dispatcher_i& object) {
        return object.*(&connection_table::m_connections);
    }
};

// The implementation behind an entity that a walk hands out, through the handle types that
// graphs hold.
template <class... Handles>
const entities::event_dispatcher_i* implementation_among(entity_interface* entity) {
    const entities::event_dispatcher_i* found = nullptr;
    const auto as = [&](auto* handle) {
        if (found == nullptr && handle != nullptr) found = entities::implementation_access::get(*handle);
    };
    (as(dynamic_cast<Handles*>(entity)), ...);
    return found;
}

const entities::event_dispatcher_i* implementation_of(entity_interface* entity) {
    const auto* found =
        implementation_among<parameter_t, constraint_t, functor_t<double>, functor_t<std::complex<double>>,
                             functor_t<bool>, data_t, datastack_t, model_t, modelstack_t, optimizer_t, regressor_t,
                             cost_t, scattering::source_t, scattering::material_t, layer_t, multilayer_t,
                             layerstack_t, scattering::roughness_t, scattering::shape_t, scattering::geometry_t,
                             scattering::unitcell_t, scattering::mdb_t, project_t>(entity);
    EXPECT_NE(found, nullptr) << "a handle of a type the census does not know";
    return found;
}

// What the objects of a graph hold of each other: per pair of listener and source, the number
// of connected connections, the objects numbered in the order the walks from the roots first
// meet them (entities, each followed by its own settings), so that a graph and its loaded copy
// number alike. Each object's two handlers of its own events are left out.
struct binding_census {
    std::map<std::pair<std::size_t, std::size_t>, int> pairs;
    // Connections to objects outside the graph, or cut.
    int stale = 0;
};

binding_census census_of(const std::vector<entity_interface*>& roots) {
    std::unordered_map<std::size_t, std::size_t> numbers;
    std::vector<const entities::event_dispatcher_i*> objects;
    const auto meet = [&](std::size_t identity, const entities::event_dispatcher_i* object) {
        if (object != nullptr && numbers.emplace(identity, objects.size()).second) objects.push_back(object);
    };
    for (entity_interface* root : roots)
        root->iterate_entities(
            [&](entity_interface* entity) {
                meet(identity_of(entity), implementation_of(entity));
                entity->iterate_settings(
                    [&](setting_t& setting) {
                        meet(setting.get_hash_int(), entities::implementation_access::get(setting));
                    },
                    0);
            },
            -1);
    binding_census census;
    for (std::size_t listener = 0; listener < objects.size(); ++listener) {
        const auto own = reinterpret_cast<std::size_t>(objects[listener]);
        for (const auto& [id, entry] : connection_table::of(*objects[listener])) {
            if (entry.first == own) continue;
            const auto source = numbers.find(entry.first);
            if (source == numbers.end() || !entry.second.connected()) ++census.stale;
            else ++census.pairs[{listener, source->second}];
        }
    }
    return census;
}

// The loaded graph is bound between its objects as the saved one is; what it keeps beyond that
// is recorded.
void expect_bound_alike(const std::vector<entity_interface*>& saved, const std::vector<entity_interface*>& loaded) {
    const binding_census before = census_of(saved);
    const binding_census after = census_of(loaded);
    EXPECT_FALSE(before.pairs.empty());
    EXPECT_EQ(after.pairs, before.pairs);
    EXPECT_EQ(before.stale, 0);
    testing::Test::RecordProperty("stale_connections", after.stale);
}

template <class Handle>
entity_interface* view(Handle& handle) {
    return &tavrel::core::workspace::entity_view(handle);
}

// ---- members held several times ----

TEST(loaded_bindings, a_stack_holding_a_data_set_twice_hears_it_twice_as_before) {
    data_t member = line_data({1.0, 2.0}, "twice");
    datastack_t stack = tavrel::datastack("stack", "");
    entities::implementation_access::get(stack)->add(data_t(member));
    entities::implementation_access::get(stack)->add(data_t(member));

    datastack_t loaded = read_handle<datastack_t>(handle_bytes(stack));
    expect_bound_alike({view(stack)}, {view(loaded)});
    data_t loaded_member = entities::implementation_access::get(loaded)->data(0);
    event_counter member_events(loaded_member), stack_events(loaded);
    loaded_member.set_name("renamed");
    EXPECT_EQ(member_events.states, 1) << "its name is heard once";
    EXPECT_EQ(stack_events.states, 2) << "once per place in the stack";
    loaded_member.dispatch_value_changed();
    EXPECT_EQ(stack_events.values, 2);
}

TEST(loaded_bindings, a_model_held_twice_is_bound_at_both_places_as_before) {
    model_t model = line_model();
    modelstack_t stack = new_modelstack("twice", {model, model});

    modelstack_t loaded = read_handle<modelstack_t>(handle_bytes(stack));
    expect_bound_alike({view(stack)}, {view(loaded)});
    model_t loaded_model = entities::implementation_access::get(loaded)->model(0);
    event_counter model_events(loaded_model), stack_events(loaded);
    loaded_model.parameters()[0].dispatch_value_changed();
    EXPECT_EQ(model_events.values, 1);
    EXPECT_EQ(stack_events.values, 2);
}

// Stacks and layers held several times, in the stacks and as the two layers of the sample.
struct multilayer_case {
    const char* name;
    std::size_t stacks;  // occurrences of one stack in the sample
    std::size_t layers;  // occurrences of one layer in the stack
    bool layer_outside;  // the layer is also the sample's foreground
};

std::ostream& operator<<(std::ostream& out, const multilayer_case& c) { return out << c.name; }

class loaded_multilayer : public testing::TestWithParam<multilayer_case> {};

TEST_P(loaded_multilayer, is_bound_as_the_saved_one) {
    const multilayer_case& c = GetParam();
    const layer_t layer = layer_of(2.0);
    const layerstack_t stack = tavrel::framework::layerstack(2, std::vector<layer_t>(c.layers, layer));
    multilayer_t sample = multilayer_of(c.layer_outside ? layer : layer_of(0.0), layer_of(100.0),
                                        std::vector<layerstack_t>(c.stacks, stack));

    multilayer_t loaded = read_handle<multilayer_t>(handle_bytes(sample));
    expect_bound_alike({view(sample)}, {view(loaded)});
    event_counter events(loaded);
    // The sample's children are the front layer, the stacks and the back layer, in that order.
    std::vector<layerstack_t*> stacks;
    loaded.iterate_entities(
        [&](entity_interface* child) {
            if (auto* found = dynamic_cast<layerstack_t*>(child)) stacks.push_back(found);
        },
        1);
    ASSERT_EQ(stacks.size(), c.stacks);
    layer_t loaded_layer =
        dynamic_cast<const tavrel::framework::layerstack_h&>(*entities::implementation_access::get(*stacks[0]))
            .layers()
            .at(0);
    loaded_layer.set_name("renamed");
    // Through each place of the layer in the stack, times each place of the stack, and once more
    // as the foreground.
    EXPECT_EQ(events.states, int(c.stacks * c.layers + (c.layer_outside ? 1 : 0)));
}

INSTANTIATE_TEST_SUITE_P(shared, loaded_multilayer,
                         testing::Values(multilayer_case{"one_of_each", 1, 1, false},
                                         multilayer_case{"a_stack_held_three_times", 3, 1, false},
                                         multilayer_case{"a_layer_held_three_times", 1, 3, false},
                                         multilayer_case{"both_held_several_times", 3, 4, false},
                                         multilayer_case{"the_layer_also_in_front", 2, 2, true}),
                         [](const testing::TestParamInfo<multilayer_case>& info) { return std::string(info.param.name); });

// ---- a text-file curve stored on its own and inside a stack ----

class loaded_curve : public text_files {};

// Both orders of the two entries: the curve's own record first, or the stack's.
TEST_F(loaded_curve, stored_alone_and_in_a_stack_reads_its_file_once_per_change) {
    data_t curve = tavrel::text_file_data(write("curve.txt", "0 1\n1 4\n2 9\n"), "curve", "", true);
    datastack_t stack = tavrel::datastack("stack", "");
    entities::implementation_access::get(stack)->add(data_t(curve));
    for (const bool curve_first : {true, false}) {
        std::vector<session_entry> entries{{"curve", view(curve)}, {"stack", view(stack)}};
        if (!curve_first) std::swap(entries[0], entries[1]);
        project_t loaded = tavrel::project("", "");
        load_project(loaded, session_record(entries), 1);
        const std::vector<entity_interface*> views = entry_views(loaded);
        expect_bound_alike({view(curve), view(stack)}, views);

        data_t& loaded_curve = *dynamic_cast<data_t*>(views[0]);
        datastack_t& loaded_stack = *dynamic_cast<datastack_t*>(views[1]);
        ASSERT_EQ(entities::implementation_access::get(loaded_stack)->data(0).get_hash_int(),
                  loaded_curve.get_hash_int());
        event_counter curve_events(loaded_curve), stack_events(loaded_stack);
        write("curve.txt", "0 1\n1 4\n2 9\n3 16\n");
        change(loaded_curve, "Skip Rows", 1);
        // Each state change of the curve reads its file: one read for the change.
        EXPECT_EQ(curve_events.states, 1) << (curve_first ? "curve first" : "stack first");
        EXPECT_EQ(stack_events.states, 1);
        EXPECT_EQ(entities::implementation_access::get(loaded_curve)->size(), 3u);
        write("curve.txt", "0 1\n1 4\n2 9\n");
    }
}

// ---- every row type ----

template <class... Handles>
void store_samples(project_t& project) {
    std::size_t index = 0;
    const auto store = [&](auto handle) {
        project_of(project).store_entity("entry " + std::to_string(10 + index++), *view(handle));
    };
    (store(sample<Handles>::make()), ...);
}

TEST(loaded_bindings, a_project_of_every_row_type_is_bound_as_the_saved_one) {
    project_t project = tavrel::project("bench", "every type");
    store_samples<parameter_t, constraint_t, functor_t<double>, functor_t<std::complex<double>>, functor_t<bool>,
                  data_t, datastack_t, model_t, modelstack_t, optimizer_t, regressor_t, cost_t,
                  scattering::source_t, scattering::material_t, layer_t, multilayer_t, layerstack_t,
                  scattering::roughness_t, scattering::shape_t, scattering::geometry_t, scattering::unitcell_t,
                  scattering::mdb_t>(project);
    // And entries that share: a stack and a data set of its own, a model stack and one of its
    // models, a multilayer and one of its stacks.
    datastack_t stack = sample<datastack_t>::make();
    data_t member = entities::implementation_access::get(stack)->data(1);
    modelstack_t models = sample<modelstack_t>::make();
    model_t model = entities::implementation_access::get(models)->model(0);
    layerstack_t layers = tavrel::framework::layerstack(2, {layer_of(5.0)});
    multilayer_t sample_model = multilayer_of(layer_of(0.0), layer_of(1.0), {layers});
    for (auto& [key, entity] : std::vector<session_entry>{{"shared stack", view(stack)},
                                                          {"shared member", view(member)},
                                                          {"shared models", view(models)},
                                                          {"shared model", view(model)},
                                                          {"shared sample", view(sample_model)},
                                                          {"shared layers", view(layers)}})
        project_of(project).store_entity(key, *entity);

    project_t loaded = tavrel::project("", "");
    std::istringstream in(project_bytes(project, 1));
    {
        cereal::BinaryInputArchive archive(in, sample<scattering::mdb_t>::base_directory());
        entities::implementation_access::get(loaded)->load(archive, 1);
    }
    const std::vector<entity_interface*> views = entry_views(loaded);
    ASSERT_EQ(views.size(), 28u);
    expect_bound_alike(entry_views(project), views);
}

// The session module reads a file into a project built by the factory, bound to the "Author"
// and "Notes" it had, then binds it to the two it read; the first two connections stay, cut.
TEST(loaded_bindings, a_session_file_read_into_a_project_binds_it_to_the_settings_it_read) {
    temporary_folder folder;
    project_t project = tavrel::project("Ann", "notes");
    datastack_t stack = sample<datastack_t>::make();
    project_of(project).store_entity("stack", *view(stack));
    const std::string path = (folder.path() / "stack.session").string();
    tavrel::framework::save_session_file(project, path);

    project_t loaded = tavrel::project("", "");
    tavrel::framework::load_session_file(loaded, path, nullptr);
    expect_bound_alike({&project}, {&loaded});
    event_counter events(loaded);
    tavrel::core::entities::implementation_access::get(project_of(loaded).author())->set(std::string("Bob"), false);
    EXPECT_EQ(events.states, 1);
}

}  // namespace
