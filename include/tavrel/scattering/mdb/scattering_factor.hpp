// Complex scattering factors of the wavelength (angstrom): the interface of their
// implementations and the handle that element records hold and the queries evaluate.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/entity_i.hpp"

#include <complex>
#include <memory>
#include <utility>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/scattering/mdb/sf_impl_exc.hpp"

namespace tavrel::scattering {

namespace mdb {

// A factor has no parameters, settings or children and dispatches no event: the entity slots
// keep the base's behaviour.
class abc_sf_i : public core::entities::entity_i<core::parameter_t, core::variable_t, core::setting_t> {
public:
    abc_sf_i() = default;
    abc_sf_i(const abc_sf_i&) = default;

    virtual std::complex<double> operator()(double wavelength) const = 0;
};

}  // namespace mdb

class sf_t : public core::entity_t<mdb::abc_sf_i> {
    using entity_base = core::entity_t<mdb::abc_sf_i>;

public:
    using interface_type = mdb::abc_sf_i;

    sf_t() = default;
    explicit sf_t(std::unique_ptr<interface_type>&& impl) : entity_base(std::move(impl)) {}
    sf_t(const sf_t&) = default;
    sf_t& operator=(const sf_t&) = default;
    ~sf_t() override = default;

    // Not virtual: the queries call it once per element and wavelength.
    std::complex<double> operator()(double wavelength) const {
        if (!m_impl) tavrel_raise(sf_impl_exc());
        return (*m_impl)(wavelength);
    }

    // Owning: a plain entity handle (not an sf_t) over a copy of the implementation, wired like
    // a new handle.
    entity_base* clone() const override {
        check(core::detail::guard::clone);
        return new entity_base(std::unique_ptr<interface_type>(static_cast<interface_type*>(m_impl->do_clone())));
    }
};

}  // namespace tavrel::scattering
