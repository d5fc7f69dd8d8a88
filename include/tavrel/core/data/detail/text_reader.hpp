// The delimited text reader behind text-file data sets: one pass over the file into one flat
// table of the chosen values, checked completely before any result exists.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/data/detail/huge_pages.hpp"
#include "tavrel/core/data/detail/number_parser.hpp"
#include "tavrel/core/entities/detail/regular_file.hpp"
#include "tavrel/core/entities/detail/resolved_path.hpp"
#include "tavrel/core/entities/errors.hpp"

namespace tavrel {
namespace core {
namespace data {
namespace detail {

// What to read: the values of a text-file data set's settings, taken at the time of the read.
struct text_read_options {
    std::string file_path;           // "File Path"; a path without root is taken against the current directory
    std::string delimiter = " ";     // "Delimiter"; empty or one blank = split on white space
    int skip_rows = 0;               // "Skip Rows"; physical lines 1 .. skip_rows are not used
    std::string comments = "#";      // "Comments"; lines starting with this exact text are skipped; empty = none
    std::string coord_columns = "0"; // "Coord Columns"; comma-separated column indices
    int intensity_column = 1;        // "Intensity Column"
    int errors_column = -1;          // "Errors Column"; -1 = the file has no error column
    int max_rows = -1;               // "Max Rows"; 0 or less = no limit
    double coord_scale = 1.0;        // "Coord Scale"; applied to every coordinate unless exactly 1.0
};

// What a successful read yields: the loaded arrays of the data set. N is intensities.size().
struct text_read_result {
    array_t<double> coordinates;       // N x num_of_variables values, row by row, scaled; rows 1
    array_t<double> intensities;       // N values
    array_t<double> errors;            // N values, or empty when errors_column is -1
    std::size_t num_of_variables = 0;  // number of entries in coord_columns
};

// The coordinate column list: pieces between commas, blanks and tabs stripped from both ends,
// empty pieces skipped, each converted by std::stoi (so "1.9" gives 1, and a piece without a
// leading number or outside the int range throws stoi's own std::invalid_argument or
// std::out_of_range).
inline std::vector<int> parse_coord_columns(const std::string& text) {
    std::vector<int> columns;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::size_t first = text.find_first_not_of(" \t", start);
        if (first != std::string::npos && first < comma) {
            const std::size_t last = text.find_last_not_of(" \t", comma - 1);
            columns.push_back(std::stoi(text.substr(first, last - first + 1)));
        }
        start = comma + 1;
    }
    tavrel_assert(!columns.empty(), "Coord Columns must specify at least one column index.");
    return columns;
}

// The chosen values of every accepted row, `stride` per row (coordinates in listed order, the
// intensity, then the error when there is one), kept in blocks: growing never copies what was
// read. The first block is small, for the many small files; the later ones are mappings of their
// own, aligned for huge pages, so that draining the table into the final arrays gives each block
// back to the system as soon as it is copied: the read then holds little more than one of the
// two (table or arrays) at any time.
class value_table {
public:
    explicit value_table(std::size_t stride) : m_stride(stride) {}

    value_table(const value_table&) = delete;
    value_table& operator=(const value_table&) = delete;

    double* append_row() {
        if (m_blocks.empty() || m_blocks.back().rows == m_rows_per_block) add_block();
        ++m_rows;
        block& last = m_blocks.back();
        return last.values.get() + (last.rows++) * m_stride;
    }

    std::size_t rows() const noexcept { return m_rows; }

    // Calls f(row pointer) for every row in order, releasing each block once its rows are done;
    // the table is empty afterwards.
    template <typename F>
    void drain(F&& f) {
        for (block& b : m_blocks) {
            for (std::size_t r = 0; r < b.rows; ++r) f(b.values.get() + r * m_stride);
            b.values.reset();
        }
        m_blocks.clear();
        m_rows = 0;
    }

private:
    static constexpr std::size_t first_block_bytes = std::size_t(1) << 16;

    // Frees a small block, unmaps a mapped one.
    struct release {
        std::size_t mapped_bytes;
        void operator()(double* values) const noexcept {
            if (mapped_bytes)
                ::munmap(values, mapped_bytes);
            else
                std::free(values);
        }
    };

    struct block {
        std::unique_ptr<double, release> values;
        std::size_t rows;
    };

    // A mapping of `bytes` (a multiple of the huge page) starting on a huge-page boundary: map one
    // huge page more and unmap the unaligned ends.
    static double* map_aligned(std::size_t bytes) {
        void* raw = ::mmap(nullptr, bytes + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw) + huge_page - 1) & ~(huge_page - 1);
        const std::size_t head = start - reinterpret_cast<std::uintptr_t>(raw);
        if (head) ::munmap(raw, head);
        if (huge_page - head) ::munmap(reinterpret_cast<void*>(start + bytes), huge_page - head);
        advise_huge_pages(reinterpret_cast<void*>(start), bytes);
        return reinterpret_cast<double*>(start);
    }

    static double* allocate(std::size_t bytes) {
        void* memory = std::malloc(bytes);
        if (!memory) throw std::bad_alloc();
        return static_cast<double*>(memory);
    }

    void add_block() {
        const std::size_t row_bytes = m_stride * sizeof(double);
        const bool mapped = !m_blocks.empty();
        const std::size_t wanted = mapped ? huge_page : first_block_bytes;
        const std::size_t rows_per_block = row_bytes < wanted ? wanted / row_bytes : 1;
        std::size_t bytes = rows_per_block * row_bytes;
        if (mapped) bytes = (bytes + huge_page - 1) / huge_page * huge_page;
        std::unique_ptr<double, release> values(mapped ? map_aligned(bytes) : allocate(bytes), release{mapped ? bytes : 0});
        m_blocks.push_back(block{std::move(values), 0});
        m_rows_per_block = rows_per_block;
    }

    std::size_t m_stride;
    std::size_t m_rows = 0;
    std::size_t m_rows_per_block = 0;
    std::vector<block> m_blocks;
};

class text_reader {
public:
    explicit text_reader(const text_read_options& options)
        : m_options(options),
          m_columns(parse_coord_columns(options.coord_columns)),
          m_whitespace(options.delimiter.empty() || options.delimiter == " "),
          m_comments_can_match(!options.comments.empty() && options.comments.find('\n') == std::string::npos),
          m_table(m_columns.size() + (options.errors_column == -1 ? 1 : 2)) {}

    text_read_result read() {
        const std::filesystem::path path = entities::detail::resolved_path(m_options.file_path);
        const entities::detail::file_descriptor file(open_regular_file(path));
        read_lines(file.get(), path);
        tavrel_assert(m_table.rows() != 0, "No data found in file: " + path.string());
        if (m_mismatch_row != 0)
            tavrel_throw("Inconsistent number of columns: row 0 has " + std::to_string(m_first_row_values) +
                         " columns, but row " + std::to_string(m_mismatch_row) + " has " +
                         std::to_string(m_mismatch_values));
        return build_result();
    }

private:
    static constexpr std::size_t initial_buffer = std::size_t(1) << 18;

    // Refuses anything but a regular file before opening it (a FIFO or a device would block the
    // open or never end), and again on the open descriptor, in case the name was replaced.
    static int open_regular_file(const std::filesystem::path& path) {
        // status() throws the file-system error for anything but a missing file (a denied directory).
        const std::filesystem::file_status status = std::filesystem::status(path);
        tavrel_assert(std::filesystem::exists(status), "File does not exist: " + path.string());
        tavrel_assert(std::filesystem::is_regular_file(status), "Path is not a regular file: " + path.string());
        const int fd = entities::detail::open_regular_file(path.c_str(), path.string());
        tavrel_assert(fd >= 0, "Could not open file: " + path.string());
        return fd;
    }

    // Reads the file in chunks and hands the complete lines of each (a line feed ends a line; a
    // carriage return stays in it) to read_block; the tail after the last line feed is the last
    // line, given a line feed of its own. A line longer than the buffer grows the buffer to hold it.
    void read_lines(int fd, const std::filesystem::path& path) {
        std::size_t capacity = initial_buffer;
        std::unique_ptr<char[]> buffer(new char[capacity]);
        std::size_t filled = 0;   // bytes in the buffer, all of them after the last processed line
        std::size_t scanned = 0;  // of those, bytes already known to hold no line feed
        for (;;) {
            if (filled + 1 >= capacity) {  // one byte stays free for the last line's line feed
                std::unique_ptr<char[]> larger(new char[capacity * 2]);
                std::memcpy(larger.get(), buffer.get(), filled);
                buffer = std::move(larger);
                capacity *= 2;
            }
            const ssize_t count = ::read(fd, buffer.get() + filled, capacity - 1 - filled);
            if (count < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "Could not read file: " + path.string());
            }
            if (count == 0) {
                if (filled != 0) {
                    buffer[filled] = '\n';
                    read_block(buffer.get(), buffer.get() + filled + 1);
                }
                return;
            }
            filled += static_cast<std::size_t>(count);
            const char* const end = buffer.get() + filled;
            const char* const search = buffer.get() + scanned;
            const void* last_feed = ::memrchr(search, '\n', static_cast<std::size_t>(end - search));
            if (!last_feed) {
                scanned = filled;
                continue;
            }
            const char* const block_end = static_cast<const char*>(last_feed) + 1;
            if (read_block(buffer.get(), block_end)) return;
            filled = static_cast<std::size_t>(end - block_end);
            std::memmove(buffer.get(), block_end, filled);
            scanned = filled;
        }
    }

    // Complete lines [p, end), the last character a line feed. Returns true when "Max Rows" rows
    // have been accepted and reading stops. With white-space splitting the line feed that ends
    // each line is the sentinel of the field scan, so lines are not looked for separately.
    bool read_block(const char* p, const char* end) {
        if (!m_whitespace) {
            while (p != end) {
                const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
                if (read_line(p, feed)) return true;
                p = feed + 1;
            }
            return false;
        }
        while (p != end) {
            ++m_line;
            if (skipped(p, end, *p == '\n')) {
                p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))) + 1;
                continue;
            }
            p = split_line_on_whitespace(p, end);
            if (m_count != 0 && accept_row()) return true;
        }
        return false;
    }

    // One physical line [first, last) without its line feed, split at the delimiter text.
    bool read_line(const char* first, const char* last) {
        ++m_line;
        if (skipped(first, last, first == last)) return false;
        if (m_options.delimiter.size() == 1)
            m_count = split_on_character(first, last, m_options.delimiter[0]);
        else
            m_count = split_on_text(first, last);
        return m_count != 0 && accept_row();
    }

    // Whether the line starting at `first` (ending at or before `last`) is not used: a skipped
    // row, an empty line, or a comment, whose prefix must stand at the very first character.
    bool skipped(const char* first, const char* last, bool empty) const {
        if (m_line <= static_cast<std::int64_t>(m_options.skip_rows) || empty) return true;
        const std::string& comments = m_options.comments;
        // A prefix holding a line feed can never begin a line: it must not match across lines.
        return m_comments_can_match && static_cast<std::size_t>(last - first) >= comments.size() &&
               *first == comments[0] && std::memcmp(first + 1, comments.data() + 1, comments.size() - 1) == 0;
    }

    // Checks and keeps the current line's row; true when "Max Rows" rows have been accepted.
    bool accept_row() {
        check_columns();
        store_row();
        const int max_rows = m_options.max_rows;
        return max_rows > 0 && m_table.rows() >= static_cast<std::size_t>(max_rows);
    }

    // The splitters write the line's values through a local pointer (a member would be reloaded
    // after every store) and return their count; `grow` makes room when the line is long.
    double* grow() {
        m_values.resize(2 * m_values.size());
        return m_values.data();
    }

    // Fields are runs of non-white space; the line's line feed ends the scan. A number cannot hold
    // white space, so the fast path may read on to the block's end: where the number stops at
    // white space, the field ends. Returns the start of the next line.
    const char* split_line_on_whitespace(const char* p, const char* end) {
        double* values = m_values.data();
        std::size_t count = 0;
        for (;;) {
            while (*p != '\n' && is_c_space(*p)) ++p;
            if (*p == '\n') {
                m_count = count;
                return p + 1;
            }
            double value;
            const char* number_end = m_parser.try_fast(p, end, value);
            const char* field_end = number_end ? number_end : p;
            if (!number_end || !is_c_space(*number_end)) {
                while (!is_c_space(*field_end)) ++field_end;
                if (!number_end) value = standard(p, field_end, count);
            }
            if (count == m_values.size()) values = grow();
            values[count++] = value;
            p = field_end;
        }
    }

    std::size_t split_on_character(const char* p, const char* last, char delimiter) {
        double* values = m_values.data();
        std::size_t count = 0;
        for (;;) {
            const void* found = std::memchr(p, delimiter, static_cast<std::size_t>(last - p));
            const char* field_end = found ? static_cast<const char*>(found) : last;
            if (field_end != p) {
                const double value = convert(p, field_end, count);
                if (count == m_values.size()) values = grow();
                values[count++] = value;
            }
            if (!found) return count;
            p = field_end + 1;
        }
    }

    std::size_t split_on_text(const char* p, const char* last) {
        const std::string_view delimiter(m_options.delimiter);
        const std::string_view line(p, static_cast<std::size_t>(last - p));
        double* values = m_values.data();
        std::size_t count = 0;
        std::size_t start = 0;
        for (;;) {
            const std::size_t found = line.find(delimiter, start);
            const std::size_t field_end = found == std::string_view::npos ? line.size() : found;
            if (field_end != start) {
                const double value = convert(p + start, p + field_end, count);
                if (count == m_values.size()) values = grow();
                values[count++] = value;
            }
            if (found == std::string_view::npos) return count;
            start = found + delimiter.size();
        }
    }

    double convert(const char* first, const char* last, std::size_t column) {
        double value;
        if (!m_parser.try_fast(first, last, value)) value = standard(first, last, column);
        return value;
    }

    // `column` is the field's position among the line's non-empty fields.
    double standard(const char* first, const char* last, std::size_t column) {
        try {
            return m_parser.standard(first, last);
        } catch (const std::logic_error& failure) {
            tavrel_throw("Parse error at line " + std::to_string(m_line) + ", column " + std::to_string(column) +
                         ": " + failure.what());
        }
    }

    void check_columns() const {
        const std::int64_t count = static_cast<std::int64_t>(m_count);
        for (const int column : m_columns)
            if (column < 0 || column >= count) column_error("Coord", column);
        const int intensity = m_options.intensity_column;
        if (intensity < 0 || intensity >= count) column_error("Intensity", intensity);
        // -1 means no error column; anything below it (a loaded session is not checked) is an
        // index that must be reported, never one to read before the row.
        const int errors = m_options.errors_column;
        if (errors < -1 || errors >= count) column_error("Errors", errors);
    }

    [[noreturn]] void column_error(const char* which, int column) const {
        tavrel_throw(std::string(which) + " column index " + std::to_string(column) + " out of range at line " +
                     std::to_string(m_line) + " (row has " + std::to_string(m_count) + " columns).");
    }

    // Only the chosen values are kept: a row whose count differs from row 0 fails the read at its
    // end, after every later line has still been checked, so its other values are never needed.
    void store_row() {
        const std::size_t count = m_count;
        if (m_table.rows() == 0)
            m_first_row_values = count;
        else if (m_mismatch_row == 0 && count != m_first_row_values) {
            m_mismatch_row = m_table.rows();
            m_mismatch_values = count;
        }
        double* row = m_table.append_row();
        for (const int column : m_columns) *row++ = m_values[static_cast<std::size_t>(column)];
        *row++ = m_values[static_cast<std::size_t>(m_options.intensity_column)];
        if (m_options.errors_column != -1) *row = m_values[static_cast<std::size_t>(m_options.errors_column)];
    }

    text_read_result build_result() {
        const std::size_t rows = m_table.rows();
        const std::size_t variables = m_columns.size();
        const bool has_errors = m_options.errors_column != -1;
        text_read_result result;
        result.num_of_variables = variables;
        result.coordinates = array_t<double>(rows * variables);
        result.intensities = array_t<double>(rows);
        if (has_errors) result.errors = array_t<double>(rows);
        advise_huge_pages(result.coordinates.data(), result.coordinates.size() * sizeof(double));
        advise_huge_pages(result.intensities.data(), result.intensities.size() * sizeof(double));
        advise_huge_pages(result.errors.data(), result.errors.size() * sizeof(double));
        double* coordinates = result.coordinates.data();
        double* intensities = result.intensities.data();
        double* errors = result.errors.data();
        const double scale = m_options.coord_scale;
        const bool scaled = scale != 1.0;
        m_table.drain([&](const double* row) {
            for (std::size_t v = 0; v < variables; ++v) *coordinates++ = scaled ? row[v] * scale : row[v];
            *intensities++ = row[variables];
            if (has_errors) *errors++ = row[variables + 1];
        });
        return result;
    }

    const text_read_options& m_options;
    const std::vector<int> m_columns;
    const bool m_whitespace;
    const bool m_comments_can_match;
    number_parser m_parser;
    value_table m_table;
    std::vector<double> m_values = std::vector<double>(16);  // room for a line's values, reused from line to line
    std::size_t m_count = 0;                                 // values of the current line
    std::int64_t m_line = 0;
    std::size_t m_first_row_values = 0;
    std::size_t m_mismatch_row = 0;  // first data row whose count differs from row 0; 0 = none yet
    std::size_t m_mismatch_values = 0;
};

// Reads the delimited text file named in the options into the loaded arrays of a text-file data
// set, or throws and yields nothing. Failures, in the order they are looked for:
// - tavrel_exc "File path is empty." for an empty path;
// - what std::stoi throws for a bad "Coord Columns" piece, tavrel_exc "Coord Columns must
//   specify at least one column index." when none is listed;
// - the std::filesystem error of a path that cannot be examined, tavrel_exc "File does not
//   exist: ", "Path is not a regular file: " or "Could not open file: " + the resolved path,
//   std::system_error when reading fails;
// - per line in file order: tavrel_exc "Parse error at line L, column k: stod" (the first field
//   that std::stod refuses), then the coordinate, intensity and errors column checks;
// - after the whole file (or "Max Rows" rows): "No data found in file: " + the resolved path,
//   then "Inconsistent number of columns: ...".
// Memory failures are the standard ones.
inline text_read_result read_text_data(const text_read_options& options) {
    tavrel_assert(!options.file_path.empty(), "File path is empty.");
    return text_reader(options).read();
}

}  // namespace detail
}  // namespace data
}  // namespace core
}  // namespace tavrel
