// The constants of the transfer-matrix methods, built once when the library is loaded.
#pragma once

#include <complex>

#include "tavrel/math/transfer_matrix.hpp"
#include "tavrel/math/vector.hpp"

namespace tavrel::core {

struct constants_t {
    using matrix_type = math::transfer_matrix_t<std::complex<double>, 2, 2>;
    using vector_type = math::vector_t<std::complex<double>, 2>;

    // In this order: the zero matrix, the identity matrix, the zero vector.
    matrix_type zero_matrix;
    matrix_type identity_matrix{matrix_type::elements_type{1.0, 0.0, 0.0, 1.0}};
    vector_type zero_vector;
};

namespace {

// Each unit that uses it has its own, defined by the start-up list that the unit includes
// (tavrel/core/workspace/module_startup.hpp), which builds it at load in its place among the
// other start-up objects and destroys it at exit. A unit that uses it without the list does not
// link.
extern const constants_t constants;

}  // namespace

}  // namespace tavrel::core
