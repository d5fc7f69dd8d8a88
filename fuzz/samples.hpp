// Valid objects of every record kind, built through the factories, for the seeds: each seed is
// what the writers write for some of them. What no factory builds (a setting that follows
// another, a data set with constraints) is read from a crafted record first and then written
// by the writers like the rest. Text-file data sets name the fixture files of the working
// directory (harness.hpp).
#pragma once

#include <complex>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "crafted_records.hpp"
#include "record_harness.hpp"

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/data/data.hpp"
#include "tavrel/core/data/datastack.hpp"
#include "tavrel/core/data/text_data.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/framework/data_handlers.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/framework/settable_constraint.hpp"
#include "tavrel/framework/setting_handlers.hpp"

namespace tavrel_fuzz::samples {

template <class E>
core::array_t<E> array_of(std::initializer_list<E> elements) {
    core::array_t<E> array(elements.size());
    std::size_t i = 0;
    for (const E& element : elements) array.data()[i++] = element;
    return array;
}

// One setting of every kind.
inline std::vector<core::setting_t> settings() {
    return {
        tavrel::setting<int>("Count", 3, "", false),
        tavrel::setting<double>("Scale", 0.25, "nm", true),
        tavrel::setting<std::string>("Name", "sample", "", false),
        tavrel::bound_setting<int>("Skip Rows", 2, 0, 10, "", false),
        tavrel::bound_setting<double>("Coord Scale", 1.0, 1e-12, 1e12, "", false),
        core::setting_t(std::make_shared<core::entities::file_path_setting_h<core::setting_t>>("File Path",
                                                                                              "points.txt", "", false)),
    };
}

// Three settings, each following the one before.
inline std::vector<core::setting_t> followers() {
    std::istringstream in(crafted::setting_chain(3));
    return load_records<core::setting_t>(in);
}

inline std::vector<core::parameter_t> parameters() {
    using tavrel::framework::dependent_parameter;
    using tavrel::framework::parameter;
    const core::parameter_t a = parameter(0.5, 0.0, 1.0);
    const core::parameter_t b = parameter(2.0, -1.0, 3.0, true, true, false);
    const core::parameter_t sum = dependent_parameter({a, b}, {1.0, 2.0}, 0.5);
    return {a, b, sum, dependent_parameter({sum, a, sum}, {1.0, -1.0, 0.5})};
}

inline std::vector<core::constraint_t> constraints() {
    return {tavrel::framework::settable_constraint("a < b", true), tavrel::framework::settable_constraint("", false)};
}

inline std::vector<core::data_t> data_sets() {
    core::data_t plain = tavrel::data(array_of({0.1, 0.2, 0.3}), array_of({1.0, 4.0, 9.0}), "plain", "three points");
    core::data_t masked = tavrel::data(array_of({0.1, 0.2, 0.3}), array_of({1.0, 4.0, 9.0}), "masked", "");
    implementation_access::get(masked)->set_mask(array_of({true, false, true}));
    core::array_t<double> pairs = array_of({0.0, 1.0, 2.0, 3.0});
    core::data_t two_coordinates = tavrel::data(pairs, array_of({5.0, 6.0}), "two coordinates", "");
    return {plain, masked, two_coordinates, tavrel::data(core::array_t<double>(), core::array_t<double>(), "", "")};
}

// A data set with two constraints in its map.
inline std::vector<core::data_t> constrained_data_sets() {
    std::istringstream in(crafted::write([](crafted::record_writer& w) {
        w.version<core::data_t>();
        w.data_set([&] { w.string_setting("Name", 0); }, [&] { w.string_setting("Notes", 0); }, 1,
                   {"a < b", "b > 0"});
    }));
    return load_records<core::data_t>(in);
}

inline std::vector<core::data_t> text_data_sets() {
    return {
        tavrel::text_file_data("points.txt", "points", "", false),
        tavrel::text_file_data("columns.csv", ",", 1, "#", "0, 3", 1, 2, 2, "columns", "csv", false),
        // Its file holds no points: the record keeps the mask, the read fails after loading.
        tavrel::text_file_data("empty.txt", "empty", "", false),
    };
}

inline std::vector<core::datastack_t> data_stacks() {
    const std::vector<core::data_t> sets = data_sets();
    const std::vector<core::data_t> files = text_data_sets();
    core::datastack_t mixed = tavrel::datastack("mixed", "shared members");
    auto& stack = *implementation_access::get(mixed);
    stack.add(core::data_t(sets[0]));
    stack.add(core::data_t(files[0]));
    stack.add(core::data_t(sets[0]));
    stack.add(core::data_t(sets[1]));
    return {tavrel::datastack("empty", ""), mixed};
}

// The seeds of a record kind: each object's records alone, then all of them in one archive.
template <class Handle>
std::vector<std::string> seeds_of(const std::vector<Handle>& handles) {
    std::vector<std::string> seeds;
    for (const Handle& handle : handles) seeds.push_back(write_records<Handle>({handle}));
    seeds.push_back(write_records(handles));
    return seeds;
}

// The seeds of one kind of a harness of several (TAVREL_FUZZ_RECORD_KINDS): each behind the
// byte that picks the kind.
template <class Handle>
std::vector<std::string> seeds_of_kind(std::size_t kind, const std::vector<Handle>& handles) {
    std::vector<std::string> seeds = seeds_of(handles);
    for (std::string& seed : seeds) seed.insert(seed.begin(), static_cast<char>(kind));
    return seeds;
}

}  // namespace tavrel_fuzz::samples
