// Array records: the class version of the array type (once per archive), the header size, rows
// and cols (u64 each) and the elements in buffer order, each as its raw bytes (a complex element
// as its real, then its imaginary part).
#pragma once

#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/data/detail/huge_pages.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"

namespace tavrel::serialization {

namespace detail {

template <class E>
constexpr bool is_record_element =
    std::is_same_v<E, double> || std::is_same_v<E, bool> || std::is_same_v<E, std::complex<double>>;

// A bool element is one byte that must be 0 or 1: any other byte is not a valid bool object.
inline bool all_bytes_boolean(const unsigned char* bytes, std::size_t count) {
    unsigned char seen = 0;
    for (std::size_t i = 0; i < count; ++i) seen |= bytes[i];
    return seen <= 1;
}

}  // namespace detail

template <class E>
void save_array(cereal::BinaryOutputArchive& archive, const core::array_t<E>& array) {
    static_assert(detail::is_record_element<E>, "no array record for this element type");
    static_assert(sizeof(bool) == 1 && sizeof(std::complex<double>) == 2 * sizeof(double));
    save_class_version<core::array_t<E>>(archive);
    const std::uint64_t header[3] = {array.size(), array.rows(), array.cols()};
    archive.saveBinary(header, sizeof(header));
    if (array.size() != 0)
        archive.saveBinary(array.data(), static_cast<std::streamsize>(array.size() * sizeof(E)));
}

// Replaces the array's header and buffer with the record's; copies made before keep the old
// buffer. The array changes only once the whole record has been read (an empty record keeps
// the buffer the array had), so a failed read, allocation or check leaves it as it was.
template <class E>
void load_array(cereal::BinaryInputArchive& archive, core::array_t<E>& array) {
    static_assert(detail::is_record_element<E>, "no array record for this element type");
    load_class_version<core::array_t<E>>(archive);
    std::uint64_t header[3] = {0, 0, 0};
    archive.loadBinary(header, sizeof(header));
    const std::uint64_t size = header[0], rows = header[1], cols = header[2];
    std::uint64_t shape_size = 0;
    if (__builtin_mul_overflow(rows, cols, &shape_size) || shape_size != size)
        throw cereal::Exception("Array record of " + std::to_string(size) + " elements has the shape " +
                                std::to_string(rows) + " x " + std::to_string(cols));
    if (size == 0) {
        array.assign_empty(rows, cols);
        return;
    }

    std::shared_ptr<E> buffer;
    if constexpr (std::is_same_v<E, std::complex<double>>) {
        // Complex elements are zero-initialised when allocated, so their count must be backed
        // by the stream first; where it cannot tell, the elements are collected while reading.
        if (archive.stream_is_seekable()) {
            archive.require_available(cereal::detail::saturating_bytes(size, sizeof(E)));
            buffer = std::shared_ptr<E>(new E[size](), core::array_delete<E[]>{false});
            archive.loadBinary(buffer.get(), static_cast<std::streamsize>(size * sizeof(E)));
        } else {
            std::vector<E> elements;
            cereal::detail::load_contiguous(archive, elements, size);
            buffer = std::shared_ptr<E>(new E[size], core::array_delete<E[]>{false});
            std::copy(elements.begin(), elements.end(), buffer.get());
        }
    } else {
        // Left uninitialised: a size the stream cannot back fails at the allocation or at the
        // short read, without touching the memory.
        buffer = std::shared_ptr<E>(new E[size], core::array_delete<E[]>{false});
        // Filled in one read: a large buffer is faster backed by huge pages from the start.
        core::data::detail::advise_huge_pages(buffer.get(), size * sizeof(E));
        archive.loadBinary(buffer.get(), static_cast<std::streamsize>(size * sizeof(E)));
        if constexpr (std::is_same_v<E, bool>) {
            if (!detail::all_bytes_boolean(reinterpret_cast<const unsigned char*>(buffer.get()), size))
                throw cereal::Exception("Array record of bool holds an element that is neither 0 nor 1");
        }
    }
    array.assign(std::move(buffer), size, rows, cols);
}

}  // namespace tavrel::serialization

namespace tavrel {

inline void save_double_array(cereal::BinaryOutputArchive& archive, const core::array_t<double>& array) {
    serialization::save_array(archive, array);
}

inline void load_double_array(cereal::BinaryInputArchive& archive, core::array_t<double>& array) {
    serialization::load_array(archive, array);
}

inline void save_bool_array(cereal::BinaryOutputArchive& archive, const core::array_t<bool>& array) {
    serialization::save_array(archive, array);
}

inline void load_bool_array(cereal::BinaryInputArchive& archive, core::array_t<bool>& array) {
    serialization::load_array(archive, array);
}

}  // namespace tavrel
