// The two binary archives of the system. The output archive is cereal's own; the input archive
// is the system's own class of the same name, which reads the same bytes and also carries the
// directory that stored file names are resolved against and the observer that loaded entities
// are bound to. It takes the place of cereal's binary input archive, so this header must be the
// only way any translation unit reaches either archive: it compiles cereal's binary archive
// header with the input archive renamed out of the way, and cereal's header included after this
// one is then a no-op thanks to its include guard.
#ifndef TAVREL_SERIALIZATION_ARCHIVES_HPP
#define TAVREL_SERIALIZATION_ARCHIVES_HPP

#ifdef CEREAL_ARCHIVES_BINARY_HPP_
#error "cereal/archives/binary.hpp was included before tavrel/serialization/archives.hpp; include only the latter, whose cereal::BinaryInputArchive replaces cereal's"
#endif

#include <cstdint>
#include <ios>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/serialization/detail/cereal_core.hpp"
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include "tavrel/serialization/detail/pointer_tables.hpp"

// The observer pointer is only carried, never used here; the same declaration as Python's own.
struct _object;
typedef struct _object PyObject;

// cereal's header ends by tying its input archive to the output archive and registering both
// for cereal's polymorphic support; both are redone below for the system's input archive.
#pragma push_macro("CEREAL_SETUP_ARCHIVE_TRAITS")
#pragma push_macro("CEREAL_REGISTER_ARCHIVE")
#undef CEREAL_SETUP_ARCHIVE_TRAITS
#undef CEREAL_REGISTER_ARCHIVE
#define CEREAL_SETUP_ARCHIVE_TRAITS(input_archive, output_archive)
#define CEREAL_REGISTER_ARCHIVE(archive)
#define BinaryInputArchive tavrel_replaced_cereal_binary_input_archive
#include <cereal/archives/binary.hpp>
#undef BinaryInputArchive
#pragma pop_macro("CEREAL_REGISTER_ARCHIVE")
#pragma pop_macro("CEREAL_SETUP_ARCHIVE_TRAITS")

namespace cereal {

class BinaryInputArchive : public InputArchive<BinaryInputArchive, AllowEmptyClassElision> {
public:
    // The archive neither owns the stream nor holds a reference count on the observer: whoever
    // builds the archive keeps both alive for the archive's life.
    explicit BinaryInputArchive(std::istream& stream, std::string base_directory = std::string(),
                                PyObject* bind_object = nullptr)
        : InputArchive<BinaryInputArchive, AllowEmptyClassElision>(this),
          itsStream(stream),
          base_directory(std::move(base_directory)),
          bind_object(bind_object) {}

    ~BinaryInputArchive() CEREAL_NOEXCEPT = default;

    void loadBinary(void* const data, std::streamsize size) {
        const auto read_size = itsStream.rdbuf()->sgetn(reinterpret_cast<char*>(data), size);
        if (read_size != size)
            throw Exception("Failed to read " + std::to_string(size) + " bytes from input stream! Read " +
                            std::to_string(read_size));
    }

    // Raises the short-read error, before anything is allocated for them, when fewer than
    // `count` bytes are left in a seekable stream. An unseekable stream cannot tell: it passes,
    // and its readers must grow their containers while reading instead of sizing them first.
    void require_available(std::uint64_t count) {
        std::streambuf& buffer = *itsStream.rdbuf();
        const std::streamsize buffered = buffer.in_avail();
        if (buffered > 0 && static_cast<std::uint64_t>(buffered) >= count) return;
        const std::streampos here = buffer.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
        if (here == std::streampos(std::streamoff(-1))) return;
        const std::streampos end = buffer.pubseekoff(0, std::ios_base::end, std::ios_base::in);
        buffer.pubseekpos(here, std::ios_base::in);
        if (end == std::streampos(std::streamoff(-1))) return;
        const auto left = static_cast<std::uint64_t>(std::streamoff(end - here));
        if (left < count)
            throw Exception("Failed to read " + std::to_string(count) + " bytes from input stream! Read " +
                            std::to_string(left));
    }

    // Whether require_available can answer for this stream.
    bool stream_is_seekable() {
        return itsStream.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in) !=
               std::streampos(std::streamoff(-1));
    }

    ::tavrel::serialization::detail::input_pointer_tables& pointer_tables() { return itsPointerTables; }

private:
    std::istream& itsStream;

public:
    std::string base_directory;
    PyObject* bind_object;

private:
    ::tavrel::serialization::detail::input_pointer_tables itsPointerTables;
};

// What cereal's binary archive header defines for its own input archive.

// A bool is read through its byte: any byte but 0 and 1 would be an invalid bool object.
template <class T>
inline typename std::enable_if<std::is_arithmetic<T>::value, void>::type CEREAL_LOAD_FUNCTION_NAME(
    BinaryInputArchive& archive, T& value) {
    if constexpr (std::is_same<T, bool>::value) {
        unsigned char byte = 0;
        archive.loadBinary(&byte, 1);
        if (byte > 1) throw Exception("Invalid bool value " + std::to_string(byte) + " in input stream");
        value = byte != 0;
    } else {
        archive.loadBinary(std::addressof(value), sizeof(value));
    }
}

template <class T>
inline void CEREAL_SERIALIZE_FUNCTION_NAME(BinaryInputArchive& archive, NameValuePair<T>& pair) {
    archive(pair.value);
}

template <class T>
inline void CEREAL_SERIALIZE_FUNCTION_NAME(BinaryInputArchive& archive, SizeTag<T>& tag) {
    archive(tag.size);
}

template <class T>
inline void CEREAL_LOAD_FUNCTION_NAME(BinaryInputArchive& archive, BinaryData<T>& data) {
    archive.loadBinary(data.data, static_cast<std::streamsize>(data.size));
}

// Stored lengths come from outside: cereal's own readers size a string or a vector to the
// stored length before reading a byte of it, so a crafted length would allocate and zero-fill
// gigabytes. These readers check the length against what the stream still holds and, where the
// stream cannot tell, grow while reading.

namespace detail {

// Bytes of an element-wise read between two growth steps of an unseekable stream.
constexpr std::uint64_t unseekable_chunk_bytes = 1 << 20;

// Reads up to this size are sized at once without asking the stream: allocating that much is
// harmless, and most stored strings are short, so they cost no seek.
constexpr std::uint64_t direct_read_bytes = 1 << 16;

inline std::uint64_t saturating_bytes(std::uint64_t count, std::uint64_t width) {
    std::uint64_t bytes = 0;
    return __builtin_mul_overflow(count, width, &bytes) ? std::numeric_limits<std::uint64_t>::max() : bytes;
}

// Reads `count` trivially copyable elements into `container` (a string or vector), checked
// against the stream's length, or in chunks when the stream has none.
template <class Container>
void load_contiguous(BinaryInputArchive& archive, Container& container, std::uint64_t count) {
    using element = typename Container::value_type;
    const std::uint64_t bytes = saturating_bytes(count, sizeof(element));
    if (bytes <= direct_read_bytes || archive.stream_is_seekable()) {
        if (bytes > direct_read_bytes) archive.require_available(bytes);
        container.resize(static_cast<std::size_t>(count));
        archive.loadBinary(container.data(), static_cast<std::streamsize>(bytes));
        return;
    }
    container.clear();
    const std::uint64_t chunk = unseekable_chunk_bytes / sizeof(element);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t step = std::min(chunk, count - done);
        container.resize(static_cast<std::size_t>(done + step));
        archive.loadBinary(container.data() + done, static_cast<std::streamsize>(step * sizeof(element)));
        done += step;
    }
}

}  // namespace detail

template <class CharT, class Traits, class Alloc>
inline void CEREAL_LOAD_FUNCTION_NAME(BinaryInputArchive& archive, std::basic_string<CharT, Traits, Alloc>& text) {
    size_type count = 0;
    archive(make_size_tag(count));
    detail::load_contiguous(archive, text, count);
}

template <class T, class A>
inline void CEREAL_LOAD_FUNCTION_NAME(BinaryInputArchive& archive, std::vector<T, A>& vector) {
    size_type count = 0;
    archive(make_size_tag(count));
    if constexpr (std::is_arithmetic<T>::value) {
        detail::load_contiguous(archive, vector, count);
    } else {
        vector.clear();
        for (size_type i = 0; i < count; ++i) {
            vector.emplace_back();
            archive(vector.back());
        }
    }
}

template <class A>
inline void CEREAL_LOAD_FUNCTION_NAME(BinaryInputArchive& archive, std::vector<bool, A>& vector) {
    size_type count = 0;
    archive(make_size_tag(count));
    vector.clear();
    for (size_type i = 0; i < count; ++i) {
        bool value = false;
        archive(value);
        vector.push_back(value);
    }
}

}  // namespace cereal

CEREAL_REGISTER_ARCHIVE(cereal::BinaryOutputArchive)
CEREAL_REGISTER_ARCHIVE(cereal::BinaryInputArchive)
CEREAL_SETUP_ARCHIVE_TRAITS(cereal::BinaryInputArchive, cereal::BinaryOutputArchive)

#endif  // TAVREL_SERIALIZATION_ARCHIVES_HPP
