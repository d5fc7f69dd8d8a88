// The device-code header that the GPU kernel cache writes beside every kernel source as
// "gpu_integration.cuh": numerical integration for code that runs inside one GPU thread.
//
// The text is kept byte for byte as it is written to disk. Kernels of the framework's other
// modules rely on the names, template parameters, parameter lists and the arithmetic below (the
// order of the integrand's calls included), so change it only together with them. The same text
// compiles on the host when `__device__` is defined away, which is how its values are tested.
#pragma once

#include <cstddef>

namespace tavrel::core::functor {

// Must stay an array: the size constant after it uses sizeof, which on a pointer would give the
// pointer's width. The raw literal begins right after its parenthesis, so the text has no leading
// blank line, and comments inside it are part of the written bytes. Within the text, the adaptive
// integrators call the fixed Kronrod rules, halve the interval or box with the largest error and
// sum the pieces. Their lists are local arrays, so the limits cost stack per thread: MAXDEPTH =
// 200 takes 4 * 200 * 8 = 6400 bytes, and MAXSUB = 200 with ND = 3 takes 200 * (3 + 3 + 2) * 8 =
// 12800.
inline constexpr char gpu_integration_header[] = R"TAVREL_CUH(// GPU device functions for numerical integration (Gauss-Kronrod, Filon).
//
// Written by the GPU kernel compiler cache into the cache directory alongside kernel.cu, which
// may include it. Device code only: host code must not include this file.
//
// The Gauss-Kronrod tables are the caller's, in QUADPACK's layout for a Kronrod rule of 2*H - 1
// points: xgk[H] the non-negative abscissae with the centre last (the odd entries are the
// embedded Gauss rule's), wgk[H] their Kronrod weights, wg[H/2] the Gauss weights (wg[j] belongs
// to xgk[2*j + 1]; for even H the last one is the centre's). n_gauss is accepted for the callers'
// convenience and not needed.
#ifndef TAVREL_GPU_INTEGRATION_CUH_
#define TAVREL_GPU_INTEGRATION_CUH_

#include <cmath>
#include <cfloat>

namespace tavrel_gpu {

// QUADPACK's error estimate of a Kronrod rule from the difference to its Gauss rule.
__device__ inline double rescale_error(double err, double result_abs, double result_asc)
{
    err = fabs(err);
    if (result_asc != 0.0 && err != 0.0) {
        double scale = pow(200.0 * err / result_asc, 1.5);
        if (scale < 1.0)
            err = result_asc * scale;
        else
            err = result_asc;
    }
    if (result_abs > DBL_MIN / (50.0 * DBL_EPSILON)) {
        double min_err = 50.0 * DBL_EPSILON * result_abs;
        if (min_err > err)
            err = min_err;
    }
    return err;
}

// One Kronrod rule of 2*N - 1 points with its embedded Gauss rule on [ll, hl]. The integrand
// is called at the centre, then at the pairs of the odd indices, then at those of the even
// indices, c - x before c + x within each pair.
template <class F, int N>
__device__ double dev_gkq(F func, double ll, double hl, const double *xgk, const double *wgk,
                          const double *wg, int n_gauss, double &abserror, double &resabs,
                          double &resasc)
{
    (void)n_gauss;
    const double c = (ll + hl) * 0.5;
    const double h = (hl - ll) * 0.5;
    const double abs_h = fabs(h);

    double fv1[N];
    double fv2[N];

    const double fc = func(c);
    double result_kronrod = fc * wgk[N - 1];
    double result_gauss = (N % 2 == 0) ? fc * wg[N / 2 - 1] : 0.0;
    double result_abs = fabs(result_kronrod);

    for (int j = 0; j < (N - 1) / 2; ++j) {
        const int k = 2 * j + 1;
        const double x = h * xgk[k];
        const double f1 = func(c - x);
        const double f2 = func(c + x);
        fv1[k] = f1;
        fv2[k] = f2;
        result_gauss += wg[j] * (f1 + f2);
        result_kronrod += wgk[k] * (f1 + f2);
        result_abs += wgk[k] * (fabs(f1) + fabs(f2));
    }
    for (int j = 0; j < N / 2; ++j) {
        const int k = 2 * j;
        const double x = h * xgk[k];
        const double f1 = func(c - x);
        const double f2 = func(c + x);
        fv1[k] = f1;
        fv2[k] = f2;
        result_kronrod += wgk[k] * (f1 + f2);
        result_abs += wgk[k] * (fabs(f1) + fabs(f2));
    }

    const double mean = result_kronrod * 0.5;
    double result_asc = wgk[N - 1] * fabs(fc - mean);
    for (int k = 0; k < N - 1; ++k)
        result_asc += wgk[k] * (fabs(fv1[k] - mean) + fabs(fv2[k] - mean));

    result_gauss *= h;
    result_kronrod *= h;
    result_abs *= abs_h;
    result_asc *= abs_h;

    resabs = result_abs;
    resasc = result_asc;
    abserror = rescale_error(result_kronrod - result_gauss, result_abs, result_asc);
    return result_kronrod;
}

// Adaptive bisection of [ll, hl] with QUADPACK's QAG strategy and round-off tests, on a fixed
// list of at most MAXDEPTH intervals. Only the value is returned; the error states end the loop.
template <class F, int N, int MAXDEPTH = 200>
__device__ double dev_agkq(F func, double ll, double hl, double epsabs, double epsrel, int maxiter,
                           const double *xgk, const double *wgk, const double *wg, int n_gauss)
{
    if (maxiter > MAXDEPTH)
        maxiter = MAXDEPTH;

    double abserr0, resabs0, resasc0;
    const double result0 =
        dev_gkq<F, N>(func, ll, hl, xgk, wgk, wg, n_gauss, abserr0, resabs0, resasc0);

    double tolerance = fmax(epsabs, epsrel * fabs(result0));
    // Kept out of extended-precision registers so that the tests below see a true double.
    volatile double round_off_forced = 50.0 * DBL_EPSILON * resabs0;
    const double round_off = round_off_forced;

    if (maxiter == 0)
        return result0;
    if (abserr0 <= round_off && abserr0 > tolerance)
        return result0;
    if ((abserr0 <= tolerance && abserr0 != resasc0) || abserr0 == 0.0)
        return result0;
    if (maxiter <= 1)
        return result0;

    double alist[MAXDEPTH];
    double blist[MAXDEPTH];
    double rlist[MAXDEPTH];
    double elist[MAXDEPTH];
    int size = 1;
    alist[0] = ll;
    blist[0] = hl;
    rlist[0] = result0;
    elist[0] = abserr0;

    double area = result0;
    double errsum = abserr0;
    int roundoff_type1 = 0;
    int roundoff_type2 = 0;
    int error_state = 0;

    for (int iteration = 1; iteration < maxiter && error_state == 0; ++iteration) {
        int worst = 0;
        for (int i = 1; i < size; ++i)
            if (elist[i] > elist[worst])
                worst = i;
        const double a = alist[worst];
        const double b = blist[worst];
        const double r = rlist[worst];
        const double e = elist[worst];

        const double a1 = a;
        const double b1 = 0.5 * (a + b);
        const double a2 = b1;
        const double b2 = b;

        double error1, resabs1, resasc1;
        double error2, resabs2, resasc2;
        const double area1 =
            dev_gkq<F, N>(func, a1, b1, xgk, wgk, wg, n_gauss, error1, resabs1, resasc1);
        const double area2 =
            dev_gkq<F, N>(func, a2, b2, xgk, wgk, wg, n_gauss, error2, resabs2, resasc2);

        const double area12 = area1 + area2;
        const double error12 = error1 + error2;
        errsum += error12 - e;
        area += area12 - r;

        if (resasc1 != error1 && resasc2 != error2) {
            const double delta = r - area12;
            if (fabs(delta) <= 1.0e-5 * fabs(area12) && error12 >= 0.99 * e)
                ++roundoff_type1;
            if (iteration >= 10 && error12 > e)
                ++roundoff_type2;
        }

        alist[worst] = a1;
        blist[worst] = b1;
        rlist[worst] = area1;
        elist[worst] = error1;
        if (size < MAXDEPTH) {
            alist[size] = a2;
            blist[size] = b2;
            rlist[size] = area2;
            elist[size] = error2;
            ++size;
        } else {
            int best = 0;
            for (int i = 1; i < size; ++i)
                if (elist[i] < elist[best])
                    best = i;
            if (error2 > elist[best]) {
                alist[best] = a2;
                blist[best] = b2;
                rlist[best] = area2;
                elist[best] = error2;
            }
        }

        tolerance = fmax(epsabs, epsrel * fabs(area));
        if (errsum <= tolerance)
            break;
        if (roundoff_type1 >= 6 || roundoff_type2 >= 20)
            error_state = 2;
        const double tiny = (1.0 + 100.0 * DBL_EPSILON) * (fabs(a2) + 1000.0 * DBL_MIN);
        if (fabs(a1) <= tiny && fabs(b2) <= tiny)
            error_state = 3;
    }

    double sum = 0.0;
    for (int i = 0; i < size; ++i)
        sum += rlist[i];
    return sum;
}

// Filon's coefficients for theta = omega * h; the power series where the closed forms lose
// their digits to cancellation.
__device__ inline void filon_abg(double theta, double &alpha, double &beta, double &gamma)
{
    const double t2 = theta * theta;
    const double t3 = t2 * theta;
    const double t4 = t2 * t2;
    const double t5 = t4 * theta;
    const double t6 = t3 * t3;
    const double t7 = t6 * theta;
    const double t8 = t4 * t4;
    const double s = sin(theta);
    const double c = cos(theta);
    if (6.0 * fabs(theta) <= 1.0) {
        alpha = 2.0 * t3 / 45.0 - 2.0 * t5 / 315.0 + 2.0 * t7 / 4725.0;
        beta = 2.0 / 3.0 + 2.0 * t2 / 15.0 - 4.0 * t4 / 105.0 + 2.0 * t6 / 567.0
               - 4.0 * t8 / 22275.0;
        gamma = 4.0 / 3.0 - 2.0 * t2 / 15.0 + t4 / 210.0 - t6 / 11340.0;
    } else {
        alpha = (t2 + theta * s * c - 2.0 * s * s) / t3;
        beta = (2.0 * theta + 2.0 * theta * c * c - 4.0 * s * c) / t3;
        gamma = 4.0 * (s - theta * c) / t3;
    }
}

// Filon's rule for the integral of func(x) * cos(omega * x) on NP equally spaced points, both
// ends included. The rule pairs panels, so NP must be odd.
template <class F, int NP>
__device__ double dev_filon_cos(F func, double ll, double hl, double omega)
{
    static_assert(NP >= 3 && NP % 2 == 1, "Filon's rule needs an odd number of points, at least 3");
    if (ll == hl)
        return 0.0;
    const double h = (hl - ll) / (NP - 1);
    double x[NP];
    double f[NP];
    for (int i = 0; i < NP; ++i) {
        x[i] = ll + i * h;
        f[i] = func(x[i]);
    }
    double alpha, beta, gamma;
    filon_abg(omega * h, alpha, beta, gamma);

    double even = 0.5 * f[0] * cos(omega * x[0]);
    for (int i = 2; i < NP - 1; i += 2)
        even += f[i] * cos(omega * x[i]);
    even += 0.5 * f[NP - 1] * cos(omega * x[NP - 1]);

    double odd = 0.0;
    for (int i = 1; i <= NP - 2; i += 2)
        odd += f[i] * cos(omega * x[i]);

    return h * (alpha * (f[NP - 1] * sin(omega * x[NP - 1]) - f[0] * sin(omega * x[0]))
                + beta * even + gamma * odd);
}

// Filon's rule for the integral of func(x) * sin(omega * x); NP odd as for the cosine form.
template <class F, int NP>
__device__ double dev_filon_sin(F func, double ll, double hl, double omega)
{
    static_assert(NP >= 3 && NP % 2 == 1, "Filon's rule needs an odd number of points, at least 3");
    if (ll == hl)
        return 0.0;
    const double h = (hl - ll) / (NP - 1);
    double x[NP];
    double f[NP];
    for (int i = 0; i < NP; ++i) {
        x[i] = ll + i * h;
        f[i] = func(x[i]);
    }
    double alpha, beta, gamma;
    filon_abg(omega * h, alpha, beta, gamma);

    double even = 0.5 * f[0] * sin(omega * x[0]);
    for (int i = 2; i < NP - 1; i += 2)
        even += f[i] * sin(omega * x[i]);
    even += 0.5 * f[NP - 1] * sin(omega * x[NP - 1]);

    double odd = 0.0;
    for (int i = 1; i <= NP - 2; i += 2)
        odd += f[i] * sin(omega * x[i]);

    return h * (alpha * (f[0] * cos(omega * x[0]) - f[NP - 1] * cos(omega * x[NP - 1]))
                + beta * even + gamma * odd);
}

namespace detail_nd {

// The one-dimensional rule expanded to all its points: -x, +x pairs in the order of xgk, the
// centre last.
template <int NK>
struct gk_full_table {
    double xk[NK];
    double wk[NK];
    double wg[NK];
    bool is_gauss[NK];
};

template <int ND>
__device__ inline int ipow(int base)
{
    int result = 1;
    for (int i = 0; i < ND; ++i)
        result *= base;
    return result;
}

// NK to the power ND at compile time, in 64 bits, held once it has passed the int range so
// that it cannot overflow itself.
template <int NK, int ND, bool = (ND > 0)>
struct box_point_count {
    static constexpr long long value = 1;
};

template <int NK, int ND>
struct box_point_count<NK, ND, true> {
    static constexpr long long below = box_point_count<NK, ND - 1>::value;
    static constexpr long long value = below > 2147483647LL ? below : below * NK;
};

// Whether the NK**ND points of a box rule can be counted in an int. For NK >= 2 the power
// passes the int range by ND = 32 at the latest, and a power of 1 is 1, so the recursion
// never goes deeper than 32.
template <int NK, int ND>
struct box_points_fit_int {
    static constexpr int depth = ND > 32 ? (NK >= 2 ? 32 : 1) : ND;
    static constexpr bool value =
        NK >= 1 && ND >= 1 && box_point_count<NK, depth>::value <= 2147483647LL;
};

template <int HALF, int NK>
__device__ void build_gk_full_table(const double *xgk, const double *wgk, const double *wg,
                                    int n_gauss, gk_full_table<NK> &tab)
{
    static_assert(HALF >= 1 && NK == 2 * HALF - 1, "the full table has 2 * HALF - 1 entries");
    (void)n_gauss;
    for (int i = 0; i < HALF - 1; ++i) {
        tab.xk[2 * i] = -xgk[i];
        tab.xk[2 * i + 1] = xgk[i];
        tab.wk[2 * i] = wgk[i];
        tab.wk[2 * i + 1] = wgk[i];
        tab.wg[2 * i] = 0.0;
        tab.wg[2 * i + 1] = 0.0;
        tab.is_gauss[2 * i] = false;
        tab.is_gauss[2 * i + 1] = false;
    }
    tab.xk[NK - 1] = xgk[HALF - 1];
    tab.wk[NK - 1] = wgk[HALF - 1];
    tab.wg[NK - 1] = 0.0;
    tab.is_gauss[NK - 1] = false;
    if (HALF % 2 == 0) {
        tab.wg[NK - 1] = wg[HALF / 2 - 1];
        tab.is_gauss[NK - 1] = true;
    }
    for (int j = 0; j < (HALF - 1) / 2; ++j) {
        const int k = 2 * j + 1;
        tab.wg[2 * k] = wg[j];
        tab.wg[2 * k + 1] = wg[j];
        tab.is_gauss[2 * k] = true;
        tab.is_gauss[2 * k + 1] = true;
    }
}

}  // namespace detail_nd

// The tensor product of the Kronrod rule over the box center +- halfwidth (NK**ND points, the
// index of dimension 0 changing fastest). resabs stands in for both measures of the error.
template <class F, int HALF, int ND, int NK = 2 * HALF - 1>
__device__ double dev_gkq_nd(F func, const double *center, const double *halfwidth,
                             const double *xgk, const double *wgk, const double *wg, int n_gauss,
                             double &abserror, double &resabs)
{
    static_assert(detail_nd::box_points_fit_int<NK, ND>::value,
                  "a box rule needs ND >= 1 and at most INT_MAX points (NK to the power ND)");
    detail_nd::gk_full_table<NK> tab;
    detail_nd::build_gk_full_table<HALF, NK>(xgk, wgk, wg, n_gauss, tab);
    const int npoints = detail_nd::ipow<ND>(NK);

    double volume = 1.0;
    for (int d = 0; d < ND; ++d)
        volume *= halfwidth[d];
    const double abs_volume = fabs(volume);

    double result_kronrod = 0.0;
    double result_gauss = 0.0;
    double result_abs = 0.0;
    int index[ND];
    double x[ND];
    for (int d = 0; d < ND; ++d)
        index[d] = 0;

    for (int p = 0; p < npoints; ++p) {
        double wk_prod = 1.0;
        double wg_prod = 1.0;
        bool gauss_point = true;
        for (int d = 0; d < ND; ++d) {
            const int i = index[d];
            x[d] = center[d] + halfwidth[d] * tab.xk[i];
            wk_prod *= tab.wk[i];
            if (tab.is_gauss[i])
                wg_prod *= tab.wg[i];
            else
                gauss_point = false;
        }
        const double fval = func(x);
        result_kronrod += wk_prod * fval;
        if (gauss_point)
            result_gauss += wg_prod * fval;
        result_abs += wk_prod * fabs(fval);

        for (int d = 0; d < ND; ++d) {
            if (++index[d] < NK)
                break;
            index[d] = 0;
        }
    }

    result_kronrod *= volume;
    result_gauss *= volume;
    result_abs *= abs_volume;

    resabs = result_abs;
    abserror = rescale_error(result_kronrod - result_gauss, result_abs, result_abs);
    return result_kronrod;
}

// Adaptive cubature over the box [lower, upper]: the subregion with the largest variance is
// halved along its widest dimension, on a fixed list of at most MAXSUB subregions.
template <class F, int HALF, int ND, int NK = 2 * HALF - 1, int MAXSUB = 200>
__device__ double dev_amgkq_nd(F func, const double *lower, const double *upper, double epsabs,
                               double epsrel, int max_subregions, const double *xgk,
                               const double *wgk, const double *wg, int n_gauss)
{
    static_assert(detail_nd::box_points_fit_int<NK, ND>::value,
                  "a box rule needs ND >= 1 and at most INT_MAX points (NK to the power ND)");
    if (max_subregions < 1)
        max_subregions = 1;
    if (max_subregions > MAXSUB)
        max_subregions = MAXSUB;

    double centre[MAXSUB][ND];
    double halfwidth[MAXSUB][ND];
    double results[MAXSUB];
    double variances[MAXSUB];

    for (int d = 0; d < ND; ++d) {
        centre[0][d] = (lower[d] + upper[d]) * 0.5;
        halfwidth[0][d] = (upper[d] - lower[d]) * 0.5;
    }
    double abserr0, resabs0;
    const double result0 = dev_gkq_nd<F, HALF, ND, NK>(func, centre[0], halfwidth[0], xgk, wgk,
                                                       wg, n_gauss, abserr0, resabs0);
    double tolerance = fmax(epsabs, epsrel * fabs(result0));
    if (abserr0 <= tolerance)
        return result0;
    results[0] = result0;
    variances[0] = abserr0 * abserr0;
    int size = 1;

    for (int ns = 1; ns < max_subregions; ++ns) {
        int worst = 0;
        for (int i = 1; i < size; ++i)
            if (variances[i] > variances[worst])
                worst = i;
        int split = 0;
        for (int d = 1; d < ND; ++d)
            if (halfwidth[worst][d] > halfwidth[worst][split])
                split = d;

        double centre1[ND], centre2[ND], width[ND];
        for (int d = 0; d < ND; ++d) {
            centre1[d] = centre[worst][d];
            centre2[d] = centre[worst][d];
            width[d] = halfwidth[worst][d];
        }
        width[split] = halfwidth[worst][split] * 0.5;
        centre1[split] = centre[worst][split] - width[split];
        centre2[split] = centre[worst][split] + width[split];

        double error1, resabs1, error2, resabs2;
        const double result1 = dev_gkq_nd<F, HALF, ND, NK>(func, centre1, width, xgk, wgk, wg,
                                                           n_gauss, error1, resabs1);
        const double result2 = dev_gkq_nd<F, HALF, ND, NK>(func, centre2, width, xgk, wgk, wg,
                                                           n_gauss, error2, resabs2);
        const double variance1 = error1 * error1;
        const double variance2 = error2 * error2;

        for (int d = 0; d < ND; ++d) {
            centre[worst][d] = centre1[d];
            halfwidth[worst][d] = width[d];
        }
        results[worst] = result1;
        variances[worst] = variance1;

        int slot = -1;
        if (size < MAXSUB) {
            slot = size++;
        } else {
            int best = 0;
            for (int i = 1; i < size; ++i)
                if (variances[i] < variances[best])
                    best = i;
            if (variance2 > variances[best])
                slot = best;
        }
        if (slot >= 0) {
            for (int d = 0; d < ND; ++d) {
                centre[slot][d] = centre2[d];
                halfwidth[slot][d] = width[d];
            }
            results[slot] = result2;
            variances[slot] = variance2;
        }

        double result = 0.0;
        double var_sum = 0.0;
        for (int i = 0; i < size; ++i) {
            result += results[i];
            var_sum += variances[i];
        }
        tolerance = fmax(epsabs, epsrel * fabs(result));
        if (sqrt(var_sum) <= tolerance)
            return result;
    }

    double result = 0.0;
    for (int i = 0; i < size; ++i)
        result += results[i];
    return result;
}

}  // namespace tavrel_gpu

#endif  // TAVREL_GPU_INTEGRATION_CUH_
)TAVREL_CUH";

// The header's length in bytes, without the literal's terminating null.
inline constexpr std::size_t gpu_integration_header_size = sizeof(gpu_integration_header) - 1;

}  // namespace tavrel::core::functor
