// Evaluating the factors: the energy of a wavelength for each radiation, the tabulated factor's
// two lookups, the constant neutron factor, the Cromer-Mann sum, empty handles and clones.
#include "scattering/mdb/factor_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tavrel/core/entities/implementation_access.hpp"

namespace {

using namespace tavrel_test;
using tavrel::tavrel_exc;
using tavrel::core::entity_t;
using tavrel::core::entities::implementation_access;
using tavrel::scattering::sf_impl_exc;
using tavrel::scattering::mdb::abc_sf_h;
using tavrel::scattering::mdb::abc_sf_i;
using tavrel::scattering::mdb::abc_sfq_i;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The message of what `call` raises as a tavrel_exc; a failure when it raises nothing, or raises
// the derived class itself.
std::string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const sf_impl_exc&) {
        ADD_FAILURE() << "arrived as sf_impl_exc, not as a plain tavrel_exc";
        return {};
    } catch (const tavrel_exc& error) {
        return error.what();
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

// ---- wavelength to energy ----

struct energy_case {
    const char* name;
    bool neutron;
    double wavelength;
    double energy;
};

// The first four are the reference values; the others are wavelengths where the rewritten
// forms, 12398.418743309972 / λ and 0.08180420235572412 / λ / λ, round otherwise.
const energy_case energy_cases[] = {
    {"xray_1", false, 1.0, 12398.418743309972},
    {"xray_1_54", false, 1.54, 8050.921261889593},
    {"neutron_1", true, 1.0, 0.08180420235572412},
    {"neutron_4", true, 4.0, 0.005112762647232758},
    {"xray_1_1", false, 1.1, 11271.28976664543},
    {"xray_2_3", false, 2.3, 5390.616844917379},
    {"xray_9_9", false, 9.9, 1252.36552962727},
    {"neutron_5_5", true, 5.5, 0.0027042711522553427},
    {"neutron_0_3", true, 0.3, 0.9089355817302681},
};

class wavelength_to_energy : public testing::TestWithParam<energy_case> {};

TEST_P(wavelength_to_energy, follows_the_stored_order_of_operations) {
    const energy_case& c = GetParam();
    const std::unique_ptr<abc_sf_h<sf_t>> factor =
        c.neutron ? std::unique_ptr<abc_sf_h<sf_t>>(std::make_unique<nsf>()) : std::make_unique<xsf>();
    EXPECT_EQ(factor->wl2en(c.wavelength), c.energy);
}

INSTANTIATE_TEST_SUITE_P(cases, wavelength_to_energy, testing::ValuesIn(energy_cases),
                         [](const testing::TestParamInfo<energy_case>& info) { return info.param.name; });

// ---- tabulated factors ----

// Wavelengths whose x-ray energies are exactly 10, 15 and 20 eV, and their neighbours just
// outside 10 and 20 eV.
constexpr double at_10_ev = 1239.8418743309971;
constexpr double at_15_ev = 826.5612495539982;
constexpr double at_20_ev = 619.9209371654986;
constexpr double below_10_ev = 1239.8418743309974;
constexpr double above_20_ev = 619.9209371654979;

const sf_t& reference_factor() {
    static const sf_t factor = tabulated_factor({10, 20}, {1, 3}, {1, 4});
    return factor;
}

TEST(tabulated_factor, is_f1_minus_i_f2_at_the_energy) {
    const std::complex<double> value = reference_factor()(at_15_ev);
    EXPECT_EQ(value.real(), 2.0);
    EXPECT_DOUBLE_EQ(value.imag(), -2.25);
}

TEST(tabulated_factor, ends_of_the_table) {
    EXPECT_EQ(reference_factor()(at_10_ev), std::complex<double>(1, -1));
    const std::complex<double> last = reference_factor()(at_20_ev);
    EXPECT_EQ(last.real(), 3.0);
    EXPECT_DOUBLE_EQ(last.imag(), -4.0);
    // The stored first f2 is given back as it is, though its logarithm is NaN.
    EXPECT_EQ(tabulated_factor({10, 20}, {1, 3}, {-0.5, 4})(at_10_ev), std::complex<double>(1, 0.5));
}

TEST(tabulated_factor, each_radiation_converts_its_own_way) {
    EXPECT_EQ(tabulated_factor<xsf>({12398.418743309972, 2e4}, {-2, 3}, {0.25, 4})(1.0), std::complex<double>(-2, -0.25));
    EXPECT_EQ(tabulated_factor<nsf>({0.08180420235572412, 1}, {-2, 3}, {0.25, 4})(1.0), std::complex<double>(-2, -0.25));
    // 4 angstrom neutrons lie below this table; as x-rays they would be inside it.
    EXPECT_EQ(message_of([] { tabulated_factor<nsf>({0.01, 1e4}, {1, 1}, {1, 1})(4.0); }),
              "interpolation error: x value (0.005113)is too small, xmin=0.010000");
}

struct failing_wavelength {
    const char* name;
    double wavelength;
    std::string message;
};

const failing_wavelength failing_wavelengths[] = {
    {"just_above_the_table", above_20_ev, "interpolation error: x value (20.000000) is too large, xmax=20.000000"},
    {"just_below_the_table", below_10_ev, "interpolation error: x value (10.000000)is too small, xmin=10.000000"},
    {"zero_wavelength", 0.0, "interpolation error: x value (inf) is too large, xmax=20.000000"},
    {"nan_wavelength", nan, "interpolation error: x value (nan) cannot be placed in the table, xmin=10.000000"},
};

class tabulated_factor_outside : public testing::TestWithParam<failing_wavelength> {};

TEST_P(tabulated_factor_outside, raises_and_stays_usable) {
    EXPECT_EQ(message_of([] { reference_factor()(GetParam().wavelength); }), GetParam().message);
    EXPECT_EQ(reference_factor()(at_10_ev), std::complex<double>(1, -1));
}

INSTANTIATE_TEST_SUITE_P(cases, tabulated_factor_outside, testing::ValuesIn(failing_wavelengths),
                         [](const testing::TestParamInfo<failing_wavelength>& info) { return info.param.name; });

// Tables that only a crafted record can give a factor.
TEST(tabulated_factor, refuses_tables_that_do_not_pair_up) {
    // f1 is looked up first: its table is the one reported.
    EXPECT_EQ(message_of([] { tabulated_factor({10, 20}, {1}, {1, 2, 3})(at_15_ev); }),
              "interpolation error: the table has 2 abscissae and 1 ordinates");
    EXPECT_EQ(message_of([] { tabulated_factor({10, 20}, {1, 3}, {})(at_15_ev); }),
              "interpolation error: the table has 2 abscissae and 0 ordinates");
    EXPECT_EQ(message_of([] { sf_t(std::make_unique<xsf>())(at_15_ev); }), "interpolation error: the table is empty");
}

// ---- constant neutron factor ----

TEST(constant_factor, gives_its_value_at_every_wavelength) {
    const sf_t fresh(std::make_unique<nsf_const>());
    const sf_t loaded_value = constant_factor({-3.75, 0.125});
    for (double wavelength : {1.0, 0.0, -2.0, nan, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(fresh(wavelength), std::complex<double>(0, 0)) << wavelength;
        EXPECT_EQ(loaded_value(wavelength), std::complex<double>(-3.75, 0.125)) << wavelength;
    }
}

// ---- Cromer-Mann form factor ----

struct cromermann_case {
    const char* name;
    table coefficients;
    double q;
    double expected;
};

// s = (q / 4 pi)^2 is positive for q = 1, so a width of 1e300 removes its Gaussian there and a
// width of 0 keeps its amplitude whole: the pairs a_i, b_i show in the sum.
const table eleven = {1, 2, 4, 8, 16, 0.25, 0, 1e300, 0, 1e300, 0};

const cromermann_case cromermann_cases[] = {
    {"one_value", {7}, 3.5, 7},
    {"one_value_at_zero", {7}, 0, 7},
    {"two_values_give_the_first", {7, 100}, 3.5, 7},
    {"three_values", {2, 1, 0}, 0, 3},
    {"three_values_at_any_q", {2, 1, 0}, 25, 3},
    // A fourth value read would make the sum NaN.
    {"four_values_ignore_the_last", {2, 1, 0, nan}, 12, 3},
    {"eleven_values_at_zero", eleven, 0, 31.25},
    {"eleven_values_pair_amplitudes_with_widths", eleven, 1, 21.25},
};

class cromermann_sum : public testing::TestWithParam<cromermann_case> {};

TEST_P(cromermann_sum, gives_the_expected_value) {
    EXPECT_EQ(cromermann_factor(GetParam().coefficients)(GetParam().q), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(cases, cromermann_sum, testing::ValuesIn(cromermann_cases),
                         [](const testing::TestParamInfo<cromermann_case>& info) { return info.param.name; });

TEST(cromermann_factor, at_a_known_q) {
    // a1 = 3, c = 0.5, b1 = 2 at q = 4 pi, where s is 1 up to rounding.
    EXPECT_DOUBLE_EQ(cromermann_factor({3, 0.5, 2})(4 * 3.141592653589793), 3 * std::exp(-2.0) + 0.5);
}

TEST(cromermann_factor, nan_q_gives_nan_whatever_the_length) {
    for (const table& coefficients : {table{7}, table{7, 100}, table{2, 1, 0}, eleven})
        EXPECT_TRUE(std::isnan(cromermann_factor(coefficients)(nan))) << coefficients.size();
}

TEST(cromermann_factor, without_coefficients_raises) {
    EXPECT_EQ(message_of([] { sfq_t(std::make_unique<cromermann>())(1.0); }),
              "Cromer-Mann form factor has no coefficients");
}

// ---- handles ----

TEST(factor_handles, empty_ones_raise_a_plain_tavrel_exc) {
    EXPECT_EQ(message_of([] { sf_t()(1.0); }), "scattering factor is unknown");
    EXPECT_EQ(message_of([] { sfq_t()(0.5); }), "scattering factor is unknown");
}

TEST(factor_handles, cloning_an_empty_one_raises_the_empty_implementation_error) {
    const std::string expected =
        "tavrel/core/entities/eventdispatchert.hpp:0: clone: attempt to call method of class with empty implementation";
    EXPECT_EQ(message_of([] { delete sf_t().clone(); }), expected);
    EXPECT_EQ(message_of([] { delete sfq_t().clone(); }), expected);
}

static_assert(std::is_same_v<decltype(sf_t().clone()), entity_t<abc_sf_i>*>);
static_assert(std::is_same_v<decltype(sfq_t().clone()), entity_t<abc_sfq_i>*>);

TEST(factor_handles, a_clone_is_a_new_independent_copy) {
    const sf_t tabulated = tabulated_factor({10, 20}, {1, 3}, {1, 4});
    const sf_t constant = constant_factor({2.5, -0.25});
    for (const sf_t* source : {&tabulated, &constant}) {
        const std::unique_ptr<entity_t<abc_sf_i>> clone(source->clone());
        abc_sf_i* const copy = implementation_access::get(*clone);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(clone->get_hash_int(), source->get_hash_int());
        EXPECT_EQ(typeid(*copy), typeid(*implementation_access::get(*source)));
        EXPECT_EQ((*copy)(at_15_ev), (*source)(at_15_ev));

        // Loading into the copy leaves the source as it was.
        const std::complex<double> before = (*source)(at_15_ev);
        if (auto* table_copy = dynamic_cast<xsf*>(copy)) load_payload(*table_copy, table{1, 1e6}, table{9, 9}, table{1, 1});
        if (auto* value_copy = dynamic_cast<nsf_const*>(copy)) load_payload(*value_copy, 9.0, -1.0);
        EXPECT_EQ((*copy)(at_15_ev), std::complex<double>(9, -1));
        EXPECT_EQ((*source)(at_15_ev), before);
    }
}

TEST(factor_handles, a_form_factor_clone_is_a_new_independent_copy) {
    const sfq_t source = cromermann_factor({2, 1, 0});
    const std::unique_ptr<entity_t<abc_sfq_i>> clone(source.clone());
    auto* const copy = dynamic_cast<cromermann*>(implementation_access::get(*clone));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(clone->get_hash_int(), source.get_hash_int());
    EXPECT_EQ((*copy)(1.0), 3.0);
    load_payload(*copy, table{5});
    EXPECT_EQ((*copy)(1.0), 5.0);
    EXPECT_EQ(source(1.0), 3.0);
}

}  // namespace
