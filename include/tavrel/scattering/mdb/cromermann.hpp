// The Cromer-Mann form factor of an atom or ion: a constant and a sum of Gaussians in q.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/scattering/mdb/form_factor.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/serialization/archives.hpp"

namespace tavrel::scattering::mdb {

// Coefficients a1 ... am, c, b1 ... bm (2m + 1 of them). A list of any other length is used as
// far as it goes: m = (n - 1) / 2, so an even list never has its last value read. A new factor
// has none (evaluating it raises); they arrive through load.
template <class sfq_type>
class cromermann_h : public abc_sfq_i {
public:
    cromermann_h() = default;
    cromermann_h(const cromermann_h&) = default;

    cromermann_h* do_clone() const override { return new cromermann_h(*this); }

    // c + sum of a_i exp(-b_i s) with s = (q / (4 pi))^2, summed from i = 1 up.
    double operator()(double q) const override {
        const std::size_t count = m_coefficients.size();
        if (count == 0) tavrel_throw("Cromer-Mann form factor has no coefficients");
        // A list of one or two values would otherwise turn a NaN q into a number.
        if (std::isnan(q)) return std::numeric_limits<double>::quiet_NaN();
        const std::size_t m = (count - 1) / 2;
        const double s = q * q / 157.91367041742973;
        double sum = 0;
        for (std::size_t i = 1; i <= m; ++i) sum = sum + m_coefficients[i - 1] * std::exp(-m_coefficients[m + i] * s);
        return sum + m_coefficients[m];
    }

    // A u64 count and the coefficients.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        archive(m_coefficients);
    }
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override { archive(m_coefficients); }

protected:
    std::vector<double> m_coefficients;
};

}  // namespace tavrel::scattering::mdb
