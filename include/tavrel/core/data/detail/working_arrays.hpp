// The working arrays of a data set: the points that its mask keeps, rebuilt from the initial
// arrays in one pass. Shared by every data-set implementation, so that all of them derive the
// same working arrays and raise the same size errors.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/data/detail/huge_pages.hpp"
#include "tavrel/core/entities/errors.hpp"

namespace tavrel::core::data::detail {

inline constexpr const char* size_mismatch_message = "Size mismatch for input and output arrays";
inline constexpr const char* domain_size_message = "Domain size error: check coordinates/intensities size";
inline constexpr const char* errors_size_message = "Domain size error: check errors size";

// The error derived from an intensity: sqrt|I|, negative for a negative intensity. A NaN is not
// negative and keeps the positive root.
inline double derived_error(double intensity) {
    const double root = std::sqrt(std::abs(intensity));
    return intensity < 0.0 ? -root : root;
}

// Whether arrays of these sizes describe one data set: mask and intensities of N entries, errors
// of 0 or N, coordinates of N x num_of_variables values (a product that must not wrap).
inline bool sizes_agree(std::size_t coordinates, std::size_t intensities, std::size_t errors, std::size_t mask,
                        std::size_t num_of_variables) {
    std::size_t expected_coordinates = 0;
    if (__builtin_mul_overflow(intensities, num_of_variables, &expected_coordinates)) return false;
    return mask == intensities && (errors == 0 || errors == intensities) && coordinates == expected_coordinates;
}

namespace kernel {

// One compaction pass; the two flags pick the loop body at compile time so that the common
// case (one coordinate per point, derived errors) runs without inner loops or branches on
// invariants.
template <bool single_coordinate, bool with_errors>
void compact(const double* ini_coordinates, const double* ini_intensities, const double* ini_errors,
             const bool* mask, std::size_t points, std::size_t num_of_variables, double* coordinates,
             double* intensities, double* errors) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points; ++i) {
        if (!mask[i]) continue;
        if constexpr (single_coordinate) {
            coordinates[kept] = ini_coordinates[i];
        } else {
            std::copy_n(ini_coordinates + i * num_of_variables, num_of_variables,
                        coordinates + kept * num_of_variables);
        }
        const double intensity = ini_intensities[i];
        intensities[kept] = intensity;
        if constexpr (with_errors) errors[kept] = ini_errors[i];
        else errors[kept] = derived_error(intensity);
        ++kept;
    }
}

}  // namespace kernel

// Replaces the three working arrays by new ones holding the points whose mask entry is true, in
// stored order, and returns how many there are. New buffers every time: copies of the old
// working arrays that others hold keep their values. With no point kept the working arrays
// become empty. Raises, before anything changes, when the sizes do not describe one data set,
// so that no read can leave the initial arrays.
inline std::size_t rebuild_working_arrays(const array_t<double>& ini_coordinates,
                                          const array_t<double>& ini_intensities,
                                          const array_t<double>& ini_errors, const array_t<bool>& mask,
                                          std::size_t num_of_variables, array_t<double>& coordinates,
                                          array_t<double>& intensities, array_t<double>& errors) {
    const std::size_t points = ini_intensities.size();
    tavrel_assert(sizes_agree(ini_coordinates.size(), points, ini_errors.size(), mask.size(), num_of_variables),
                  size_mismatch_message);

    const bool* const keep = mask.data();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points; ++i) kept += static_cast<std::size_t>(keep[i]);

    if (kept == 0) {
        coordinates = array_t<double>();
        intensities = array_t<double>();
        errors = array_t<double>();
        return 0;
    }

    array_t<double> new_coordinates(kept * num_of_variables);
    new_coordinates.reshape(kept, num_of_variables);
    array_t<double> new_intensities(kept);
    array_t<double> new_errors(kept);
    for (array_t<double>* fresh : {&new_coordinates, &new_intensities, &new_errors})
        advise_huge_pages(fresh->data(), fresh->size() * sizeof(double));

    const bool single = num_of_variables == 1;
    const bool with_errors = ini_errors.size() != 0;
    const auto pass = single ? (with_errors ? &kernel::compact<true, true> : &kernel::compact<true, false>)
                             : (with_errors ? &kernel::compact<false, true> : &kernel::compact<false, false>);
    pass(ini_coordinates.data(), ini_intensities.data(), ini_errors.data(), keep, points, num_of_variables,
         new_coordinates.data(), new_intensities.data(), new_errors.data());

    coordinates = new_coordinates;
    intensities = new_intensities;
    errors = new_errors;
    return kept;
}

}  // namespace tavrel::core::data::detail
