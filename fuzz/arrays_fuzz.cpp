// Array records: the input is read as a sequence of records of each element type in turn
// (double, bool, complex), each from a seekable and from an unseekable stream, which must agree.
// It is accepted when one of the three reads it whole; the arrays read then write back to the
// same bytes, but for the version word, which is written as this module's.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"
#include "samples.hpp"
#include "unseekable_stream.hpp"

#include "tavrel/core/data/array.hpp"
#include "tavrel/serialization/array_records.hpp"

namespace tavrel_fuzz::arrays_harness {

using tavrel::core::array_t;

template <class E>
std::vector<array_t<E>> read_arrays(std::istream& in) {
    std::vector<array_t<E>> arrays;
    cereal::BinaryInputArchive archive(in);
    while (in.peek() != std::char_traits<char>::eof()) {
        arrays.emplace_back();
        tavrel::serialization::load_array(archive, arrays.back());
    }
    return arrays;
}

template <class E>
std::string write_arrays(const std::vector<array_t<E>>& arrays) {
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        for (const array_t<E>& array : arrays) tavrel::serialization::save_array(archive, array);
    }
    return out.str();
}

template <class E>
bool read_as(const std::string& bytes) {
    std::vector<array_t<E>> arrays, from_unseekable;
    std::istringstream seekable(bytes);
    const tavrel_fuzz::outcome result = tavrel_fuzz::outcome_of([&] { arrays = read_arrays<E>(seekable); });
    tavrel_fuzz::unseekable_buffer buffer(bytes);
    std::istream unseekable(&buffer);
    tavrel_fuzz::check(tavrel_fuzz::outcome_of([&] { from_unseekable = read_arrays<E>(unseekable); }) == result,
                       "a seekable and an unseekable stream disagree");
    if (result == tavrel_fuzz::outcome::refused) return false;
    for (const array_t<E>& array : arrays) {
        tavrel_fuzz::check(array.rows() * array.cols() == array.size(), "an array whose shape is not its size");
        tavrel_fuzz::check((array.data() != nullptr) == (array.size() != 0), "an array without its buffer");
    }
    const std::string written = write_arrays(arrays);
    tavrel_fuzz::check(written.size() == bytes.size() && (bytes.empty() || written.substr(4) == bytes.substr(4)),
                       "arrays read write back to other bytes");
    return true;
}

void run(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = tavrel_fuzz::bytes_of(data, size);
    // Every reader runs, whatever the others found.
    const bool as_double = read_as<double>(bytes);
    const bool as_bool = read_as<bool>(bytes);
    const bool as_complex = read_as<std::complex<double>>(bytes);
    if (!as_double && !as_bool && !as_complex) throw std::runtime_error("refused");
}

std::vector<std::string> seeds() {
    using tavrel_fuzz::samples::array_of;
    array_t<double> matrix = array_of({1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
    matrix.reshape(2, 3);
    array_t<double> empty;
    empty.reshape(0, 4);
    return {
        write_arrays<double>({array_of({1.5, 2.5}), matrix, empty}),
        write_arrays<bool>({array_of({true, false, true}), array_t<bool>()}),
        write_arrays<std::complex<double>>({array_of<std::complex<double>>({{1.0, -2.0}, {0.5, 0.0}})}),
    };
}

TAVREL_FUZZ_HARNESS(arrays, run, seeds)

}  // namespace tavrel_fuzz::arrays_harness
