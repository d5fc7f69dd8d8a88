// The device-code integration header compiled on the host (the device qualifier defined away)
// and checked against analytic integrals and GSL's QK and QAG routines.
#define __device__
#include "gpu_integration.cuh"
#undef __device__

#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "kronrod_tables.hpp"
#include "tavrel/core/functor/gpu_integration_header.hpp"

namespace {

using plain_function = double (*)(double);

// One row of the table that drives the comparisons with GSL. The name becomes the suffix of a test
// name, so it must be unique and made of letters, digits and underscores. The exact value carries
// the sign of the direction from a to b, which is why the reversed row has a negative one.
struct integrand {
    const char* name;
    plain_function f;
    double a;
    double b;
    double exact;
};

// Over [0, 2] the antiderivative x^6/6 - 2x^3/3 + 3x gives 64/6 - 16/3 + 6, about 11.33.
double polynomial(double x) { return x * x * x * x * x - 2.0 * x * x + 3.0; }
double decay(double x) { return std::exp(-x); }
// A narrow peak of height 1e4 at 0.3 that falls to half its height 0.01 away. A single 15-point
// rule on [0, 1] cannot resolve it, so the tests that need bisection to happen use this function.
// Its integral there is about 309.4.
double peak(double x) { return 1.0 / (1e-4 + (x - 0.3) * (x - 0.3)); }
double root(double x) { return std::sqrt(x); }
// Infinite at zero, which is a limit of its row. Kronrod abscissae lie strictly inside the
// interval, and bisection keeps that so, hence x = 0 is not evaluated.
double logarithm(double x) { return std::log(x); }
// The antiderivative is -x cos(30x)/30 + sin(30x)/900. At pi the cosine is 1 and the sine 0, which
// leaves -pi/30; at zero both terms vanish.
double oscillation(double x) { return x * std::sin(30.0 * x); }

const double pi = std::acos(-1.0);

// The table is built on the first call and reads pi, which is itself computed at run time, so pi
// has to stay defined ahead of any use. The order of the rows matters too: the last box test takes
// the exact value of the peak from index 3.
const std::vector<integrand>& integrands() {
    static const std::vector<integrand> all = {
        {"polynomial", polynomial, 0.0, 2.0, 64.0 / 6.0 - 16.0 / 3.0 + 6.0},
        {"decay", decay, 0.0, 5.0, 1.0 - std::exp(-5.0)},
        {"reversed_decay", decay, 5.0, 0.0, std::exp(-5.0) - 1.0},
        {"peak", peak, 0.0, 1.0, (std::atan(0.7 / 0.01) + std::atan(0.3 / 0.01)) / 0.01},
        {"root", root, 0.0, 1.0, 2.0 / 3.0},
        {"logarithm", logarithm, 0.0, 1.0, -1.0},
        {"oscillation", oscillation, 0.0, pi, -pi / 30.0},
    };
    return all;
}

// GSL hands its integrand a void pointer, and a function pointer has no portable conversion to
// that. The params therefore point at a variable that holds the function pointer, and this
// variable must outlive the GSL call; the callers keep it as a local.
double call_plain(double x, void* params) { return (*static_cast<plain_function*>(params))(x); }

// The integrand as a device function object would be: a small callable taken by value.
struct by_value {
    plain_function f;
    double operator()(double x) const { return f(x); }
};

using gsl_rule = void (*)(const gsl_function*, double, double, double*, double*, double*, double*);

// The four outputs of one rule application, in the order in which GSL's qk routines take their
// output pointers.
struct qk_values {
    double result, abserr, resabs, resasc;
};

// Runs the device rule on a plain function. Rule::half counts the abscissae from the outermost one
// to the centre, so gk15 has half 8 and evaluates 2 * 8 - 1 = 15 points. The estimate comes back
// as the return value, the three error measures through references.
template <class Rule>
qk_values ours(plain_function f, double a, double b, int n_gauss) {
    qk_values v{};
    v.result = tavrel_gpu::dev_gkq<by_value, Rule::half>(by_value{f}, a, b, Rule::xgk, Rule::wgk, Rule::wg,
                                                         n_gauss, v.abserr, v.resabs, v.resasc);
    return v;
}

// Compares one device rule with two references. The fixed GSL routine uses GSL's built-in tables,
// the generic one is fed the tables of Rule. A wrong digit in those tables thus shows against the
// first reference, while a difference in the arithmetic shows against both. Equality is asked to
// the last bit for three of the four values, so even a changed order of additions in the device
// rule can fail here.
template <class Rule>
void expect_same_as_gsl_qk(const integrand& c, gsl_rule standard) {
    plain_function f = c.f;
    gsl_function gf{call_plain, &f};
    qk_values gsl{};
    standard(&gf, c.a, c.b, &gsl.result, &gsl.abserr, &gsl.resabs, &gsl.resasc);
    qk_values generic{};
    double fv1[Rule::half], fv2[Rule::half];
    // The first argument is the number of abscissae in the half tables with the centre included,
    // not the number of points. The two scratch arrays must have room for that many function
    // values.
    gsl_integration_qk(Rule::half, Rule::xgk, Rule::wg, Rule::wgk, fv1, fv2, &gf, c.a, c.b, &generic.result,
                       &generic.abserr, &generic.resabs, &generic.resasc);
    const qk_values mine = ours<Rule>(f, c.a, c.b, Rule::half);
    // Used in the failure messages, which would otherwise not tell which of the six rules
    // differed.
    const int points = 2 * Rule::half - 1;
    for (const qk_values& reference : {gsl, generic}) {
        EXPECT_EQ(mine.result, reference.result) << points << " points";
        EXPECT_EQ(mine.resabs, reference.resabs) << points << " points";
        EXPECT_EQ(mine.resasc, reference.resasc) << points << " points";
        // GSL scales the difference K - G; this rule scales K and G first. The roundings differ
        // by a few units of K, which the 1.5 power amplifies where K and G nearly cancel.
        EXPECT_NEAR(mine.abserr, reference.abserr, 1e-5 * reference.abserr) << points << " points";
    }
    // The Gauss order is accepted for the callers' sake and never read.
    const qk_values ignored = ours<Rule>(f, c.a, c.b, -12345);
    EXPECT_EQ(ignored.result, mine.result);
    EXPECT_EQ(ignored.abserr, mine.abserr);
}

// Shared by the single-rule and the adaptive comparison, each of which runs once per row of the
// integrand table.
class AgainstGsl : public ::testing::TestWithParam<integrand> {
protected:
    // GSL's default handler aborts the process on an error. With the handler off,
    // gsl_integration_qag returns a status instead, which the adaptive comparison needs where GSL
    // gives up on a tolerance. The setting holds for the whole process and is not put back
    // afterwards.
    static void SetUpTestSuite() { gsl_set_error_handler_off(); }
};

std::string integrand_name(const ::testing::TestParamInfo<integrand>& info) { return info.param.name; }

// How closely dev_agkq and GSL's QAG agree over the cases of one integrand.
struct qag_agreement {
    // Relative to the magnitude of GSL's result, and the maximum over the cases added so far.
    double largest_relative_difference = 0.0;
    int cases = 0;
    // Counts results that are the same double, not merely close ones.
    int identical = 0;
};

// Runs GSL's adaptive routine and dev_agkq on one integrand with the same limit and tolerances,
// then adds the outcome to the agreement. The key must select the GSL rule with as many points as
// Rule; nothing checks the pairing, and a wrong key would compare two different rules.
template <class Rule>
void expect_close_to_gsl_qag(const integrand& c, int key, double epsabs, double epsrel, qag_agreement& agreement) {
    plain_function f = c.f;
    gsl_function gf{call_plain, &f};
    const int limit = 200;
    gsl_integration_workspace* workspace = gsl_integration_workspace_alloc(limit);
    double gsl_result = 0.0, gsl_error = 0.0;
    // The status may report a failure, for instance when roundoff keeps the tolerance out of
    // reach. The result is still GSL's best estimate and is compared in that case as well.
    const int status = gsl_integration_qag(&gf, c.a, c.b, epsabs, epsrel, limit, key, workspace, &gsl_result, &gsl_error);
    gsl_integration_workspace_free(workspace);

    // The limit goes in as the maximum number of subintervals, the same meaning it has for GSL.
    const double mine = tavrel_gpu::dev_agkq<by_value, Rule::half>(by_value{f}, c.a, c.b, epsabs, epsrel, limit,
                                                                    Rule::xgk, Rule::wgk, Rule::wg, Rule::half);
    // The accuracy that both routines were asked for. For the peak, with an integral near 309.4
    // and epsrel 1e-6, this allows a gap of about 3.1e-4.
    const double tolerance = std::max(epsabs, epsrel * std::fabs(gsl_result));
    const int points = 2 * Rule::half - 1;
    EXPECT_NEAR(mine, gsl_result, tolerance) << points << " points, epsrel " << epsrel << ", GSL status " << status;
    // The analytic value is a fair reference just when GSL claims to have met the tolerance. The
    // allowance then widens by twice GSL's own error estimate.
    if (status == GSL_SUCCESS) {
        EXPECT_NEAR(mine, c.exact, tolerance + 2.0 * gsl_error) << points << " points, epsrel " << epsrel;
    }
    // DBL_MIN keeps the division defined should GSL return exactly zero.
    const double difference = std::fabs(mine - gsl_result) / std::max(std::fabs(gsl_result), DBL_MIN);
    agreement.largest_relative_difference = std::max(agreement.largest_relative_difference, difference);
    ++agreement.cases;
    if (mine == gsl_result) ++agreement.identical;
}

}  // namespace

// ---- the text itself ----------------------------------------------------------------------

TEST(GpuIntegrationText, HasItsCommentGuardIncludesAndNamespaces) {
    // Built from the pointer and the stated size, so a zero byte inside the text would be kept
    // here. The comparison with strlen, which stops at the first zero byte, then proves that there
    // is none and that the size leaves out the terminator.
    const std::string text(tavrel::core::functor::gpu_integration_header,
                           tavrel::core::functor::gpu_integration_header_size);
    EXPECT_EQ(text.size(), std::strlen(tavrel::core::functor::gpu_integration_header));
    // With a start position of 0, rfind can match only at the very beginning, so this is a test
    // for a prefix.
    EXPECT_EQ(text.rfind("// GPU device functions for numerical integration (Gauss-Kronrod, Filon).", 0), 0u);
    // Everything ahead of the include guard, that is, the leading comment. The two notes looked
    // for next must stand there and not further down.
    const std::string opening = text.substr(0, text.find("#ifndef"));
    EXPECT_NE(opening.find("alongside kernel.cu"), std::string::npos);
    EXPECT_NE(opening.find("host code must not include"), std::string::npos);
    // Each piece is looked for on its own, so their order is not tested. The qualifier is spelled
    // out in the pieces because the text is a string, which the macro defined at the top does not
    // touch.
    for (const char* piece : {"#ifndef TAVREL_GPU_INTEGRATION_CUH_\n#define TAVREL_GPU_INTEGRATION_CUH_\n",
                              "#include <cmath>\n", "#include <cfloat>\n", "namespace tavrel_gpu {",
                              "namespace detail_nd {", "__device__ inline double rescale_error(",
                              "__device__ inline void filon_abg(", "__device__ inline int ipow(int base)"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    EXPECT_EQ(text.back(), '\n');
}

// ---- rescale_error ------------------------------------------------------------------------

struct rescale_case {
    const char* name;
    double err, result_abs, result_asc, expected;
};

class RescaleError : public ::testing::TestWithParam<rescale_case> {};

// The rule under test: the magnitude of the error is scaled to result_asc * min(1, (200 * err /
// result_asc)^1.5) when both are nonzero, and then raised to at least 50 * DBL_EPSILON *
// result_abs when result_abs is large enough for that floor.
TEST_P(RescaleError, FollowsQuadpack) {
    const rescale_case& c = GetParam();
    // Allows four units in the last place, since the power need not be computed the same way on
    // both sides.
    EXPECT_DOUBLE_EQ(tavrel_gpu::rescale_error(c.err, c.result_abs, c.result_asc), c.expected);
}

// About 2.0e-294. Above it the floor of 50 * DBL_EPSILON * result_abs is still a normal number; at
// or below it the floor is not applied, which the last case checks at the exact boundary.
const double floor_threshold = DBL_MIN / (50.0 * DBL_EPSILON);

// Worked by hand: an error of 1e-6 with an asc of 1 gives (200 * 1e-6)^1.5 = (2e-4)^1.5, about
// 2.8e-6. An error of 1 with an asc of 0.5 gives a ratio of 400, so the cap returns 0.5. An error
// of 1e-20 with an abs of 1 and no asc skips the scaling and is raised to the floor, about
// 1.1e-14. A result_abs of zero in a case switches the floor off, so that the scaling is seen
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, RescaleError,
    ::testing::Values(rescale_case{"zero_stays_zero", 0.0, 0.0, 1.0, 0.0},
                      rescale_case{"zero_raised_to_floor", 0.0, 1.0, 1.0, 50.0 * DBL_EPSILON},
                      rescale_case{"no_asc_no_rescale", 1e-3, 0.0, 0.0, 1e-3},
                      rescale_case{"no_asc_still_floored", 1e-20, 1.0, 0.0, 50.0 * DBL_EPSILON},
                      rescale_case{"small_scale", 1e-6, 0.0, 1.0, std::pow(2e-4, 1.5)},
                      rescale_case{"negative_error_uses_magnitude", -1e-6, 0.0, 1.0, std::pow(2e-4, 1.5)},
                      rescale_case{"large_scale_capped_by_asc", 1.0, 0.0, 0.5, 0.5},
                      rescale_case{"floor_needs_abs_strictly_above_threshold", 0.0, floor_threshold, 1.0, 0.0}),
    [](const ::testing::TestParamInfo<rescale_case>& info) { return std::string(info.param.name); });

// ---- dev_gkq ------------------------------------------------------------------------------

TEST_P(AgainstGsl, SingleRuleMatchesQkToTheLastBit) {
    // Rules with an even half (15, 31, 47-like patterns aside) and an odd half treat the centre
    // differently: it is a Gauss point for 15, 31 and 51 points and not for 21, 41 and 61. The six
    // rules together therefore cover both branches three times.
    const integrand& c = GetParam();
    expect_same_as_gsl_qk<kronrod::gk15>(c, gsl_integration_qk15);
    expect_same_as_gsl_qk<kronrod::gk21>(c, gsl_integration_qk21);
    expect_same_as_gsl_qk<kronrod::gk31>(c, gsl_integration_qk31);
    expect_same_as_gsl_qk<kronrod::gk41>(c, gsl_integration_qk41);
    expect_same_as_gsl_qk<kronrod::gk51>(c, gsl_integration_qk51);
    expect_same_as_gsl_qk<kronrod::gk61>(c, gsl_integration_qk61);
}

// Pins the order of evaluation, which fixes the order of the additions and with it the last bits
// that the comparison with GSL relies on.
TEST(DevGkq, CallsTheCentreThenOddPairsThenEvenPairs) {
    std::vector<double> calls;
    // The list is captured by reference because the rule takes its integrand by value; a list held
    // by value would be filled in a copy and lost.
    auto record = [&calls](double x) {
        calls.push_back(x);
        return x;
    };
    using rule = kronrod::gk15;
    double abserr, resabs, resasc;
    // The interval [1, 3] has centre 2 and half length 1, so the abscissae are exactly 2 - xgk[k]
    // and 2 + xgk[k], with no rounding from a scale factor.
    tavrel_gpu::dev_gkq<decltype(record), rule::half>(record, 1.0, 3.0, rule::xgk, rule::wgk, rule::wg, 7, abserr,
                                                      resabs, resasc);
    std::vector<double> expected = {2.0};
    // The odd indices are the Gauss points, visited first, then the pairs that only the Kronrod
    // rule uses. Within a pair the left point comes first. One centre and seven pairs make the 15
    // calls.
    for (int k : {1, 3, 5, 0, 2, 4, 6}) {
        expected.push_back(2.0 - rule::xgk[k]);
        expected.push_back(2.0 + rule::xgk[k]);
    }
    EXPECT_EQ(calls, expected);
}

// ---- dev_agkq -----------------------------------------------------------------------------

TEST_P(AgainstGsl, AdaptiveRoutineAgreesWithQagWithinTheTolerance) {
    const integrand& c = GetParam();
    qag_agreement agreement;
    // An absolute tolerance of zero leaves the relative one in sole charge. Two tolerances times
    // six rules give twelve cases.
    for (double epsrel : {1e-6, 1e-10}) {
        expect_close_to_gsl_qag<kronrod::gk15>(c, GSL_INTEG_GAUSS15, 0.0, epsrel, agreement);
        expect_close_to_gsl_qag<kronrod::gk21>(c, GSL_INTEG_GAUSS21, 0.0, epsrel, agreement);
        expect_close_to_gsl_qag<kronrod::gk31>(c, GSL_INTEG_GAUSS31, 0.0, epsrel, agreement);
        expect_close_to_gsl_qag<kronrod::gk41>(c, GSL_INTEG_GAUSS41, 0.0, epsrel, agreement);
        expect_close_to_gsl_qag<kronrod::gk51>(c, GSL_INTEG_GAUSS51, 0.0, epsrel, agreement);
        expect_close_to_gsl_qag<kronrod::gk61>(c, GSL_INTEG_GAUSS61, 0.0, epsrel, agreement);
    }
    // The thirteenth case turns this round: a relative tolerance of zero, so that the absolute one
    // decides.
    expect_close_to_gsl_qag<kronrod::gk21>(c, GSL_INTEG_GAUSS21, 1e-7, 0.0, agreement);
    // For the record of how closely the two routines agree.
    RecordProperty("largest_relative_difference", std::to_string(agreement.largest_relative_difference));
    std::cout << c.name << ": " << agreement.cases << " cases, " << agreement.identical
              << " identical to GSL's QAG, largest relative difference " << agreement.largest_relative_difference
              << "\n";
}

// Creates the tests for both parameterized bodies of the fixture, seven integrands each.
INSTANTIATE_TEST_SUITE_P(Integrands, AgainstGsl, ::testing::ValuesIn(integrands()), integrand_name);

namespace {

// Counts its calls through a pointer, since the routines copy the integrand.
struct counted {
    plain_function f;
    // Not owned: the copies of one object share this counter, which the test keeps on its stack
    // for as long as the routine runs.
    int* calls;
    double operator()(double x) const {
        ++*calls;
        return f(x);
    }
};

}  // namespace

// No bisection is possible with fewer than two subintervals, so the first estimate must come back
// unchanged, bit for bit. The narrow peak is far from converged after one rule, hence it is the
// limit and not the tolerance that ends the work. The call count of 15 shows that no second rule
// was tried, for zero and negative limits too.
TEST(DevAgkq, MaxiterBelowTwoReturnsTheSingleRule) {
    using rule = kronrod::gk15;
    double abserr, resabs, resasc;
    const double single = tavrel_gpu::dev_gkq<by_value, rule::half>(by_value{peak}, 0.0, 1.0, rule::xgk, rule::wgk,
                                                                     rule::wg, 7, abserr, resabs, resasc);
    for (int maxiter : {0, 1, -1, -100}) {
        int calls = 0;
        const double value = tavrel_gpu::dev_agkq<counted, rule::half>(counted{peak, &calls}, 0.0, 1.0, 0.0, 1e-10,
                                                                       maxiter, rule::xgk, rule::wgk, rule::wg, 7);
        EXPECT_EQ(value, single) << maxiter;
        EXPECT_EQ(calls, 15) << maxiter;
    }
}

// The third template argument is the capacity for subintervals, here 5. A request for 1000 must
// behave exactly like a request for 5; otherwise the routine would need more room than that
// capacity.
TEST(DevAgkq, MaxiterAboveMaxdepthIsLowered) {
    using rule = kronrod::gk15;
    int calls_clamped = 0;
    int calls_exact = 0;
    const double clamped = tavrel_gpu::dev_agkq<counted, rule::half, 5>(
        counted{peak, &calls_clamped}, 0.0, 1.0, 0.0, 1e-14, 1000, rule::xgk, rule::wgk, rule::wg, 7);
    const double exact = tavrel_gpu::dev_agkq<counted, rule::half, 5>(
        counted{peak, &calls_exact}, 0.0, 1.0, 0.0, 1e-14, 5, rule::xgk, rule::wgk, rule::wg, 7);
    EXPECT_EQ(clamped, exact);
    EXPECT_EQ(calls_clamped, calls_exact);
    // The first rule covers the whole interval, and each bisection replaces one subinterval by two
    // at the cost of two rules. Five subintervals take four bisections, so 1 + 4 * 2 = 9 rules and
    // 135 calls. The tolerance of 1e-14 is out of reach for the peak, so the whole allowance is
    // used.
    EXPECT_EQ(calls_clamped, 15 * (2 * 5 - 1));  // 2 * MAXDEPTH - 1 rules at most
}

TEST(DevAgkq, PolynomialWithinTheGaussDegreeNeedsNoBisection) {
    using rule = kronrod::gk15;  // its 7-point Gauss rule is exact to degree 13
    auto degree_13 = [](double x) { return std::pow(x, 13) - 3.0 * std::pow(x, 6) + 1.0; };
    int calls = 0;
    // Both names are captured by reference, so a copy of the lambda made by the routine still adds
    // to the one counter.
    auto count = [&calls, &degree_13](double x) {
        ++calls;
        return degree_13(x);
    };
    const double value = tavrel_gpu::dev_agkq<decltype(count), rule::half>(count, -1.0, 2.0, 0.0, 1e-10, 100,
                                                                           rule::xgk, rule::wgk, rule::wg, 7);
    // Gauss and Kronrod agree up to rounding at this degree, so the error estimate is already
    // below the tolerance after the first 15 calls.
    EXPECT_EQ(calls, 15);
    // Term by term over [-1, 2]: (2^14 - 1)/14 for x^13, then 3 * (2^7 + 1)/7 for 3x^6, whose plus
    // sign comes from the odd power at -1, and 3 for the constant. The sum is about 1117.93.
    const double exact = (std::pow(2.0, 14) - 1.0) / 14.0 - 3.0 * (std::pow(2.0, 7) + 1.0) / 7.0 + 3.0;
    EXPECT_NEAR(value, exact, 1e-12 * std::fabs(exact));
}

// ---- Filon's rules ------------------------------------------------------------------------

TEST(FilonAbg, ZeroGivesSimpsonsWeights) {
    // The closed forms divide by powers of theta, so zero has to take another way. Multiplied by
    // the step, and with the end points counted half, 2/3 and 4/3 are Simpson's weights 1, 4, 2
    // times a third of the step.
    double alpha, beta, gamma;
    tavrel_gpu::filon_abg(0.0, alpha, beta, gamma);
    EXPECT_EQ(alpha, 0.0);
    EXPECT_EQ(beta, 2.0 / 3.0);
    EXPECT_EQ(gamma, 4.0 / 3.0);
}

// Fixes the side on which the boundary itself falls. Alpha is odd in theta and changes sign with
// it, beta and gamma are even, which the negative value covers.
TEST(FilonAbg, UsesTheSeriesUpToSixThetaEqualToOne) {
    for (double theta : {1.0 / 6.0, -1.0 / 6.0}) {
        // The double nearest to 1/6 must give exactly 1 when multiplied by 6, or the boundary
        // would not be what is tested.
        ASSERT_EQ(6.0 * std::fabs(theta), 1.0);
        // The powers are built by repeated products; since the comparisons below are exact,
        // another grouping could change a last bit and fail them.
        const double t2 = theta * theta, t3 = t2 * theta, t4 = t2 * t2, t5 = t4 * theta, t6 = t3 * t3,
                     t7 = t6 * theta, t8 = t4 * t4;
        double alpha, beta, gamma;
        tavrel_gpu::filon_abg(theta, alpha, beta, gamma);
        EXPECT_EQ(alpha, 2.0 * t3 / 45.0 - 2.0 * t5 / 315.0 + 2.0 * t7 / 4725.0);
        EXPECT_EQ(beta, 2.0 / 3.0 + 2.0 * t2 / 15.0 - 4.0 * t4 / 105.0 + 2.0 * t6 / 567.0 - 4.0 * t8 / 22275.0);
        EXPECT_EQ(gamma, 4.0 / 3.0 - 2.0 * t2 / 15.0 + t4 / 210.0 - t6 / 11340.0);
    }
}

TEST(FilonAbg, SeriesAndClosedFormsMeetAtTheSwitch) {
    double below[3], above[3];
    tavrel_gpu::filon_abg(std::nextafter(1.0 / 6.0, 0.0), below[0], below[1], below[2]);
    tavrel_gpu::filon_abg(std::nextafter(1.0 / 6.0, 1.0), above[0], above[1], above[2]);
    // At this theta alpha is only about 2.05e-4, so its relative allowance would be 2e-16. The
    // added 1e-15 is what governs alpha, while for beta and gamma the relative part does.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(below[i], above[i], 1e-12 * std::fabs(below[i]) + 1e-15);
}

// The step would be zero here; the rules return ahead of evaluating anything, which the untouched
// counter shows.
TEST(Filon, EmptyIntervalGivesZeroWithoutCalls) {
    int calls = 0;
    counted f{decay, &calls};
    // The extra parentheses keep the comma between the template arguments from being read by the
    // macro as a separator of its own arguments.
    EXPECT_EQ((tavrel_gpu::dev_filon_cos<counted, 11>(f, 0.7, 0.7, 3.0)), 0.0);
    EXPECT_EQ((tavrel_gpu::dev_filon_sin<counted, 11>(f, 0.7, 0.7, 3.0)), 0.0);
    EXPECT_EQ(calls, 0);
}

TEST(Filon, ZeroFrequencyIsSimpsonForCosineAndZeroForSine) {
    // The number of points must be odd, since the rule fits parabolas over pairs of steps. Nine
    // points give eight steps of 0.25.
    const int np = 9;
    const double a = 0.0, b = 2.0, h = (b - a) / (np - 1);
    double simpson = decay(a) + decay(b);
    // Interior points alternate: 1, 3, 5 and 7 count four times, 2, 4 and 6 twice, and the two
    // ends from the line above once.
    for (int i = 1; i < np - 1; ++i) simpson += (i % 2 == 1 ? 4.0 : 2.0) * decay(a + i * h);
    simpson *= h / 3.0;
    EXPECT_NEAR((tavrel_gpu::dev_filon_cos<by_value, np>(by_value{decay}, a, b, 0.0)), simpson, 1e-15);
    // Exactly zero is expected: each sampled sine is sin(0) and alpha vanishes as well, so no
    // rounding error can arise.
    EXPECT_EQ((tavrel_gpu::dev_filon_sin<by_value, np>(by_value{decay}, a, b, 0.0)), 0.0);
}

TEST(Filon, MatchesAnalyticOscillatoryIntegrals) {
    // A quadratic amplitude is integrated exactly; a smooth one to the rule's order.
    auto square = [](double x) { return x * x; };
    const double w = 5.0, a = 0.0, b = pi;
    // From integrating by parts twice. Both antiderivatives are written out so that the reference
    // does not depend on any quadrature.
    const auto cos_antiderivative = [w](double x) {
        return x * x * std::sin(w * x) / w + 2.0 * x * std::cos(w * x) / (w * w) - 2.0 * std::sin(w * x) / (w * w * w);
    };
    const auto sin_antiderivative = [w](double x) {
        return -x * x * std::cos(w * x) / w + 2.0 * x * std::sin(w * x) / (w * w) + 2.0 * std::cos(w * x) / (w * w * w);
    };
    EXPECT_NEAR((tavrel_gpu::dev_filon_cos<decltype(square), 11>(square, a, b, w)),
                cos_antiderivative(b) - cos_antiderivative(a), 1e-12);
    EXPECT_NEAR((tavrel_gpu::dev_filon_sin<decltype(square), 11>(square, a, b, w)),
                sin_antiderivative(b) - sin_antiderivative(a), 1e-12);

    // Here 101 points give a step of 0.01 and theta = 200 * 0.01 = 2, so there are only about
    // three points per period of the oscillation. Simpson's rule on the product would fail at that
    // spacing, while Filon's rule has to follow just the slowly varying amplitude.
    const double omega = 200.0;
    // The antiderivative of exp(-x) cos(omega x) is exp(-x) (omega sin(omega x) - cos(omega x)) /
    // (1 + omega^2). Its value at zero supplies the + 1, and in the same way the sine's supplies
    // the + omega.
    const double damped_cos = (std::exp(-1.0) * (omega * std::sin(omega) - std::cos(omega)) + 1.0) / (1.0 + omega * omega);
    const double damped_sin = (-std::exp(-1.0) * (std::sin(omega) + omega * std::cos(omega)) + omega) / (1.0 + omega * omega);
    EXPECT_NEAR((tavrel_gpu::dev_filon_cos<by_value, 101>(by_value{decay}, 0.0, 1.0, omega)), damped_cos, 1e-9);
    EXPECT_NEAR((tavrel_gpu::dev_filon_sin<by_value, 101>(by_value{decay}, 0.0, 1.0, omega)), damped_sin, 1e-9);
}

// ---- box rules ----------------------------------------------------------------------------

static_assert(tavrel_gpu::detail_nd::box_points_fit_int<15, 7>::value, "15^7 points fit an int");
// 15^7 is 170859375, while 15^8 is 2562890625 and passes the largest 32-bit int, 2147483647. The
// number of points of a box is counted in an int, so such a box has to be refused at compile time.
static_assert(!tavrel_gpu::detail_nd::box_points_fit_int<15, 8>::value, "15^8 points do not");
static_assert(tavrel_gpu::detail_nd::box_points_fit_int<2, 30>::value, "2^30 fits");
// One more than the largest int, the tightest case on this side.
static_assert(!tavrel_gpu::detail_nd::box_points_fit_int<2, 31>::value, "2^31 does not");
// 3^20 is already too large, so the answer is known after twenty steps. Carrying the recursion on
// to 100000 would exceed the template depth of a compiler.
static_assert(!tavrel_gpu::detail_nd::box_points_fit_int<3, 100000>::value, "deep powers stop early");
// A base of one never grows past the limit, so it cannot rely on that early stop and needs an
// answer of its own.
static_assert(tavrel_gpu::detail_nd::box_points_fit_int<1, 100000>::value, "one point stays one");
static_assert(!tavrel_gpu::detail_nd::box_points_fit_int<15, 0>::value, "a box has a dimension");

TEST(BoxTable, ExpandsTheHalfTablesIntoPairsWithTheCentreLast) {
    using tavrel_gpu::detail_nd::build_gk_full_table;
    using tavrel_gpu::detail_nd::gk_full_table;
    gk_full_table<15> even{};  // half 8: the centre is a Gauss point
    build_gk_full_table<8, 15>(kronrod::gk15::xgk, kronrod::gk15::wgk, kronrod::gk15::wg, 7, even);
    gk_full_table<21> odd{};  // half 11: it is not
    build_gk_full_table<11, 21>(kronrod::gk21::xgk, kronrod::gk21::wgk, kronrod::gk21::wg, 10, odd);

    // Generic in the table, since the 15-point and the 21-point table are different types. It
    // checks the pairs slot by slot and then the sums, and leaves the Gauss flag of the centre to
    // the caller, because that differs between the two.
    auto check = [](const auto& tab, int nk, const double* xgk, const double* wgk, const double* wg, int gauss_points) {
        double kronrod_sum = 0.0, gauss_sum = 0.0;
        int gauss_count = 0;
        for (int i = 0; i < nk - 1; ++i) {
            // Slots 2j and 2j + 1 hold the negative and the positive abscissa of half-table entry
            // j. Slots 6 and 7, for example, come from entry 3, which is odd and so a Gauss point
            // with the weight wg[1].
            const int half_index = i / 2;
            EXPECT_EQ(tab.xk[i], (i % 2 == 0 ? -1.0 : 1.0) * xgk[half_index]) << i;
            EXPECT_EQ(tab.wk[i], wgk[half_index]) << i;
            const bool gauss = half_index % 2 == 1;
            EXPECT_EQ(tab.is_gauss[i], gauss) << i;
            EXPECT_EQ(tab.wg[i], gauss ? wg[half_index / 2] : 0.0) << i;
        }
        EXPECT_EQ(tab.xk[nk - 1], 0.0);
        for (int i = 0; i < nk; ++i) {
            kronrod_sum += tab.wk[i];
            gauss_sum += tab.wg[i];
            gauss_count += tab.is_gauss[i] ? 1 : 0;
        }
        // The weights of either rule integrate the constant 1 over [-1, 1] and so add up to 2. A
        // lost or doubled centre weight would show here.
        EXPECT_NEAR(kronrod_sum, 2.0, 1e-14);
        EXPECT_NEAR(gauss_sum, 2.0, 1e-14);
        // For 15 points the Gauss entries are three pairs and the centre, 7 in all; for 21 points
        // they are five pairs without the centre, 10 in all.
        EXPECT_EQ(gauss_count, gauss_points);
    };
    check(even, 15, kronrod::gk15::xgk, kronrod::gk15::wgk, kronrod::gk15::wg, 7);
    EXPECT_TRUE(even.is_gauss[14]);
    // Half index 7 is the centre of the 15-point rule, and 7 / 2 = 3 selects the last Gauss
    // weight.
    EXPECT_EQ(even.wg[14], kronrod::gk15::wg[3]);
    check(odd, 21, kronrod::gk21::xgk, kronrod::gk21::wgk, kronrod::gk21::wg, 10);
    EXPECT_FALSE(odd.is_gauss[20]);
}

TEST(BoxTable, IpowMultipliesNdTimes) {
    EXPECT_EQ(tavrel_gpu::detail_nd::ipow<0>(7), 1);
    EXPECT_EQ(tavrel_gpu::detail_nd::ipow<3>(15), 3375);
    EXPECT_EQ(tavrel_gpu::detail_nd::ipow<3>(-2), -8);
}

namespace {

// Records the points at which a box rule evaluates its integrand. The list is reached through a
// pointer, so copies of the object fill the same one, and nd must equal the dimension given to the
// rule.
struct box_counted {
    double (*f)(const double*);
    std::vector<std::vector<double>>* points;
    int nd;
    double operator()(const double* x) const {
        // Copies the coordinates out, since the pointer is good only for the duration of the call.
        points->emplace_back(x, x + nd);
        return f(x);
    }
};

double exp_sum_2(const double* x) { return std::exp(x[0] + x[1]); }
double exp_sum_3(const double* x) { return std::exp(x[0] + x[1] + x[2]); }
double line_1(const double* x) { return peak(x[0]); }
// A round peak at (0.3, 0.6), off the centre of the unit square, so a first 15-by-15 estimate
// leaves work for the subdivision.
double gaussian_peak_2(const double* x) {
    const double dx = x[0] - 0.3, dy = x[1] - 0.6;
    return std::exp(-100.0 * (dx * dx + dy * dy));
}

}  // namespace

TEST(DevGkqNd, OneDimensionGivesTheKronrodValueWithAnotherError) {
    using rule = kronrod::gk21;
    double err1, resabs1, resasc1;
    const double single = tavrel_gpu::dev_gkq<by_value, rule::half>(by_value{peak}, 0.0, 1.0, rule::xgk, rule::wgk,
                                                                     rule::wg, 10, err1, resabs1, resasc1);
    // Centre and half width of the interval [0, 1], the form in which the box rule takes its
    // region, unlike dev_gkq, which takes the limits.
    const double centre[1] = {0.5}, halfwidth[1] = {0.5};
    double err_nd, resabs_nd;
    auto f = [](const double* x) { return peak(x[0]); };
    const double box = tavrel_gpu::dev_gkq_nd<decltype(f), rule::half, 1>(f, centre, halfwidth, rule::xgk, rule::wgk,
                                                                          rule::wg, 10, err_nd, resabs_nd);
    // Near and not equal, because the box rule adds its points in another order than the
    // one-dimensional rule.
    EXPECT_NEAR(box, single, 1e-14 * std::fabs(single));
    EXPECT_NEAR(resabs_nd, resabs1, 1e-14 * resabs1);
    // The box rule has no resasc output and passes resabs in its place when it rescales, so the
    // two error estimates differ for the same integral.
    EXPECT_NE(err_nd, err1);
    // An error at the cap equals resabs. Fed in once more it gives a ratio of 200, which is above
    // 1, and the cap returns it unchanged.
    EXPECT_EQ(err_nd, tavrel_gpu::rescale_error(err_nd, resabs_nd, resabs_nd));  // already the rescaled form
}

TEST(DevGkqNd, VisitsNkToTheNdPointsDimensionZeroFastest) {
    using rule = kronrod::gk15;
    std::vector<std::vector<double>> points;
    const double centre[2] = {1.0, -1.0}, halfwidth[2] = {0.5, 2.0};
    double err, resabs;
    const double value = tavrel_gpu::dev_gkq_nd<box_counted, rule::half, 2>(
        box_counted{exp_sum_2, &points, 2}, centre, halfwidth, rule::xgk, rule::wgk, rule::wg, 7, err, resabs);
    // Fatal on a mismatch, since the checks below index into the list.
    ASSERT_EQ(points.size(), 225u);
    // The second coordinate starts at the negative outermost abscissa, scaled by its half width of
    // 2 around -1, and stays there for the first 15 points.
    const double first_y = -1.0 + 2.0 * -rule::xgk[0];
    for (int i = 0; i < 15; ++i) EXPECT_EQ(points[i][1], first_y) << i;
    EXPECT_EQ(points[0][0], 1.0 - 0.5 * rule::xgk[0]);
    EXPECT_EQ(points[1][0], 1.0 + 0.5 * rule::xgk[0]);
    EXPECT_EQ(points[14][0], 1.0);
    // Point 15 begins the second row: the first coordinate starts over and the second moves to the
    // mirrored outermost abscissa.
    EXPECT_EQ(points[15][0], points[0][0]);
    EXPECT_EQ(points[15][1], -1.0 + 2.0 * rule::xgk[0]);
    // The exponential of a sum separates, so the value is the product of the integrals over [0.5,
    // 1.5] and [-3, 1].
    const double exact = (std::exp(1.5) - std::exp(0.5)) * (std::exp(1.0) - std::exp(-3.0));
    EXPECT_NEAR(value, exact, 1e-13 * exact);
}

TEST(DevGkqNd, ThreeDimensionsMatchTheProductOfOneDimensionalIntegrals) {
    using rule = kronrod::gk15;
    std::vector<std::vector<double>> points;
    const double centre[3] = {0.5, 0.5, 1.0}, halfwidth[3] = {0.5, -0.5, 1.0};  // a negative width flips the sign
    double err, resabs;
    const double value = tavrel_gpu::dev_gkq_nd<box_counted, rule::half, 3>(
        box_counted{exp_sum_3, &points, 3}, centre, halfwidth, rule::xgk, rule::wgk, rule::wg, 7, err, resabs);
    EXPECT_EQ(points.size(), 3375u);
    const double e = std::exp(1.0);
    // The axes contribute e - 1, then -(e - 1) from running backwards from 1 to 0, then e^2 - 1
    // over [0, 2]. The product is about -18.86.
    const double exact = -(e - 1.0) * (e - 1.0) * (e * e - 1.0);
    EXPECT_NEAR(value, exact, 1e-13 * std::fabs(exact));
    // Although the integral is negative, resabs stays positive, as the error rescaling needs a
    // magnitude.
    EXPECT_GT(resabs, 0.0);
    EXPECT_LT(err, 1e-10);
}

// The adaptive routine is given corners, the single rule a centre and half widths. For the unit
// square both are exact in binary, so the estimates can be compared bit for bit. With no split
// allowed, 225 calls are the whole work.
TEST(DevAmgkqNd, AtMostOneSubregionReturnsTheFirstEstimate) {
    using rule = kronrod::gk15;
    const double lower[2] = {0.0, 0.0}, upper[2] = {1.0, 1.0};
    const double centre[2] = {0.5, 0.5}, halfwidth[2] = {0.5, 0.5};
    double err, resabs;
    std::vector<std::vector<double>> ignored;
    const double first = tavrel_gpu::dev_gkq_nd<box_counted, rule::half, 2>(
        box_counted{gaussian_peak_2, &ignored, 2}, centre, halfwidth, rule::xgk, rule::wgk, rule::wg, 7, err, resabs);
    for (int max_subregions : {1, 0, -4}) {
        std::vector<std::vector<double>> points;
        const double value = tavrel_gpu::dev_amgkq_nd<box_counted, rule::half, 2>(
            box_counted{gaussian_peak_2, &points, 2}, lower, upper, 0.0, 1e-12, max_subregions, rule::xgk, rule::wgk,
            rule::wg, 7);
        EXPECT_EQ(value, first) << max_subregions;
        EXPECT_EQ(points.size(), 225u) << max_subregions;
    }
}

// With a limit of two subregions the routine evaluates the first box and the two children of a
// single split, so the recorded points fall into three runs of 225 that can be told apart by
// index.
TEST(DevAmgkqNd, SplitsTheWidestDimensionAndTheLowerOneOnTies) {
    using rule = kronrod::gk15;
    struct split_case {
        double upper_y;
        int split;
    };
    // A 1 by 1 box is a tie and must split dimension 0; a 1 by 4 box must split dimension 1.
    for (const split_case& c : {split_case{1.0, 0}, split_case{4.0, 1}}) {
        const double lower[2] = {0.0, 0.0}, upper[2] = {1.0, c.upper_y};
        std::vector<std::vector<double>> points;
        tavrel_gpu::dev_amgkq_nd<box_counted, rule::half, 2>(box_counted{gaussian_peak_2, &points, 2}, lower, upper,
                                                             0.0, 1e-12, 2, rule::xgk, rule::wgk, rule::wg, 7);
        ASSERT_EQ(points.size(), 3u * 225u);
        // The first child is the lower half of the split dimension, the second the upper half.
        const double middle = 0.5 * upper[c.split];
        const int other = 1 - c.split;
        // Minimum and maximum start at the opposite ends, so that the first point replaces both.
        double other_min = upper[other], other_max = 0.0;
        for (std::size_t i = 225; i < 450; ++i) {
            // Strict, because the points of a child lie inside it and none on the cut.
            EXPECT_LT(points[i][c.split], middle);
            other_min = std::min(other_min, points[i][other]);
            other_max = std::max(other_max, points[i][other]);
        }
        for (std::size_t i = 450; i < 675; ++i) EXPECT_GT(points[i][c.split], middle);
        // The other dimension must still span its full length. The outermost abscissae lie within
        // half a percent of the edges, whereas a child halved in the wrong dimension would stop
        // before the middle.
        EXPECT_LT(other_min, 0.05 * upper[other]);
        EXPECT_GT(other_max, 0.95 * upper[other]);
    }
}

TEST(DevAmgkqNd, ReachesThePeakedIntegralWithinTheTolerance) {
    using rule = kronrod::gk15;
    const double lower[2] = {0.0, 0.0}, upper[2] = {1.0, 1.0};
    auto f = [](const double* x) { return gaussian_peak_2(x); };
    const double value = tavrel_gpu::dev_amgkq_nd<decltype(f), rule::half, 2>(f, lower, upper, 0.0, 1e-9, 200,
                                                                             rule::xgk, rule::wgk, rule::wg, 7);
    const double s = std::sqrt(pi) / 20.0;  // integral of exp(-100 t^2) over the real line is sqrt(pi)/10
    // Each axis is an error function with its limits scaled by 10 around the peak: 7 and 3 from
    // 0.3, then 4 and 6 from 0.6. All four are almost 1, so the value is close to pi / 100.
    const double exact = s * (std::erf(7.0) + std::erf(3.0)) * s * (std::erf(4.0) + std::erf(6.0));
    EXPECT_NEAR(value, exact, 1e-9 * exact);

    // The same routine with a single dimension, on the peak that dev_agkq is tested with.
    auto f1 = [](const double* x) { return line_1(x); };
    const double lower1[1] = {0.0}, upper1[1] = {1.0};
    const double line = tavrel_gpu::dev_amgkq_nd<decltype(f1), rule::half, 1>(f1, lower1, upper1, 0.0, 1e-10, 200,
                                                                              rule::xgk, rule::wgk, rule::wg, 7);
    // Index 3 is the row of the peak. The allowance is ten times the relative tolerance that was
    // asked for.
    EXPECT_NEAR(line, integrands()[3].exact, 1e-9 * integrands()[3].exact);
}
