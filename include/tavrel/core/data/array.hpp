// The one numeric buffer of the system: a small value object whose copies share one element
// buffer, with a size and a row-major two-dimensional shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "tavrel/core/entities/errors.hpp"

namespace tavrel {
namespace core {

template <typename T>
struct array_delete;

// Deleter of an array's element buffer. A borrowed buffer belongs to someone else (the array
// only views it), so it is never freed here.
template <typename T>
struct array_delete<T[]> {
    bool borrowed = false;

    void operator()(T* elements) const {
        if (!borrowed) delete[] elements;
    }
};

template <typename T>
class array_t {
public:
    using value_type = T;

    array_t() : array_t(std::size_t(0)) {}

    // Elements are left uninitialised: producers that overwrite every element pay no fill.
    explicit array_t(std::size_t n) : m_size(n), m_rows(1), m_cols(n) {
        if (n != 0) m_data = owned_buffer(n);
    }

    array_t(std::size_t n, const T& value) : array_t(n) { fill(value); }

    // A view of n elements owned by someone else, who must keep them alive for every copy.
    array_t(T* elements, std::size_t n) : m_size(n), m_rows(1), m_cols(n) {
        tavrel_assert(elements != nullptr, "array_t: nullptr is not allowed");
        if (n != 0) m_data = std::shared_ptr<T>(elements, array_delete<T[]>{true});
    }

    array_t(const array_t&) = default;
    array_t& operator=(const array_t&) = default;
    virtual ~array_t() = default;

    void reshape(std::size_t rows, std::size_t cols) {
        std::size_t count = 0;
        const bool overflow = __builtin_mul_overflow(rows, cols, &count);
        tavrel_assert(!overflow && count == m_size,
                      "attempt to set the wrong shape, the number of rows and columns doesn't correspond to the size");
        m_rows = rows;
        m_cols = cols;
    }

    void fill(const T& value) {
        tavrel_assert(m_size != 0, "operation is not allowed on zero size array");
        T* elements = m_data.get();
        if constexpr (std::is_same_v<T, bool>) {
            std::memset(elements, value ? 1 : 0, m_size);
        } else {
            if constexpr (std::is_trivially_copyable_v<T>) {
                if (all_bytes_zero(value)) {
                    std::memset(static_cast<void*>(elements), 0, m_size * sizeof(T));
                    return;
                }
            }
            for (std::size_t i = 0; i < m_size; ++i) elements[i] = value;
        }
    }

    T& at(std::size_t i) {
        tavrel_assert(i < m_size, "out of range array_t::at");
        return m_data.get()[i];
    }

    const T& at(std::size_t i) const {
        tavrel_assert(i < m_size, "out of range array_t::at");
        return m_data.get()[i];
    }

    T* data() { return m_data.get(); }
    const T* data() const { return m_data.get(); }

    std::size_t size() const { return m_size; }
    std::size_t rows() const { return m_rows; }
    std::size_t cols() const { return m_cols; }

    // An element count whose byte count lies beyond the address range raises the standard
    // bad-array-length error. Checked in code, because new[] raises a plain bad_alloc for it
    // with some compilers.
    static void check_length(std::uint64_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    }

    // A buffer of n uninitialised elements, owned as an array built by size owns its own.
    static std::shared_ptr<T> owned_buffer(std::size_t n) {
        check_length(n);
        return std::shared_ptr<T>(new T[n], array_delete<T[]>{false});
    }

    // The buffer and the header as one unit, for the array record reader: it installs a freshly
    // read buffer only once every element has arrived, so a failed read leaves the array as it
    // was. The caller guarantees that the buffer holds size elements.
    void assign(std::shared_ptr<T> elements, std::size_t size, std::size_t rows, std::size_t cols) {
        m_data = std::move(elements);
        m_size = size;
        m_rows = rows;
        m_cols = cols;
    }

    // An empty record describes no elements but keeps the buffer the array had, so copies
    // taken before still see it through this array's raw pointer.
    void assign_empty(std::size_t rows, std::size_t cols) {
        m_size = 0;
        m_rows = rows;
        m_cols = cols;
    }

private:
    static bool all_bytes_zero(const T& value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char byte : bytes)
            if (byte != 0) return false;
        return true;
    }

    std::shared_ptr<T> m_data;
    std::size_t m_size;
    std::size_t m_rows;
    std::size_t m_cols;
};

}  // namespace core
}  // namespace tavrel
