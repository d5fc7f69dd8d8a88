// Material records and the record store: the kinds, copies, the places of the operations, the
// records (golden bytes, class versions within one archive, round trips, crafted records) and
// how the store files records by kind.
#include "support/startup_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/data/data_fixtures.hpp"
#include "core/data/record_fixtures.hpp"
#include "support/record_hex.hpp"
#include "support/vtable_index.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/scattering/mdb/materials_db.hpp"
#include "tavrel/scattering/mdb/record.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::entities::implementation_access;
using tavrel::scattering::record_t;
using tavrel::scattering::mdb::abc_record_h;
using tavrel::scattering::mdb::abc_record_i;
using tavrel::scattering::mdb::element_t;
using tavrel::scattering::mdb::materials_db_t;
using tavrel::scattering::mdb::RecordType;
using tavrel::scattering::mdb::unitcell_record_t;
using amorphous = tavrel::scattering::mdb::amorphous_record_h<record_t>;
using crystal = tavrel::scattering::mdb::crystal_record_h<record_t>;

// Dereferences the implementation pointer without a check, so tests that read a record from bytes
// first assert that the pointer is not null. The reference is mutable although the handle is
// const, which lets a test call load on a clone.
abc_record_i& impl(const record_t& record) { return *implementation_access::get(record); }

// Flattens the cell so that one vector comparison covers it. The order is the one used in the
// expected lists, as in {5, 5, 6, 90, 90, 120}: three lengths, then three angles.
std::vector<double> values(const unitcell_record_t& cell) {
    return {cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma};
}

// Every field, in declaration order, for comparing lists of elements.
using element_fields = std::tuple<std::string, std::int32_t, std::int32_t, std::vector<float>, std::vector<float>,
                                  std::vector<float>, float, std::int32_t>;

// Floats are compared exactly here, so the tests use values such as 0.25, 0.5 and 0.75 that a
// float holds without rounding. A NaN in a field would make two otherwise equal lists differ.
std::vector<element_fields> fields(const std::vector<element_t>& elements) {
    std::vector<element_fields> result;
    for (const element_t& e : elements) result.emplace_back(e.name, e.ion, e.isotope, e.x, e.y, e.z, e.occupation, e.repeats);
    return result;
}

// The site lists come last with empty defaults, so an element without sites needs just five
// arguments. Occupation precedes repeats here, while the serialized element has repeats first;
// keep the two orders apart when editing the golden bytes.
element_t element(std::string name, std::int32_t ion, std::int32_t isotope, float occupation, std::int32_t repeats,
                  std::vector<float> x = {}, std::vector<float> y = {}, std::vector<float> z = {}) {
    element_t e;
    e.name = std::move(name);
    e.ion = ion;
    e.isotope = isotope;
    e.x = std::move(x);
    e.y = std::move(y);
    e.z = std::move(z);
    e.occupation = occupation;
    e.repeats = repeats;
    return e;
}

// The arguments are taken by value and moved on, so a caller's own list, such as the one compared
// against later, stays intact.
record_t amorphous_record(std::string name, double density, std::vector<element_t> elements) {
    return record_t(std::make_unique<amorphous>(std::move(name), density, std::move(elements)));
}

// ---- kinds ----

TEST(material_records, new_ones_are_empty) {
    const record_t glass(std::make_unique<amorphous>()), quartz(std::make_unique<crystal>());
    for (const record_t* record : {&glass, &quartz}) {
        EXPECT_EQ(impl(*record).material_name(), "");
        EXPECT_EQ(impl(*record).density(), 0.0);
        EXPECT_TRUE(impl(*record).elements().empty());
        EXPECT_EQ(values(impl(*record).unitcell()), std::vector<double>(6, 0.0));
    }
    EXPECT_EQ(impl(glass).type(), RecordType::amorphous);
    EXPECT_EQ(impl(quartz).type(), RecordType::crystal);
    // The numbers matter beyond this test: the store cases further down give kinds as plain
    // integers and cast them to RecordType, so renumbering an enumerator would change which list
    // they expect.
    EXPECT_EQ(static_cast<int>(RecordType::amorphous), 0);
    EXPECT_EQ(static_cast<int>(RecordType::crystal), 1);
    EXPECT_EQ(static_cast<int>(RecordType::alloy), 2);
}

TEST(material_records, an_amorphous_one_keeps_what_it_was_made_of_and_has_no_cell) {
    // The second element differs from the first in name, ion, isotope, x, occupation and repeats,
    // so a swapped or dropped field shows up. Its ion is negative, and it has one x value with
    // empty y and z, so the lists need not be equally long.
    const std::vector<element_t> elements = {element("Si", 0, 0, 1, 1), element("O", -2, 18, 0.5f, 2, {0.25f})};
    const record_t glass = amorphous_record("glass", 2.65, elements);
    EXPECT_EQ(impl(glass).material_name(), "glass");
    EXPECT_EQ(impl(glass).density(), 2.65);
    EXPECT_EQ(fields(impl(glass).elements()), fields(elements));
    EXPECT_EQ(values(impl(glass).unitcell()), std::vector<double>(6, 0.0));
}

TEST(material_records, operations_stand_at_their_fixed_places) {
    using entity = tavrel::core::entities::entity_i<tavrel::core::parameter_t, tavrel::core::variable_t,
                                                    tavrel::core::setting_t>;
    // Places are measured from the entity's unbind_python_object, so a difference of 1 means the
    // very next slot. Reordering these virtual functions, or inserting one among them, shifts the
    // differences and fails the test, while the entity's own slot count is not pinned.
    const std::ptrdiff_t base = vtable_index(&entity::unbind_python_object);
    EXPECT_EQ(vtable_index(&abc_record_i::material_name) - base, 1);
    EXPECT_EQ(vtable_index(&abc_record_i::density) - base, 2);
    EXPECT_EQ(vtable_index(&abc_record_i::type) - base, 3);
    EXPECT_EQ(vtable_index(&abc_record_i::unitcell) - base, 4);
    EXPECT_EQ(vtable_index(&abc_record_i::elements) - base, 5);
}

// ---- records ----

// Iron(II) at 56 with two sites, and natural oxygen with none, in a record of its own.
const std::string iron_element =
    text("Fe") + "02000000" "38000000" +
    "0200000000000000" "0000803e" "0000403f"  // x 0.25, 0.75
    "0100000000000000" "0000003f"             // y 0.5
    "0000000000000000"                        // z none
    "02000000" "0000003f";                    // repeats 2, occupation 0.5
// Numbers are little-endian: 04000000 is 4, and 0000803f is the float 0x3f800000, which is 1.0.
// The order is name, ion, isotope, the three lists with an eight-byte count each, repeats,
// occupation. No class version is included, because whether one precedes the element depends on
// its position in the archive.
const std::string oxygen_element =
    text("O") + "00000000" "00000000" +
    "0000000000000000" "0000000000000000" "0000000000000000"  // three empty lists
    "04000000" "0000803f";                                     // repeats 4, occupation 1

// Must describe the same two elements as iron_element followed by oxygen_element, since tests
// compare the two forms in both directions. A fresh vector is returned for each call, so one copy
// can be moved into a record while another serves as the expectation.
std::vector<element_t> iron_oxide_elements() {
    return {element("Fe", 2, 56, 0.5f, 2, {0.25f, 0.75f}, {0.5f}), element("O", 0, 0, 1.0f, 4)};
}

TEST(material_records, an_amorphous_one_has_the_golden_bytes) {
    // The element count is 2, yet one version stands before both elements, because the second is
    // no longer the first of its type in the archive. Density 5 is the double 0x4014000000000000
    // with its bytes reversed.
    const std::string golden = version0 + first_occurrence(1) + text("amorphous_record_handler") + version0 +
                               text("Fe3O4") + "0000000000001440" +  // density 5
                               "0200000000000000" + version0 + iron_element + oxygen_element;
    const record_t record = amorphous_record("Fe3O4", 5.0, iron_oxide_elements());
    EXPECT_EQ(hex(handle_bytes(record)), golden);

    // Reading starts from the golden text and not from the bytes just written, so a writer and
    // reader that agree on a wrong layout would still fail.
    const record_t read = read_handle<record_t>(unhex(golden));
    ASSERT_NE(implementation_access::get(read), nullptr);
    EXPECT_EQ(impl(read).type(), RecordType::amorphous);
    EXPECT_EQ(impl(read).material_name(), "Fe3O4");
    EXPECT_EQ(impl(read).density(), 5.0);
    EXPECT_EQ(fields(impl(read).elements()), fields(iron_oxide_elements()));
    EXPECT_EQ(hex(handle_bytes(read)), golden);
}

// The crystal's payload: the shared part's version, name, density, elements, the cell's version
// and the cell.
const std::string quartz_cell =
    "0000000000001440" "0000000000001440" "0000000000001840"   // 5, 5, 6
    "0000000000805640" "0000000000805640" "0000000000005e40";  // 90, 90, 120
// Two versions follow the type name here, the crystal's own and then the shared part's, where an
// amorphous record has one. The string is built from oxygen_element and quartz_cell, so it must
// stay below them: namespace-scope strings in one translation unit are initialized in order of
// definition.
const std::string quartz = version0 + first_occurrence(1) + text("crystal_record_handler") + version0 +
                           version0 + text("quartz") + "3333333333330540" +  // density 2.65
                           "0100000000000000" + version0 + oxygen_element +
                           version0 + quartz_cell;

TEST(material_records, a_crystal_reads_and_writes_the_golden_bytes) {
    // The crystal is obtained by reading, and writing it back must give the same text. Comparing
    // the density with 2.65 exactly works because the eight bytes are the double nearest to 2.65.
    const record_t read = read_handle<record_t>(unhex(quartz));
    ASSERT_NE(implementation_access::get(read), nullptr);
    EXPECT_EQ(impl(read).type(), RecordType::crystal);
    EXPECT_EQ(impl(read).material_name(), "quartz");
    EXPECT_EQ(impl(read).density(), 2.65);
    EXPECT_EQ(fields(impl(read).elements()), fields({element("O", 0, 0, 1.0f, 4)}));
    EXPECT_EQ(values(impl(read).unitcell()), (std::vector<double>{5, 5, 6, 90, 90, 120}));
    EXPECT_EQ(hex(handle_bytes(read)), quartz);
}

// In one archive each version stands before the first record of its type only: the handle's,
// each implementation's, the shared part's (crystals only), the element's and the cell's.
TEST(material_records, class_versions_stand_once_per_archive) {
    // The first crystal has no elements, so no element version is written for it. That version
    // appears with the glass record instead, which holds the first element in the archive.
    const std::string bare_crystal = version0 + first_occurrence(1) + text("crystal_record_handler") + version0 +
                                     version0 + text("quartz") + "3333333333330540" + "0000000000000000" +
                                     version0 + quartz_cell;
    // The handle's version is already spent on the first record, so this one starts at its
    // pointer. The amorphous implementation is new to the archive and so still brings a version,
    // and density 2 is the double 0x4000000000000000.
    const std::string glass = first_occurrence(2) + text("amorphous_record_handler") + version0 + text("glass") +
                              "0000000000000040" + "0100000000000000" + version0 + oxygen_element;
    // No version remains for this record, as its types have all occurred before. The type name is
    // nevertheless written again, and the pointer is numbered 3 because this is a third object,
    // not a repeat of the first.
    const std::string second_crystal = first_occurrence(3) + text("crystal_record_handler") + text("quartz") +
                                       "3333333333330540" + "0100000000000000" + oxygen_element + quartz_cell;
    const std::string golden = bare_crystal + glass + second_crystal;

    std::istringstream in(unhex(golden));
    // One reader has to serve all three records: which versions have been seen is state of the
    // archive. A new reader for the second record would expect a handle version that is not there.
    cereal::BinaryInputArchive reader(in);
    record_t records[3];
    for (record_t& record : records) tavrel::load_record_handle(reader, record);
    // Reaching the end of the stream shows that the three loads consumed exactly the golden bytes,
    // with nothing left over.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
    EXPECT_EQ(impl(records[0]).elements().size(), 0u);
    EXPECT_EQ(impl(records[1]).type(), RecordType::amorphous);
    EXPECT_EQ(impl(records[1]).density(), 2.0);
    EXPECT_EQ(fields(impl(records[2]).elements()), fields({element("O", 0, 0, 1.0f, 4)}));
    EXPECT_EQ(values(impl(records[2]).unitcell()), (std::vector<double>{5, 5, 6, 90, 90, 120}));

    // Writing also goes through a single archive, for the same reason as reading. Separate
    // archives would repeat the versions and number each pointer from the start.
    const std::string rewritten = written([&](cereal::BinaryOutputArchive& writer) {
        for (const record_t& record : records) tavrel::save_record_handle(writer, record);
    });
    EXPECT_EQ(hex(rewritten), golden);
}

TEST(material_records, an_empty_handle_is_a_null_record) {
    // An empty handle still writes its own version before the null pointer. Reading that back
    // yields a handle without implementation and raises no error.
    EXPECT_EQ(hex(handle_bytes(record_t())), version0 + null_pointer);
    EXPECT_EQ(implementation_access::get(read_handle<record_t>(unhex(version0 + null_pointer))), nullptr);
}

TEST(material_records, truncated_ones_fail_with_the_archive_error) {
    for (const std::string& golden :
         {quartz, hex(handle_bytes(amorphous_record("Fe3O4", 5.0, iron_oxide_elements())))}) {
        const std::string bytes = unhex(golden);
        // Lengths run from the empty stream to one byte short of the whole record, so a cut falls
        // inside every field as well as between fields. The hex text is decoded first, which makes
        // a length count bytes and not digits.
        for (std::size_t length = 0; length < bytes.size(); ++length)
            EXPECT_THROW(read_handle<record_t>(bytes.substr(0, length)), cereal::Exception) << length << " bytes";
    }
}

// A count of 2^40 in front of what the stream holds fails as a short read, with nothing sized to
// it: the material name, the element list, an element's name and one of its lists.
struct huge_count_case {
    // Becomes the suffix of the generated test name, so it must be unique in the table and consist
    // of letters, digits and underscores.
    const char* name;
    std::string before;  // the record up to the count
};

// Ends exactly where the material name's count begins; the cases below extend it field by field.
const std::string amorphous_start =
    version0 + first_occurrence(1) + text("amorphous_record_handler") + version0;

// Each prefix must stop directly before an eight-byte count of the Fe3O4 record, since the test
// overwrites what comes next. For the last case that means passing the element's name, ion 2 and
// isotope 56 to arrive at the count of x.
const huge_count_case huge_count_cases[] = {
    {"material_name", amorphous_start},
    {"element_list", amorphous_start + text("Fe3O4") + "0000000000001440"},
    {"element_name", amorphous_start + text("Fe3O4") + "0000000000001440" + "0200000000000000" + version0},
    {"element_list_x", amorphous_start + text("Fe3O4") + "0000000000001440" + "0200000000000000" + version0 +
                           text("Fe") + "02000000" "38000000"},
};

class huge_counts : public testing::TestWithParam<huge_count_case> {};

TEST_P(huge_counts, fail_as_short_reads) {
    const std::string golden = hex(handle_bytes(amorphous_record("Fe3O4", 5.0, iron_oxide_elements())));
    const std::string& before = GetParam().before;
    // Guards the splice below: if the layout changes and a prefix no longer matches the real
    // record, the huge value would land on some other field and the test would prove nothing about
    // counts.
    ASSERT_EQ(golden.compare(0, before.size(), before), 0);
    // Positions are in hex digits, so skipping 16 of them drops the genuine eight-byte count. In
    // the element_list case 0200000000000000 gives way to 0000000000010000, which is 2^40 in
    // little-endian order, and the rest of the record follows unchanged.
    const std::string crafted = before + raw<std::uint64_t>(std::uint64_t(1) << 40) + golden.substr(before.size() + 16);
    // The exception type is the point: reserving memory for the count before reading would tend to
    // end in a standard allocation or length error, which does not satisfy this check.
    EXPECT_THROW(read_handle<record_t>(unhex(crafted)), cereal::Exception);
}

INSTANTIATE_TEST_SUITE_P(fields, huge_counts, testing::ValuesIn(huge_count_cases),
                         [](const testing::TestParamInfo<huge_count_case>& info) { return info.param.name; });

// ---- copies ----

static_assert(std::is_same_v<decltype(record_t().clone()), record_t*>);

TEST(material_clone, copies_name_density_elements_and_cell) {
    const record_t glass = amorphous_record("Fe3O4", 5.0, iron_oxide_elements());
    const record_t crystal_source = read_handle<record_t>(unhex(quartz));
    // One source of each kind is used, since the crystal has a cell to copy and the glass does
    // not.
    for (const record_t* source : {&glass, &crystal_source}) {
        const std::unique_ptr<record_t> clone(source->clone());
        ASSERT_NE(implementation_access::get(*clone), nullptr);
        // The hash tells implementations apart, so a clone that merely shared its source's
        // implementation would fail here. The serialized bytes then cover name, density, elements
        // and cell in one comparison, and the typeid check rules out a change of class.
        EXPECT_NE(clone->get_hash_int(), source->get_hash_int());
        EXPECT_EQ(typeid(impl(*clone)), typeid(impl(*source)));
        EXPECT_EQ(hex(handle_bytes(*clone)), hex(handle_bytes(*source)));
    }
}

TEST(material_clone, has_elements_of_its_own) {
    const record_t source = read_handle<record_t>(unhex(quartz));
    const std::unique_ptr<record_t> clone(source.clone());
    // Reload the clone's payload with other elements and another cell.
    std::istringstream in(unhex(version0 + text("other") + "0000000000000000" + "0100000000000000" + version0 +
                                iron_element + version0 + std::string(96, '0')));
    cereal::BinaryInputArchive archive(in);
    // Calls the implementation's load directly, so the stream holds the payload alone: no handle
    // version, pointer number or type name, and the class version is passed as the argument 0. The
    // 96 zero digits are 48 bytes, the six doubles of the cell.
    impl(*clone).load(archive, 0);
    // One element remains, so loading replaces the cloned oxygen and does not append to it.
    EXPECT_EQ(fields(impl(*clone).elements()), fields({iron_oxide_elements()[0]}));
    EXPECT_EQ(impl(source).material_name(), "quartz");
    EXPECT_EQ(fields(impl(source).elements()), fields({element("O", 0, 0, 1.0f, 4)}));
    EXPECT_EQ(values(impl(source).unitcell()), (std::vector<double>{5, 5, 6, 90, 90, 120}));
}

TEST(material_clone, of_an_empty_handle_raises_the_empty_implementation_error) {
    // The clone is returned as a raw owning pointer; the delete would release it if the call came
    // back instead of throwing.
    EXPECT_EQ(message_of([] { delete record_t().clone(); }),
              "tavrel/core/entities/eventdispatchert.hpp:0: clone: attempt to call method of class with empty "
              "implementation");
}

// ---- the record store ----

// A record that answers with any kind, as a record of another module may.
class any_kind_record : public abc_record_h<record_t> {
public:
    // Density 1 and the empty element list are fillers; the store tests depend on the name and the
    // kind.
    any_kind_record(std::string name, int kind) : abc_record_h(std::move(name), 1.0, {}), m_kind(kind) {}
    any_kind_record* do_clone() const override { return new any_kind_record(*this); }
    // The cast lets values outside 0 to 2, such as 3 and -1, reach the store as a kind.
    RecordType type() const override { return static_cast<RecordType>(m_kind); }
    unitcell_record_t unitcell() const override { return {}; }

private:
    int m_kind;
};

// Member pointers name the expected lists, so one test body serves every kind. The two pointers
// are either both set or both null.
struct store_case {
    const char* name;
    int kind;
    std::vector<record_t> materials_db_t::*records;  // null: filed nowhere
    std::vector<std::string> materials_db_t::*names;
};

const store_case store_cases[] = {
    {"amorphous", 0, &materials_db_t::amorphs, &materials_db_t::amorph_names},
    {"crystal", 1, &materials_db_t::crystals, &materials_db_t::crystal_names},
    {"alloy", 2, &materials_db_t::alloys, &materials_db_t::alloy_names},
    {"other_kind", 3, nullptr, nullptr},
    {"negative_kind", -1, nullptr, nullptr},
};

class store_adds : public testing::TestWithParam<store_case> {};

TEST_P(store_adds, file_a_record_by_its_kind_twice_under_one_name) {
    const store_case& c = GetParam();
    materials_db_t store;
    // Two separate implementations under one name: the store must keep both, neither merging nor
    // replacing on an equal name.
    const record_t first(std::make_unique<any_kind_record>("steel", c.kind));
    const record_t second(std::make_unique<any_kind_record>("steel", c.kind));
    store.add(first);
    store.add(second);
    const auto lists = {&materials_db_t::crystals, &materials_db_t::amorphs, &materials_db_t::alloys};
    const auto name_lists = {&materials_db_t::crystal_names, &materials_db_t::amorph_names, &materials_db_t::alloy_names};
    // Every list is checked, not just the expected one, so a record filed twice in different
    // places is caught. For kind 3 or -1 the expected pointer is null, equals none of the lists,
    // and all sizes must be 0.
    for (auto list : lists)
        EXPECT_EQ((store.*list).size(), list == c.records ? 2u : 0u);
    for (auto names : name_lists)
        EXPECT_EQ((store.*names).size(), names == c.names ? 2u : 0u);
    // Kinds that are filed nowhere stop here, because the code below applies the member pointers
    // and a null one must not be dereferenced.
    if (c.records == nullptr) return;
    const std::vector<record_t>& records = store.*c.records;
    ASSERT_EQ(records.size(), 2u);
    // Equal hashes show that the list holds handles to the added implementations themselves, in
    // the order of adding, and not clones of them.
    EXPECT_EQ(records[0].get_hash_int(), first.get_hash_int());
    EXPECT_EQ(records[1].get_hash_int(), second.get_hash_int());
    EXPECT_EQ(store.*c.names, (std::vector<std::string>{"steel", "steel"}));
}

INSTANTIATE_TEST_SUITE_P(kinds, store_adds, testing::ValuesIn(store_cases),
                         [](const testing::TestParamInfo<store_case>& info) { return info.param.name; });

TEST(record_store, keeps_the_name_a_record_had_when_added) {
    materials_db_t store;
    // The crystal is added between the two amorphous records to show that the lists grow
    // independently: silica ends up at index 1 of both amorph_names and amorphs, so a name's index
    // still finds its record.
    store.add(amorphous_record("glass", 2.2, {}));
    store.add(read_handle<record_t>(unhex(quartz)));
    store.add(amorphous_record("silica", 2.2, {}));
    EXPECT_EQ(store.amorph_names, (std::vector<std::string>{"glass", "silica"}));
    EXPECT_EQ(store.crystal_names, std::vector<std::string>{"quartz"});
    EXPECT_EQ(impl(store.amorphs[1]).material_name(), "silica");
}

TEST(record_store, refuses_an_empty_handle) {
    materials_db_t store;
    // The call must throw before a record is filed; the check after it confirms that the three
    // record lists stayed empty.
    EXPECT_EQ(message_of([&] { store.add(record_t()); }),
              "tavrel/scattering/mdb/materials_db.hpp:0: add: attempt to call method of class with empty "
              "implementation");
    EXPECT_TRUE(store.crystals.empty() && store.amorphs.empty() && store.alloys.empty());
}

}  // namespace
