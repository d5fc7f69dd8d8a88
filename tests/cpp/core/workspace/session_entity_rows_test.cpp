// The slot functions of each of the session table's rows, one typed suite over the 22 row types.
// The program's session table, its start-up list and the framework's handlers come with the
// session fixtures' object library (session_fixtures.cpp).
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <any>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

#include "core/workspace/session_fixtures.hpp"
#include "core/workspace/session_slots.hpp"
#include "support/record_hex.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::workspace::entity_view;
using tavrel::core::workspace::session_entity_row_of_id;
using tavrel::core::workspace::session_entity_row_of_type;
namespace entities = tavrel::core::entities;

// Checks the slot functions of one session table row per handle type, the row being picked by
// sample<T>::row. Most tests make a handle with sample<T>::make, put it into a std::any through
// the row's store, and then check what iface_cast, save or load makes of that slot. Pointer ids
// are tracked per archive, so the sharing test writes both slots to one archive and reads both
// from one. The fixture has no members: handles, slots and archives are local to a test.
template <class T>
class session_entity_row : public testing::Test {};

using row_types =
    testing::Types<parameter_t, constraint_t, functor_t<double>, functor_t<std::complex<double>>, functor_t<bool>,
                   data_t, datastack_t, model_t, modelstack_t, optimizer_t, regressor_t, cost_t, scattering::source_t,
                   scattering::material_t, scattering::layer_t, scattering::multilayer_t, scattering::layerstack_t,
                   scattering::roughness_t, scattering::shape_t, scattering::geometry_t, scattering::unitcell_t,
                   scattering::mdb_t>;
// The place of a type in this list does not select its row, so a new row type needs both a sample
// specialization and an entry here to be tested.
TYPED_TEST_SUITE(session_entity_row, row_types);

// Falls back to the mangled name when demangling fails. __cxa_demangle returns a malloc'd buffer,
// hence std::free as the deleter; on failure it returns null, for which unique_ptr does not call
// the deleter.
std::string demangled(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                      std::free);
    return status == 0 ? name.get() : type.name();
}

TYPED_TEST(session_entity_row, is_found_by_type_and_by_id_at_its_place) {
    const session_entity_serializer& row = row_of(sample<TypeParam>::row);
    EXPECT_EQ(demangled(*row.type), sample<TypeParam>::name);
    EXPECT_TRUE(*row.type == typeid(TypeParam));
    // Comparing addresses requires both lookups to return the table's own entry, not merely one
    // with equal contents.
    EXPECT_EQ(session_entity_row_of_type(typeid(TypeParam)), &row);
    EXPECT_EQ(session_entity_row_of_id(typeid(TypeParam).hash_code()), &row);
}

// Rows 1, 2 and 22 hold plain entity handles, the others constrained ones.
TYPED_TEST(session_entity_row, views_a_plain_or_a_constrained_handle_through_its_entity_base) {
    const session_entity_serializer& row = row_of(sample<TypeParam>::row);
    TypeParam handle = sample<TypeParam>::make();
    std::any slot;
    row.store(entity_view(handle), slot);
    entity_interface* const view = row.iface_cast(slot);
    // The static type is entity_interface for plain and constrained handles alike, so the
    // dynamic_cast tells them apart: it gives null for a plain one.
    EXPECT_EQ(dynamic_cast<tavrel::core::constrained_entity_interface_t*>(view) != nullptr,
              sample<TypeParam>::constrained);
}

TYPED_TEST(session_entity_row, store_shares_the_implementation_and_binds_nothing) {
    const session_entity_serializer& row = row_of(sample<TypeParam>::row);
    TypeParam handle = sample<TypeParam>::make();
    // Starting from a string shows that store replaces a value of an unrelated type.
    std::any slot = std::string("held before");
    {
        // Created after make and read right after store, so bindings made while building the
        // sample stay out of the count.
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
    // Row 5 is the data set row, so data_t itself is tried against row 6 and the other types
    // against row 5.
    const std::size_t other_row = sample<TypeParam>::row == 5 ? 6 : 5;
    TypeParam handle = sample<TypeParam>::make();
    std::any slot = 7;
    EXPECT_EQ(message_of([&] { row_of(other_row).store(entity_view(handle), slot); }),
              "session entity store: the entity is not the entity view of a handle of the row's type");
    // The int is still there, so the refusal has to come before store touches the slot.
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

    // The base directory matters to the database sample, which reads its elements file again while
    // loading.
    std::any loaded = loaded_slot(row, bytes, nullptr, sample<TypeParam>::base_directory());
    ASSERT_EQ(loaded.type(), typeid(TypeParam));
    const TypeParam& copy = std::any_cast<TypeParam&>(loaded);
    // A different identity shows that load built a new implementation instead of finding the saved
    // one.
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
    // One archive must take both saves: a fresh archive would number its pointers anew and write
    // the object in full again.
    const std::string bytes = written([&](cereal::BinaryOutputArchive& archive) {
        row.save(archive, first);
        row.save(archive, second);
    });
    // The second record is the pointer id of the first object alone: no class version again.
    EXPECT_EQ(hex(bytes.substr(bytes.size() - 4)), raw<std::uint32_t>(1));

    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in, sample<TypeParam>::base_directory());
    std::any first_loaded, second_loaded;
    row.load(archive, first_loaded);
    // Must follow the first load on the same archive, since the bare id 1 refers back to the
    // object read there.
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

    // Counts from here, so it covers the load alone; Py_None is passed as observer so that there
    // is something to bind to if load tried.
    const binding_counter bindings;
    std::any loaded = loaded_slot(row, bytes, Py_None);
    EXPECT_EQ(entities::implementation_access::get(std::any_cast<TypeParam&>(loaded)), nullptr);
    EXPECT_EQ(bindings.count(), 0u);
}

// The slot must hold exactly the row's handle type; neither an empty slot nor a double is
// converted. Load differs, as it also accepts an empty slot and fills it.
TYPED_TEST(session_entity_row, save_and_iface_cast_need_a_slot_of_the_row_type) {
    const session_entity_serializer& row = row_of(sample<TypeParam>::row);
    std::any empty, other = 1.5;
    EXPECT_THROW(row.iface_cast(empty), std::bad_any_cast);
    EXPECT_THROW(row.iface_cast(other), std::bad_any_cast);
    EXPECT_THROW(slot_bytes(row, other), std::bad_any_cast);
}

}  // namespace
