// Projects saved and loaded, against the least that writes and reads the same bytes, and the
// session table's lookups.
//
// Values: 32 real and 8 complex arrays of 2^18 elements in a project's value maps, saved to and
// loaded from a session file in /dev/shm (the session module's own file functions), against one
// write per array of the same bytes, and against reads into fresh buffers that are kept until
// the iteration ends, as the loaded project keeps its arrays. Goal: within 1.3 both ways.
//
// Entities: 10^4 in-memory data sets of 100 points in a project, saved into and loaded from
// memory, against a minimal loop over the same keys, type ids and handle records, without the
// table, the slots or the maps. Goal: within 1.1 both ways. That loop builds the same objects as
// the load, so it shows only what the table, the slots and the maps add; what a load costs
// beyond its data shows against what a C++ user would pick instead: the same content (each data
// set's name, notes, coordinates, intensities, mask and number of coordinates per point, under
// its key) as plain values through the same archives, into fresh vectors (no goal: the ratio as
// it comes; bench/session_bench.py compares the Python load with pickle the same way). The load
// is also timed with the "default" random device for connection ids and with ids that cost
// nothing, and each load is printed per data set.
//
// Every row type: a project holding 100 small entities of each of the table's types (each
// database reading its elements file again when loaded), saved and loaded against the same
// minimal loop, which picks each entry's reader by the type id. Goal: within 1.1 both ways.
//
// Lookups: 10^7 lookups of a row by id and by type, the type information coming from another
// binary (so that types compare by name), beside a std::unordered_map keyed by the type hash
// (for the lookup by type: hashing the name, then finding it). No lookup allocates (a replaced
// operator new counts). Goals: by id within 1.5 of the map, by type within 4 of the map.
// The program's session table, its start-up list and the framework's handlers come with the
// session fixtures' object library (tests/cpp/core/workspace/session_fixtures.cpp).
#include <benchmark/benchmark.h>

#include "bench_support.hpp"
// Every allocation of the program, counted: the lookups must make none.
#include "counted_allocations.hpp"

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/workspace/session_fixtures.hpp"

#include "tavrel/core/data/data.hpp"
#include "tavrel/core/workspace/project.hpp"
#include "tavrel/framework/session_files.hpp"
#include "tavrel/serialization/handle_records.hpp"

// The table's types as another binary of the process sees them (bench/session_types_module.cpp).
extern "C" const std::type_info* session_bench_foreign_type(std::size_t row);

namespace {

using tavrel::core::array_t;
using tavrel::core::data_t;
using tavrel::core::project_t;
using tavrel::core::workspace::project_h;
namespace entities = tavrel::core::entities;

project_h& project_of(project_t& project) {
    return static_cast<project_h&>(*entities::implementation_access::get(project));
}

// ---- value maps ----

constexpr std::size_t array_elements = std::size_t(1) << 18;
constexpr int real_arrays = 32;
constexpr int complex_arrays = 8;
constexpr std::int64_t value_bytes =
    std::int64_t(array_elements) * (real_arrays * sizeof(double) + complex_arrays * sizeof(std::complex<double>));

const std::string& file_path() {
    static const std::string path = "/dev/shm/tavrel_session_bench_" + std::to_string(getpid()) + ".session";
    return path;
}

project_t& valued_project() {
    static project_t project = [] {
        project_t made = tavrel::project("bench", "values");
        for (int i = 0; i < real_arrays; ++i) {
            array_t<double> values(array_elements);
            for (std::size_t j = 0; j < array_elements; ++j) values.data()[j] = 0.5 * double(j + i);
            project_of(made).store_value("real " + std::to_string(i), values);
        }
        for (int i = 0; i < complex_arrays; ++i) {
            array_t<std::complex<double>> values(array_elements);
            for (std::size_t j = 0; j < array_elements; ++j) values.data()[j] = {double(j), -double(i)};
            project_of(made).store_value("complex " + std::to_string(i), values);
        }
        return made;
    }();
    return project;
}

// The elements of every array, in the project's order.
std::vector<std::pair<const void*, std::size_t>> value_buffers() {
    std::vector<std::pair<const void*, std::size_t>> buffers;
    const auto& values = project_of(valued_project()).values();
    for (const auto& entry : values.double_arrays)
        buffers.emplace_back(entry.second.data(), entry.second.size() * sizeof(double));
    for (const auto& entry : values.complex_arrays)
        buffers.emplace_back(entry.second.data(), entry.second.size() * sizeof(std::complex<double>));
    return buffers;
}

void session_save_values(benchmark::State& state) {
    for (auto _ : state) tavrel::framework::save_session_file(valued_project(), file_path());
    state.SetBytesProcessed(state.iterations() * value_bytes);
}

void raw_write_values(benchmark::State& state) {
    const auto buffers = value_buffers();
    for (auto _ : state) {
        std::ofstream out(file_path(), std::ios::binary | std::ios::trunc);
        for (const auto& [data, bytes] : buffers) out.write(static_cast<const char*>(data), std::streamsize(bytes));
    }
    state.SetBytesProcessed(state.iterations() * value_bytes);
}

void session_load_values(benchmark::State& state) {
    tavrel::framework::save_session_file(valued_project(), file_path());
    for (auto _ : state) {
        project_t project = tavrel::project("", "");
        tavrel::framework::load_session_file(project, file_path(), nullptr);
        benchmark::DoNotOptimize(project_of(project).values().double_arrays.size());
    }
    state.SetBytesProcessed(state.iterations() * value_bytes);
}

void raw_read_values(benchmark::State& state) {
    const auto buffers = value_buffers();
    {
        std::ofstream out(file_path(), std::ios::binary | std::ios::trunc);
        for (const auto& [data, bytes] : buffers) out.write(static_cast<const char*>(data), std::streamsize(bytes));
    }
    // Held as the arrays hold their buffers, by shared pointers.
    for (auto _ : state) {
        std::ifstream in(file_path(), std::ios::binary);
        std::vector<std::shared_ptr<double>> reals;
        std::vector<std::shared_ptr<std::complex<double>>> complexes;
        for (int i = 0; i < real_arrays; ++i) {
            reals.emplace_back(new double[array_elements], std::default_delete<double[]>());
            in.read(reinterpret_cast<char*>(reals.back().get()), std::streamsize(array_elements * sizeof(double)));
        }
        for (int i = 0; i < complex_arrays; ++i) {
            complexes.emplace_back(new std::complex<double>[array_elements],
                                   std::default_delete<std::complex<double>[]>());
            in.read(reinterpret_cast<char*>(complexes.back().get()),
                    std::streamsize(array_elements * sizeof(std::complex<double>)));
        }
        benchmark::DoNotOptimize(reals.data());
        benchmark::DoNotOptimize(complexes.data());
    }
    state.SetBytesProcessed(state.iterations() * value_bytes);
}

// ---- entities ----

constexpr int data_sets = 10'000;
constexpr std::size_t points = 100;

struct entity_fixture {
    std::vector<std::pair<std::string, data_t>> entries;
    project_t project = tavrel::project("bench", "entities");

    entity_fixture() {
        for (int i = 0; i < data_sets; ++i) {
            array_t<double> coordinates(points), intensities(points);
            for (std::size_t j = 0; j < points; ++j) {
                coordinates.data()[j] = 0.001 * double(j);
                intensities.data()[j] = double(i + j);
            }
            entries.emplace_back("data " + std::to_string(i),
                                 tavrel::data(coordinates, intensities, "set " + std::to_string(i), ""));
            project_of(project).store_entity(entries.back().first,
                                             tavrel::core::workspace::entity_view(entries.back().second));
        }
        // The reference walks the entries in the order the project writes them: both then visit
        // the data sets in the same order through memory.
        std::vector<std::pair<std::string, data_t>> in_map_order;
        for (const auto& [key, slot] : project_of(project).entities())
            in_map_order.emplace_back(key, std::any_cast<const data_t&>(slot.value));
        entries = std::move(in_map_order);
    }
};

entity_fixture& entity_data() {
    static entity_fixture fixture;
    return fixture;
}

const std::uint64_t data_type_id = typeid(data_t).hash_code();

std::string project_record() {
    std::ostringstream out;
    cereal::BinaryOutputArchive archive(out);
    entities::implementation_access::get(entity_data().project)->save(archive, 1);
    return out.str();
}

// The same fields as the project's entity map, minus the project: a count, then key, type id and
// handle record per entry.
std::string minimal_record() {
    std::ostringstream out;
    cereal::BinaryOutputArchive archive(out);
    archive(static_cast<std::uint64_t>(entity_data().entries.size()));
    for (const auto& [key, handle] : entity_data().entries) {
        archive(key, data_type_id);
        tavrel::serialization::save_handle(archive, handle);
    }
    return out.str();
}

void project_save_entities(benchmark::State& state) {
    entity_data();
    for (auto _ : state) benchmark::DoNotOptimize(project_record().size());
}

void minimal_save_entities(benchmark::State& state) {
    entity_data();
    for (auto _ : state) benchmark::DoNotOptimize(minimal_record().size());
}

void load_entities(benchmark::State& state) {
    const std::string bytes = project_record();
    for (auto _ : state) {
        project_t project = tavrel::project("", "");
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in);
        entities::implementation_access::get(project)->load(archive, 1);
        benchmark::DoNotOptimize(project_of(project).entities().size());
    }
}

// With the random device the process chose for connection ids.
void project_load_entities(benchmark::State& state) { load_entities(state); }

// With the "default" device forced, and with ids that cost nothing (a counter in place of the id
// source): how much of the load the connection ids take.
void project_load_entities_default_device(benchmark::State& state) {
    std::string& token = entities::detail::random_device_token();
    const std::string saved = std::exchange(token, "default");
    load_entities(state);
    token = saved;
}

void project_load_entities_free_ids(benchmark::State& state) {
    auto& source = entities::detail::connection_id_source();
    std::size_t next = 0;
    const auto saved = std::exchange(source, [&next] { return ++next; });
    load_entities(state);
    source = saved;
}

void minimal_load_entities(benchmark::State& state) {
    const std::string bytes = minimal_record();
    for (auto _ : state) {
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in);
        std::uint64_t count = 0;
        archive(count);
        std::vector<std::pair<std::string, data_t>> loaded;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::string key;
            std::uint64_t type_id = 0;
            archive(key, type_id);
            data_t handle;
            tavrel::serialization::load_entity_handle(archive, handle);
            loaded.emplace_back(std::move(key), std::move(handle));
        }
        benchmark::DoNotOptimize(loaded.size());
    }
}

// The content of one data set as plain values, as a program without entities would keep it.
struct plain_data_set {
    std::string name, notes;
    std::vector<double> coordinates, intensities;
    std::vector<std::uint8_t> mask;
    std::uint64_t coordinates_per_point = 0;

    template <class Archive>
    void serialize(Archive& archive) {
        archive(name, notes, coordinates, intensities, mask, coordinates_per_point);
    }
};

template <class E>
std::vector<E> plain_copy(const array_t<E>& array) {
    return std::vector<E>(array.data(), array.data() + array.size());
}

std::vector<std::pair<std::string, plain_data_set>> plain_entries() {
    std::vector<std::pair<std::string, plain_data_set>> plain;
    for (const auto& [key, handle] : entity_data().entries) {
        const auto& impl = *entities::implementation_access::get(handle);
        const auto& mask = impl.mask();
        plain.emplace_back(key, plain_data_set{handle.name(), handle.notes(), plain_copy(impl.ini_coordinates()),
                                               plain_copy(impl.ini_intensities()),
                                               std::vector<std::uint8_t>(mask.data(), mask.data() + mask.size()),
                                               impl.num_of_variables()});
    }
    return plain;
}

std::string plain_record(const std::vector<std::pair<std::string, plain_data_set>>& plain) {
    std::ostringstream out;
    cereal::BinaryOutputArchive archive(out);
    archive(static_cast<std::uint64_t>(plain.size()));
    for (const auto& [key, values] : plain) archive(key, values);
    return out.str();
}

void plain_save_entities(benchmark::State& state) {
    const auto plain = plain_entries();
    for (auto _ : state) benchmark::DoNotOptimize(plain_record(plain).size());
}

void plain_load_entities(benchmark::State& state) {
    const std::string bytes = plain_record(plain_entries());
    for (auto _ : state) {
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in);
        std::uint64_t count = 0;
        archive(count);
        std::vector<std::pair<std::string, plain_data_set>> loaded(count);
        for (auto& [key, values] : loaded) archive(key, values);
        benchmark::DoNotOptimize(loaded.size());
    }
}

// ---- every row type ----

namespace fixtures = tavrel_test;
namespace workspace = tavrel::core::workspace;

// The table's handle types in row order; a minimal loop keeps its entries as one of these.
using any_handle = std::variant<
    tavrel::core::parameter_t, tavrel::core::constraint_t, tavrel::core::functor_t<double>,
    tavrel::core::functor_t<std::complex<double>>, tavrel::core::functor_t<bool>, data_t, tavrel::core::datastack_t,
    tavrel::core::model_t, tavrel::core::modelstack_t, tavrel::core::optimizer_t, tavrel::core::regressor_t,
    tavrel::core::cost_t, tavrel::scattering::source_t, tavrel::scattering::material_t, tavrel::scattering::layer_t,
    tavrel::scattering::multilayer_t, tavrel::scattering::layerstack_t, tavrel::scattering::roughness_t,
    tavrel::scattering::shape_t, tavrel::scattering::geometry_t, tavrel::scattering::unitcell_t,
    tavrel::scattering::mdb_t>;
constexpr std::size_t row_types = std::variant_size_v<any_handle>;
static_assert(row_types == 22);

constexpr int entities_per_type = 100;

// Where the databases' elements file lies: every database of the project reads it again.
std::string database_directory() { return fixtures::sample<tavrel::scattering::mdb_t>::base_directory(); }

using handle_loader = void (*)(cereal::BinaryInputArchive&, any_handle&);

template <std::size_t... row>
std::array<handle_loader, row_types> loaders_of(std::index_sequence<row...>) {
    return {[](cereal::BinaryInputArchive& archive, any_handle& handle) {
        tavrel::serialization::load_entity_handle(archive, handle.emplace<row>());
    }...};
}
const std::array<handle_loader, row_types> handle_loaders = loaders_of(std::make_index_sequence<row_types>());

template <std::size_t... row>
std::array<std::uint64_t, row_types> ids_of(std::index_sequence<row...>) {
    return {typeid(std::variant_alternative_t<row, any_handle>).hash_code()...};
}
const std::array<std::uint64_t, row_types> row_type_ids = ids_of(std::make_index_sequence<row_types>());

struct every_type_fixture {
    std::vector<std::pair<std::string, any_handle>> entries;
    project_t project = tavrel::project("bench", "every type");

    template <std::size_t row>
    void add_type() {
        using handle_type = std::variant_alternative_t<row, any_handle>;
        for (int i = 0; i < entities_per_type; ++i) {
            handle_type handle = fixtures::sample<handle_type>::make();
            const std::string key = std::to_string(row) + " " + std::to_string(i);
            project_of(project).store_entity(key, workspace::entity_view(handle));
        }
    }

    template <std::size_t... row>
    void add_types(std::index_sequence<row...>) {
        (add_type<row>(), ...);
    }

    every_type_fixture() {
        add_types(std::make_index_sequence<row_types>());
        // In the order the project writes them, so that both walk the same objects in turn.
        for (const auto& [key, slot] : project_of(project).entities()) {
            any_handle handle;
            const std::uint64_t id = slot.type->hash_code();
            for (std::size_t row = 0; row < row_types; ++row)
                if (row_type_ids[row] == id) put<0>(handle, row, slot.value);
            entries.emplace_back(key, std::move(handle));
        }
    }

    template <std::size_t row>
    static void put(any_handle& handle, std::size_t wanted, const std::any& value) {
        if constexpr (row < row_types) {
            if (row == wanted) handle.emplace<row>(std::any_cast<const std::variant_alternative_t<row, any_handle>&>(value));
            else put<row + 1>(handle, wanted, value);
        }
    }
};

every_type_fixture& every_type() {
    static every_type_fixture fixture;
    return fixture;
}

std::string every_type_project_record() {
    std::ostringstream out;
    cereal::BinaryOutputArchive archive(out);
    entities::implementation_access::get(every_type().project)->save(archive, 1);
    return out.str();
}

std::string every_type_minimal_record() {
    std::ostringstream out;
    cereal::BinaryOutputArchive archive(out);
    archive(static_cast<std::uint64_t>(every_type().entries.size()));
    for (const auto& [key, handle] : every_type().entries) {
        archive(key, row_type_ids[handle.index()]);
        std::visit([&archive](const auto& typed) { tavrel::serialization::save_handle(archive, typed); }, handle);
    }
    return out.str();
}

void project_save_every_type(benchmark::State& state) {
    every_type();
    for (auto _ : state) benchmark::DoNotOptimize(every_type_project_record().size());
}

void minimal_save_every_type(benchmark::State& state) {
    every_type();
    for (auto _ : state) benchmark::DoNotOptimize(every_type_minimal_record().size());
}

void project_load_every_type(benchmark::State& state) {
    const std::string bytes = every_type_project_record();
    for (auto _ : state) {
        project_t project = tavrel::project("", "");
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in, database_directory());
        entities::implementation_access::get(project)->load(archive, 1);
        benchmark::DoNotOptimize(project_of(project).entities().size());
    }
}

void minimal_load_every_type(benchmark::State& state) {
    const std::string bytes = every_type_minimal_record();
    for (auto _ : state) {
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in, database_directory());
        std::uint64_t count = 0;
        archive(count);
        std::vector<std::pair<std::string, any_handle>> loaded;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::string key;
            std::uint64_t type_id = 0;
            archive(key, type_id);
            std::size_t row = 0;
            while (row < row_types && row_type_ids[row] != type_id) ++row;
            any_handle handle;
            handle_loaders.at(row)(archive, handle);
            loaded.emplace_back(std::move(key), std::move(handle));
        }
        benchmark::DoNotOptimize(loaded.size());
    }
}

// ---- lookups ----

constexpr std::size_t lookup_count = 10'000'000;

// A fixed random walk over the rows, long enough that the branch predictor cannot learn it.
struct lookup_keys {
    static constexpr std::size_t length = 4096;
    std::array<std::uint64_t, length> ids{};
    std::array<const std::type_info*, length> types{};
    std::unordered_map<std::uint64_t, const workspace::session_entity_serializer*> map;

    lookup_keys() {
        std::uint64_t state = 0x9e3779b97f4a7c15u;
        for (std::size_t i = 0; i < length; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            const std::size_t row = std::size_t(state >> 33) % workspace::session_entity_serializer_count;
            ids[i] = workspace::session_entity_serializers[row].type_id;
            types[i] = session_bench_foreign_type(row);
        }
        for (std::uint64_t row = 0; row < workspace::session_entity_serializer_count; ++row)
            map.emplace(workspace::session_entity_serializers[row].type_id, &workspace::session_entity_serializers[row]);
    }
};

const lookup_keys& keys() {
    static const lookup_keys made;
    return made;
}

template <class Lookup>
void timed_lookups(benchmark::State& state, Lookup lookup) {
    const lookup_keys& made = keys();
    const std::type_info* const foreign = session_bench_foreign_type(0);
    if (foreign == nullptr || foreign == workspace::session_entity_serializers[0].type ||
        *foreign != *workspace::session_entity_serializers[0].type) {
        state.SkipWithError("the other binary's type information is not its own, or names another type");
        return;
    }
    const std::uint64_t before = tavrel_bench::allocations.load();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(made, i % lookup_keys::length));
        ++i;
    }
    const std::uint64_t allocated = tavrel_bench::allocations.load() - before;
    state.counters["allocations"] = double(allocated);
    if (allocated != 0) state.SkipWithError("a lookup allocated");
}

void table_lookup_by_id(benchmark::State& state) {
    timed_lookups(state, [](const lookup_keys& made, std::size_t i) { return workspace::session_entity_row_of_id(made.ids[i]); });
}
void map_lookup_by_id(benchmark::State& state) {
    timed_lookups(state, [](const lookup_keys& made, std::size_t i) { return made.map.find(made.ids[i])->second; });
}
void table_lookup_by_type(benchmark::State& state) {
    timed_lookups(state, [](const lookup_keys& made, std::size_t i) { return workspace::session_entity_row_of_type(*made.types[i]); });
}
void map_lookup_by_type(benchmark::State& state) {
    timed_lookups(state, [](const lookup_keys& made, std::size_t i) { return made.map.find(made.types[i]->hash_code())->second; });
}

BENCHMARK(raw_write_values)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(session_save_values)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(raw_read_values)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(session_load_values)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(minimal_save_entities)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(project_save_entities)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(minimal_load_entities)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(project_load_entities)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(plain_save_entities)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(plain_load_entities)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(project_load_entities_default_device)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(project_load_entities_free_ids)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(minimal_save_every_type)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(project_save_every_type)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(minimal_load_every_type)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(project_load_every_type)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(map_lookup_by_id)->Iterations(lookup_count);
BENCHMARK(table_lookup_by_id)->Iterations(lookup_count);
BENCHMARK(map_lookup_by_type)->Iterations(lookup_count);
BENCHMARK(table_lookup_by_type)->Iterations(lookup_count);

}  // namespace

int main(int argc, char** argv) {
    // Every array buffer a fresh mapping, as in a process that loads its first session: left to
    // itself the allocator would keep freed buffers for the next round in one benchmark and hand
    // them back to the system in the other, whichever its heap's layout happens to favour.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    benchmark::Initialize(&argc, argv);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::remove(file_path().c_str());
    reporter.print_ratio("session_save_values/min_time:1.000", "raw_write_values/min_time:1.000", "within 1.3");
    reporter.print_ratio("session_load_values/min_time:1.000", "raw_read_values/min_time:1.000", "within 1.3");
    reporter.print_ratio("project_save_entities/min_time:1.000", "minimal_save_entities/min_time:1.000", "within 1.1");
    reporter.print_ratio("project_load_entities/min_time:1.000", "minimal_load_entities/min_time:1.000", "within 1.1");
    reporter.print_ratio("project_save_entities/min_time:1.000", "plain_save_entities/min_time:1.000",
                         "none: the entities beside their content as plain values");
    reporter.print_ratio("project_load_entities/min_time:1.000", "plain_load_entities/min_time:1.000",
                         "none: the entities beside their content as plain values");
    // Medians of short repetitions: on a loaded machine one long run of each drifts by tens of percent.
    for (const char* way : {"save", "load"}) {
        const double project = reporter.median_seconds_of(std::string("project_") + way + "_every_type");
        const double minimal = reporter.median_seconds_of(std::string("minimal_") + way + "_every_type");
        if (project > 0 && minimal > 0)
            std::printf("project_%s_every_type / minimal_%s_every_type = %.3f (medians of 9; goal: within 1.1)\n", way,
                        way, project / minimal);
    }
    reporter.print_ratio("table_lookup_by_id/iterations:10000000", "map_lookup_by_id/iterations:10000000", "within 1.5");
    reporter.print_ratio("table_lookup_by_type/iterations:10000000", "map_lookup_by_type/iterations:10000000", "within 4");
    for (const char* name : {"project_load_entities", "project_load_entities_default_device",
                             "project_load_entities_free_ids"}) {
        const double load = reporter.time_of(std::string(name) + "/min_time:1.000");
        if (load > 0) std::printf("%s: %.1f us per data set\n", name, load * 1e3 / data_sets);
    }
    benchmark::Shutdown();
    return 0;
}
