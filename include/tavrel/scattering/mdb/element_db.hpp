// The element table of the materials database: element records by the name they were added
// under (as a rule the element's symbol), which is the name material constituents carry. Here
// too are the two element-level scattering-factor queries, which look records up in it.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/scattering/mdb/element_info.hpp"

#include <complex>
#include <string>
#include <unordered_map>

#include "tavrel/core/entities/eventdispatchert.hpp"
#include "tavrel/scattering/detail/handles.hpp"
#include "tavrel/scattering/mdb/detail/source_reading.hpp"
#include "tavrel/scattering/mdb/element.hpp"
#include "tavrel/scattering/source/source.hpp"

namespace tavrel::scattering::mdb {

// Factors are tabulated in electrons (x-rays) and in femtometres (neutrons); the queries give
// angstrom. An x-ray factor is scaled by the classical electron radius in femtometres, then by
// the femtometre in angstrom, each part on its own and in this order.
inline constexpr double classical_electron_radius_fm = 2.8179402894;
inline constexpr double femtometre_in_angstrom = 1e-05;

namespace element_table_guard {
// The empty-implementation errors of an empty record in the table (a crafted elements file can
// hold one) name this header.
inline constexpr const char* element_db_header = "tavrel/scattering/mdb/element_db.hpp";
inline constexpr core::detail::guarded_operation scattering_factor{"scattering_factor", 0, element_db_header};
inline constexpr core::detail::guarded_operation xsfq{"xsfq", 0, element_db_header};
}  // namespace element_table_guard

// The map is the table's only content; the queries look names up with at(), whose
// std::out_of_range "unordered_map::at" is the error callers see for an absent name.
class element_db_t : public std::unordered_map<std::string, element_info_t> {
public:
    using unordered_map::unordered_map;

    // The pieces of the x-ray factor at q of an ion of the element filed under symbol: its
    // atomic number Z, the ion's form factor f0 at q, and the tabulated factor f at the
    // wavelength (angstrom), written in that order. A record without a form factor for the
    // charge (a neutral atom needs one under charge 0) or without an x-ray factor raises
    // "scattering factor is unknown", which leaves what was written before.
    void xsfq(const std::string& symbol, int ion, double wavelength, double q, double& f0, std::complex<double>& f,
              int& Z) const {
        const abc_element_info_i& record =
            scattering::detail::implementation_of(at(symbol), element_table_guard::xsfq);
        Z = record.Z();
        const sfq_t form_factor = record.xsfq(ion);
        const sf_t factor = record.xsf();
        f0 = form_factor(q);
        f = factor(wavelength);
    }
};

// X-rays take the element's tabulated factor, whatever its ion and isotope; neutrons the
// isotope's factor (for isotope 0 the element's only one, when it has one). The source is read
// first, so other kinds give 0 without looking the element up.
inline std::complex<double> element_t::scattering_factor(const source_t& source, const element_db_t& db) const {
    const detail::radiation beam = detail::read_source(source);
    if (beam.kind != 0 && beam.kind != 1) return {};
    const abc_element_info_i& record =
        scattering::detail::implementation_of(db.at(name), element_table_guard::scattering_factor);
    if (beam.kind == 0) {
        const std::complex<double> f = record.xsf()(beam.wavelength);
        return {f.real() * classical_electron_radius_fm * femtometre_in_angstrom,
                f.imag() * classical_electron_radius_fm * femtometre_in_angstrom};
    }
    const std::complex<double> f = record.nsf(isotope)(beam.wavelength);
    return {f.real() * femtometre_in_angstrom, f.imag() * femtometre_in_angstrom};
}

}  // namespace tavrel::scattering::mdb
