// A parameter's perturbation is a pure function of its seed. The expected values were computed
// apart from this code: the 32-bit Mersenne Twister written out from its definition, its first
// two outputs a and b, u = (b * 2^32 + a) * 2^-64 rounded once, then (hi - lo) * u + lo with a
// rounding after each operation. This file is built twice, with floating-point contraction off
// and with fused multiply-add allowed, and both builds must agree with the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "entity_tree.hpp"

using namespace tavrel_test;

namespace {

struct shake_case {
    std::string name;
    int seed;
    double lower;
    double upper;
    double expected;
};

std::ostream& operator<<(std::ostream& out, const shake_case& c) { return out << c.name; }

class fixed_seed : public testing::TestWithParam<shake_case> {};

TEST_P(fixed_seed, GivesTheValueComputedApart) {
    const shake_case& c = GetParam();
    parameter_t p(std::make_unique<test_parameter_h>(0.5, c.lower, c.upper));
    p.shake(c.seed);
    EXPECT_EQ(impl_of(p).m_value, c.expected) << std::hexfloat << impl_of(p).m_value << " vs " << c.expected;
    EXPECT_EQ(impl_of(p).m_sets, 1);
    // The same seed again gives the same value.
    impl_of(p).m_value = 0.5;
    p.shake(c.seed);
    EXPECT_EQ(impl_of(p).m_value, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Parameter, fixed_seed,
    testing::Values(
        // a = 3499211612, b = 581869302: the engine's default seed.
        shake_case{"DefaultSeedOnTheUnitInterval", 5489, 0.0, 1.0, 0.1354770042967805},
        shake_case{"SeedZero", 0, 0.0, 1.0, 0x1.2f89545f18fe1p-1},
        // A fused multiply-add would give ...438d here.
        shake_case{"WideBoundsWhereAFusedMultiplyAddDiffers", 1, -2.5, 7.25, 0x1.ce3e4a3dd438cp+2},
        // Likewise ...4fb4d.
        shake_case{"ThirdsWhereAFusedMultiplyAddDiffers", 4, 0x1.5555555555555p-2, 0x1.5555555555555p-1,
                   0x1.445f6b1f4fb4ep-1},
        // A negative seed s seeds with s + 2^32: here 4294967295.
        shake_case{"NegativeSeedReadAsUnsigned", -1, 0.0, 1.0, 0x1.c92412218fe6ap-4},
        shake_case{"LargestSeed", 2147483647, -1e-3, 1e3, 0x1.be011b11e73ebp+9},
        // Bounds the wrong way round: the same formula, a value between them.
        shake_case{"LowerAboveUpper", -2147483647 - 1, 10.0, -10.0, 0x1.a5b737d67adf8p+1},
        shake_case{"EqualBoundsGiveTheBound", 42, 3.0, 3.0, 3.0}),
    [](const testing::TestParamInfo<shake_case>& info) { return info.param.name; });

// The engine's own outputs, against the published values of the standard engine.
TEST(ParameterShake, TheEngineIsTheStandardMersenneTwister) {
    std::mt19937 engine(5489u);
    EXPECT_EQ(engine(), 3499211612u);
    EXPECT_EQ(engine(), 581869302u);
    engine.discard(9997);
    EXPECT_EQ(engine(), 4123659995u);
}

// No seed of the table reaches two outputs of 2^32 - 1, so the rounding rule is shown on the
// draws themselves.
TEST(ParameterShake, DrawsThatRoundToOneArePulledBelowIt) {
    using tavrel::core::detail::unit_from_draws;
    EXPECT_EQ(unit_from_draws(0xffffffffu, 0xffffffffu), 0.9999999999999999);
    // 2^64 - 1024 lies half way and ties to 2^64; one less rounds down to the largest double below.
    EXPECT_EQ(unit_from_draws(0xfffffc00u, 0xffffffffu), 0.9999999999999999);
    EXPECT_EQ(unit_from_draws(0xfffffbffu, 0xffffffffu), 0x1.fffffffffffffp-1);
    EXPECT_EQ(unit_from_draws(0u, 0u), 0.0);
    EXPECT_EQ(unit_from_draws(1u, 0u), 0x1p-64);
    EXPECT_EQ(unit_from_draws(0u, 1u), 0x1p-32);
}

}  // namespace
