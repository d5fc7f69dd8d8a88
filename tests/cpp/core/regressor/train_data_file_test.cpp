// The training-data file: six array records (training inputs, targets, coordinates, then the
// test set's), the array type's version word in front of the first only.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/regressor/regressor_fixtures.hpp"
#include "support/record_hex.hpp"
#include "support/temporary_folder.hpp"

#ifndef TAVREL_REGRESSOR_TEST_DATA
#error "TAVREL_REGRESSOR_TEST_DATA names the folder of the regressor's test files"
#endif

namespace {

using namespace tavrel_test;
using tavrel::core::regressor::abc_regressor_i;
using tavrel::core::entities::implementation_access;

// The handle is const but the interface it yields is not, so the tests can train and load through
// regressors they declare const.
abc_regressor_i& regressor_of(const regressor_t& regressor) { return *implementation_access::get(regressor); }

const std::string golden_path = std::string(TAVREL_REGRESSOR_TEST_DATA) + "/one_sample_train_data.bin";

// The golden file, field by field: one training and one test sample, data length 2, one train
// parameter, no coordinate transform (the two coordinate arrays hold the same values).
std::string array_record(const std::vector<double>& values, std::uint64_t rows, std::uint64_t cols) {
    // Each record opens with 24 bytes: element count, rows and columns, 8 bytes apiece. Nothing
    // here checks that the count equals rows times columns, so callers must pass values that fit
    // the shape.
    std::string bytes = raw<std::uint64_t>(values.size()) + raw(rows) + raw(cols);
    for (double value : values) bytes += raw(value);
    return bytes;
}
// This is hex text, not raw bytes, so a file's contents have to go through hex() before they are
// compared with it.
const std::string golden_hex = version0 +                              // array_t<double>, once
                               array_record({1.5, 2.5}, 1, 2) +        // x_train
                               array_record({0.25}, 1, 1) +            // y_train
                               array_record({0.0, 1.0}, 1, 2) +        // c_train
                               array_record({3.5, -4.5}, 1, 2) +       // x_test
                               array_record({0.75}, 1, 1) +            // y_test
                               array_record({0.0, 1.0}, 1, 2);         // c_test

// A file that cannot be opened gives an empty string rather than an error, so callers should check
// the size or the contents.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    // Truncating lets one path be rewritten with different lengths. The stream closes on return,
    // so a loader called next sees the complete file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

// The text of any standard error the action raises, or "no error".
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        // The text is copied into the returned string before the exception object goes away.
        // Anything not derived from std::exception passes through to the test framework.
        return error.what();
    }
    return "no error";
}

// A snapshot that owns its values, so it stays valid when the regressor's arrays are replaced.
// Rows and columns are compared too, because a 1 by 2 array and a 2 by 1 array can hold the same
// values.
struct shape {
    std::vector<double> values;
    std::size_t rows;
    std::size_t cols;
    bool operator==(const shape& other) const {
        return values == other.values && rows == other.rows && cols == other.cols;
    }
};

shape shape_of(const array_t<double>& array) { return {elements(array), array.rows(), array.cols()}; }

// The order is that of the records in the file.
std::vector<shape> training_set(const abc_regressor_i& impl) {
    return {shape_of(impl.x_train()), shape_of(impl.y_train()), shape_of(impl.c_train()),
            shape_of(impl.x_test()),  shape_of(impl.y_test()),  shape_of(impl.c_test())};
}

// Each case writes into a folder of its own, which no other run or user shares.
class train_data_file : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (folder.path() / ("regressor_" + name)).string(); }
    temporary_folder folder;
};

TEST_F(train_data_file, the_golden_file_loads_and_saves_back_byte_for_byte) {
    const std::string golden = file_bytes(golden_path);
    // 228 is 4 for the version word, 6 * 24 for the headers and 8 * 10 for the ten doubles.
    ASSERT_EQ(golden.size(), 228u);
    EXPECT_EQ(hex(golden), golden_hex);

    const regressor_t regressor(std::make_unique<recording_regressor_h>());
    abc_regressor_i& impl = regressor_of(regressor);
    impl.load_train_data(golden_path);
    EXPECT_EQ(training_set(impl), (std::vector<shape>{{{1.5, 2.5}, 1, 2},
                                                      {{0.25}, 1, 1},
                                                      {{0.0, 1.0}, 1, 2},
                                                      {{3.5, -4.5}, 1, 2},
                                                      {{0.75}, 1, 1},
                                                      {{0.0, 1.0}, 1, 2}}));
    EXPECT_EQ(impl.num_train_params(), 0u) << "nothing ties the shapes read to the regressor";

    const std::string saved = path("golden_again.bin");
    impl.save_train_data(saved);
    EXPECT_EQ(hex(file_bytes(saved)), golden_hex);
}

TEST_F(train_data_file, a_saved_training_set_loads_into_another_regressor_whatever_its_settings) {
    two_models models;
    const regressor_t regressor = models.regressor(4, 2);
    regressor_of(regressor).train(false, false);
    const std::string saved = path("round_trip.bin");
    regressor_of(regressor).save_train_data(saved);
    // The value counts fit 4 training and 2 test samples of length 5 with 3 parameters: 4 * 5, 4 *
    // 3, 5, 2 * 5, 2 * 3, 5. That makes 58 doubles, and 4 + 144 + 464 = 612 bytes.
    EXPECT_EQ(file_bytes(saved).size(), 4 + 6 * 24 + 8 * (20 + 12 + 5 + 10 + 6 + 5));

    two_models others;
    const regressor_t other = others.regressor(9, 3);
    regressor_of(other).load_train_data(saved);
    EXPECT_EQ(training_set(regressor_of(other)), training_set(regressor_of(regressor)));
    // The sample count stays the regressor's own 9, although the loaded training arrays have 4
    // rows.
    EXPECT_EQ(regressor_of(other).nsamples(), 9u);
    EXPECT_NE(regressor_of(other).c_train().data(), regressor_of(other).c_test().data())
        << "read back as two arrays";
}

TEST_F(train_data_file, is_not_written_without_training_data) {
    const regressor_t regressor = two_models().regressor(4, 2);
    const std::string never = path("never.bin");
    ::unlink(never.c_str());
    EXPECT_EQ(error_of([&] { regressor_of(regressor).save_train_data(never); }), "No train data to save");
    // Opening the output would already create the file, so the test for missing data must come
    // before the open.
    EXPECT_FALSE(exists(never));
}

// A path that cannot be opened fails at the first write with the archive's error; a file that
// takes no byte fails once it is flushed at the close.
TEST_F(train_data_file, a_failed_write_raises) {
    const regressor_t regressor(std::make_unique<recording_regressor_h>());
    // Loading supplies arrays to save; without them the save would stop at "No train data to save"
    // and never reach the output.
    regressor_of(regressor).load_train_data(golden_path);
    // The 4 bytes are the version word, the first thing written.
    EXPECT_EQ(error_of([&] { regressor_of(regressor).save_train_data(path("no_such_folder/data.bin")); }),
              "Failed to write 4 bytes to output stream! Wrote 0");
    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(error_of([&] { regressor_of(regressor).save_train_data("/dev/full"); }),
              "Failed to write train data file: /dev/full");
}

// A missing file, and every prefix of the golden file, fail with the archive's read error and
// leave all six arrays as they were.
TEST_F(train_data_file, a_file_that_ends_early_changes_nothing) {
    two_models models;
    const regressor_t regressor = models.regressor(4, 2);
    abc_regressor_i& impl = regressor_of(regressor);
    impl.train(false, false);
    const std::vector<shape> before = training_set(impl);
    // Kept beside the value snapshot because equal values alone would not reveal an array that had
    // been replaced by an identical copy.
    const double* const x_buffer = impl.x_train().data();

    EXPECT_EQ(error_of([&] { impl.load_train_data(path("missing.bin")); }),
              "Failed to read 4 bytes from input stream! Read 0");
    const std::string golden = file_bytes(golden_path);
    const std::string truncated = path("truncated.bin");
    // Lengths run from 0 to 227; the full 228 would load. A cut at 2 falls in the version word, at
    // 10 in the first header and at 30 in the first values. At 227 five records are complete and
    // the sixth lacks one byte, so the loader must read all six before it replaces any array.
    for (std::size_t length = 0; length < golden.size(); ++length) {
        write_file(truncated, golden.substr(0, length));
        // Only the first 15 characters are compared, since the byte counts after them depend on
        // where the cut falls. A load that succeeded would give "no error" and fail here.
        EXPECT_EQ(error_of([&] { impl.load_train_data(truncated); }).substr(0, 15), "Failed to read ")
            << "length " << length;
    }
    // Checked once after the loop, this covers the missing file and every prefix together.
    EXPECT_EQ(training_set(impl), before);
    EXPECT_EQ(impl.x_train().data(), x_buffer);
}

}  // namespace
