// Storing one computed sample: its input row and its target row go into the sample matrices at
// given element offsets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include <boost/format.hpp>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/entities/errors.hpp"

namespace tavrel::core::regressor {

namespace detail {

// The row goes to elements start .. start + length - 1 of the matrix, which share the buffer of
// the matrix the caller holds. The checks are those of an index range built from the two ends,
// in that order; the range itself is never built, since a row is contiguous and is copied as
// one block. The length is tested itself: at start 0 the last index of an empty row wraps round
// to the largest index instead of falling below the first.
inline void store_row(const array_t<double>& row, array_t<double>& matrix, std::size_t start) {
    const std::size_t length = row.size();
    const std::size_t first = start;
    const std::size_t last = start + length - 1;
    tavrel_assert(length != 0 && last >= first, "range error: start cannot be greater than end");
    const long double count = static_cast<long double>(last) - static_cast<long double>(first) + 1.0L;
    if (!(count > 0.0L)) tavrel_throw((boost::format("range error: value '%s' will be never reached") % count).str());
    tavrel_assert(count == static_cast<long double>(length), "copy: size mismatch");
    // Nothing checked above keeps the row inside its matrix.
    if (last >= matrix.size())
        tavrel_throw("store_sample_rows: a row of " + std::to_string(length) + " values at offset " +
                     std::to_string(start) + " ends past the " + std::to_string(matrix.size()) +
                     " values of its matrix");
    std::copy(row.data(), row.data() + length, matrix.data() + start);
}

}  // namespace detail

// The input row first, then the target row: a target row that is refused leaves the input row
// stored.
inline void store_sample_rows(const array_t<double>& x_row, const array_t<double>& y_row, array_t<double>& x_matrix,
                              array_t<double>& y_matrix, std::size_t x_offset, std::size_t y_offset) {
    detail::store_row(x_row, x_matrix, x_offset);
    detail::store_row(y_row, y_matrix, y_offset);
}

}  // namespace tavrel::core::regressor
