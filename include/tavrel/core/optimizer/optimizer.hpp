// Optimizers: minimizers that work on a model stack. Their implementations live in the
// framework's other modules; this module calls none of their own operations, and holds, copies
// and stores them through their handle.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <memory>
#include <utility>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/handles_fwd.hpp"

namespace tavrel::core {

namespace optimizer {

// entity_type is the implementation base (the constrained entity); modelstack_type the handle
// of the stacks that a minimizer works on.
template <class entity_type, class modelstack_type>
class abc_minimizer_i : public entity_type {
public:
    abc_minimizer_i() = default;
    abc_minimizer_i(const abc_minimizer_i&) = default;

    abc_minimizer_i* do_clone() const override = 0;
};

}  // namespace optimizer

namespace detail {
using optimizer_interface = optimizer::abc_minimizer_i<entities::constrained_entity_i, modelstack_t>;
}  // namespace detail

class optimizer_t : public constrained_entity_t<detail::optimizer_interface> {
    using entity_base = constrained_entity_t<detail::optimizer_interface>;

public:
    using interface_type = detail::optimizer_interface;

    optimizer_t() = default;
    explicit optimizer_t(std::unique_ptr<interface_type>&& impl) : entity_base(std::move(impl)) {}
    optimizer_t(const optimizer_t&) = default;
    optimizer_t& operator=(const optimizer_t&) = default;
    // m_aux goes first: what it holds may still use the implementation while it is released.
    ~optimizer_t() override { m_aux.reset(); }

    // Owning: a new handle over a copy of the implementation, wired like a new optimizer, with
    // nothing in m_aux.
    optimizer_t* clone() const override {
        check(detail::guard::clone);
        return new optimizer_t(std::unique_ptr<interface_type>(m_impl->do_clone()));
    }

    // Whatever the framework's other modules keep beside the optimizer; this module never
    // touches the pointee. Copies of the handle share it.
    std::shared_ptr<void> m_aux;
};

}  // namespace tavrel::core
