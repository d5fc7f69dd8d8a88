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

// Reads `size` elements into a new buffer, owned as arrays own theirs. A seekable stream must
// hold their bytes before the buffer is allocated; from one that cannot tell, they are
// collected in steps, so that the buffer is allocated only once they have all arrived.
template <class E>
std::shared_ptr<E> read_elements(cereal::BinaryInputArchive& archive, std::size_t size) {
    const std::uint64_t bytes = std::uint64_t(size) * sizeof(E);
    if (bytes > cereal::detail::direct_read_bytes && !archive.stream_is_seekable()) {
        std::vector<unsigned char> staged;
        cereal::detail::load_contiguous(archive, staged, bytes);
        std::shared_ptr<E> buffer = core::array_t<E>::owned_buffer(size);
        core::data::detail::advise_huge_pages(buffer.get(), bytes);
        std::memcpy(static_cast<void*>(buffer.get()), staged.data(), staged.size());
        return buffer;
    }
    if (bytes > cereal::detail::direct_read_bytes) archive.require_available(bytes);
    std::shared_ptr<E> buffer = core::array_t<E>::owned_buffer(size);
    // Filled at once: a large buffer is faster backed by huge pages from the start.
    core::data::detail::advise_huge_pages(buffer.get(), bytes);
    archive.loadBinary(buffer.get(), static_cast<std::streamsize>(bytes));
    return buffer;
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

    // The order of the refusals: a count whose bytes overflow the address range raises the
    // standard bad-array-length error, then a count that the stream cannot back raises the
    // short-read error before anything is allocated for it.
    core::array_t<E>::check_length(size);
    std::shared_ptr<E> buffer = detail::read_elements<E>(archive, static_cast<std::size_t>(size));
    if constexpr (std::is_same_v<E, bool>) {
        if (!detail::all_bytes_boolean(reinterpret_cast<const unsigned char*>(buffer.get()), size))
            throw cereal::Exception("Array record of bool holds an element that is neither 0 nor 1");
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
