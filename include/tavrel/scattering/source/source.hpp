// Radiation sources: the wavelength, its units and the kind of radiation that the
// scattering-factor queries read. The implementations live in the framework's other modules;
// here are their interface, the handle and the error of a handle without implementation.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <memory>
#include <string>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/scattering/detail/handles.hpp"

namespace tavrel::scattering {

// Raised by whoever reads a source through a handle without implementation; it reaches the
// callers as a plain tavrel_exc.
class source_impl_exc : public tavrel_exc {
public:
    source_impl_exc() : tavrel_exc("source has not been initialized or provided") {}
};

namespace source {

// The framework's sources derive this and rely on the order of its three operations.
class abc_source_i : public core::entities::constrained_entity_i {
public:
    abc_source_i* do_clone() const override = 0;

    // In the source's own units.
    virtual double wavelength() = 0;
    // "nm" means nanometres; any other text, angstrom.
    virtual std::string units() = 0;
    // 0 x-rays, 1 neutrons; readers give other kinds a zero result.
    virtual int type() = 0;
};

}  // namespace source

class source_t : public core::constrained_entity_t<source::abc_source_i> {
    using entity_base = core::constrained_entity_t<source::abc_source_i>;

public:
    using interface_type = source::abc_source_i;
    using entity_base::entity_base;

    source_t* clone() const override { return detail::clone_handle(*this); }

    // The one query the handle checks itself; readers of the wavelength and the kind check the
    // handle first through source::implementation_of.
    std::string units() const;
};

namespace source {

// The source's implementation, or source_impl_exc for an empty handle. The error object is
// built only on that path: the queries run once per scattering factor.
inline abc_source_i& implementation_of(const source_t& source) {
    abc_source_i* impl = core::entities::implementation_access::get(source);
    if (impl == nullptr) tavrel_raise(source_impl_exc());
    return *impl;
}

}  // namespace source

inline std::string source_t::units() const { return source::implementation_of(*this).units(); }

}  // namespace tavrel::scattering
