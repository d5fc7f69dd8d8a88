// Models: each computes a curve for one data set. Their implementations live in the framework's
// other modules; this module holds the interface they follow and their handle, and calls them
// only through the operations below.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <cstddef>
#include <memory>
#include <utility>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/data/data.hpp"
#include "tavrel/core/entities/entityt.hpp"

namespace tavrel::core {

namespace model {

// The other modules implement this interface and call through it, so the places of its
// operations are fixed: those that this module never calls are held by reserved operations,
// which keep the named ones in their places. The two flags of operator() and evaluate mean what
// the model says; callers pass them through unchanged.
class abc_model_i : public entities::constrained_entity_i {
public:
    abc_model_i() = default;
    abc_model_i(const abc_model_i&) = default;

    abc_model_i* do_clone() const override = 0;

    // 1. Computes the model and returns one value; a model stack adds these values up.
    virtual double operator()(bool, bool) = 0;
    // 2. Computes the model at exactly data_length() coordinates, into intensities(). The
    // coordinates are a view of the caller's memory: a model that keeps them copies them.
    virtual void evaluate(const array_t<double>& coordinates, bool, bool) = 0;
    // 3. Reserved.
    virtual void reserved_3() {}
    // 4. Takes the data set (a handle that shares it).
    virtual void set_data(data_t data) = 0;
    // 5. The last computed intensities: data_length() values after evaluate.
    virtual const array_t<double>& intensities() const = 0;
    // 6. Reserved.
    virtual void reserved_6() {}
    // 7. The number of points the model computes.
    virtual std::size_t data_length() const = 0;
    // 8 to 11. Reserved.
    virtual void reserved_8() {}
    virtual void reserved_9() {}
    virtual void reserved_10() {}
    virtual void reserved_11() {}
    // 12. Asks a running computation to stop.
    virtual void stop() = 0;
    // 13. Clears a previous stop request.
    virtual void reset_cancellation() = 0;
    // 14. Asks the model to store its current computed state.
    virtual void cache_snapshots() = 0;
};

}  // namespace model

class model_t : public constrained_entity_t<model::abc_model_i> {
    using entity_base = constrained_entity_t<model::abc_model_i>;

public:
    using interface_type = model::abc_model_i;

    model_t() = default;
    explicit model_t(std::unique_ptr<interface_type>&& impl) : entity_base(std::move(impl)) {}
    model_t(const model_t&) = default;
    model_t& operator=(const model_t&) = default;
    ~model_t() override = default;

    // Owning: a new handle over a copy of the implementation, wired like a new model.
    model_t* clone() const override {
        check(detail::guard::clone);
        return new model_t(std::unique_ptr<interface_type>(m_impl->do_clone()));
    }
};

}  // namespace tavrel::core
