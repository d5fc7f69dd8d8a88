// A loaded graph whose parameter or variable walk from any loaded entity would visit more than
// 2^20 entities, or that nests more than 24 levels of entities, is refused while it is read,
// however the graph is spelled: nested records, back-references inside one record, session
// entries each over the one before, and any mix of the kinds that hold entities. Each case is
// built through the factories at the largest size within the bounds, which reads, and one size
// larger, which is refused; the walk's cost and the nesting are counted here straight from their
// definitions, so the sizes are checked too.

// The program links the session fixtures, whose unit holds the start-up list (it defines the
// session table); multilayers are made there too (multilayer_of), where the multilayer's index
// error is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/workspace/session_entry_fixtures.hpp"
#include "tavrel/framework/layerstack.hpp"
#include "tavrel/framework/session_files.hpp"

namespace {

namespace entities = tavrel::core::entities;
using namespace tavrel_test;
using tavrel::core::datastack_t;
using tavrel::core::model_t;
using tavrel::core::modelstack_t;
using tavrel::framework::polynomial_model_h;
using tavrel::scattering::layer_t;
using tavrel::scattering::layerstack_t;
using tavrel::scattering::multilayer_t;

constexpr std::uint64_t max_walk = std::uint64_t(1) << 20;
constexpr std::size_t max_levels = 24;
const std::string costly_walk = "A loaded entity's parameter or variable walk would visit more than 1048576 entities";
const std::string too_deep = "A loaded entity nests more than 24 levels of entities";

// What the default walks from an entity visit: each entity that the walk of depth 2 meets below
// it (its children and their children), and what that one's own walk visits. Counted once per
// object: the graph does not change while it is counted.
std::uint64_t walk_visits(entity_interface& entity, std::unordered_map<std::size_t, std::uint64_t>& counted) {
    const std::size_t identity = identity_of(&entity);
    const auto known = counted.find(identity);
    if (known != counted.end()) return known->second;
    std::uint64_t visits = 0;
    bool itself = true;
    entity.iterate_entities(
        [&](entity_interface* below) {
            if (std::exchange(itself, false)) return;
            visits += 1 + walk_visits(*below, counted);
        },
        2);
    counted.emplace(identity, visits);
    return visits;
}

std::uint64_t walk_visits(entity_interface& entity) {
    std::unordered_map<std::size_t, std::uint64_t> counted;
    return walk_visits(entity, counted);
}

// The levels of entities from an entity down, itself the first: one more than its deepest
// child's.
std::size_t levels(entity_interface& entity, std::unordered_map<std::size_t, std::size_t>& counted) {
    const std::size_t identity = identity_of(&entity);
    const auto known = counted.find(identity);
    if (known != counted.end()) return known->second;
    std::size_t deepest = 0;
    bool itself = true;
    entity.iterate_entities(
        [&](entity_interface* child) {
            if (std::exchange(itself, false)) return;
            deepest = std::max(deepest, levels(*child, counted));
        },
        1);
    counted.emplace(identity, 1 + deepest);
    return 1 + deepest;
}

std::size_t levels(entity_interface& entity) {
    std::unordered_map<std::size_t, std::size_t> counted;
    return levels(entity, counted);
}

template <class Handle>
entity_interface* view(Handle& handle) {
    return &tavrel::core::workspace::entity_view(handle);
}

// A graph built through the factories, the entity whose walk decides, and the graph as the
// writers write it with the reader that reads it back.
struct specimen {
    std::shared_ptr<void> built;
    entity_interface* decisive = nullptr;
    std::string bytes;
    std::function<void(const std::string&)> read;
};

// The entity's handle record alone.
template <class Handle>
specimen one_record(Handle handle) {
    auto kept = std::make_shared<Handle>(std::move(handle));
    return {kept, view(*kept), handle_bytes(*kept), [](const std::string& bytes) { read_handle<Handle>(bytes); }};
}

// Session entries in the order given; the project that holds them decides, its walks crossing
// every entry.
specimen session_entries(const std::vector<session_entry>& entries) {
    auto project = std::make_shared<project_t>(tavrel::project("", ""));
    for (const auto& [key, entity] : entries) project_of(*project).store_entity(key, *entity);
    return {project, project.get(), session_record(entries), [](const std::string& bytes) {
                project_t loaded = tavrel::project("", "");
                load_project(loaded, bytes, 1);
            }};
}

// ---- the graphs ----

parameter_t independent() { return tavrel::framework::parameter(0.5, 0.0, 1.0); }

// `levels` dependent parameters, each over the one before, the first over an independent one;
// all of them, from the independent one up.
std::vector<parameter_t> dependent_chain(std::size_t levels) {
    std::vector<parameter_t> chain{independent()};
    for (std::size_t i = 0; i < levels; ++i)
        chain.push_back(tavrel::framework::dependent_parameter({chain.back()}, {1.0}));
    return chain;
}

// `count` functors, each over the one before, the first over none; all of them.
std::vector<functor_t<double>> functor_chain(std::size_t count) {
    std::vector<functor_t<double>> chain{tavrel::framework::sum_functor<double>({})};
    while (chain.size() < count) chain.push_back(tavrel::framework::sum_functor<double>({}, {chain.back()}));
    return chain;
}

template <class Handle>
std::vector<session_entry> entries_of(std::vector<Handle>& handles, const char* prefix) {
    std::vector<session_entry> entries;
    for (std::size_t i = 0; i < handles.size(); ++i) entries.emplace_back(prefix + std::to_string(i), view(handles[i]));
    return entries;
}

model_t model_over(parameter_t coefficient) {
    return model_t(std::make_unique<polynomial_model_h>(std::vector<parameter_t>{std::move(coefficient), independent()}));
}

regressor_t regressor_over(modelstack_t models) {
    datastack_t reference = tavrel::datastack("reference", "");
    entities::implementation_access::get(reference)->add(line_data({1.0, 2.0, 3.0}, "measured"));
    return tavrel::framework::recording_regressor(std::move(models), reference, 4, 2);
}

// A multilayer of `stacks` occurrences of one stack holding `layers` occurrences of one layer.
multilayer_t shared_stacks(std::size_t stacks, std::size_t layers) {
    const layerstack_t stack = tavrel::framework::layerstack(1, std::vector<layer_t>(layers, layer_of(1.0)));
    return multilayer_of(layer_of(0.0), layer_of(100.0), std::vector<layerstack_t>(stacks, stack));
}

enum class bound { walk, nesting };

struct walk_case {
    const char* name;
    std::function<specimen(std::size_t)> make;
    std::size_t within;  // the largest size within the bounds
    bound beyond;        // which bound one size more goes beyond
};

std::ostream& operator<<(std::ostream& out, const walk_case& c) { return out << c.name; }

// Chains reach 24 levels (a project is one more above its entries) long before their walks
// reach 2^20 visits: 24 functors make 121,391; members held many times make the walks multiply.
const walk_case cases[] = {
    // Chains of functors: nested, each record inside the one above; as session entries, each
    // over the entry before it or the top first (then the first entry holds the whole chain);
    // as back-references inside one record, a functor over all of them.
    {"functor_chain_nested", [](std::size_t n) { return one_record(functor_chain(n).back()); }, 24, bound::nesting},
    {"functor_chain_as_entries",
     [](std::size_t n) {
         auto chain = functor_chain(n);
         return session_entries(entries_of(chain, "f"));
     },
     23, bound::nesting},
    {"functor_chain_as_entries_top_first",
     [](std::size_t n) {
         auto chain = functor_chain(n);
         auto entries = entries_of(chain, "f");
         return session_entries(std::vector<session_entry>(entries.rbegin(), entries.rend()));
     },
     23, bound::nesting},
    {"functor_chain_by_back_references",
     [](std::size_t n) { return one_record(tavrel::framework::sum_functor<double>({}, functor_chain(n))); }, 23,
     bound::nesting},
    // Chains of dependent parameters, alone and below the other kinds.
    {"dependent_chain_nested", [](std::size_t levels) { return one_record(dependent_chain(levels).back()); }, 23,
     bound::nesting},
    {"dependent_chain_as_entries",
     [](std::size_t levels) {
         auto chain = dependent_chain(levels);
         return session_entries(entries_of(chain, "p"));
     },
     22, bound::nesting},
    {"functor_over_a_dependent_chain",
     [](std::size_t levels) {
         return one_record(tavrel::framework::sum_functor<double>({}, {}, {dependent_chain(levels).back()}));
     },
     22, bound::nesting},
    {"multilayer_over_a_dependent_thickness",
     [](std::size_t levels) {
         return one_record(multilayer_of(tavrel::framework::layer(dependent_chain(levels).back()), layer_of(1.0)));
     },
     21, bound::nesting},
    {"regressor_over_a_dependent_coefficient",
     [](std::size_t levels) {
         return one_record(regressor_over(new_modelstack("models", {model_over(dependent_chain(levels).back())})));
     },
     20, bound::nesting},
    {"regressor_over_a_dependent_coefficient_as_entries",
     [](std::size_t levels) {
         auto chain = dependent_chain(levels);
         model_t model = model_over(chain.back());
         modelstack_t models = new_modelstack("models", {model});
         regressor_t regressor = regressor_over(models);
         auto entries = entries_of(chain, "p");
         entries.insert(entries.end(), {{"model", view(model)}, {"models", view(models)}, {"regressor", view(regressor)}});
         return session_entries(entries);
     },
     19, bound::nesting},
    // One member held many times: a stack and a layer in a multilayer, a model over a chain of
    // ten in a model stack, and one functor chain in several session entries.
    {"multilayer_of_shared_stacks", [](std::size_t n) { return one_record(shared_stacks(n, n)); }, 457,
     bound::walk},
    {"model_stack_of_one_model",
     [](std::size_t n) {
         return one_record(new_modelstack("models", std::vector<model_t>(n, model_over(dependent_chain(10).back()))));
     },
     1718, bound::walk},
    {"entries_sharing_one_functor_chain",
     [](std::size_t n) {
         std::vector<functor_t<double>> tops(n, functor_chain(23).back());
         return session_entries(entries_of(tops, "top"));
     },
     8, bound::walk},
};

class loaded_walk : public testing::TestWithParam<walk_case> {};

TEST_P(loaded_walk, is_read_at_the_bound_and_refused_beyond_it) {
    const walk_case& c = GetParam();
    const specimen at = c.make(c.within);
    const specimen beyond = c.make(c.within + 1);
    ASSERT_LE(walk_visits(*at.decisive), max_walk);
    ASSERT_LE(levels(*at.decisive), max_levels);
    if (c.beyond == bound::walk) {
        ASSERT_GT(walk_visits(*beyond.decisive), max_walk);
        ASSERT_LE(levels(*beyond.decisive), max_levels);
    } else {
        ASSERT_LE(walk_visits(*beyond.decisive), max_walk);
        ASSERT_GT(levels(*beyond.decisive), max_levels);
    }

    EXPECT_NO_THROW(at.read(at.bytes));
    try {
        beyond.read(beyond.bytes);
        ADD_FAILURE() << "read without error";
    } catch (const cereal::Exception& error) {
        EXPECT_EQ(std::string(error.what()), c.beyond == bound::walk ? costly_walk : too_deep);
    }
}

INSTANTIATE_TEST_SUITE_P(shapes, loaded_walk, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<walk_case>& info) { return std::string(info.param.name); });

// The session module's load of such a file ends with the same error; one entry fewer loads.
TEST(loaded_walks, a_session_file_beyond_the_bound_is_refused_by_its_load) {
    temporary_folder folder;
    auto chain = functor_chain(24);
    const std::string path = folder.write("chain.session", session_record(entries_of(chain, "f")));
    project_t refused = tavrel::project("", "");
    try {
        tavrel::framework::load_session_file(refused, path, nullptr);
        ADD_FAILURE() << "read without error";
    } catch (const cereal::Exception& error) {
        EXPECT_EQ(std::string(error.what()), too_deep);
    }
    chain.pop_back();
    folder.write("chain.session", session_record(entries_of(chain, "f")));
    project_t loaded = tavrel::project("", "");
    tavrel::framework::load_session_file(loaded, path, nullptr);
    EXPECT_EQ(project_of(loaded).entities().size(), 23u);
}

}  // namespace
