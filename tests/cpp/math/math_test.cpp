// The start-up list first: it defines this program's constants object.
#include "support/startup_list.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <type_traits>

#include "tavrel/framework/parameters.hpp"
#include "tavrel/math/vertex.hpp"
#include "tavrel/math/zero_to_epsilon.hpp"

namespace {

using complex = std::complex<double>;
using tavrel::math::transfer_matrix_t;
using tavrel::math::vector_t;

// Polymorphic value types: a table pointer and the elements, nothing more.
static_assert(std::has_virtual_destructor_v<transfer_matrix_t<complex, 2, 2>>);
// With 8-byte pointers this is 8 + 4 * 16 = 72 bytes, and the two-element vector below takes 8 + 2
// * 16 = 40. A further data member would break the equality at compile time.
static_assert(sizeof(transfer_matrix_t<complex, 2, 2>) == sizeof(void*) + 4 * sizeof(complex));
static_assert(std::has_virtual_destructor_v<vector_t<complex, 2>>);
static_assert(sizeof(vector_t<complex, 2>) == sizeof(void*) + 2 * sizeof(complex));

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct epsilon_case {
    const char* name;
    complex z;
    double eps;
    complex expected;
};

class zero_to_epsilon : public ::testing::TestWithParam<epsilon_case> {};

// Exact results; a NaN part must come back as a NaN.
TEST_P(zero_to_epsilon, gives_the_exact_result) {
    const epsilon_case& c = GetParam();
    const complex result = tavrel::zero_to_epsilon(c.z, c.eps);
    // A NaN is unequal to itself, so a plain comparison could not confirm the NaN cases. Otherwise
    // the match is exact, without tolerance, and 0 and -0 count as equal.
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    EXPECT_TRUE(same(result.real(), c.expected.real())) << result.real();
    EXPECT_TRUE(same(result.imag(), c.expected.imag())) << result.imag();
}

// When the modulus of z is below eps, the real part becomes eps with its own sign and the
// imaginary part is multiplied by eps: -1e-12 + 2e-12i with eps 1e-10 gives -1e-10 + 2e-22i. A
// real part of zero has no sign to take and stays zero. The modulus of 3 + 4i is exactly 5, which
// is not below an eps of 5, so z stays. A NaN in z or eps makes the comparison false, which leaves
// z unchanged too.
INSTANTIATE_TEST_SUITE_P(
    math, zero_to_epsilon,
    ::testing::Values(epsilon_case{"zero_stays_zero", {0, 0}, 1e-10, {0, 0}},
                      epsilon_case{"negative_real_part", {-1e-12, 2e-12}, 1e-10, {-1e-10, 2e-22}},
                      epsilon_case{"modulus_equal_to_eps", {3, 4}, 5, {3, 4}},
                      epsilon_case{"positive_real_part", {1e-12, 0}, 1e-10, {1e-10, 0}},
                      epsilon_case{"imaginary_only_keeps_real_zero", {0, -1e-12}, 1e-10, {0, -1e-22}},
                      epsilon_case{"above_eps_unchanged", {1e-9, 0}, 1e-10, {1e-9, 0}},
                      epsilon_case{"nan_unchanged", {nan, 0}, 1e-10, {nan, 0}},
                      epsilon_case{"nan_eps_unchanged", {1e-12, 0}, nan, {1e-12, 0}}),
    [](const ::testing::TestParamInfo<epsilon_case>& info) { return std::string(info.param.name); });

TEST(constants, hold_the_zero_and_identity_matrices_and_the_zero_vector) {
    const tavrel::core::constants_t& constants = tavrel::core::constants;
    for (std::size_t row = 0; row < 2; ++row)
        for (std::size_t column = 0; column < 2; ++column) {
            EXPECT_EQ(constants.zero_matrix(row, column), complex(0, 0));
            EXPECT_EQ(constants.identity_matrix(row, column), row == column ? complex(1, 0) : complex(0, 0));
        }
    EXPECT_EQ(constants.zero_vector[0], complex(0, 0));
    EXPECT_EQ(constants.zero_vector[1], complex(0, 0));
}

TEST(vertex, holds_the_three_parameters_in_argument_order) {
    const tavrel::core::parameter_t a = tavrel::framework::parameter(1, 0, 10);
    const tavrel::core::parameter_t b = tavrel::framework::parameter(2, 0, 10);
    const tavrel::core::parameter_t c = tavrel::framework::parameter(3, 0, 10);
    const auto triple = tavrel::vertex(a, b, c);
    // Identities are compared, not values: the vertex must hold the very parameters the caller
    // keeps, so new objects with equal numbers would not pass.
    EXPECT_EQ(triple[0].get_hash_int(), a.get_hash_int());
    EXPECT_EQ(triple[1].get_hash_int(), b.get_hash_int());
    EXPECT_EQ(triple[2].get_hash_int(), c.get_hash_int());
}

}  // namespace
