// The small vector of the transfer-matrix methods: length elements of one type, used as the
// complex 2-vector of amplitudes. A polymorphic value type: its virtual destructor is its only
// virtual operation.
#pragma once

#include <array>
#include <cstddef>

namespace tavrel::math {

template <class T, std::size_t length>
class vector_t {
public:
    using elements_type = std::array<T, length>;

    // Every element value-initialised: zero for numbers.
    vector_t() : m_elements{} {}
    explicit vector_t(const elements_type& elements) : m_elements(elements) {}
    vector_t(const vector_t&) = default;
    vector_t& operator=(const vector_t&) = default;
    virtual ~vector_t() = default;

    // Counted from 0; the index is not checked.
    T& operator[](std::size_t index) { return m_elements[index]; }
    const T& operator[](std::size_t index) const { return m_elements[index]; }

private:
    elements_type m_elements;
};

}  // namespace tavrel::math
