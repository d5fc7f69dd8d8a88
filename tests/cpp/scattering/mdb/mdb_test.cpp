// The materials database object: the places of its operations, the element table (keys, lookups,
// masses), the record search and the name lists, clearing, copies, and the empty handles it
// refuses.
#include "support/startup_list.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/data/data_fixtures.hpp"
#include "support/vtable_index.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/scattering/mdb/mdb.hpp"

namespace {

using tavrel::core::entities::implementation_access;
using tavrel::scattering::mdb_t;
using tavrel::scattering::record_t;
using tavrel::scattering::source_t;
using tavrel::scattering::mdb::abc_mdbi_h;
using tavrel::scattering::mdb::abc_record_h;
using tavrel::scattering::mdb::element_info_t;
using tavrel::scattering::mdb::element_t;
using tavrel::scattering::mdb::RecordType;
using tavrel::scattering::mdb::unitcell_record_t;
using tavrel_test::message_of;
using database = tavrel::scattering::mdb::mdbh_h<mdb_t>;
using element_info = tavrel::scattering::mdb::element_info_h<element_info_t>;

// A database that a test can fill as loading its files would: file names, a table entry without
// record, name lists that do not match the record lists.
class open_database : public database {
public:
    // Sets the names without opening a file, so they can be arbitrary text, including empty.
    open_database(std::string materials_file, std::string elements_file) {
        m_materials_file_name = std::move(materials_file);
        m_elements_file_name = std::move(elements_file);
    }
    // Both accessors return references to the live members, which lets a test bypass add_element
    // and add_record and the checks these make.
    tavrel::scattering::mdb::element_db_t& elements() { return m_elements; }
    tavrel::scattering::mdb::materials_db_t& materials() { return m_materials; }
};

// The pointer is not checked, so the handle must have an implementation. The result is mutable
// even for a const handle, which is why the tests can fill a database declared const.
abc_mdbi_h& impl(const mdb_t& db) { return *implementation_access::get(db); }
// Gives access to the file name getters, which the tests call on the concrete class. The cast is
// to a reference, so an implementation of another class raises std::bad_cast; open_database passes
// because it derives from database.
const database& concrete(const mdb_t& db) { return dynamic_cast<const database&>(impl(db)); }

mdb_t new_database() { return mdb_t(std::make_unique<database>()); }

// Natural iron and its isotope 56.
element_info_t iron(const std::string& name = "Iron") {
    // The entry for isotope 0 serves as the mass of the natural element. Isotope 54 is left out on
    // purpose, since the mass cases use it as one without a stored mass.
    auto record = std::make_unique<element_info>(name, "Fe", 26);
    record->add_isotope(0, 55.845f);
    record->add_isotope(56, 55.934936f);
    return element_info_t(std::move(record));
}

// Sets the name, ion and isotope, which choose the mass; the remaining fields keep their defaults.
element_t constituent(std::string name, std::int32_t ion, std::int32_t isotope) {
    element_t e;
    e.name = std::move(name);
    e.ion = ion;
    e.isotope = isotope;
    return e;
}

// Returns the message, or "no error" if nothing was thrown. Other exception types are not caught
// here, so they fail the test. The text itself comes from the standard library's at function,
// which ties the expected "unordered_map::at" to the library in use.
std::string out_of_range_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::out_of_range& error) {
        return error.what();
    }
    return "no error";
}

// Builds the message for errors raised in the database's own header. Errors from elsewhere, such
// as cloning an empty handle, carry another path and are spelled out in their tests.
std::string empty_implementation(const char* operation) {
    return std::string("tavrel/scattering/mdb/mdb.hpp:0: ") + operation +
           ": attempt to call method of class with empty implementation";
}

TEST(materials_database, operations_stand_at_their_fixed_places) {
    using entity = tavrel::core::entities::entity_i<tavrel::core::parameter_t, tavrel::core::variable_t,
                                                    tavrel::core::setting_t>;
    using i = abc_mdbi_h;
    const std::ptrdiff_t base = tavrel_test::vtable_index(&entity::unbind_python_object);
    using forward_query = std::complex<double> (i::*)(const element_t&, const source_t&) const;
    using q_query = std::complex<double> (i::*)(const element_t&, double, const source_t&) const;
    // The list is in slot order, from load_materials_db at 1 to formula_to_record at 17.
    // scattering_factor is overloaded, so the two aliases above pick the version without and with
    // the extra double; without the cast the member pointer would be ambiguous.
    const std::ptrdiff_t places[] = {
        tavrel_test::vtable_index(&i::load_materials_db),  tavrel_test::vtable_index(&i::save_materials_db),
        tavrel_test::vtable_index(&i::load_elements_db),   tavrel_test::vtable_index(&i::save_elements_db),
        tavrel_test::vtable_index(&i::clear_materials_db), tavrel_test::vtable_index(&i::clear_elements_db),
        tavrel_test::vtable_index(&i::add_record),         tavrel_test::vtable_index(&i::add_element),
        tavrel_test::vtable_index(forward_query(&i::scattering_factor)),
        tavrel_test::vtable_index(q_query(&i::scattering_factor)),
        tavrel_test::vtable_index(&i::mass),               tavrel_test::vtable_index(&i::element),
        tavrel_test::vtable_index(&i::record),             tavrel_test::vtable_index(&i::crystals),
        tavrel_test::vtable_index(&i::amorphs),            tavrel_test::vtable_index(&i::alloys),
        tavrel_test::vtable_index(&i::formula_to_record),
    };
    // Entry k must lie k + 1 slots after unbind_python_object. The index is printed on failure,
    // because a single inserted function would shift every later entry.
    for (std::ptrdiff_t k = 0; k < std::ptrdiff_t(std::size(places)); ++k) EXPECT_EQ(places[k] - base, k + 1) << k;
}

// ---- the element table ----

TEST(materials_database_elements, are_keyed_by_the_given_name_and_the_first_record_stays) {
    const mdb_t db = new_database();
    // The differing names are for the reader; the test tells the two records apart by their
    // hashes.
    const element_info_t first = iron("Iron"), second = iron("Ferrum");
    impl(db).add_element("Ferrum", first);  // not the record's symbol
    // Adding under a name already taken is ignored without an error, so the lookup below still
    // returns the first record. Looking up "Fe", the symbol inside that record, fails because it
    // was never given as a key.
    impl(db).add_element("Ferrum", second);
    EXPECT_EQ(impl(db).element("Ferrum").get_hash_int(), first.get_hash_int());
    EXPECT_EQ(out_of_range_of([&] { impl(db).element("Fe"); }), "unordered_map::at");
}

TEST(materials_database_elements, refuse_an_empty_record) {
    const mdb_t db = new_database();
    EXPECT_EQ(message_of([&] { impl(db).add_element("Fe", element_info_t()); }),
              empty_implementation("add_element"));
    // The refused call must not leave a key behind; an entry with an empty handle would make this
    // lookup succeed.
    EXPECT_EQ(out_of_range_of([&] { impl(db).element("Fe"); }), "unordered_map::at");
}

struct mass_case {
    const char* name;
    std::int32_t ion;
    std::int32_t isotope;
    float expected;  // NaN: no mass stored for the isotope
};

// In the same unit as the isotope masses. A positive ion lacks electrons, so the ion number times
// this value is subtracted, and a negative ion number adds mass.
constexpr double electron = 0.000548577990946;

// For ion 2 of natural iron, 55.845 - 0.001097 gives about 55.843903; for ion -3 of isotope 56,
// 55.934936 + 0.001646 gives about 55.936582. The expectations are worked out in double and
// rounded to float once at the end, because the comparison is exact and rounding in between could
// change the last bit.
const mass_case mass_cases[] = {
    {"positive_ion_is_lighter", 2, 0, static_cast<float>(55.845 - 2 * 0.000548577990946)},
    {"negative_ion_is_heavier", -3, 56, static_cast<float>(static_cast<double>(55.934936f) + 3 * electron)},
    {"neutral_atom", 0, 56, 55.934936f},
    {"isotope_without_mass", 0, 54, std::nanf("")},
    {"ion_of_isotope_without_mass", 1, 54, std::nanf("")},
};

class materials_database_mass : public testing::TestWithParam<mass_case> {};

TEST_P(materials_database_mass, is_the_isotopes_less_its_electrons) {
    const mass_case& c = GetParam();
    const mdb_t db = new_database();
    impl(db).add_element("Fe", iron());
    const float mass = impl(db).mass(constituent("Fe", c.ion, c.isotope));
    // NaN compares unequal even to itself, so these cases need a test of their own. The ion of
    // isotope 54 shows that the electron correction leaves a missing mass as NaN.
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(mass)) << mass;
    else
        EXPECT_EQ(mass, c.expected);
}

INSTANTIATE_TEST_SUITE_P(cases, materials_database_mass, testing::ValuesIn(mass_cases),
                         [](const testing::TestParamInfo<mass_case>& info) { return info.param.name; });

TEST(materials_database_mass, of_an_absent_name_or_an_empty_record_fails) {
    auto open = std::make_unique<open_database>("", "");
    // Written straight into the table, since add_element would refuse an empty record. This has to
    // happen before the database is moved into its handle, after which the pointer named open is
    // null.
    open->elements().emplace("Xx", element_info_t());  // as a crafted elements file may leave it
    const mdb_t db(std::move(open));
    // Two failures are kept distinct: an absent name gives the map's out_of_range, while a name
    // whose record is empty gives the empty implementation error of mass.
    EXPECT_EQ(out_of_range_of([&] { impl(db).mass(constituent("Fe", 0, 0)); }), "unordered_map::at");
    EXPECT_EQ(message_of([&] { impl(db).mass(constituent("Xx", 0, 0)); }), empty_implementation("mass"));
    // Plain lookup does not check the record: it hands back the empty handle, and a caller has to
    // test for that.
    EXPECT_EQ(implementation_access::get(impl(db).element("Xx")), nullptr);
}

// ---- records ----

// A record that answers with the kind it is given, as a record of another module may.
class any_kind_record : public abc_record_h<record_t> {
public:
    any_kind_record(std::string name, RecordType kind) : abc_record_h(std::move(name), 1.0, {}), m_kind(kind) {}
    // The copy constructor carries the kind along, so a clone answers type() as its source does.
    any_kind_record* do_clone() const override { return new any_kind_record(*this); }
    RecordType type() const override { return m_kind; }
    unitcell_record_t unitcell() const override { return {}; }

private:
    RecordType m_kind;
};

record_t kind_record(const std::string& name, RecordType kind) {
    return record_t(std::make_unique<any_kind_record>(name, kind));
}

// Two crystals named "quartz", one amorphous "glass", one alloy "steel".
struct filled_database {
    // The loop runs after every member is initialized, so the four records exist when they are
    // added. The database receives handles to the same implementations, which lets tests compare
    // hashes with the members kept here.
    filled_database() : db(new_database()) {
        for (const record_t& r : {first_quartz, second_quartz, glass, steel}) impl(db).add_record(r);
    }
    record_t first_quartz = kind_record("quartz", RecordType::crystal);
    record_t second_quartz = kind_record("quartz", RecordType::crystal);
    record_t glass = kind_record("glass", RecordType::amorphous);
    record_t steel = kind_record("steel", RecordType::alloy);
    mdb_t db;
};

// The type is a plain integer so that the table can ask for kinds outside the three. The member
// pointer names the record in filled_database that the search should return.
struct record_case {
    const char* name;
    const char* material;
    int type;
    record_t filled_database::*expected;  // null: not found
};

// "glass" is looked for as a crystal to show that the search stays within the requested kind, and
// "Quartz" to show that case matters. Types 3 and -1 select no list, so even an existing name is
// not found.
const record_case record_cases[] = {
    {"first_of_two_crystals", "quartz", 1, &filled_database::first_quartz},
    {"amorphous", "glass", 0, &filled_database::glass},
    {"alloy", "steel", 2, &filled_database::steel},
    {"other_kind_list", "glass", 1, nullptr},
    {"absent_name", "Quartz", 1, nullptr},
    {"type_above_the_three", "quartz", 3, nullptr},
    {"negative_type", "glass", -1, nullptr},
};

class materials_database_record : public testing::TestWithParam<record_case> {};

TEST_P(materials_database_record, is_the_first_of_its_name_in_its_kind) {
    const record_case& c = GetParam();
    const filled_database filled;
    // Wrapped in a lambda so that the same lookup can run inside message_of, where the error is
    // expected, or directly below.
    const auto lookup = [&] { return impl(filled.db).record(c.material, static_cast<RecordType>(c.type)); };
    if (c.expected == nullptr) {
        // The message holds the name but not the kind, so a wrong kind and an absent name read
        // alike.
        EXPECT_EQ(message_of([&] { lookup(); }), std::string("Material record not found: ") + c.material);
        return;
    }
    // For "quartz" this must be first_quartz: the second crystal has the same name but another
    // hash.
    EXPECT_EQ(lookup().get_hash_int(), (filled.*c.expected).get_hash_int());
}

INSTANTIATE_TEST_SUITE_P(cases, materials_database_record, testing::ValuesIn(record_cases),
                         [](const testing::TestParamInfo<record_case>& info) { return info.param.name; });

// Name lists read from a file can be longer than the record lists or hold empty handles: the
// first equal name decides and gives no record.
TEST(materials_database_record, of_a_name_without_a_record_is_not_found) {
    auto open = std::make_unique<open_database>("", "");
    // Taken before the move so that the lists can still be reached; moving the unique_ptr
    // transfers ownership and leaves the object where it is.
    open_database& store = *open;
    const mdb_t db(std::move(open));
    store.materials().crystal_names = {"quartz", "quartz"};
    // Index 0 holds an empty handle and index 1 a usable crystal of the same name. The search must
    // stop at index 0 and report nothing found, not go on to the second entry.
    store.materials().crystals = {record_t(), kind_record("quartz", RecordType::crystal)};
    // The alloy record list stays empty, so the matching name at index 0 has no counterpart. The
    // search has to check that index against the record list before using it.
    store.materials().alloy_names = {"steel"};
    EXPECT_EQ(message_of([&] { impl(db).record("quartz", RecordType::crystal); }),
              "Material record not found: quartz");
    EXPECT_EQ(message_of([&] { impl(db).record("steel", RecordType::alloy); }), "Material record not found: steel");
    // find_record itself reports a miss as an empty handle and does not throw; the "not found"
    // error seen above belongs to the record operation.
    EXPECT_EQ(implementation_access::get(tavrel::scattering::mdb::find_record("steel", store.materials().alloy_names,
                                                                             store.materials().alloys)),
              nullptr);
}

TEST(materials_database_record, refuses_an_empty_handle) {
    const mdb_t db = new_database();
    // Matches part of the message only, so the source path and operation in front of it are not
    // pinned here.
    EXPECT_NE(message_of([&] { impl(db).add_record(record_t()); }).find("attempt to call method of class with empty"),
              std::string::npos);
    EXPECT_TRUE(impl(db).crystals().empty() && impl(db).amorphs().empty() && impl(db).alloys().empty());
}

TEST(materials_database_lists, are_copies_in_the_order_records_were_added) {
    filled_database filled;
    impl(filled.db).add_record(kind_record("silica", RecordType::amorphous));
    // A kind without a list is accepted without an error and leaves no trace in the three name
    // lists checked below.
    impl(filled.db).add_record(kind_record("other", static_cast<RecordType>(7)));  // filed nowhere
    std::vector<std::string> crystals = impl(filled.db).crystals();
    EXPECT_EQ(crystals, (std::vector<std::string>{"quartz", "quartz"}));
    EXPECT_EQ(impl(filled.db).amorphs(), (std::vector<std::string>{"glass", "silica"}));
    EXPECT_EQ(impl(filled.db).alloys(), std::vector<std::string>{"steel"});
    // Clearing the returned vector must not reach the database, which still reports two crystals
    // afterwards.
    crystals.clear();
    EXPECT_EQ(impl(filled.db).crystals().size(), 2u);
}

// ---- clearing and copies ----

mdb_t loaded_database() {
    // open_database is needed for its file names. One record of each kind is then added under the
    // same name "m", so a clear or clone that missed one kind would be noticed.
    const mdb_t db(std::make_unique<open_database>("materials.db", "elements.db"));
    impl(db).add_element("Fe", iron());
    for (RecordType kind : {RecordType::crystal, RecordType::amorphous, RecordType::alloy})
        impl(db).add_record(kind_record("m", kind));
    return db;
}

// Checks the name lists and the lookups separately, since a record left behind without its name,
// or the reverse, would be inconsistent.
void expect_no_records(const mdb_t& db) {
    EXPECT_TRUE(impl(db).crystals().empty());
    EXPECT_TRUE(impl(db).amorphs().empty());
    EXPECT_TRUE(impl(db).alloys().empty());
    for (RecordType kind : {RecordType::crystal, RecordType::amorphous, RecordType::alloy})
        EXPECT_EQ(message_of([&] { impl(db).record("m", kind); }), "Material record not found: m");
}

void expect_file_names(const mdb_t& db) {
    EXPECT_EQ(concrete(db).materials_file_name(), "materials.db");
    EXPECT_EQ(concrete(db).elements_file_name(), "elements.db");
}

TEST(materials_database_clear, of_the_materials_keeps_the_elements_and_the_file_names) {
    const mdb_t db = loaded_database();
    impl(db).clear_materials_db();
    expect_no_records(db);
    // A neutral atom is used so that the result is the stored 55.845f unchanged, which proves that
    // the element table survived.
    EXPECT_EQ(impl(db).mass(constituent("Fe", 0, 0)), 55.845f);
    expect_file_names(db);
}

TEST(materials_database_clear, of_the_elements_keeps_the_records_and_the_file_names) {
    const mdb_t db = loaded_database();
    impl(db).clear_elements_db();
    // The element is gone from the table, while the crystal's name is still listed: the two halves
    // are cleared independently.
    EXPECT_EQ(out_of_range_of([&] { impl(db).element("Fe"); }), "unordered_map::at");
    EXPECT_EQ(impl(db).crystals(), std::vector<std::string>{"m"});
    expect_file_names(db);
}

TEST(materials_database_clone, keeps_only_the_file_names) {
    const mdb_t db = loaded_database();
    const std::unique_ptr<mdb_t> clone(db.clone());
    ASSERT_NE(implementation_access::get(*clone), nullptr);
    EXPECT_NE(clone->get_hash_int(), db.get_hash_int());
    // The source is an open_database, but the clone must be exactly a database: the inherited
    // clone operation builds the base class and does not reproduce the derived type. concrete
    // still accepts it for reading the file names.
    EXPECT_EQ(typeid(impl(*clone)), typeid(database));
    expect_file_names(*clone);
    EXPECT_EQ(out_of_range_of([&] { impl(*clone).element("Fe"); }), "unordered_map::at");
    expect_no_records(*clone);
    // The source keeps its contents.
    EXPECT_EQ(impl(db).mass(constituent("Fe", 0, 0)), 55.845f);
    // Together with the mass check above, this guards against a clone that moves the contents out
    // of its source or shares them and then clears them.
    EXPECT_EQ(impl(db).crystals(), std::vector<std::string>{"m"});
}

TEST(materials_database_clone, of_a_new_database_has_no_file_names) {
    // The temporary source is destroyed at the end of this statement, so the clone must own
    // everything read from it afterwards.
    const std::unique_ptr<mdb_t> clone(new_database().clone());
    EXPECT_EQ(concrete(*clone).materials_file_name(), "");
    EXPECT_EQ(concrete(*clone).elements_file_name(), "");
}

TEST(materials_database_clone, of_an_empty_handle_raises_the_empty_implementation_error) {
    // The error comes from the shared dispatcher code and not from the database header, so the
    // helper empty_implementation does not fit and the full text is given.
    EXPECT_EQ(message_of([] { delete mdb_t().clone(); }),
              "tavrel/core/entities/eventdispatchert.hpp:0: clone: attempt to call method of class with empty "
              "implementation");
}

}  // namespace
