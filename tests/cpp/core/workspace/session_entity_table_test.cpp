// The program's session table, its start-up list and the framework's handlers come with the
// session fixtures' object library (session_fixtures.cpp); the slot functions of each row type
// are tested in session_entity_rows_test.cpp.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <any>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/regressor/python_regressor_fixtures.hpp"
#include "core/workspace/session_fixtures.hpp"
#include "core/workspace/session_slots.hpp"
#include "support/embedded_interpreter.hpp"
#include "support/record_hex.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::workspace::entity_view;
using tavrel::core::workspace::session_entity_row_of_id;
using tavrel::core::workspace::session_entity_row_of_type;
using tavrel::core::workspace::session_entity_serializer_count;
using tavrel::core::workspace::session_entity_serializers;
namespace entities = tavrel::core::entities;

// The framework's modules read the exported rows as six words in this order.
static_assert(sizeof(session_entity_serializer) == 6 * sizeof(void*));
static_assert(offsetof(session_entity_serializer, type) == 0 * sizeof(void*));
static_assert(offsetof(session_entity_serializer, type_id) == 1 * sizeof(void*));
static_assert(offsetof(session_entity_serializer, store) == 2 * sizeof(void*));
static_assert(offsetof(session_entity_serializer, save) == 3 * sizeof(void*));
static_assert(offsetof(session_entity_serializer, load) == 4 * sizeof(void*));
static_assert(offsetof(session_entity_serializer, iface_cast) == 5 * sizeof(void*));

// ---- the table and its lookups ----

// (The table's size is checked where it is defined, session_fixtures.cpp.)
TEST(session_entity_table, holds_22_rows_with_distinct_ids) {
    ASSERT_EQ(session_entity_serializer_count, 22u);
    for (std::size_t i = 0; i < session_entity_serializer_count; ++i) {
        EXPECT_EQ(row_of(i).type_id, row_of(i).type->hash_code()) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(row_of(i).type_id, row_of(j).type_id) << i << " " << j;
    }
}

TEST(session_entity_table, types_without_a_row_are_not_found) {
    EXPECT_EQ(session_entity_row_of_type(typeid(project_t)), nullptr);
    EXPECT_EQ(session_entity_row_of_type(typeid(setting_t)), nullptr);
    EXPECT_EQ(session_entity_row_of_id(typeid(project_t).hash_code()), nullptr);
    EXPECT_EQ(session_entity_row_of_id(0), nullptr);
}

// A handle made by another module carries that module's own type_info object: the lookup
// compares type identity, not addresses, and finds the row all the same.
TEST(session_entity_table, finds_the_row_of_a_handle_made_in_another_module) {
    void* const module = dlopen(TAVREL_SESSION_HANDLE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using make_function = entity_interface* (*)();
    const auto make = reinterpret_cast<make_function>(dlsym(module, "tavrel_test_make_data_view"));
    ASSERT_NE(make, nullptr) << dlerror();
    entity_interface* const view = make();
    ASSERT_NE(&typeid(*view), &typeid(data_t)) << "the helper module shares this program's type_info";
    EXPECT_EQ(session_entity_row_of_type(typeid(*view)), &row_of(5));

    // Stored through that row, it becomes an ordinary data set handle of this program.
    std::any slot;
    row_of(5).store(*view, slot);
    EXPECT_EQ(std::any_cast<data_t&>(slot).get_hash_int(), identity_of(view));
    EXPECT_EQ(std::any_cast<data_t&>(slot).name(), "made elsewhere");
    delete view;
}

// ---- rows with something of their own ----

// What the framework keeps beside an optimizer stays with the handle it was put on: a slot holds
// the implementation alone, whether stored or loaded.
TEST(session_entity_optimizer_row, neither_store_nor_load_keeps_m_aux) {
    const session_entity_serializer& row = row_of(sample<optimizer_t>::row);
    optimizer_t optimizer = sample<optimizer_t>::make();
    ASSERT_NE(optimizer.m_aux, nullptr);
    std::any slot;
    row.store(entity_view(optimizer), slot);
    EXPECT_EQ(std::any_cast<optimizer_t&>(slot).get_hash_int(), optimizer.get_hash_int());
    EXPECT_EQ(std::any_cast<optimizer_t&>(slot).m_aux, nullptr);
    EXPECT_EQ(optimizer.m_aux.use_count(), 1);

    // Loaded over a slot whose optimizer had something beside it.
    std::any loaded(sample<optimizer_t>::make());
    std::istringstream in(slot_bytes(row, slot));
    cereal::BinaryInputArchive archive(in);
    row.load(archive, loaded);
    EXPECT_NE(entities::implementation_access::get(std::any_cast<optimizer_t&>(loaded)), nullptr);
    EXPECT_EQ(std::any_cast<optimizer_t&>(loaded).m_aux, nullptr);
}

// A layer held by a project on its own and as a multilayer's front layer is one object after
// loading, whichever of the two the archive holds first.
TEST(session_entity_rows, a_layer_stored_alone_and_inside_a_multilayer_loads_back_shared) {
    const session_entity_serializer& layer_row = row_of(sample<scattering::layer_t>::row);
    const session_entity_serializer& sample_row = row_of(sample<scattering::multilayer_t>::row);
    scattering::layer_t front = layer_of(3.0);
    scattering::multilayer_t multilayer = multilayer_of(front, layer_of(100.0));
    std::any layer_slot, sample_slot;
    layer_row.store(entity_view(front), layer_slot);
    sample_row.store(entity_view(multilayer), sample_slot);

    for (const bool layer_first : {true, false}) {
        const std::string bytes = written([&](cereal::BinaryOutputArchive& archive) {
            if (layer_first) layer_row.save(archive, layer_slot);
            sample_row.save(archive, sample_slot);
            if (!layer_first) layer_row.save(archive, layer_slot);
        });
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in);
        std::any layer_loaded, sample_loaded;
        if (layer_first) layer_row.load(archive, layer_loaded);
        sample_row.load(archive, sample_loaded);
        if (!layer_first) layer_row.load(archive, layer_loaded);
        EXPECT_EQ(in.peek(), std::char_traits<char>::eof()) << layer_first;

        auto& loaded_sample = std::any_cast<scattering::multilayer_t&>(sample_loaded);
        const scattering::layer_t loaded_front = impl_of(loaded_sample).get_frgr();
        EXPECT_EQ(std::any_cast<scattering::layer_t&>(layer_loaded).get_hash_int(), loaded_front.get_hash_int())
            << layer_first;
        EXPECT_NE(loaded_front.get_hash_int(), front.get_hash_int());
    }
}

// A database is its two file names in a session: read back, it loads its elements file again
// from the archive's base directory. Elsewhere, or with no elements file named, the read fails.
TEST(session_entity_database_row, reads_its_elements_file_from_the_archives_base_directory) {
    using database_sample = sample<scattering::mdb_t>;
    const session_entity_serializer& row = row_of(database_sample::row);
    struct database_case {
        const char* what;
        scattering::mdb_t database;
        std::string base_directory;
        const char* message;  // the beginning of it
    };
    database_case cases[] = {
        {"in the base directory", database_sample::make(), database_sample::base_directory(), "no error"},
        {"elsewhere", database_sample::make(), (database_sample::folder().path() / "absent").string(),
         "Error while loading elements database: "},
        {"never loaded", scattering::mdb_t(std::make_unique<scattering::mdb::mdbh_h<scattering::mdb_t>>()),
         database_sample::base_directory(), "Error while loading elements database: "},
    };
    for (database_case& database : cases) {
        std::any slot;
        row.store(entity_view(database.database), slot);
        const std::string bytes = slot_bytes(row, slot);
        std::any loaded;
        const std::string message =
            message_of([&] { loaded = loaded_slot(row, bytes, nullptr, database.base_directory); });
        EXPECT_EQ(message.substr(0, std::string(database.message).size()), database.message) << database.what;
        if (message != "no error") continue;
        const auto& read = dynamic_cast<const scattering::mdb::mdbh_h<scattering::mdb_t>&>(
            *entities::implementation_access::get(std::any_cast<scattering::mdb_t&>(loaded)));
        EXPECT_EQ(read.elements_file_name(), "elements.db");
    }
}

// A type id is outside input: the record that follows it may be one of another row's interface.
// The pointer reader refuses an object that does not implement the interface of the row reading
// it, before the object reads anything.
struct crossed_record {
    std::size_t written_row;
    std::function<std::any()> make;
    std::size_t read_row;
    const char* handler;
};

template <class Written, class Read>
crossed_record written_as_read_as(const char* handler) {
    return {sample<Written>::row, [] { return std::any(sample<Written>::make()); }, sample<Read>::row, handler};
}

TEST(session_entity_rows, a_record_of_another_rows_interface_is_refused) {
    const crossed_record cases[] = {
        written_as_read_as<scattering::layer_t, scattering::layerstack_t>("layer_handler"),
        written_as_read_as<model_t, cost_t>("polynomial_model_handler"),
        written_as_read_as<data_t, regressor_t>("data_handler"),
        written_as_read_as<scattering::shape_t, scattering::geometry_t>("shape_handler"),
        written_as_read_as<modelstack_t, scattering::mdb_t>("modelstack_handler"),
    };
    for (const crossed_record& crossed : cases) {
        const std::string bytes = slot_bytes(row_of(crossed.written_row), crossed.make());
        std::string message = "no error";
        try {
            loaded_slot(row_of(crossed.read_row), bytes);
        } catch (const cereal::Exception& error) {
            message = error.what();
        }
        const std::string expected =
            std::string("Handler '") + crossed.handler + "' does not implement the interface being read (";
        EXPECT_EQ(message.substr(0, expected.size()), expected);
    }
}

// A Python-backed regressor read through its row takes the archive's observer as its estimator,
// which reads the bytes the saved one gave; without an observer the read fails with the
// regressor's error, after its own record, and the slot holds a regressor not to be used.
TEST(session_entity_regressor_row, a_python_backed_regressor_takes_the_archives_observer_as_its_estimator) {
    python_namespace python;
    python.run(scripted_estimator_code);
    python.run("saved = Scripted(state=b'state')\nreader = Scripted()");
    const bridge_scope scope{tavrel::framework::python_regressor_bridge()};
    const two_models models;
    regressor_t regressor = python_regressor(models);
    python_of(regressor).bind_python_object(python["saved"]);

    const session_entity_serializer& row = row_of(sample<regressor_t>::row);
    std::any slot;
    row.store(entity_view(regressor), slot);
    const std::string bytes = slot_bytes(row, slot);

    std::any loaded = loaded_slot(row, bytes, python["reader"]);
    EXPECT_EQ(python.integer("int(reader.calls == ['loads'] and reader.loaded == b'state')"), 1);
    EXPECT_EQ(elements(python_of(std::any_cast<regressor_t&>(loaded)).predict(make_array<double>({1.0}))),
              (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(python.integer("int(reader.calls == ['loads', 'predict'] and saved.calls == ['dumps'])"), 1);

    EXPECT_EQ(message_of([&] { loaded_slot(row, bytes); }), "Python object is not set");
}

// ---- the archive's observer ----

// Every entity read through a load slot is bound to the archive's observer, also one reached a
// second time by reference; settings are not entities and are never bound.
TEST(session_entity_load, binds_every_loaded_entity_to_the_observer) {
    python_namespace python;
    python.run(
        "class Observer:\n"
        "    def __init__(self): self.states = 0\n"
        "    def on_state_changed(self): self.states += 1\n"
        "    def on_value_changed(self): pass\n"
        "observer = Observer()\n");
    PyObject* const observer = python["observer"];

    datastack_t stack = sample<datastack_t>::make();
    data_t member = impl_of(stack).data(0);
    std::any stack_slot, data_slot;
    row_of(6).store(entity_view(stack), stack_slot);
    row_of(5).store(entity_view(member), data_slot);
    const std::string bytes = written([&](cereal::BinaryOutputArchive& archive) {
        row_of(6).save(archive, stack_slot);
        row_of(5).save(archive, data_slot);
    });

    const Py_ssize_t references = Py_REFCNT(observer);
    std::any stack_loaded, data_loaded;
    {
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in, std::string(), observer);
        row_of(6).load(archive, stack_loaded);
        row_of(5).load(archive, data_loaded);
    }
    // The stack and its two members hold one reference each.
    EXPECT_EQ(Py_REFCNT(observer), references + 3);

    datastack_t& loaded_stack = std::any_cast<datastack_t&>(stack_loaded);
    data_t& loaded_member = std::any_cast<data_t&>(data_loaded);
    EXPECT_EQ(loaded_member.get_hash_int(), impl_of(loaded_stack).data(0).get_hash_int());
    // The member's change reaches the observer through the member and through the stack, once
    // each: the member's own entry refers back to the member read inside the stack, whose
    // bindings from that first record stand.
    loaded_member.set_name("renamed");
    EXPECT_EQ(python.integer("observer.states"), 2);
    // Nothing of the observer is held beyond the loaded objects.
    stack_loaded.reset();
    data_loaded.reset();
    EXPECT_EQ(Py_REFCNT(observer), references);
}

}  // namespace
