// Function objects of variables: the handles functor_t<T> for boolean, real and complex
// results, the place of their interface in the entity model, and abc_functor_h, the partial
// implementation that gathers the variables of a functor's children into one list sorted by
// name. The functors themselves (their evaluation and records) belong to the framework's other
// modules, which derive them from abc_functor_h.
#pragma once

#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <algorithm>
#include <complex>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tavrel/core/entities/entity_interface.hpp"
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
    using result_type = T;
    using interface_type = functor::abc_functor_i<T, variable_t>;

    functor_t() = default;

    // Wired like every constrained entity, then collects its children's variables, through the
    // interface: a concrete functor may collect in its own way, and one that has collected in
    // its own constructor keeps that list. An empty pointer gives an empty handle.
    explicit functor_t(std::unique_ptr<interface_type>&& impl) : base(std::move(impl)) {
        if (this->m_impl) this->m_impl->inherit_variables({});
    }

    functor_t(const functor_t&) = default;
    functor_t& operator=(const functor_t&) = default;
    ~functor_t() override = default;

    // The handle's own entries of the protocol; neither touches the functor's collected list.
    void reset(const parameter_t& old_parameter, parameter_t new_parameter) override {
        entity_t<interface_type>::reset(old_parameter, new_parameter);
    }
    void reset(const variable_t& old_variable, variable_t new_variable) override {
        if (this->m_impl) this->m_impl->reset(old_variable, new_variable);
    }

    // A new heap handle, owned by the caller, over the implementation's own copy, built like a
    // new functor: a copy that carries its list keeps it, one that does not collects afresh.
    functor_t* clone() const override {
        this->check(detail::guard::clone);
        return new functor_t(std::unique_ptr<interface_type>(static_cast<interface_type*>(this->m_impl->do_clone())));
    }
};

namespace functor {

// F is the handle type, functor_t<T>, which names the result type.
template <class F>
class abc_functor_h : public abc_functor_i<typename F::result_type, variable_t> {
public:
    using result_type = typename F::result_type;
    using interface_type = abc_functor_i<result_type, variable_t>;

    abc_functor_h() = default;
    // The constrained copy, then the list and its flag as they are: whether a clone collects
    // again is its concrete type's choice.
    abc_functor_h(const abc_functor_h&) = default;

    // Only the first call counts, whatever the exclusion lists of later ones. A failure on the
    // way leaves the flag unset and what was appended before it in place.
    void inherit_variables(std::vector<variable_t> exclude) override {
        if (variables_inherited) return;
        collect_child_variables(exclude);
        sort_variables();
        variables_inherited = true;
    }

    // Appends, in first-seen order, each listed variable that the direct children and their
    // children report, unless an exclusion entry or an entry already in the list has its
    // cell. Cells are compared, never names, and a variable without a cell is never read. The
    // entries already present are taken into the set, so a call after a failed one adds no
    // repeats.
    void collect_child_variables(std::vector<variable_t>& exclude) override {
        cell_set excluded;
        for (const variable_t& variable : exclude)
            if (variable.m_value) excluded.insert(variable.m_value.get());
        cell_set taken;
        for (const variable_t& variable : m_variables)
            if (variable.m_value) taken.insert(variable.m_value.get());
        this->iterate_entities(
            [&](entity_interface* child) {
                for (const variable_t& variable : child->variables()) {
                    const double* const cell = variable.m_value.get();
                    if (cell == nullptr || !variable.m_listed) continue;
                    if (excluded.count(cell) != 0 || taken.count(cell) != 0) continue;
                    m_variables.push_back(variable);
                    taken.insert(cell);
                }
            },
            1);
    }

    // By the names' bytes taken as unsigned values, as std::string orders them: a prefix first,
    // upper-case ASCII before lower-case, UTF-8 sequences after all of ASCII; no locale. Equal
    // names end in no fixed order.
    void sort_variables() {
        std::sort(m_variables.begin(), m_variables.end(),
                  [](const variable_t& left, const variable_t& right) { return left.m_name < right.m_name; });
    }

protected:
    using cell_set = std::unordered_set<const double*>;

    // Copies that share the children's value cells. Nothing here clears the list or the flag:
    // children added or changed later, and reset, leave it as it is.
    std::vector<variable_t> m_variables;
    bool variables_inherited = false;
};

}  // namespace functor

}  // namespace tavrel::core
