// A regressor's training-data file: the input written to a file and read as the regressor reads
// it. What is read writes back to the same bytes, but for the version word, which is written
// as this module's.
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"
#include "samples_fitting.hpp"

namespace tavrel_fuzz::train_data_harness {

using tavrel::core::regressor::train_data_arrays;

void run(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = tavrel_fuzz::bytes_of(data, size);
    tavrel_fuzz::write_file("input.train", bytes);
    const train_data_arrays arrays = tavrel::core::regressor::read_train_data_file("input.train");
    tavrel::core::regressor::write_train_data_file("written.train", arrays);
    const std::string written = tavrel_fuzz::read_whole_file("written.train");
    // The file may go on after the sixth array: that tail is not read.
    tavrel_fuzz::check(written.size() <= bytes.size() && written.substr(4) == bytes.substr(4, written.size() - 4),
                       "the arrays read write back to other bytes");
}

std::vector<std::string> seeds() { return tavrel_fuzz::samples::train_data_files(); }

TAVREL_FUZZ_HARNESS(train_data, run, seeds)

}  // namespace tavrel_fuzz::train_data_harness
