// Real form factors of the momentum transfer q (inverse angstrom), as the ions of an element
// record carry them: the interface of their implementations and their handle.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/entity_i.hpp"

#include <memory>
#include <utility>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/scattering/mdb/sf_impl_exc.hpp"

namespace tavrel::scattering {

namespace mdb {

// A form factor has no parameters, settings or children and dispatches no event: the entity
// slots keep the base's behaviour.
class abc_sfq_i : public core::entities::entity_i<core::parameter_t, core::variable_t, core::setting_t> {
public:
    abc_sfq_i() = default;
    abc_sfq_i(const abc_sfq_i&) = default;

    virtual double operator()(double q) const = 0;
};

}  // namespace mdb

class sfq_t : public core::entity_t<mdb::abc_sfq_i> {
    using entity_base = core::entity_t<mdb::abc_sfq_i>;

public:
    using interface_type = mdb::abc_sfq_i;

    sfq_t() = default;
    explicit sfq_t(std::unique_ptr<interface_type>&& impl) : entity_base(std::move(impl)) {}
    sfq_t(const sfq_t&) = default;
    sfq_t& operator=(const sfq_t&) = default;
    ~sfq_t() override = default;

    double operator()(double q) const {
        if (!m_impl) tavrel_raise(sf_impl_exc());
        return (*m_impl)(q);
    }

    // Owning: a plain entity handle (not an sfq_t) over a copy of the implementation, wired like
    // a new handle.
    entity_base* clone() const override {
        check(core::detail::guard::clone);
        return new entity_base(std::unique_ptr<interface_type>(static_cast<interface_type*>(m_impl->do_clone())));
    }
};

}  // namespace tavrel::scattering
