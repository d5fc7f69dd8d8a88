// The start-up list first: it defines this program's session table.
#include "tavrel/core/workspace/module_startup.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "core/data/data_fixtures.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/workspace/project.hpp"

namespace {

using tavrel::core::array_t;
using tavrel::core::data_t;
using tavrel::core::project_t;
using tavrel::core::variable_t;
using tavrel::core::workspace::project_h;
using tavrel_test::line_data;
using tavrel_test::make_array;

// The static_cast is unchecked, so it relies on a project handle holding a project_h. A const
// handle still gives a mutable implementation, which lets the cases below fill and clear it.
project_h& project_of(const project_t& project) {
    return static_cast<project_h&>(*tavrel::core::entities::implementation_access::get(project));
}

// The five bucket counts: entities, variables, real, boolean and complex arrays.
struct bucket_counts {
    std::size_t entities, variables, double_arrays, bool_arrays, complex_arrays;

    // Takes the counts at this moment; they do not follow the maps afterwards.
    explicit bucket_counts(const project_h& project)
        : entities(project.entities().bucket_count()),
          variables(project.values().variables.bucket_count()),
          double_arrays(project.values().double_arrays.bucket_count()),
          bool_arrays(project.values().bool_arrays.bucket_count()),
          complex_arrays(project.values().complex_arrays.bucket_count()) {}

    bool operator==(const bucket_counts& other) const {
        return entities == other.entities && variables == other.variables && double_arrays == other.double_arrays &&
               bool_arrays == other.bool_arrays && complex_arrays == other.complex_arrays;
    }
};

// Lets a failed EXPECT_EQ show both sets of counts, in the order of the fields.
std::ostream& operator<<(std::ostream& out, const bucket_counts& counts) {
    return out << "{" << counts.entities << ", " << counts.variables << ", " << counts.double_arrays << ", "
               << counts.bool_arrays << ", " << counts.complex_arrays << "}";
}

// Fills every map with `count` entries under the keys "0", "1", ...
void fill(project_h& project, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string key = std::to_string(i);
        // The curve is gone at the end of each turn, but the stored slot holds a data_t handle of
        // its own. The key can be the same in every map because the overload of store_value picks
        // the map by the value's type.
        data_t curve = line_data({1.0, 2.0}, key.c_str());
        project.store_entity(key, tavrel::core::workspace::entity_view(curve));
        project.store_value(key, variable_t(key, 1.0 * i));
        project.store_value(key, make_array<double>({1.0 * i}));
        project.store_value(key, make_array<bool>({i % 2 == 0}));
        // The inner braces make one complex number, so i = 3 stores the single element (3, -1).
        project.store_value(key, make_array<std::complex<double>>({{1.0 * i, -1.0}}));
    }
}

struct clone_case {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::function<void(project_h&)> prepare;
};

// Prints the case by its name, as a std::function has no readable form.
void PrintTo(const clone_case& value, std::ostream* out) { *out << value.name; }

class clone_bucket_counts : public testing::TestWithParam<clone_case> {};

// The copy is rebuilt with the source's bucket count, which is also what a walk's order depends
// on: an empty map has one bucket, and a hint of one would give the copy two.
TEST_P(clone_bucket_counts, are_those_of_the_source_in_all_five_maps) {
    project_t project = tavrel::project("Ann", "notes");
    GetParam().prepare(project_of(project));
    // clone returns an owning raw pointer, which the unique_ptr takes over.
    const std::unique_ptr<project_t> clone(project.clone());
    EXPECT_EQ(bucket_counts(project_of(*clone)), bucket_counts(project_of(project)));
    // Equal bucket counts would also hold for a copy that got the buckets but no entries, so the
    // sizes of the first and the last map are compared too.
    EXPECT_EQ(project_of(*clone).entities().size(), project_of(project).entities().size());
    EXPECT_EQ(project_of(*clone).values().complex_arrays.size(), project_of(project).values().complex_arrays.size());
}

INSTANTIATE_TEST_SUITE_P(
    project, clone_bucket_counts,
    testing::Values(clone_case{"empty", [](project_h&) {}},
                    clone_case{"one_entry_each", [](project_h& project) { fill(project, 1); }},
                    clone_case{"filled", [](project_h& project) { fill(project, 40); }},
                    // Emptied maps keep the buckets they grew to.
                    clone_case{"cleared_after_filling",
                               [](project_h& project) {
                                   // Leaves no entries but the buckets of 40, so a copy sized by
                                   // its entry count would come out smaller than the source.
                                   fill(project, 40);
                                   project.clear();
                               }}),
    [](const testing::TestParamInfo<clone_case>& info) { return std::string(info.param.name); });

}  // namespace
