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

#include "core/workspace/session_fixtures.hpp"
#include "support/embedded_interpreter.hpp"
#include "support/record_hex.hpp"
#include "tavrel/core/workspace/session_entity_serializers.hpp"

TAVREL_DEFINE_SESSION_ENTITY_SERIALIZERS()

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

const session_entity_serializer& row_of(std::size_t index) { return session_entity_serializers[index]; }

// Connection ids drawn while it lives: every binding draws one.
class binding_counter {
public:
    binding_counter() : m_saved(entities::detail::connection_id_source()) {
        entities::detail::connection_id_source() = [this] { return ++m_count + 0x5e55'0000'0000ull; };
    }
    ~binding_counter() { entities::detail::connection_id_source() = m_saved; }
    std::size_t count() const { return m_count; }

private:
    std::function<std::size_t()> m_saved;
    std::size_t m_count = 0;
};

std::string slot_bytes(const session_entity_serializer& row, const std::any& value) {
    return written([&](cereal::BinaryOutputArchive& archive) { row.save(archive, value); });
}

std::any loaded_slot(const session_entity_serializer& row, const std::string& bytes, PyObject* observer = nullptr) {
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in, std::string(), observer);
    std::any value;
    row.load(archive, value);
    return value;
}

// ---- the table and its lookups ----

TEST(session_entity_table, holds_seven_rows_with_distinct_ids) {
    ASSERT_EQ(session_entity_serializer_count, 7u);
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

// ---- the slot functions of each row ----

template <class T>
class session_entity_row : public testing::Test {};

using row_types = testing::Types<parameter_t, constraint_t, functor_t<double>, functor_t<std::complex<double>>,
                                 functor_t<bool>, data_t, datastack_t>;
TYPED_TEST_SUITE(session_entity_row, row_types);

TYPED_TEST(session_entity_row, is_found_by_type_and_by_id_at_its_place) {
    const session_entity_serializer& row = row_of(sample<TypeParam>::row);
    EXPECT_TRUE(*row.type == typeid(TypeParam));
    EXPECT_EQ(session_entity_row_of_type(typeid(TypeParam)), &row);
    EXPECT_EQ(session_entity_row_of_id(typeid(TypeParam).hash_code()), &row);
}

TYPED_TEST(session_entity_row, store_shares_the_implementation_and_binds_nothing) {
    const session_entity_serializer& row = row_of(sample<TypeParam>::row);
    TypeParam handle = sample<TypeParam>::make();
    std::any slot = std::string("held before");
    {
        const binding_counter bindings;
        row.store(entity_view(handle), slot);
        EXPECT_EQ(bindings.count(), 0u);
    }
    ASSERT_EQ(slot.type(), typeid(TypeParam));
    entity_interface* const view = row.iface_cast(slot);
    EXPECT_EQ(identity_of(view), handle.get_hash_int());
    // The entity_t view, the one the walks hand out and store expects.
    EXPECT_EQ(view, &entity_view(std::any_cast<TypeParam&>(slot)));
}

TYPED_TEST(session_entity_row, store_refuses_a_view_of_another_type_and_keeps_the_slot) {
    const std::size_t other_row = sample<TypeParam>::row == 5 ? 6 : 5;
    TypeParam handle = sample<TypeParam>::make();
    std::any slot = 7;
    EXPECT_EQ(message_of([&] { row_of(other_row).store(entity_view(handle), slot); }),
              "session entity store: the entity is not the entity view of a handle of the row's type");
    EXPECT_EQ(std::any_cast<int>(slot), 7);
}

TYPED_TEST(session_entity_row, round_trip_gives_the_same_kind_and_state) {
    const session_entity_serializer& row = row_of(sample<TypeParam>::row);
    TypeParam handle = sample<TypeParam>::make();
    std::any slot;
    row.store(entity_view(handle), slot);
    const std::string bytes = slot_bytes(row, slot);
    // The handle's class version, then the first pointer record of the archive.
    EXPECT_EQ(hex(bytes.substr(0, 8)), version0 + first_occurrence(1));

    std::any loaded = loaded_slot(row, bytes);
    ASSERT_EQ(loaded.type(), typeid(TypeParam));
    const TypeParam& copy = std::any_cast<TypeParam&>(loaded);
    EXPECT_NE(copy.get_hash_int(), handle.get_hash_int());
    EXPECT_EQ(handler_name_of(copy), handler_name_of(handle));
    // Its state is what was written: written again, it gives the same bytes.
    EXPECT_EQ(hex(slot_bytes(row, loaded)), hex(bytes));
}

TYPED_TEST(session_entity_row, two_slots_on_one_implementation_load_back_sharing_one) {
    const session_entity_serializer& row = row_of(sample<TypeParam>::row);
    TypeParam handle = sample<TypeParam>::make();
    std::any first, second;
    row.store(entity_view(handle), first);
    row.store(entity_view(handle), second);
    const std::string bytes = written([&](cereal::BinaryOutputArchive& archive) {
        row.save(archive, first);
        row.save(archive, second);
    });
    // The second record is the pointer id of the first object alone: no class version again.
    EXPECT_EQ(hex(bytes.substr(bytes.size() - 4)), raw<std::uint32_t>(1));

    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    std::any first_loaded, second_loaded;
    row.load(archive, first_loaded);
    row.load(archive, second_loaded);
    EXPECT_EQ(std::any_cast<TypeParam&>(first_loaded).get_hash_int(),
              std::any_cast<TypeParam&>(second_loaded).get_hash_int());
}

TYPED_TEST(session_entity_row, an_empty_handle_is_written_as_id_0_and_read_back_empty) {
    const session_entity_serializer& row = row_of(sample<TypeParam>::row);
    TypeParam empty;
    std::any slot;
    row.store(entity_view(empty), slot);
    const std::string bytes = slot_bytes(row, slot);
    EXPECT_EQ(hex(bytes), version0 + null_pointer);

    const binding_counter bindings;
    std::any loaded = loaded_slot(row, bytes, Py_None);
    EXPECT_EQ(entities::implementation_access::get(std::any_cast<TypeParam&>(loaded)), nullptr);
    EXPECT_EQ(bindings.count(), 0u);
}

TYPED_TEST(session_entity_row, save_and_iface_cast_need_a_slot_of_the_row_type) {
    const session_entity_serializer& row = row_of(sample<TypeParam>::row);
    std::any empty, other = 1.5;
    EXPECT_THROW(row.iface_cast(empty), std::bad_any_cast);
    EXPECT_THROW(row.iface_cast(other), std::bad_any_cast);
    EXPECT_THROW(slot_bytes(row, other), std::bad_any_cast);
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
    // The member's change reaches the observer through the member and through the stack. Each
    // record that reaches the member binds it to its settings once more (inside the stack and
    // on its own), so it tells of the change twice, and the stack passes on both.
    loaded_member.set_name("renamed");
    EXPECT_EQ(python.integer("observer.states"), 4);
    // Nothing of the observer is held beyond the loaded objects.
    stack_loaded.reset();
    data_loaded.reset();
    EXPECT_EQ(Py_REFCNT(observer), references);
}

}  // namespace
