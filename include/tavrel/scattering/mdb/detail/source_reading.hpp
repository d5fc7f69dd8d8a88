// What the scattering-factor queries read of a radiation source: its kind and its wavelength in
// angstrom.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/scattering/source/source.hpp"

namespace tavrel::scattering::mdb::detail {

struct radiation {
    int kind;           // 0 x-rays, 1 neutrons; the queries answer other kinds with 0
    double wavelength;  // angstrom
};

// The kind, then the wavelength, then the units, in this order, each through a checked handle:
// an empty one raises "source has not been initialized or provided". Units "nm" are nanometres;
// any other units are taken as angstrom.
inline radiation read_source(const source_t& radiation_source) {
    const int kind = source::implementation_of(radiation_source).type();
    double wavelength = source::implementation_of(radiation_source).wavelength();
    const std::string units = radiation_source.units();
    if (units.size() == 2 && units[0] == 'n' && units[1] == 'm') wavelength *= 10.0;
    return {kind, wavelength};
}

}  // namespace tavrel::scattering::mdb::detail
