// The small matrix of the transfer-matrix methods: rows x columns elements of one type, used as
// the 2 x 2 complex transfer matrix of a layer. A polymorphic value type: its virtual destructor
// is its only virtual operation.
#pragma once

#include <array>
#include <cstddef>

namespace tavrel::math {

template <class T, std::size_t rows, std::size_t columns>
class transfer_matrix_t {
public:
    using elements_type = std::array<T, rows * columns>;

    // Every element value-initialised: zero for numbers.
    transfer_matrix_t() : m_elements{} {}
    // The elements row by row.
    explicit transfer_matrix_t(const elements_type& elements) : m_elements(elements) {}
    transfer_matrix_t(const transfer_matrix_t&) = default;
    transfer_matrix_t& operator=(const transfer_matrix_t&) = default;
    virtual ~transfer_matrix_t() = default;

    // Counted from 0; the indices are not checked.
    T& operator()(std::size_t row, std::size_t column) { return m_elements[row * columns + column]; }
    const T& operator()(std::size_t row, std::size_t column) const { return m_elements[row * columns + column]; }

private:
    elements_type m_elements;
};

}  // namespace tavrel::math
