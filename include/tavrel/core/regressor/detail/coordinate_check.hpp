// Whether measured data lie at the coordinates a regressor was trained at: the check behind
// applying a regressor, which says on the standard error stream why it fails.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/data/datastack.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <sstream>
#include <string>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/regressor/detail/mismatch_lines.hpp"

namespace tavrel::core::regressor::detail {

// One diagnostic line, built apart so that it shows numbers in the default notation (six
// significant digits) whatever a caller has set on the standard error stream, and flushed.
inline void write_diagnostic(const std::ostringstream& line) { std::cerr << line.str() << std::endl; }

inline const array_t<double>& working_coordinates(const data::abc_datastack_i& stack, std::size_t index) {
    return entities::implementation_access::get(stack.data(index))->coordinates();
}

// The size lines are written every time; of the coordinate mismatches only the first five of
// the process are. A pair mismatches when it differs by at least the larger of the tolerance
// and 1e-10 of its larger magnitude; a pair with a NaN is not found to differ.
inline bool approve_data_coordinates(const data::abc_datastack_i& initial, const data::abc_datastack_i& data,
                                     std::size_t modelstack_size, double tolerance) {
    const std::size_t count = data.size();
    if (count != initial.size()) {
        std::ostringstream line;
        line << "_approve_data_coordinates: data size mismatch: input=" << count << ", initial=" << initial.size();
        write_diagnostic(line);
        return false;
    }
    if (count != modelstack_size) {
        std::ostringstream line;
        line << "_approve_data_coordinates: modelstack size mismatch: input=" << count
             << ", modelstack=" << modelstack_size;
        write_diagnostic(line);
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const array_t<double>& a = working_coordinates(initial, i);
        const array_t<double>& b = working_coordinates(data, i);
        if (a.size() != b.size()) {
            std::ostringstream line;
            line << "_approve_data_coordinates: coordinate size mismatch at data[" << i << "]: initial=" << a.size()
                 << ", input=" << b.size();
            write_diagnostic(line);
            return false;
        }
        for (std::size_t k = 0; k < a.size(); ++k) {
            const double first = a.data()[k], second = b.data()[k];
            const double scale = std::max(std::fabs(first), std::fabs(second));
            const double diff = std::fabs(first - second);
            const double limit = std::max(1e-10 * scale, tolerance);
            if (diff == 0.0 || !(diff >= limit)) continue;
            if (take_mismatch_line()) {
                std::ostringstream line;
                line << "Coordinate mismatch at data[" << i << "], coord[" << k << "]: initial=" << first
                     << ", input=" << second << ", diff=" << diff << ", tolerance=" << tolerance
                     << ", rel_tolerance=" << limit;
                write_diagnostic(line);
            }
            return false;
        }
    }
    return true;
}

}  // namespace tavrel::core::regressor::detail
