// Archives are outside input: every crafted or truncated archive below must end in a clear
// exception, leave the target as it was, and allocate nothing close to what it claims.
#include <gtest/gtest.h>

#include <cereal/types/memory.hpp>

#include <complex>
#include <cstdint>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "support/hex_bytes.hpp"
#include "serialization/mock_entities.hpp"
#include "tavrel/serialization/array_records.hpp"
#include "unseekable_stream.hpp"

namespace {

using tavrel_test::from_hex;

using tavrel::core::array_t;

// Builds broken binary archives from hex text and checks how the readers give up on them. Small
// helpers turn strings and numbers into hex in the archive's byte order, and a table joins them
// into named cases. Each case goes through from_hex into a stream; read() picks the loader, checks
// that a target it holds kept its old content and rethrows, and the test then compares the
// exception's class and message with the table. A separate case repeats the oversized array claim
// on a stream that cannot tell its length. The helpers end with a space so that their pieces can
// simply be joined.
std::string text(const std::string& s) {
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (unsigned char c : s) (hex += digits[c >> 4]) += digits[c & 15];
    return hex + " ";
}

// Writes the lowest byte first, as the archives here store numbers, but the two digits within a
// byte in reading order. For 0x1234 the loop gives 34, then 12, then six times 00.
std::string u64(std::uint64_t value) {
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (int i = 0; i < 8; ++i, value >>= 8) (hex += digits[(value >> 4) & 15]) += digits[value & 15];
    return hex + " ";
}

// A string is stored as its 64-bit length followed by its bytes without a terminator:
// "node_handler" becomes 0c 00 00 00 00 00 00 00 and then 12 bytes.
std::string name(const std::string& handler) { return u64(handler.size()) + text(handler); }

// The two "then_node" readers load another shared object first, so that number 1 is already taken
// in the archive when the node is read.
enum class reader { node, other_then_node, cell_then_node, double_array, bool_array, complex_array, double_vector };

// One row of the table. The name in what also becomes the test's name, so it must be unique and
// made of letters, digits and underscores.
struct crafted_case {
    const char* what;
    reader read;
    std::string hex;
    const char* message;  // a part of what(); empty for the standard errors below
    // Says which exception class must arrive; message is looked at just for archive_error.
    enum { archive_error, bad_function_call, bad_array_new_length } kind;
};

// Reads the archive as told and checks, on the way out, that the target kept its old value.
void read(cereal::BinaryInputArchive& archive, reader what) {
    switch (what) {
        case reader::node:
        case reader::other_then_node:
        case reader::cell_then_node: {
            // Enters an object of another interface under number 1, so the node record can then
            // refer back to it.
            if (what == reader::other_then_node) {
                std::shared_ptr<mock::abc_other_i> other;
                tavrel::serialization::load_polymorphic(archive, other);
            }
            // Enters a plain double under number 1: a valid shared object for the archive, but not
            // one a handler made.
            if (what == reader::cell_then_node) {
                std::shared_ptr<double> cell;
                archive(cell);
            }
            // The second pointer keeps the old node alive, so comparing addresses after the
            // failure is reliable.
            const std::shared_ptr<mock::abc_node_i> old = std::make_shared<mock::node_h>();
            std::shared_ptr<mock::abc_node_i> target = old;
            try {
                tavrel::serialization::load_polymorphic(archive, target);
            } catch (...) {
                EXPECT_EQ(target, old);
                // Rethrown so that the test itself can judge class and message; swallowing it
                // would look like a successful read.
                throw;
            }
            return;
        }
        case reader::double_array:
        case reader::bool_array:
        case reader::complex_array: {
            // A generic lambda, so the same checks serve all three element types. The array is
            // taken by value and belongs to this one read.
            const auto check = [&](auto array) {
                const auto* buffer = array.data();
                try {
                    tavrel::serialization::load_array(archive, array);
                } catch (...) {
                    EXPECT_EQ(array.size(), 2u);
                    EXPECT_EQ(array.cols(), 2u);
                    // An unchanged address shows that the loader did not swap in a new buffer
                    // before it failed. The elements themselves are not compared.
                    EXPECT_EQ(array.data(), buffer);
                    throw;
                }
            };
            if (what == reader::double_array) check(array_t<double>(2, 7.0));
            if (what == reader::bool_array) check(array_t<bool>(2, true));
            if (what == reader::complex_array) check(array_t<std::complex<double>>(2, {7.0, 7.0}));
            return;
        }
        case reader::double_vector: {
            // Starts empty and is dropped afterwards, so this branch checks the error alone and
            // not a kept value.
            std::vector<double> values;
            archive(values);
            return;
        }
    }
}

class crafted_archive : public testing::TestWithParam<crafted_case> {};

TEST_P(crafted_archive, ends_in_a_clear_exception) {
    const crafted_case& c = GetParam();
    // The archive refers to the stream and does not own it, so the stream must be declared first
    // and outlive it.
    std::istringstream in(from_hex(c.hex));
    cereal::BinaryInputArchive archive(in);
    try {
        read(archive, c.read);
        ADD_FAILURE() << "read without error";
    } catch (const cereal::Exception& error) {
        // The class is checked before the text because an empty message is found in any string and
        // would prove nothing. Exceptions not caught here, such as a plain std::bad_alloc from a
        // huge allocation, leave the test body and fail the case.
        EXPECT_EQ(c.kind, crafted_case::archive_error) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    } catch (const std::bad_function_call&) {
        EXPECT_EQ(c.kind, crafted_case::bad_function_call);
    } catch (const std::bad_array_new_length&) {
        EXPECT_EQ(c.kind, crafted_case::bad_array_new_length);
    }
}

// Pointer id 1 with the top bit set, 0x80000001 with the lowest byte first: a new object follows.
// Without that bit, as in 01 00 00 00, the id refers back to object 1.
const std::string first = "01 00 00 80 ";
const std::string version0 = "00 00 00 00 ";
// Everything up to the node's own fields. It is built from first and version0 during start-up, and
// these run in the order of definition, so both must stay above it.
const std::string node = first + name("node_handler") + version0;
const std::string array_version = version0;
// 2^40, or 1099511627776, the number that appears in the messages below. It is far beyond the few
// bytes each case supplies, yet its byte count still fits into 64 bits for all element types used.
const std::uint64_t tera = std::uint64_t(1) << 40;

// An array header is size, rows and columns, 24 bytes after the version. Expected byte counts are
// count times element size: 2^40 doubles need 8796093022208 bytes, 2^40 complex numbers
// 17592186044416. At 2^61 doubles or 2^60 complex numbers the product is 2^64 and no longer fits,
// hence the other exception class. In the overflowing shape, 2^32 x 2^32 wraps to 0 and would
// match the claimed size 0 if multiplied without a check. When a message changes, these figures
// must still follow from the row's bytes.
INSTANTIATE_TEST_SUITE_P(
    records, crafted_archive,
    testing::Values(
        crafted_case{"truncated_pointer_id", reader::node, "01 00", "Failed to read 4 bytes from input stream! Read 2",
                     crafted_case::archive_error},
        crafted_case{"unregistered_handler_name", reader::node, first + name("unknown_handler"), "",
                     crafted_case::bad_function_call},
        crafted_case{"empty_handler_name", reader::node, first + u64(0), "", crafted_case::bad_function_call},
        crafted_case{"handler_name_longer_than_the_cap", reader::node, first + u64(tera) + "00",
                     "Handler name of 1099511627776 bytes", crafted_case::archive_error},
        crafted_case{"handler_of_a_type_without_the_interface", reader::node,
                     first + name("other_handler") + version0 + "05 00 00 00", "does not implement",
                     crafted_case::archive_error},
        crafted_case{"reference_to_a_number_never_entered", reader::node, "05 00 00 00", "Could not find id 5",
                     crafted_case::archive_error},
        crafted_case{"reference_to_an_object_read_for_another_interface", reader::other_then_node,
                     first + name("other_handler") + version0 + "05 00 00 00 01 00 00 00", "does not implement",
                     crafted_case::archive_error},
        crafted_case{"reference_to_a_plain_shared_value", reader::cell_then_node,
                     "01 00 00 80 00 00 00 00 00 00 f0 3f 01 00 00 00", "not an implementation",
                     crafted_case::archive_error},
        crafted_case{"payload_cut_short", reader::node, node + "00 00 00 00 00 00 f8 3f",
                     "Failed to read 1 bytes from input stream! Read 0", crafted_case::archive_error},
        crafted_case{"string_longer_than_the_stream", reader::node,
                     node + "00 00 00 00 00 00 f8 3f 01 " + u64(tera) + "61 62 63",
                     "Failed to read 1099511627776 bytes from input stream! Read 3", crafted_case::archive_error},
        crafted_case{"bool_byte_other_than_0_or_1", reader::node, node + "00 00 00 00 00 00 f8 3f 07",
                     "Invalid bool value 7", crafted_case::archive_error},
        crafted_case{"truncated_array_header", reader::double_array, array_version + u64(2) + u64(1),
                     "Failed to read 24 bytes", crafted_case::archive_error},
        crafted_case{"array_shape_not_matching_size", reader::double_array, array_version + u64(2) + u64(1) + u64(3),
                     "Array record of 2 elements has the shape 1 x 3", crafted_case::archive_error},
        crafted_case{"array_shape_overflowing_to_zero", reader::double_array,
                     array_version + u64(0) + u64(std::uint64_t(1) << 32) + u64(std::uint64_t(1) << 32),
                     "has the shape 4294967296 x 4294967296", crafted_case::archive_error},
        crafted_case{"double_array_cut_short", reader::double_array,
                     array_version + u64(1000) + u64(1) + u64(1000) + u64(0),
                     "Failed to read 8000 bytes from input stream! Read 8", crafted_case::archive_error},
        crafted_case{"double_array_size_beyond_the_address_range", reader::double_array,
                     array_version + u64(std::uint64_t(1) << 61) + u64(1) + u64(std::uint64_t(1) << 61), "",
                     crafted_case::bad_array_new_length},
        // Counts that the stream cannot back fail with its short-read error before anything is
        // allocated for them; a count whose byte count overflows fails first with the standard
        // bad-array-length error, whatever the stream holds.
        crafted_case{"double_array_count_beyond_the_file", reader::double_array,
                     array_version + u64(std::uint64_t(1) << 35) + u64(1) + u64(std::uint64_t(1) << 35) + u64(0),
                     "Failed to read 274877906944 bytes from input stream! Read 8", crafted_case::archive_error},
        crafted_case{"bool_array_count_beyond_the_file", reader::bool_array,
                     array_version + u64(tera) + u64(1) + u64(tera) + "01",
                     "Failed to read 1099511627776 bytes from input stream! Read 1", crafted_case::archive_error},
        crafted_case{"complex_array_size_beyond_the_address_range", reader::complex_array,
                     array_version + u64(std::uint64_t(1) << 60) + u64(1) + u64(std::uint64_t(1) << 60), "",
                     crafted_case::bad_array_new_length},
        crafted_case{"bool_array_element_other_than_0_or_1", reader::bool_array,
                     array_version + u64(2) + u64(1) + u64(2) + "01 02", "neither 0 nor 1",
                     crafted_case::archive_error},
        crafted_case{"complex_array_larger_than_the_stream", reader::complex_array,
                     array_version + u64(tera) + u64(1) + u64(tera) + u64(0),
                     "Failed to read 17592186044416 bytes from input stream! Read 8", crafted_case::archive_error},
        crafted_case{"list_longer_than_the_stream", reader::double_vector, u64(tera) + u64(0),
                     "Failed to read 8796093022208 bytes from input stream! Read 8", crafted_case::archive_error}),
    [](const testing::TestParamInfo<crafted_case>& info) { return std::string(info.param.what); });

// From a stream that cannot tell its length, a count beyond the bytes is read in steps and
// fails with the short-read error after the first step, never at a huge allocation.
TEST(crafted_array, a_count_beyond_an_unseekable_stream_fails_at_its_end) {
    // The header is complete and consistent, so only the missing data can fail. The last eight
    // zero bytes are one double, eight valid bools or half a complex number.
    const std::string claim = array_version + u64(tera) + u64(1) + u64(tera) + u64(0);
    const auto read_from_unseekable = [&](auto array) {
        // The buffer must outlive the stream and the stream the archive, so the order of these
        // three declarations matters.
        tavrel_fuzz::unseekable_buffer buffer(from_hex(claim));
        std::istream in(&buffer);
        cereal::BinaryInputArchive archive(in);
        const auto* old_buffer = array.data();
        try {
            tavrel::serialization::load_array(archive, array);
            ADD_FAILURE() << "read without error";
        } catch (const cereal::Exception& error) {
            // Searching backwards from position 0 matches only at the start of the text. The byte
            // count after it is left open, since it depends on the size of the step.
            EXPECT_EQ(std::string(error.what()).rfind("Failed to read ", 0), 0u) << error.what();
        }
        EXPECT_EQ(array.data(), old_buffer);
        EXPECT_EQ(array.size(), 2u);
    };
    // One call for each element type, since 8, 1 and 16 bytes per element make the same eight
    // bytes end at a different point.
    read_from_unseekable(array_t<double>(2, 7.0));
    read_from_unseekable(array_t<bool>(2, true));
    read_from_unseekable(array_t<std::complex<double>>(2, {7.0, 7.0}));
}

}  // namespace
