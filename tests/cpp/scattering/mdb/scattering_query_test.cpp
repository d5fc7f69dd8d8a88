// The scattering-factor queries on hand-built element records: what each kind of radiation
// takes from a record, the units of the wavelength, the order in which the source is read, and
// every failure, as the element-level queries raise it and as the database reports it.
#include "scattering/mdb/factor_fixtures.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/framework/source.hpp"
#include "tavrel/scattering/mdb/element_db.hpp"
#include "tavrel/scattering/mdb/mdb.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::entities::implementation_access;
using tavrel::scattering::mdb_t;
using tavrel::scattering::source_t;
using tavrel::scattering::mdb::abc_sf_i;
using tavrel::scattering::mdb::abc_sfq_i;
using tavrel::scattering::mdb::element_db_t;
using tavrel::scattering::mdb::element_info_t;
using tavrel::scattering::mdb::element_t;
using element_info = tavrel::scattering::mdb::element_info_h<element_info_t>;
using database = tavrel::scattering::mdb::mdbh_h<mdb_t>;
using complex = std::complex<double>;

constexpr double r_e = 2.8179402894;  // classical electron radius, fm
constexpr double fm = 1e-05;          // angstrom

// An x-ray factor that shows the wavelength it is given: 10 + λ - λ i.
class wavelength_probe : public abc_sf_i {
public:
    wavelength_probe* do_clone() const override { return new wavelength_probe(*this); }
    complex operator()(double wavelength) const override { return {10 + wavelength, -wavelength}; }
    void save(cereal::BinaryOutputArchive&, unsigned int) const override {}
    void load(cereal::BinaryInputArchive&, unsigned int) override {}
};

// A form factor that shows q: offset + q.
class q_probe : public abc_sfq_i {
public:
    explicit q_probe(double offset) : m_offset(offset) {}
    q_probe* do_clone() const override { return new q_probe(*this); }
    double operator()(double q) const override { return m_offset + q; }
    void save(cereal::BinaryOutputArchive&, unsigned int) const override {}
    void load(cereal::BinaryInputArchive&, unsigned int) override {}

private:
    double m_offset;
};

sfq_t form_factor(double offset) { return sfq_t(std::make_unique<q_probe>(offset)); }

// Fe: the probe x-ray factor, form factors for charges 0, 2 and 3 and an empty one for 5,
//     neutron factors for the natural mixture and 56, a mass without factor for 54.
// Mn: no x-ray factor, a form factor for charge 2 only, one neutron factor, under 55.
// Si: a tabulated x-ray factor of 10 to 20 eV, far from any x-ray wavelength used here.
// Xe: a table entry without record, as a crafted elements file can leave one.
element_db_t table() {
    element_db_t db;
    auto iron = std::make_unique<element_info>("Iron", "Fe", 26);
    iron->set_xsf(sf_t(std::make_unique<wavelength_probe>()));
    iron->add_ion(0, form_factor(26));
    iron->add_ion(2, form_factor(24));
    iron->add_ion(3, form_factor(23));
    iron->add_ion(5);
    iron->add_isotope(0, 55.845f, constant_factor({9.45, -0.25}));
    iron->add_isotope(56, 55.934936f, constant_factor({9.94, 0}));
    iron->add_isotope(54, 53.939609f);
    db.emplace("Fe", element_info_t(std::move(iron)));
    auto manganese = std::make_unique<element_info>("Manganese", "Mn", 25);
    manganese->add_ion(2, form_factor(23));
    manganese->add_isotope(55, 54.938043f, constant_factor({-3.73, 0}));
    db.emplace("Mn", element_info_t(std::move(manganese)));
    auto silicon = std::make_unique<element_info>("Silicon", "Si", 14);
    silicon->set_xsf(tabulated_factor({10, 20}, {1, 3}, {1, 4}));
    silicon->add_ion(0, form_factor(14));
    db.emplace("Si", element_info_t(std::move(silicon)));
    db.emplace("Xe", element_info_t());
    return db;
}

// A database holding that table.
class filled_database : public database {
public:
    filled_database() { m_elements = table(); }
};

struct radiation {
    double wavelength;
    const char* units;
    int kind;
    bool empty = false;  // a source handle without implementation
};

source_t source_of(const radiation& r) {
    return r.empty ? source_t() : tavrel::framework::source(r.wavelength, r.units, r.kind);
}

element_t constituent(const char* name, std::int32_t ion, std::int32_t isotope) {
    element_t e;
    e.name = name;
    e.ion = ion;
    e.isotope = isotope;
    return e;
}

// What a query gave: its value, or the text of what it raised and whether that was the
// standard library's out_of_range.
struct outcome {
    complex value;
    std::string error;
    bool out_of_range = false;
};

outcome outcome_of(const std::function<complex()>& query) {
    try {
        return {query(), "", false};
    } catch (const std::out_of_range& error) {
        return {{}, error.what(), true};
    } catch (const std::exception& error) {
        return {{}, error.what(), false};
    }
}

std::string wrapped(const char* name, const std::string& error) {
    return std::string("Error while calculating scattering factor for '") + name + "': " + error;
}

const std::string unknown = "scattering factor is unknown";
const std::string no_source = "source has not been initialized or provided";
const std::string not_in_table = "unordered_map::at";
std::string empty_record(const char* operation) {
    return std::string("tavrel/scattering/mdb/element_db.hpp:0: ") + operation +
           ": attempt to call method of class with empty implementation";
}

const radiation xrays{1.5, "A", 0};
const radiation neutrons{1.5, "A", 1};

// ---- the forward query ----

struct forward_case {
    const char* name;
    const char* element;
    std::int32_t ion, isotope;
    radiation source;
    complex expected;
    std::string error = "";  // as the element-level query raises it; empty: none
    bool out_of_range = false;
};

const forward_case forward_cases[] = {
    {"xrays_take_the_wavelength_in_angstrom", "Fe", 0, 0, xrays, {11.5 * r_e * fm, -1.5 * r_e * fm}},
    {"xrays_in_nm_are_ten_times_longer", "Fe", 0, 0, {1.5, "nm", 0}, {25 * r_e * fm, -15 * r_e * fm}},
    {"units_other_than_exactly_nm_are_angstrom", "Fe", 0, 0, {1.5, "NM", 0}, {11.5 * r_e * fm, -1.5 * r_e * fm}},
    {"xrays_ignore_ion_and_isotope", "Fe", 3, 56, xrays, {11.5 * r_e * fm, -1.5 * r_e * fm}},
    {"neutrons_of_the_natural_mixture", "Fe", 0, 0, neutrons, {9.45 * fm, -0.25 * fm}},
    {"neutrons_of_an_isotope", "Fe", 0, 56, neutrons, {9.94 * fm, 0}},
    {"neutrons_ignore_the_ion", "Fe", 2, 56, {0.15, "nm", 1}, {9.94 * fm, 0}},
    {"the_only_isotope_answers_the_natural_mixture", "Mn", 0, 0, neutrons, {-3.73 * fm, 0}},
    {"other_kinds_give_zero_without_a_lookup", "absent", 0, 0, {1.5, "A", 2}, {0, 0}},
    {"negative_kinds_give_zero", "Fe", 0, 0, {1.5, "A", -1}, {0, 0}},
    {"an_empty_source", "Fe", 0, 0, {0, "", 0, true}, {}, no_source},
    {"an_absent_element", "Co", 0, 0, xrays, {}, not_in_table, true},
    {"an_absent_element_for_neutrons", "Co", 0, 0, neutrons, {}, not_in_table, true},
    {"a_record_without_xray_factor", "Mn", 0, 0, xrays, {}, unknown},
    {"an_isotope_without_neutron_factor", "Fe", 0, 54, neutrons, {}, unknown},
    {"an_empty_record", "Xe", 0, 0, xrays, {}, empty_record("scattering_factor")},
    {"a_wavelength_outside_the_table", "Si", 0, 0, {1, "A", 0}, {},
     "interpolation error: x value (12398.418743) is too large, xmax=20.000000"},
};

class forward_query : public testing::TestWithParam<forward_case> {};

// The element raises its errors as they are; the database names the element in front of them,
// out_of_range included, and gives the same values.
TEST_P(forward_query, of_the_element_and_of_the_database) {
    const forward_case& c = GetParam();
    const element_db_t db = table();
    const mdb_t mdb(std::make_unique<filled_database>());
    const element_t e = constituent(c.element, c.ion, c.isotope);
    const source_t s = source_of(c.source);

    const outcome element_level = outcome_of([&] { return e.scattering_factor(s, db); });
    const outcome database_level = outcome_of([&] { return implementation_access::get(mdb)->scattering_factor(e, s); });
    EXPECT_EQ(element_level.error, c.error);
    EXPECT_EQ(element_level.out_of_range, c.out_of_range);
    EXPECT_FALSE(database_level.out_of_range);
    if (c.error.empty()) {
        EXPECT_EQ(element_level.value, c.expected);
        EXPECT_EQ(database_level.value, c.expected);
        EXPECT_EQ(database_level.error, "");
    } else {
        EXPECT_EQ(database_level.error, wrapped(c.element, c.error));
    }
}

INSTANTIATE_TEST_SUITE_P(cases, forward_query, testing::ValuesIn(forward_cases),
                         [](const testing::TestParamInfo<forward_case>& info) { return info.param.name; });

// ---- the query at q ----

struct q_case {
    const char* name;
    const char* element;
    std::int32_t ion, isotope;
    double q;
    radiation source;
    complex expected;
    std::string error = "";  // unwrapped; the database names the element in front of it
};

const q_case q_cases[] = {
    // ((f1 + f0) - Z) r_e: f1 = 11.5 at 1.5 angstrom, f0 = offset + q.
    {"xrays_of_the_neutral_atom", "Fe", 0, 0, 2, xrays, {((11.5 + 28.0) - 26) * r_e * fm, -1.5 * r_e * fm}},
    {"xrays_of_an_ion", "Fe", 3, 0, 2, xrays, {((11.5 + 25.0) - 26) * r_e * fm, -1.5 * r_e * fm}},
    {"xrays_ignore_the_isotope", "Fe", 2, 56, 0.5, xrays, {((11.5 + 24.5) - 26) * r_e * fm, -1.5 * r_e * fm}},
    {"xrays_in_nm", "Fe", 2, 0, 0.5, {1.5, "nm", 0}, {((25.0 + 24.5) - 26) * r_e * fm, -15 * r_e * fm}},
    {"neutrons_ignore_q", "Fe", 2, 56, 7, neutrons, {9.94 * fm, 0}},
    {"neutrons_of_the_only_isotope", "Mn", 0, 0, 7, neutrons, {-3.73 * fm, 0}},
    {"other_kinds_give_zero_without_a_lookup", "absent", 0, 0, 1, {1.5, "A", 7}, {0, 0}},
    {"an_empty_source", "Fe", 0, 0, 1, {0, "", 0, true}, {}, no_source},
    {"a_neutral_atom_needs_a_form_factor_of_charge_0", "Mn", 0, 0, 1, xrays, {}, unknown},
    {"a_charge_without_form_factor", "Fe", 1, 0, 1, xrays, {}, unknown},
    {"a_charge_with_an_empty_form_factor", "Fe", 5, 0, 1, xrays, {}, unknown},
    {"a_form_factor_without_xray_factor", "Mn", 2, 0, 1, xrays, {}, unknown},
    {"an_absent_element", "Co", 0, 0, 1, xrays, {}, not_in_table},
    {"an_empty_record", "Xe", 0, 0, 1, xrays, {}, empty_record("xsfq")},
    {"an_isotope_without_neutron_factor", "Fe", 0, 54, 1, neutrons, {}, unknown},
    {"a_wavelength_outside_the_table", "Si", 0, 0, 1, {1, "A", 0}, {},
     "interpolation error: x value (12398.418743) is too large, xmax=20.000000"},
};

class q_query : public testing::TestWithParam<q_case> {};

TEST_P(q_query, of_the_database) {
    const q_case& c = GetParam();
    const mdb_t mdb(std::make_unique<filled_database>());
    const element_t e = constituent(c.element, c.ion, c.isotope);
    const source_t s = source_of(c.source);
    const outcome result = outcome_of([&] { return implementation_access::get(mdb)->scattering_factor(e, c.q, s); });
    EXPECT_FALSE(result.out_of_range);
    if (c.error.empty()) {
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.value, c.expected);
    } else {
        EXPECT_EQ(result.error, wrapped(c.element, c.error));
    }
}

INSTANTIATE_TEST_SUITE_P(cases, q_query, testing::ValuesIn(q_cases),
                         [](const testing::TestParamInfo<q_case>& info) { return info.param.name; });

TEST(q_query, gives_the_neutron_result_of_the_forward_query) {
    const mdb_t mdb(std::make_unique<filled_database>());
    const source_t s = tavrel::framework::source(4.0, "A", 1);
    for (const element_t& e : {constituent("Fe", 0, 0), constituent("Fe", 2, 56), constituent("Mn", 0, 0)})
        EXPECT_EQ(implementation_access::get(mdb)->scattering_factor(e, 3.0, s),
                  implementation_access::get(mdb)->scattering_factor(e, s));
}

// ---- the element table's pieces at q ----

TEST(element_table_xsfq, writes_Z_then_f0_then_f) {
    const element_db_t db = table();
    double f0 = -1;
    complex f = -1;
    int Z = -1;
    db.xsfq("Fe", 2, 1.5, 0.25, f0, f, Z);
    EXPECT_EQ(Z, 26);
    EXPECT_EQ(f0, 24.25);
    EXPECT_EQ(f, complex(11.5, -1.5));
}

struct xsfq_failure {
    const char* name;
    const char* element;
    int ion;
    std::string error;
    bool out_of_range;
    int Z;      // what the failure leaves written; -1: nothing
    double f0;  // -1: nothing
};

const xsfq_failure xsfq_failures[] = {
    {"absent_element_writes_nothing", "Co", 0, not_in_table, true, -1, -1},
    {"empty_record_writes_nothing", "Xe", 0, empty_record("xsfq"), false, -1, -1},
    {"missing_form_factor_leaves_Z", "Fe", 1, unknown, false, 26, -1},
    {"missing_xray_factor_leaves_Z_and_f0", "Mn", 2, unknown, false, 25, 23.5},
};

class element_table_xsfq : public testing::TestWithParam<xsfq_failure> {};

TEST_P(element_table_xsfq, fails_leaving_what_was_written) {
    const xsfq_failure& c = GetParam();
    const element_db_t db = table();
    double f0 = -1;
    complex f = -1;
    int Z = -1;
    const outcome result = outcome_of([&] {
        db.xsfq(c.element, c.ion, 1.5, 0.5, f0, f, Z);
        return complex();
    });
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.out_of_range, c.out_of_range);
    EXPECT_EQ(Z, c.Z);
    EXPECT_EQ(f0, c.f0);
    EXPECT_EQ(f, complex(-1));
}

INSTANTIATE_TEST_SUITE_P(cases, element_table_xsfq, testing::ValuesIn(xsfq_failures),
                         [](const testing::TestParamInfo<xsfq_failure>& info) { return info.param.name; });

// ---- reading the source ----

// A source that logs what is asked of it.
class logging_source : public tavrel::scattering::source::abc_source_i {
public:
    logging_source(int kind, std::vector<std::string>& log) : m_kind(kind), m_log(log) {}
    logging_source* do_clone() const override { return new logging_source(*this); }
    double wavelength() override {
        m_log.push_back("wavelength");
        return 1.5;
    }
    std::string units() override {
        m_log.push_back("units");
        return "A";
    }
    int type() override {
        m_log.push_back("type");
        return m_kind;
    }
    void save(cereal::BinaryOutputArchive&, unsigned int) const override {}
    void load(cereal::BinaryInputArchive&, unsigned int) override {}

private:
    int m_kind;
    std::vector<std::string>& m_log;
};

// The kind, the wavelength and the units, once each and in this order, also for a kind that
// gives 0; the neutron query at q reads the source again for the forward query.
TEST(source_reading, takes_kind_then_wavelength_then_units) {
    const mdb_t mdb(std::make_unique<filled_database>());
    const auto& db = *implementation_access::get(mdb);
    const std::vector<std::string> once = {"type", "wavelength", "units"};
    for (int kind : {0, 1, 2}) {
        std::vector<std::string> log;
        const source_t s(std::make_unique<logging_source>(kind, log));
        db.scattering_factor(constituent("Fe", 2, 0), s);
        EXPECT_EQ(log, once) << kind;
        log.clear();
        db.scattering_factor(constituent("Fe", 2, 0), 1.0, s);
        std::vector<std::string> expected = once;
        if (kind == 1) expected.insert(expected.end(), once.begin(), once.end());
        EXPECT_EQ(log, expected) << kind;
    }
}

}  // namespace
