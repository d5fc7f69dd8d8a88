// Cost functions: what a fit minimises. Their implementations live in the framework's other
// modules; this module calls none of their own operations, and holds, copies and stores them
// through their handle.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <memory>
#include <utility>

#include "tavrel/core/entities/entityt.hpp"

namespace tavrel::core {

namespace model {

class abc_cost_i : public entities::constrained_entity_i {
public:
    abc_cost_i() = default;
    abc_cost_i(const abc_cost_i&) = default;

    abc_cost_i* do_clone() const override = 0;
};

}  // namespace model

class cost_t : public constrained_entity_t<model::abc_cost_i> {
    using entity_base = constrained_entity_t<model::abc_cost_i>;

public:
    using interface_type = model::abc_cost_i;

    cost_t() = default;
    explicit cost_t(std::unique_ptr<interface_type>&& impl) : entity_base(std::move(impl)) {}
    cost_t(const cost_t&) = default;
    cost_t& operator=(const cost_t&) = default;
    ~cost_t() override = default;

    // Owning: a new handle over a copy of the implementation, wired like a new cost.
    cost_t* clone() const override {
        check(detail::guard::clone);
        return new cost_t(std::unique_ptr<interface_type>(m_impl->do_clone()));
    }
};

}  // namespace tavrel::core
