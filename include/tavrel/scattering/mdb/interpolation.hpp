// Table interpolation of the tabulated scattering factors: linear in x and y, and linear in
// ln x and ln y. Both take the lower bound of x in the abscissae, so an x on an inner abscissa
// takes the segment that ends there, two equal neighbouring abscissae never form a segment, and
// the last abscissa is inside the table.
//
// The formulas are evaluated exactly in the order written: stored factors are compared with
// results to the last bit. The library is built in ISO mode, where the compiler contracts no
// multiply-add into a fused one; a build in a GNU mode for a processor with FMA would.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <string>

#include "tavrel/core/entities/errors.hpp"

namespace tavrel {

namespace detail {

// The position of the segment (position - 1, position) to evaluate, or no segment: then `value`
// is the answer (an end of the table, or NaN). Stored tables come from files: an empty one, or
// ordinates that do not pair up with the abscissae, are refused whatever `raise` says, so that
// nothing is ever read outside either table.
struct table_position {
    std::size_t segment_end;
    bool in_segment;
    double value;
};

template <class C>
table_position locate(double x, const C& xs, const C& ys, bool raise) {
    const std::size_t count = std::size(xs);
    if (count == 0) tavrel_throw("interpolation error: the table is empty");
    if (std::size(ys) != count)
        tavrel_throw("interpolation error: the table has " + std::to_string(count) + " abscissae and " +
                     std::to_string(std::size(ys)) + " ordinates");

    const auto first = std::begin(xs);
    const std::size_t k = static_cast<std::size_t>(std::lower_bound(first, std::end(xs), x) - first);
    if (k == count) {
        if (raise)
            tavrel_throw("interpolation error: x value (" + std::to_string(x) + ") is too large, xmax=" +
                         std::to_string(xs[count - 1]));
        return {0, false, ys[count - 1]};
    }
    if (k == 0) {
        if (x < xs[0]) {
            if (raise)
                tavrel_throw("interpolation error: x value (" + std::to_string(x) + ")is too small, xmin=" +
                             std::to_string(xs[0]));
            return {0, false, ys[0]};
        }
        if (x == xs[0]) return {0, false, ys[0]};
        // Neither below nor equal to the first abscissa, yet not above it: x or the first
        // abscissa is NaN. There is no segment before position 0.
        if (raise)
            tavrel_throw("interpolation error: x value (" + std::to_string(x) +
                         ") cannot be placed in the table, xmin=" + std::to_string(xs[0]));
        return {0, false, std::numeric_limits<double>::quiet_NaN()};
    }
    return {k, true, 0.0};
}

}  // namespace detail

// ((x - x0) / (x1 - x0)) * (y1 - y0) + y0 on the segment of x. Outside the table: with `raise`
// the "too small" or "too large" error, without it the first or the last ordinate.
template <class C>
double interpolate(double x, const C& xs, const C& ys, bool raise) {
    const detail::table_position at = detail::locate(x, xs, ys, raise);
    if (!at.in_segment) return at.value;
    const double x0 = xs[at.segment_end - 1], x1 = xs[at.segment_end];
    const double y0 = ys[at.segment_end - 1], y1 = ys[at.segment_end];
    return ((x - x0) / (x1 - x0)) * (y1 - y0) + y0;
}

// exp(((ln x - ln x0) / (ln x1 - ln x0)) * (ln y1 - ln y0) + ln y0) on the segment of x, with
// the ends handled as by interpolate. No value is checked before its logarithm is taken: a
// non-positive one gives the IEEE result (-inf, NaN) in the answer.
template <class C>
double log_interpolate(double x, const C& xs, const C& ys, bool raise) {
    const detail::table_position at = detail::locate(x, xs, ys, raise);
    if (!at.in_segment) return at.value;
    const double x0 = xs[at.segment_end - 1], x1 = xs[at.segment_end];
    const double y0 = ys[at.segment_end - 1], y1 = ys[at.segment_end];
    return std::exp(((std::log(x) - std::log(x0)) / (std::log(x1) - std::log(x0))) * (std::log(y1) - std::log(y0)) +
                    std::log(y0));
}

}  // namespace tavrel
