// Records of the scattering factors, written through a handle record into a fresh archive:
// golden bytes worked out from the layout, round trips, truncated records and huge counts, and
// the registrations of the materials database's types that the records depend on.
#include "scattering/mdb/factor_fixtures.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <typeinfo>

#include "support/record_hex.hpp"
#include "tavrel/serialization/class_version.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace {

using namespace tavrel_test;
using tavrel::serialization::load_entity_handle;
using tavrel::serialization::save_handle;

template <class Handle>
std::string record_of(const Handle& handle) {
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        save_handle(archive, handle);
    }
    return out.str();
}

template <class Handle>
Handle read_record(const std::string& bytes) {
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    Handle handle;
    load_entity_handle(archive, handle);
    return handle;
}

// What a fresh archive holds in front of the payload: the handle type's version, the first
// pointer id, the handler name and the implementation type's version.
std::string header(const std::string& handler_name) {
    return version0 + first_occurrence(1) + text(handler_name) + version0;
}

struct record_case {
    const char* name;
    std::function<std::string()> write;
    // Reads a record and writes the factor read again.
    std::function<std::string(const std::string&)> reread;
    std::string handler_name;
    std::string payload;
};

template <class Handle>
std::string reread(const std::string& bytes) {
    return record_of(read_record<Handle>(bytes));
}

const record_case record_cases[] = {
    {"xray_table", [] { return record_of(tabulated_factor<xsf>({10, 20}, {1, 3}, {1, 4})); }, reread<sf_t>,
     "xsf_handler",
     "0200000000000000" "0000000000002440" "0000000000003440"    // energies 10, 20
     "0200000000000000" "000000000000f03f" "0000000000000840"    // f1 1, 3
     "0200000000000000" "000000000000f03f" "0000000000001040"},  // f2 1, 4
    // Each count stands for its own table; nothing makes them agree.
    {"neutron_table_of_unequal_counts", [] { return record_of(tabulated_factor<nsf>({0.5}, {-1.5, 2}, {})); },
     reread<sf_t>, "nsf_handler",
     "0100000000000000" "000000000000e03f"                       // energies 0.5
     "0200000000000000" "000000000000f8bf" "0000000000000040"    // f1 -1.5, 2
     "0000000000000000"},                                        // f2 none
    {"constant", [] { return record_of(constant_factor({2.5, -0.25})); }, reread<sf_t>, "nsf_const_handler",
     "0000000000000440"                                          // real part 2.5
     "000000000000d0bf"},                                        // imaginary part -0.25
    {"cromermann", [] { return record_of(cromermann_factor({2, 1, 0})); }, reread<sfq_t>, "cromermann_handler",
     "0300000000000000" "0000000000000040" "000000000000f03f" "0000000000000000"},  // a1 2, c 1, b1 0
};

class factor_records : public testing::TestWithParam<record_case> {};

TEST_P(factor_records, have_the_golden_bytes) {
    EXPECT_EQ(hex(GetParam().write()), header(GetParam().handler_name) + GetParam().payload);
}

TEST_P(factor_records, read_back_to_the_same_record) {
    const std::string bytes = GetParam().write();
    EXPECT_EQ(hex(GetParam().reread(bytes)), hex(bytes));
}

TEST_P(factor_records, truncated_ones_fail_with_the_archive_error) {
    const std::string bytes = GetParam().write();
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_THROW(GetParam().reread(bytes.substr(0, length)), cereal::Exception) << length << " bytes";
}

INSTANTIATE_TEST_SUITE_P(kinds, factor_records, testing::ValuesIn(record_cases),
                         [](const testing::TestParamInfo<record_case>& info) { return info.param.name; });

TEST(factor_records, constant_payload_is_sixteen_bytes) {
    const std::string bytes = record_of(constant_factor({2.5, -0.25}));
    EXPECT_EQ(bytes.size(), unhex(header("nsf_const_handler")).size() + 16);
}

// The loaded factors evaluate; the stored version word does not change what is read.
TEST(factor_records, loaded_factors_evaluate_whatever_the_stored_version) {
    for (const std::string& version : {version0, raw<std::uint32_t>(7)}) {
        const std::string prefix = version0 + first_occurrence(1);
        const sf_t table = read_record<sf_t>(unhex(prefix + text("xsf_handler") + version + record_cases[0].payload));
        EXPECT_EQ(table(1239.8418743309971), std::complex<double>(1, -1));
        const sf_t constant = read_record<sf_t>(unhex(prefix + text("nsf_const_handler") + version + record_cases[2].payload));
        EXPECT_EQ(constant(1.0), std::complex<double>(2.5, -0.25));
        const sfq_t form = read_record<sfq_t>(unhex(prefix + text("cromermann_handler") + version + record_cases[3].payload));
        EXPECT_EQ(form(3.0), 3.0);
    }
}

// A stored count of 2^60 doubles (2^63 bytes) fails as a short read before anything is sized
// to it, in whichever table it stands.
struct huge_count_case {
    const char* name;
    std::function<std::string()> write;
    std::function<std::string(const std::string&)> reread;
    std::string handler_name;
    std::size_t count_offset;  // within the payload
};

const huge_count_case huge_count_cases[] = {
    {"energies", record_cases[0].write, reread<sf_t>, "xsf_handler", 0},
    {"f1", record_cases[0].write, reread<sf_t>, "xsf_handler", 24},
    {"f2", record_cases[0].write, reread<sf_t>, "xsf_handler", 48},
    {"coefficients", record_cases[3].write, reread<sfq_t>, "cromermann_handler", 0},
};

class huge_counts : public testing::TestWithParam<huge_count_case> {};

TEST_P(huge_counts, fail_as_short_reads) {
    const huge_count_case& c = GetParam();
    const std::string bytes = c.write();
    const std::size_t at = unhex(header(c.handler_name)).size() + c.count_offset;
    const std::string rest = bytes.substr(at + 8);
    try {
        c.reread(bytes.substr(0, at) + unhex(raw<std::uint64_t>(std::uint64_t(1) << 60)) + rest);
        ADD_FAILURE() << "read";
    } catch (const cereal::Exception& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to read 9223372036854775808 bytes from input stream! Read " + std::to_string(rest.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(fields, huge_counts, testing::ValuesIn(huge_count_cases),
                         [](const testing::TestParamInfo<huge_count_case>& info) { return info.param.name; });

// ---- registrations ----

struct registration_case {
    const char* name;
    const std::type_info& type;
    const char* handler_name;
};

const registration_case registrations[] = {
    {"xsf", typeid(xsf), "xsf_handler"},
    {"nsf", typeid(nsf), "nsf_handler"},
    {"nsf_const", typeid(nsf_const), "nsf_const_handler"},
    {"cromermann", typeid(cromermann), "cromermann_handler"},
    {"element_info", typeid(tavrel::scattering::mdb::element_info_h<tavrel::scattering::mdb::element_info_t>),
     "element_info_handler"},
    {"amorphous_record", typeid(tavrel::scattering::mdb::amorphous_record_h<tavrel::scattering::record_t>),
     "amorphous_record_handler"},
    {"crystal_record", typeid(tavrel::scattering::mdb::crystal_record_h<tavrel::scattering::record_t>),
     "crystal_record_handler"},
};

class database_registrations : public testing::TestWithParam<registration_case> {};

TEST_P(database_registrations, name_the_exact_type_with_version_0) {
    const registration_case& c = GetParam();
    const Handlers& registry = cereal::detail::StaticObject<Handlers>::getInstance();
    const std::size_t hash = c.type.hash_code();
    EXPECT_EQ(registry.name_to_hash.at(c.handler_name), hash);
    EXPECT_EQ(registry.hash_to_name.at(hash), c.handler_name);
    EXPECT_EQ(registry.mangled_to_name.at(c.type.name()), c.handler_name);
    // Entered at start-up, before any record asked for it.
    const auto& versions = cereal::detail::StaticObject<cereal::detail::Versions>::getInstance().mapping;
    ASSERT_EQ(versions.count(hash), 1u);
    EXPECT_EQ(versions.at(hash), 0u);
}

INSTANTIATE_TEST_SUITE_P(types, database_registrations, testing::ValuesIn(registrations),
                         [](const testing::TestParamInfo<registration_case>& info) { return info.param.name; });

// The value types that write their own class-version record have version 0 from start-up too.
TEST(database_registrations, value_types_have_version_0) {
    const auto& versions = cereal::detail::StaticObject<cereal::detail::Versions>::getInstance().mapping;
    for (const std::type_info* type : {&typeid(tavrel::scattering::mdb::element_db_t),
                                       &typeid(tavrel::scattering::mdb::element_t),
                                       &typeid(tavrel::scattering::mdb::unitcell_record_t),
                                       &typeid(tavrel::scattering::mdb::materials_db_t)}) {
        ASSERT_EQ(versions.count(type->hash_code()), 1u) << type->name();
        EXPECT_EQ(versions.at(type->hash_code()), 0u) << type->name();
    }
}

}  // namespace
