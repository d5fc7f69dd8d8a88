// The delimited text reader, through a text-file data set: the first six bytes of the input
// choose the data set's settings, the rest is written to the file it reads. Accepted when the
// data set is built and its file read. Its points must satisfy the data set's size relations,
// be read again the same from its own record and after a rebuild, and a mask must keep what it
// says.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"
#include "record_harness.hpp"

#include "tavrel/core/data/text_data.hpp"
#include "tavrel/framework/data_handlers.hpp"

namespace tavrel_fuzz::text_reader_harness {

namespace core = tavrel::core;
using core::entities::implementation_access;
using tavrel_fuzz::check;

constexpr std::size_t option_bytes = 6;

const char* const delimiters[] = {" ", "", ",", "\t", ";", ", ", "::", "|"};
const char* const comments[] = {"#", "", "%", "//", "#!", "!", " ", "0"};
const char* const coord_columns[] = {"0",   "0,1", "1",   "2,0",    " 0 , 2 ", "0,,1", "3",          "1.9",
                                     "x",   "-1",  "100", "0,1,2",  "",        ",",    "2147483648", "0,0"};
// The last two lie outside the setting's bounds.
const double coord_scales[] = {1.0, 2.0, 0.001, 1e-12, 1e12, 1.0000000000000002, -1.0, 1e13};

struct options {
    std::string delimiter, comments, coord_columns;
    int skip_rows, max_rows, intensity_column, errors_column;
    double coord_scale;
    bool raise_errors;
};

options options_from(const std::uint8_t* bytes) {
    return options{delimiters[bytes[0] & 7],
                   comments[bytes[2] & 7],
                   coord_columns[bytes[3] & 15],
                   bytes[1] & 7,
                   ((bytes[1] >> 3) & 15) - 1,
                   bytes[4] & 7,
                   ((bytes[4] >> 4) & 7) - 1,
                   coord_scales[bytes[5] & 7],
                   (bytes[0] & 0x80) != 0};
}

core::setting_t& setting_named(core::data_t& data, const std::string& label, std::vector<core::setting_t>& held) {
    held = data.settings(0);
    for (core::setting_t& setting : held)
        if (implementation_access::get(setting)->label() == label) return setting;
    tavrel_fuzz::finding("a text-file data set without the setting " + label);
}

bool same_elements(const core::array_t<double>& a, const core::array_t<double>& b) {
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The points and the outcome of the last read, to compare two reads of one file.
struct snapshot {
    core::array_t<double> coordinates, intensities, errors;
    std::string last_error;

    explicit snapshot(const core::data_t& data) {
        const auto* impl = implementation_access::get(data);
        coordinates = impl->coordinates();
        intensities = impl->intensities();
        errors = impl->errors();
        last_error = impl->last_error();
    }
    bool operator==(const snapshot& other) const {
        return same_elements(coordinates, other.coordinates) && same_elements(intensities, other.intensities) &&
               same_elements(errors, other.errors) && last_error == other.last_error;
    }
};

void run(const std::uint8_t* data, std::size_t size) {
    if (size < option_bytes) throw std::runtime_error("refused: no options");
    const options chosen = options_from(data);
    std::ofstream("input.txt", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + option_bytes), static_cast<std::streamsize>(size - option_bytes));

    core::data_t set = tavrel::text_file_data("input.txt", chosen.delimiter, chosen.skip_rows, chosen.comments,
                                              chosen.coord_columns, chosen.intensity_column, chosen.errors_column,
                                              chosen.max_rows, "input", "", chosen.raise_errors);
    std::vector<core::setting_t> held;
    if (chosen.coord_scale != 1.0)
        implementation_access::get(setting_named(set, "Coord Scale", held))
            ->set(core::entities::setting_value_t(chosen.coord_scale), false);
    auto* impl = implementation_access::get(set);
    tavrel_fuzz::exercise(set);
    const snapshot read(set);

    // Its record names the file and the settings: loading it reads the same points.
    std::istringstream record(tavrel_fuzz::write_records<core::data_t>({set}));
    const std::vector<core::data_t> loaded = tavrel_fuzz::load_records<core::data_t>(record);
    check(loaded.size() == 1 && snapshot(loaded[0]) == read, "the data set's record reads other points");

    impl->reset_arrays();
    check(snapshot(set) == read, "a rebuild reads other points");

    if (impl->ini_intensities().size() != 0) {
        core::array_t<bool> mask(impl->ini_intensities().size());
        std::size_t kept = 0;
        for (std::size_t i = 0; i < mask.size(); ++i) kept += (mask.data()[i] = (i % 3 != 1));
        impl->set_mask(mask);
        check(impl->size() == kept, "a mask keeps another number of points");
        tavrel_fuzz::exercise(set);
    }
    if (!read.last_error.empty()) throw std::runtime_error("refused: " + read.last_error);
}

std::string seed(const char* options, const std::string& text) { return std::string(options, option_bytes) + text; }

std::vector<std::string> seeds() {
    return {
        seed("\0\0\0\0\0\0", "# x y\n0.1 10\n0.2 20\n0.3 30\n"),
        seed("\2\1\0\x0b\x21\1", "x,y,e,z\n1,2,0.5,3\n4,5,0.5,6\n7,8,0.5,9\n"),
        seed("\3\0\2\1\x12\0", "% tabbed\n1\t2\t3\n4\t5\t6\n"),
        seed("\x80\x18\0\0\1\2", "1 2\n\n3 4\n5 6\n7 8\n"),
        seed("\1\0\1\0\1\0", "  1.5e3   -2.5e-3\r\n+inf nan\r\n0x1p4 1e300\r\n"),
        seed("\5\2\3\x0b\x21\3", "// header\nskip\n1, 2, 3, 4\n5, 6, 7, 8\n"),
    };
}

TAVREL_FUZZ_HARNESS(text_reader, run, seeds)

}  // namespace tavrel_fuzz::text_reader_harness
