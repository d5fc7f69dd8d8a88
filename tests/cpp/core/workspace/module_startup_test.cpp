// What the start-up list has built by the time main runs, in a program whose main unit includes
// it as the data module's unit does: the unit's error objects, the database types' class
// versions and handlers, and the persistence registries. (The constants are the math tests';
// the module itself, loaded as Python loads it, is module_load_test's.)
#include "tavrel/core/workspace/module_startup.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <typeinfo>

namespace {

namespace mdb = tavrel::scattering::mdb;
using tavrel::scattering::record_t;
using tavrel::scattering::sf_t;
using tavrel::scattering::sfq_t;
using tavrel::serialization::detail::handlers;

// Raised through tavrel_assert, as every error object is: a plain tavrel_exc with the text.
std::string raised_text(const tavrel::tavrel_exc& error) {
    try {
        tavrel::tavrel_assert(false, error);
    } catch (const tavrel::tavrel_exc& raised) {
        EXPECT_TRUE(typeid(raised) == typeid(tavrel::tavrel_exc));
        return raised.what();
    }
    return "not raised";
}

TEST(module_startup, builds_the_units_error_objects_with_their_texts) {
    EXPECT_EQ(raised_text(tavrel::array_mismatch_error), "Size mismatch for input and output arrays");
    EXPECT_EQ(raised_text(tavrel::max_min_error), "Minimum value is larger then maximum");
    EXPECT_EQ(raised_text(tavrel::scattering::multilayer::multilayer_index_error), "Wrong multilayer index");
}

struct versioned_type {
    std::size_t hash;
    const char* name;  // what a failure names
};

template <class T>
versioned_type versioned(const char* name) {
    return {typeid(T).hash_code(), name};
}

// The class-version table is keyed by the hash of the type itself, never of its handle or
// interface: xsf_h<sf_t>, not sf_t.
TEST(module_startup, enters_class_version_0_for_the_eleven_database_types) {
    const versioned_type types[] = {
        versioned<mdb::element_db_t>("element_db_t"),
        versioned<mdb::materials_db_t>("materials_db_t"),
        versioned<mdb::element_t>("element_t"),
        versioned<mdb::unitcell_record_t>("unitcell_record_t"),
        versioned<mdb::amorphous_record_h<record_t>>("amorphous_record_h"),
        versioned<mdb::crystal_record_h<record_t>>("crystal_record_h"),
        versioned<mdb::xsf_h<sf_t>>("xsf_h"),
        versioned<mdb::nsf_h<sf_t>>("nsf_h"),
        versioned<mdb::nsf_const_h<sf_t>>("nsf_const_h"),
        versioned<mdb::cromermann_h<sfq_t>>("cromermann_h"),
        versioned<mdb::element_info_h<mdb::element_info_t>>("element_info_h"),
    };
    const auto& mapping = cereal::detail::StaticObject<cereal::detail::Versions>::getInstance().mapping;
    for (const versioned_type& type : types) {
        const auto entry = mapping.find(type.hash);
        ASSERT_NE(entry, mapping.end()) << type.name;
        EXPECT_EQ(entry->second, 0u) << type.name;
    }
    EXPECT_EQ(mapping.count(typeid(sf_t).hash_code()), 0u) << "the handle has no entry of its own";
}

struct handler_case {
    std::size_t hash;
    const char* mangled;
    const char* name;
    const char* static_name;  // Handler<T>::name
};

template <class T>
handler_case handler_of(const char* name) {
    return {typeid(T).hash_code(), typeid(T).name(), name, cereal::detail::Handler<T>::name};
}

// Only the seven polymorphic types have handlers; the four value types have versions only.
TEST(module_startup, registers_the_seven_database_handlers_under_their_names) {
    const handler_case cases[] = {
        handler_of<mdb::amorphous_record_h<record_t>>("amorphous_record_handler"),
        handler_of<mdb::crystal_record_h<record_t>>("crystal_record_handler"),
        handler_of<mdb::xsf_h<sf_t>>("xsf_handler"),
        handler_of<mdb::nsf_h<sf_t>>("nsf_handler"),
        handler_of<mdb::nsf_const_h<sf_t>>("nsf_const_handler"),
        handler_of<mdb::cromermann_h<sfq_t>>("cromermann_handler"),
        handler_of<mdb::element_info_h<mdb::element_info_t>>("element_info_handler"),
    };
    const Handlers& registry = handlers();
    for (const handler_case& handler : cases) {
        EXPECT_EQ(registry.name_to_hash.at(handler.name), handler.hash) << handler.name;
        EXPECT_EQ(registry.hash_to_name.at(handler.hash), handler.name);
        EXPECT_EQ(registry.mangled_to_name.at(handler.mangled), handler.name);
        EXPECT_EQ(registry.hash_to_factory.count(handler.hash), 1u) << handler.name;
        EXPECT_STREQ(handler.static_name, handler.name);
    }
    for (const std::size_t value_type : {typeid(mdb::element_db_t).hash_code(), typeid(mdb::element_t).hash_code()})
        EXPECT_EQ(registry.hash_to_name.count(value_type), 0u);
}

// The caster table exists from start-up on, and nothing in this system adds to it.
TEST(module_startup, makes_the_caster_table_exist_and_leaves_it_empty) {
    const cereal::detail::PolymorphicCasters& casters = tavrel::serialization::detail::polymorphic_casters();
    EXPECT_TRUE(casters.map.empty());
    EXPECT_TRUE(casters.reverseMap.empty());
}

}  // namespace
