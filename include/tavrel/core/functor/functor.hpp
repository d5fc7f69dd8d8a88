// Function objects of variables: the handles functor_t<T> for boolean, real and complex
// results and the place of their interface in the entity model. The functors themselves (their
// evaluation and records) belong to the framework's other modules.
//
// For now only the handle stands here, as far as the Python wrappers need it (build, copy,
// clone, destroy); the variable collection of the partial implementation is still to come.
#pragma once

#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <complex>
#include <memory>
#include <utility>
#include <vector>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/variable.hpp"

namespace tavrel::core {

namespace functor {

template <class result_type, class variable_type>
class abc_functor_i : public entities::constrained_entity_i {
public:
    // Fills the functor's variable list once; later calls change nothing.
    virtual void inherit_variables(std::vector<variable_type> exclude) = 0;
    virtual void collect_child_variables(std::vector<variable_type>& exclude) = 0;
};

}  // namespace functor

template <class T>
class functor_t : public constrained_entity_t<functor::abc_functor_i<T, variable_t>> {
    using base = constrained_entity_t<functor::abc_functor_i<T, variable_t>>;

public:
    using interface_type = functor::abc_functor_i<T, variable_t>;

    functor_t() = default;

    // Wired like every constrained entity, then collects its children's variables.
    explicit functor_t(std::unique_ptr<interface_type>&& impl) : base(std::move(impl)) {
        if (this->m_impl) this->m_impl->inherit_variables({});
    }

    functor_t(const functor_t&) = default;
    functor_t& operator=(const functor_t&) = default;
    ~functor_t() override = default;

    // A new heap handle, owned by the caller, over the implementation's own copy.
    functor_t* clone() const override {
        this->check(detail::guard::clone);
        return new functor_t(std::unique_ptr<interface_type>(static_cast<interface_type*>(this->m_impl->do_clone())));
    }
};

}  // namespace tavrel::core
