// Element records: the lookups and add operations, copies that share their factors, the places
// of the operations, and the record: golden bytes, round trips, shared factors, crafted records.
#include "scattering/mdb/factor_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/data/data_fixtures.hpp"
#include "core/data/record_fixtures.hpp"
#include "support/record_hex.hpp"
#include "support/vtable_index.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/scattering/mdb/element_info.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::entities::implementation_access;
using tavrel::scattering::mdb::abc_element_info_i;
using tavrel::scattering::mdb::element_info_t;
using element_info = tavrel::scattering::mdb::element_info_h<element_info_t>;

// Hands back a new handle that owns its own implementation, so a test may change the record
// without touching another test's. With no arguments it is iron with empty tables.
element_info_t make_element(const char* name = "Iron", const char* symbol = "Fe", int Z = 26) {
    return element_info_t(std::make_unique<element_info>(name, symbol, Z));
}

// Dereferences without a check, so the handle must hold an implementation. The reference is
// mutable even from a const handle: constness covers the handle, not the record behind it, which
// is why tests declare an element const and still add to it.
abc_element_info_i& impl(const element_info_t& element) { return *implementation_access::get(element); }

// A factor's identity, 0 for an empty handle.
template <class Handle>
std::size_t identity(const Handle& handle) {
    // The null check comes first because the hash is asked of the implementation. Equal non-zero
    // results are how these tests tell that two handles share one factor.
    return implementation_access::get(handle) == nullptr ? 0 : handle.get_hash_int();
}

// Three distinct factors to tell entries apart.
struct factors {
    sf_t a = constant_factor({1, 0});
    sf_t b = constant_factor({2, 0});
    // One coefficient leaves only the constant term, so this factor has no exponential part.
    sfq_t q = cromermann_factor({5});
    sfq_t r = cromermann_factor({6});
};

// Built on the first call and kept for the rest of the run, so identities taken in different tests
// refer to the same four factors. It is const: tests copy the handles and leave the set alone.
const factors& some_factors() {
    static const factors shared;
    return shared;
}

// ---- lookups and add operations ----

// What a record answers after its steps: expected factor identities (0 for empty) and masses
// (NaN for none).
struct add_case {
    // Becomes the test's name through the generator below, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    std::function<void(abc_element_info_i&, const factors&)> steps;
    std::function<void(abc_element_info_i&, const factors&)> refused;  // may be empty
    // Compared as the whole message, and looked at only when refused is set.
    std::string error;
    // Members are named by pointer, not by handle, so this static table needs no factor to exist
    // while it is initialised. The test applies the pointer to the shared set later.
    std::vector<std::pair<int, const sf_t factors::*>> neutron;  // null member: empty handle
    std::vector<std::pair<int, const sfq_t factors::*>> ions;
    std::vector<std::pair<int, float>> masses;
};

// NaN compares unequal to everything, itself included, so the test has to look for it with isnan
// before it may compare masses.
constexpr float no_mass = std::numeric_limits<float>::quiet_NaN();

const add_case add_cases[] = {
    {"one_isotope_factor_answers_for_the_mixture",
     [](auto& e, const factors& f) { e.add_isotope(56, 55.93f, f.a); }, nullptr, "",
     {{0, &factors::a}, {56, &factors::a}, {54, nullptr}}, {}, {{56, 55.93f}, {0, no_mass}}},
    {"a_second_isotope_factor_leaves_the_mixture_empty",
     [](auto& e, const factors& f) {
         // Asking for mass number 0 means asking for the mixture. With a single factor entered
         // that factor answers, as in the case above. With 56 and 54 both entered and nothing
         // under 0 there is no single answer, so the handle is empty.
         e.add_isotope(56, 55.93f, f.a);
         e.add_isotope(54, 53.94f, f.b);
     },
     nullptr, "", {{0, nullptr}, {56, &factors::a}, {54, &factors::b}}, {}, {{54, 53.94f}}},
    {"an_entry_for_0_answers_among_several",
     [](auto& e, const factors& f) {
         // An entry stored under 0 is found directly, before the number of entries matters: two
         // factors are present, yet 0 gives b.
         e.add_isotope(56, 55.93f, f.a);
         e.add_isotope(0, 55.845f, f.b);
     },
     nullptr, "", {{0, &factors::b}, {56, &factors::a}}, {}, {{0, 55.845f}}},
    {"a_mass_given_twice_keeps_the_first",
     [](auto& e, const factors&) {
         // Repeating a mass is no error as long as the number has no factor. 13.0 is dropped
         // silently and 12.0 stays. Neither call enters a factor, so 12 and 0 both answer with an
         // empty handle.
         e.add_isotope(12, 12.0f);
         e.add_isotope(12, 13.0f);
     },
     nullptr, "", {{12, nullptr}, {0, nullptr}}, {}, {{12, 12.0f}}},
    {"a_factor_after_its_mass_goes_in_and_the_mass_stays",
     [](auto& e, const factors& f) {
         // Masses and factors fill separate tables. The first call takes only the mass place of
         // 12, so the second can still enter its factor, while its 13.0 is dropped because a mass
         // is already there.
         e.add_isotope(12, 12.0f);
         e.add_isotope(12, 13.0f, f.a);
     },
     nullptr, "", {{12, &factors::a}, {0, &factors::a}}, {}, {{12, 12.0f}}},
    {"an_empty_factor_is_not_entered",
     [](auto& e, const factors&) { e.add_isotope(56, 55.93f, sf_t()); }, nullptr, "", {{56, nullptr}, {0, nullptr}},
     {}, {{56, 55.93f}}},
    {"a_factor_may_follow_an_empty_one",
     [](auto& e, const factors& f) {
         // The empty factor leaves the factor place of 56 free, so the second call is accepted.
         // Only its factor counts: the mass stays 55.93, not 57.0.
         e.add_isotope(56, 55.93f, sf_t());
         e.add_isotope(56, 57.0f, f.a);
     },
     nullptr, "", {{56, &factors::a}}, {}, {{56, 55.93f}}},
    {"a_second_factor_for_a_mass_number_is_refused",
     [](auto& e, const factors& f) { e.add_isotope(56, 55.93f, f.a); },
     [](auto& e, const factors& f) { e.add_isotope(56, 57.0f, f.b); }, "isotope 56 already exists",
     {{56, &factors::a}}, {}, {{56, 55.93f}}},
    {"a_mass_only_for_a_mass_number_with_a_factor_is_refused",
     [](auto& e, const factors& f) { e.add_isotope(56, 55.93f, f.a); },
     [](auto& e, const factors&) { e.add_isotope(56, 57.0f); }, "isotope 56 already exists", {{56, &factors::a}},
     {}, {{56, 55.93f}}},
    {"a_refused_isotope_changes_no_mass",
     [](auto& e, const factors& f) { e.add_isotope(-3, 1.0f, f.a); },
     [](auto& e, const factors& f) { e.add_isotope(-3, 2.0f, f.b); }, "isotope -3 already exists",
     {{-3, &factors::a}}, {}, {{-3, 1.0f}}},
    {"ions_by_charge",
     [](auto& e, const factors& f) {
         // Ions are found by exact charge, negative ones included. With 2 and -1 entered, charges
         // 0 and 5 give an empty handle, and there is no fallback like the one for the neutron
         // mixture.
         e.add_ion(2, f.q);
         e.add_ion(-1, f.r);
     },
     nullptr, "", {}, {{2, &factors::q}, {-1, &factors::r}, {0, nullptr}, {5, nullptr}}, {}},
    {"an_ion_without_factor_counts_as_present",
     [](auto& e, const factors&) { e.add_ion(2); }, [](auto& e, const factors& f) { e.add_ion(2, f.q); },
     "ion 2 already exists", {}, {{2, nullptr}}, {}},
    {"an_ion_given_twice_keeps_the_first",
     [](auto& e, const factors& f) { e.add_ion(3, f.q); }, [](auto& e, const factors&) { e.add_ion(3); },
     "ion 3 already exists", {}, {{3, &factors::q}}, {}},
};

class element_adds : public testing::TestWithParam<add_case> {};

TEST_P(element_adds, leave_the_expected_tables) {
    const add_case& c = GetParam();
    const factors& f = some_factors();
    const element_info_t element = make_element();
    // Runs unguarded: an exception here fails the test, since these steps are meant to be
    // accepted.
    c.steps(impl(element), f);
    // The refused call runs before the tables are read, so the checks below also show that it
    // changed nothing in them.
    if (c.refused) {
        EXPECT_EQ(message_of([&] { c.refused(impl(element), f); }), c.error);
    }
    for (const auto& [A, expected] : c.neutron)
        EXPECT_EQ(identity(impl(element).nsf(A)), expected ? identity(f.*expected) : 0) << "nsf(" << A << ")";
    for (const auto& [ion, expected] : c.ions)
        EXPECT_EQ(identity(impl(element).xsfq(ion)), expected ? identity(f.*expected) : 0) << "xsfq(" << ion << ")";
    for (const auto& [A, expected] : c.masses) {
        const float mass = impl(element).mass(A);
        // A NaN expectation stands for a missing mass. Otherwise the float must match exactly, as
        // it is stored and returned without arithmetic.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(mass)) << "mass(" << A << ")";
        } else {
            EXPECT_EQ(mass, expected) << "mass(" << A << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(cases, element_adds, testing::ValuesIn(add_cases),
                         [](const testing::TestParamInfo<add_case>& info) { return info.param.name; });

TEST(element_record, a_new_one_is_empty_and_answers_without_errors) {
    const element_info_t element(std::make_unique<element_info>());
    EXPECT_EQ(impl(element).name(), "");
    EXPECT_EQ(impl(element).symbol(), "");
    EXPECT_EQ(impl(element).Z(), 0);
    // A missing mass is reported as NaN, not as 0 or an exception.
    EXPECT_TRUE(std::isnan(impl(element).mass(0)));
    EXPECT_EQ(identity(impl(element).xsf()), 0u);
    EXPECT_EQ(identity(impl(element).xsfq(5)), 0u);
    EXPECT_EQ(identity(impl(element).nsf(0)), 0u);
}

TEST(element_record, the_xray_factor_is_shared_and_can_be_emptied) {
    const element_info_t element = make_element();
    impl(element).set_xsf(some_factors().a);
    EXPECT_EQ(identity(impl(element).xsf()), identity(some_factors().a));
    // Unlike the add operations, setting the x-ray factor does not refuse a second call. It
    // replaces what is there, and an empty handle clears it.
    impl(element).set_xsf(sf_t());
    EXPECT_EQ(identity(impl(element).xsf()), 0u);
}

// Records are data: nothing they do tells a listener.
TEST(element_record, changes_dispatch_no_event) {
    element_info_t element = make_element();
    // The counter has to be attached before the first change, or events from the earlier calls
    // would go uncounted.
    event_counter events(element);
    impl(element).add_ion(2, some_factors().q);
    impl(element).add_isotope(56, 55.93f, some_factors().a);
    impl(element).add_isotope(57, 56.94f);
    impl(element).set_xsf(some_factors().b);
    // The refused call is made before the counts are read, so a failing operation is covered as
    // well.
    EXPECT_EQ(message_of([&] { impl(element).add_ion(2); }), "ion 2 already exists");
    EXPECT_EQ(events.states, 0);
    EXPECT_EQ(events.values, 0);
}

// ---- operation places ----

// The framework's other modules call the record's operations by their place after the entity's.
TEST(element_record, operations_stand_at_their_fixed_places) {
    using entity = tavrel::core::entities::entity_i<tavrel::core::parameter_t, tavrel::core::variable_t,
                                                    tavrel::core::setting_t>;
    using I = abc_element_info_i;
    // The entity's last operation serves as the zero point, so the record's first one has distance
    // 1. The distances stay the same if the entity itself grows in front of this operation, but a
    // virtual inserted between Z and mass would move mass from 4 to 5 and shift all that follow.
    const std::ptrdiff_t base = vtable_index(&entity::unbind_python_object);
    EXPECT_EQ(vtable_index(&I::name) - base, 1);
    EXPECT_EQ(vtable_index(&I::symbol) - base, 2);
    EXPECT_EQ(vtable_index(&I::Z) - base, 3);
    EXPECT_EQ(vtable_index(&I::mass) - base, 4);
    EXPECT_EQ(vtable_index(&I::xsf) - base, 5);
    EXPECT_EQ(vtable_index(&I::xsfq) - base, 6);
    EXPECT_EQ(vtable_index(&I::nsf) - base, 7);
    // An overloaded name has no single address, so the cast picks the signature. The form with a
    // factor must come before the one without.
    EXPECT_EQ(vtable_index(static_cast<void (I::*)(int, sfq_t)>(&I::add_ion)) - base, 8);
    EXPECT_EQ(vtable_index(static_cast<void (I::*)(int)>(&I::add_ion)) - base, 9);
    // As with the ions, the overload taking a factor stands first, at 10, and the mass-only one at
    // 11.
    EXPECT_EQ(vtable_index(static_cast<void (I::*)(int, float, sf_t)>(&I::add_isotope)) - base, 10);
    EXPECT_EQ(vtable_index(static_cast<void (I::*)(int, float)>(&I::add_isotope)) - base, 11);
    EXPECT_EQ(vtable_index(&I::set_xsf) - base, 12);
}

// ---- copies ----

element_info_t filled_element() {
    const factors& f = some_factors();
    element_info_t element = make_element();
    impl(element).set_xsf(f.b);
    impl(element).add_ion(2, f.q);
    // An ion entered without a factor, so that copying meets an empty handle inside a table too.
    impl(element).add_ion(3);
    impl(element).add_isotope(56, 55.93f, f.a);
    // Mass only: 0 gets a mass here but no factor of its own.
    impl(element).add_isotope(0, 55.845f);
    return element;
}

// The result is a raw pointer that the caller must delete, hence the unique_ptr around it in the
// tests below. Inside decltype the call is never made, so the empty handle does no harm.
static_assert(std::is_same_v<decltype(element_info_t().clone()), element_info_t*>);

TEST(element_clone, copies_the_values_and_shares_every_factor) {
    const element_info_t source = filled_element();
    const std::unique_ptr<element_info_t> clone(source.clone());
    // Stops the test here on an empty clone, because impl would dereference a null pointer in the
    // lines below.
    ASSERT_NE(implementation_access::get(*clone), nullptr);
    // Different identities show that the clone has an implementation of its own and is not a
    // second handle to the source's.
    EXPECT_NE(clone->get_hash_int(), source.get_hash_int());
    EXPECT_EQ(impl(*clone).name(), "Iron");
    EXPECT_EQ(impl(*clone).symbol(), "Fe");
    EXPECT_EQ(impl(*clone).Z(), 26);
    EXPECT_EQ(impl(*clone).mass(56), 55.93f);
    EXPECT_EQ(impl(*clone).mass(0), 55.845f);
    EXPECT_EQ(identity(impl(*clone).xsf()), identity(impl(source).xsf()));
    EXPECT_EQ(identity(impl(*clone).xsfq(2)), identity(impl(source).xsfq(2)));
    EXPECT_EQ(identity(impl(*clone).xsfq(3)), 0u);
    EXPECT_EQ(identity(impl(*clone).nsf(56)), identity(impl(source).nsf(56)));
    // Two empty handles would also compare equal, both giving 0. Comparing with the known factor
    // rules that out for the isotope.
    EXPECT_EQ(identity(impl(*clone).nsf(56)), identity(some_factors().a));
}

TEST(element_clone, has_tables_of_its_own) {
    const factors& f = some_factors();
    const element_info_t source = filled_element();
    const std::unique_ptr<element_info_t> clone(source.clone());
    // Charge 4 and mass number 54 are absent from the source, so finding either there afterwards
    // would mean that the tables are shared.
    impl(*clone).add_ion(4, f.r);
    impl(*clone).add_isotope(54, 53.94f, f.b);
    impl(*clone).set_xsf(f.a);
    EXPECT_EQ(identity(impl(source).xsfq(4)), 0u);
    EXPECT_TRUE(std::isnan(impl(source).mass(54)));
    EXPECT_EQ(identity(impl(source).nsf(54)), 0u);
    EXPECT_EQ(identity(impl(source).xsf()), identity(f.b));
    // The source can still take what the clone took.
    impl(source).add_ion(4);
}

TEST(element_clone, of_an_empty_handle_raises_the_empty_implementation_error) {
    // The exception leaves before delete is reached. The delete is there to free the clone should
    // the call return one.
    EXPECT_EQ(message_of([] { delete element_info_t().clone(); }),
              "tavrel/core/entities/eventdispatchert.hpp:0: clone: attempt to call method of class with empty "
              "implementation");
}

// ---- records ----

// The fields of the record of Iron below, each as its hex; the factors are the record's only
// pointer records after its own.
const std::string xray_factor_payload =
    "0100000000000000" "0000000000002440"  // energies 10
    "0100000000000000" "000000000000f03f"  // f1 1
    "0100000000000000" "0000000000000040";  // f2 2
// A 64-bit count of 3, then three doubles, low byte first: 2.0 is 4000000000000000 in hex and so
// appears with its 40 at the end.
const std::string form_factor_payload =
    "0300000000000000" "0000000000000040" "000000000000f03f" "0000000000000000";  // a1 2, c 1, b1 0

struct record_field {
    // Used to find a field when a test alters or cuts the record. It is not part of the bytes.
    const char* name;
    std::string hex;
};

// The entries stand in the order of the record, since joined only strings them together. Pointer
// ids count up in that order: the record 1, the x-ray factor 2, the ion's factor 3. A field moved
// or added here needs the ids renumbered.
const std::vector<record_field> iron_fields = {
    {"header", version0 + first_occurrence(1) + text("element_info_handler") + version0},
    {"name", text("Iron")},
    {"symbol", text("Fe")},
    {"Z", "1a000000"},
    {"masses", "0100000000000000" "38000000" "48615f42"},  // 56: 55.845
    {"xray", version0 + first_occurrence(2) + text("xsf_handler") + version0 + xray_factor_payload},
    {"ions", "0100000000000000" "02000000" + version0 + first_occurrence(3) + text("cromermann_handler") + version0 +
                 form_factor_payload},  // 2: a Cromer-Mann factor
    {"isotopes", "0000000000000000"},
};

std::string joined(const std::vector<record_field>& fields) {
    std::string hex;
    for (const record_field& field : fields) hex += field.hex;
    return hex;
}

element_info_t iron() {
    element_info_t element = make_element();
    // Adds a mass and no factor, which is why iron_fields has one entry under masses and a count
    // of 0 under isotopes. The values in this function and in that list must change together.
    impl(element).add_isotope(56, 55.845f);
    impl(element).set_xsf(tabulated_factor<xsf>({10}, {1}, {2}));
    impl(element).add_ion(2, cromermann_factor({2, 1, 0}));
    return element;
}

TEST(element_records, have_the_golden_bytes) {
    EXPECT_EQ(hex(handle_bytes(iron())), joined(iron_fields));
}

TEST(element_records, read_back_to_the_same_record) {
    const std::string bytes = unhex(joined(iron_fields));
    const element_info_t element = read_handle<element_info_t>(bytes);
    ASSERT_NE(implementation_access::get(element), nullptr);
    EXPECT_EQ(impl(element).name(), "Iron");
    EXPECT_EQ(impl(element).symbol(), "Fe");
    EXPECT_EQ(impl(element).Z(), 26);
    EXPECT_EQ(impl(element).mass(56), 55.845f);
    // The table holds f1 1 and f2 2, and the factor evaluates to 1 - 2i: f2 enters with its sign
    // turned.
    EXPECT_EQ(impl(element).xsf()(1239.8418743309971), std::complex<double>(1, -2));
    // The exponential has b1 0 and so stays at 1 for any argument, giving a1 + c = 2 + 1 = 3.
    EXPECT_EQ(impl(element).xsfq(2)(0.5), 3.0);
    // The mass stored for 56 does not make a factor, so the mixture has none either.
    EXPECT_EQ(identity(impl(element).nsf(0)), 0u);
    // Writing the record again compares the whole content, including what the single lookups above
    // do not ask for.
    EXPECT_EQ(hex(handle_bytes(element)), joined(iron_fields));
}

// A record without factors: the x-ray factor is an empty handle's record, the version of its
// handle type and the null id.
TEST(element_records, without_factors) {
    // After the symbol come Z 1 and the mass count 0. The two counts behind the null id belong to
    // the ions and the isotopes.
    const std::string golden = version0 + first_occurrence(1) + text("element_info_handler") + version0 +
                               text("Hydrogen") + text("H") + "01000000" + "0000000000000000" +
                               version0 + null_pointer + "0000000000000000" "0000000000000000";
    EXPECT_EQ(hex(handle_bytes(make_element("Hydrogen", "H", 1))), golden);
    const element_info_t element = read_handle<element_info_t>(unhex(golden));
    EXPECT_EQ(impl(element).name(), "Hydrogen");
    EXPECT_EQ(identity(impl(element).xsf()), 0u);
    EXPECT_EQ(hex(handle_bytes(element)), golden);
}

// One factor as the x-ray factor and as an isotope's factor is written once, then referred to,
// and read back shared.
TEST(element_records, store_a_factor_held_twice_once) {
    const sf_t factor = constant_factor({2.5, -0.25});
    element_info_t element = make_element();
    impl(element).set_xsf(factor);
    impl(element).add_isotope(56, 55.93f, factor);
    // The factor's first place, the x-ray field, carries the versions, the handler name and the
    // payload under id 2. In the isotope table the bare id 02000000 is enough, with no version in
    // front because the handle type's was already written.
    const std::string golden = version0 + first_occurrence(1) + text("element_info_handler") + version0 +
                               text("Iron") + text("Fe") + "1a000000" +
                               "0100000000000000" "38000000" + raw<float>(55.93f) +
                               version0 + first_occurrence(2) + text("nsf_const_handler") + version0 +
                               "0000000000000440" "000000000000d0bf" +   // 2.5, -0.25
                               "0000000000000000" +                     // no ions
                               "0100000000000000" "38000000" "02000000";  // 56: the factor again
    EXPECT_EQ(hex(handle_bytes(element)), golden);
    const element_info_t read = read_handle<element_info_t>(unhex(golden));
    // Needed for the next line to mean something, as two empty handles would have equal identities
    // too.
    EXPECT_NE(identity(impl(read).xsf()), 0u);
    EXPECT_EQ(identity(impl(read).xsf()), identity(impl(read).nsf(56)));
    // 56 is the only isotope factor, so it answers for the mixture.
    EXPECT_EQ(impl(read).nsf(0)(1.0), std::complex<double>(2.5, -0.25));
}

TEST(element_records, two_records_in_one_archive_share_their_factor) {
    const sf_t factor = constant_factor({1.5, 0});
    const element_info_t first = make_element("Iron", "Fe", 26), second = make_element("Cobalt", "Co", 27);
    impl(first).set_xsf(factor);
    impl(second).add_isotope(59, 58.93f, factor);
    // Both records go through one archive because pointer ids belong to the archive. With an
    // archive for each, the factor would be written out in full twice and come back as two.
    const std::string bytes = written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::serialization::save_handle(archive, first);
        tavrel::serialization::save_handle(archive, second);
    });
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    element_info_t read_first, read_second;
    tavrel::serialization::load_entity_handle(archive, read_first);
    tavrel::serialization::load_entity_handle(archive, read_second);
    // Reading stops exactly where writing did: no byte is left over after the second record.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
    // Loading makes a new factor. It is shared between the two records read, not with the one that
    // was written.
    EXPECT_NE(identity(impl(read_first).xsf()), identity(factor));
    EXPECT_EQ(identity(impl(read_first).xsf()), identity(impl(read_second).nsf(59)));
}

TEST(element_records, truncated_ones_fail_with_the_archive_error) {
    const std::string bytes = unhex(joined(iron_fields));
    // Covers every proper prefix, from no bytes to all but the last. Even the last one must fail,
    // because the record ends in the isotope count and that would be a byte short.
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_THROW(read_handle<element_info_t>(bytes.substr(0, length)), cereal::Exception) << length << " bytes";
}

// A count of 2^40 in front of what the stream holds fails as a short read, in whichever field it
// stands, with nothing sized to it.
class huge_counts : public testing::TestWithParam<const char*> {};

TEST_P(huge_counts, fail_as_short_reads) {
    // A copy, because iron_fields is shared by the other tests.
    std::vector<record_field> fields = iron_fields;
    // Replaces the first 16 hex digits, the field's 8-byte count, and keeps the rest. For masses
    // 0100000000000000 becomes 0000000000010000, with the entry for 56 still behind it.
    for (record_field& field : fields)
        if (std::string(field.name) == GetParam()) field.hex = raw<std::uint64_t>(std::uint64_t(1) << 40) + field.hex.substr(16);
    EXPECT_THROW(read_handle<element_info_t>(unhex(joined(fields))), cereal::Exception);
}

// Only fields that begin with their own count belong here. A name that matches no field would
// leave the record intact, so it would load and the test would fail.
INSTANTIATE_TEST_SUITE_P(fields, huge_counts, testing::Values("name", "symbol", "masses", "ions", "isotopes"));

// A key met twice keeps its first entry, in each table. Objects are numbered in the order they
// are written: the record 1, the form factors 2 and 3, the neutron factors 4 and 5; each type's
// version stands at its first record only, and the factor handle's already at the empty x-ray
// factor.
TEST(element_records, a_repeated_key_keeps_the_first_entry) {
    // Builds the record of one factor. The caller says whether it is the first of its type,
    // because only then does the version follow the handler name.
    const auto factor = [](std::uint32_t id, const char* handler, bool first_of_type, const std::string& payload) {
        return first_occurrence(id) + text(handler) + (first_of_type ? version0 : "") + payload;
    };
    // Id 2 is the first form factor in this record, so the comparison picks the one that carries
    // the version. The payload is a count of 1 and a constant term.
    const auto form = [&](std::uint32_t id, double value) {
        return factor(id, "cromermann_handler", id == 2, "0100000000000000" + raw<double>(value));
    };
    // Works like form, with 4 as the id of the first neutron factor. The imaginary part is 0.
    const auto constant = [&](std::uint32_t id, double real) {
        return factor(id, "nsf_const_handler", id == 4, raw<double>(real) + raw<double>(0));
    };
    // The ion factors have a handle type of their own, so its version stands before the first of
    // them and not before the second. The isotope entries have none, as the null x-ray factor
    // already brought that version.
    const std::string record = version0 + first_occurrence(1) + text("element_info_handler") + version0 +
                               text("Iron") + text("Fe") + "1a000000" +
                               "0200000000000000" "38000000" + raw<float>(1) + "38000000" + raw<float>(2) +
                               version0 + null_pointer +
                               "0200000000000000" "02000000" + version0 + form(2, 5) + "02000000" + form(3, 6) +
                               "0200000000000000" "38000000" + constant(4, 7) + "38000000" + constant(5, 8);
    const element_info_t element = read_handle<element_info_t>(unhex(record));
    // The dropped entries still have to be read in full, or the fields after them would be taken
    // from the wrong place. The values found here and below show that the reader stayed in step.
    EXPECT_EQ(impl(element).mass(56), 1.0f);
    EXPECT_EQ(impl(element).xsfq(2)(0.0), 5.0);
    EXPECT_EQ(impl(element).nsf(56)(1.0), std::complex<double>(7, 0));
    // One entry: it answers for the mixture too.
    EXPECT_EQ(impl(element).nsf(0)(1.0), std::complex<double>(7, 0));
}

// A load that fails part way keeps what it read; a table is emptied once its count is read,
// and a later table is not reached.
TEST(element_records, a_failed_load_keeps_what_it_read) {
    const factors& f = some_factors();
    // A bare implementation, not a handle, so that it can be inspected after load has thrown. It
    // starts with an ion and an isotope that the payload lacks, to show which tables the load
    // emptied.
    element_info record;
    record.add_ion(7, f.q);
    record.add_isotope(54, 53.94f, f.a);
    // The payload up to the ion table's count and first charge.
    std::string payload;
    for (const record_field& field : iron_fields) {
        // The header belongs to the handle record. Calling load directly starts at the payload, so
        // it has to be left out.
        if (std::string(field.name) == "header") continue;
        if (std::string(field.name) == "ions") break;
        payload += field.hex;
    }
    // One ion announced, charge 2 given, and then the stream ends where the factor's own record
    // should begin.
    payload += "0100000000000000" "02000000";

    std::istringstream in(unhex(payload));
    cereal::BinaryInputArchive archive(in);
    EXPECT_THROW(record.load(archive, 0), cereal::Exception);
    EXPECT_EQ(record.name(), "Iron");
    EXPECT_EQ(record.Z(), 26);
    EXPECT_EQ(record.mass(56), 55.845f);
    EXPECT_EQ(record.xsf()(1239.8418743309971), std::complex<double>(1, -2));
    // The ion count was read, so the earlier entry for charge 7 is gone, although no new ion was
    // completed.
    EXPECT_EQ(identity(record.xsfq(7)), 0u);
    // The isotope table comes after the ions and was not reached, so its old factor is still
    // there.
    EXPECT_EQ(identity(record.nsf(54)), identity(f.a));
}

}  // namespace
