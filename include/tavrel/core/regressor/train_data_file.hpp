// The training-data file of a regressor: one binary archive of six array records (training
// inputs, targets and coordinates, then the same three of the test set), the array type's
// version word in front of the first only. No header, magic number or length: the file ends
// with the sixth array.
#pragma once

#include <fstream>
#include <ios>
#include <string>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/array_records.hpp"

namespace tavrel::core::regressor {

struct train_data_arrays {
    array_t<double> x_train;
    array_t<double> y_train;
    array_t<double> c_train;
    array_t<double> x_test;
    array_t<double> y_test;
    array_t<double> c_test;
};

// The path is opened without a check of its own: a path that cannot be opened fails at the
// first write with the archive's error. The stream is checked once it is closed, since a write
// that only reaches the disk when the stream is flushed (a full disk) fails there.
inline void write_train_data_file(const std::string& path, const train_data_arrays& arrays) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    {
        cereal::BinaryOutputArchive archive(stream);
        save_double_array(archive, arrays.x_train);
        save_double_array(archive, arrays.y_train);
        save_double_array(archive, arrays.c_train);
        save_double_array(archive, arrays.x_test);
        save_double_array(archive, arrays.y_test);
        save_double_array(archive, arrays.c_test);
    }
    stream.close();
    tavrel_assert(!stream.fail(), "Failed to write train data file: " + path);
}

// All six arrays, or the first read error: the caller installs them only once the file has
// been read whole.
inline train_data_arrays read_train_data_file(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    cereal::BinaryInputArchive archive(stream, std::string(), nullptr);
    train_data_arrays arrays;
    load_double_array(archive, arrays.x_train);
    load_double_array(archive, arrays.y_train);
    load_double_array(archive, arrays.c_train);
    load_double_array(archive, arrays.x_test);
    load_double_array(archive, arrays.y_test);
    load_double_array(archive, arrays.c_test);
    return arrays;
}

}  // namespace tavrel::core::regressor
