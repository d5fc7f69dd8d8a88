// The training-data file read by NumPy at the offsets of its layout, for the outside checks: the
// Python function read_layout(path, samples, tests, length, parameters) returns the six arrays,
// checking every header and that the file ends with the last one.
#pragma once

namespace tavrel_test {

inline constexpr const char* train_data_reader_code = R"(
import numpy as np

def read_layout(path, samples, tests, length, parameters):
    data = open(path, 'rb').read()
    offset = 4  # the array type's version word, in front of the first array only
    arrays = []
    for rows, cols in [(samples, length), (samples, parameters), (1, length),
                       (tests, length), (tests, parameters), (1, length)]:
        header = np.frombuffer(data, dtype='<u8', count=3, offset=offset)
        assert list(header) == [rows * cols, rows, cols], (list(header), rows, cols)
        offset += 24
        arrays.append(np.frombuffer(data, dtype='<f8', count=rows * cols, offset=offset).reshape(rows, cols))
        offset += 8 * rows * cols
    assert offset == len(data)
    return arrays
)";

}  // namespace tavrel_test
