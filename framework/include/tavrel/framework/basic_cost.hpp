// The framework's stand-in cost function: a cost with a name, notes and constraints and nothing
// else, since this module calls no operation of a cost's own. Enough to hold costs in handles,
// to copy them and to write and read them. The handler name is stored in every archive that
// holds such a cost and must not change.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/model/cost.hpp"

#include <memory>

#include "tavrel/core/entities/base_record.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::framework {

class basic_cost_h : public core::model::abc_cost_i {
public:
    basic_cost_h() = default;
    basic_cost_h(const basic_cost_h&) = default;

    basic_cost_h* do_clone() const override { return new basic_cost_h(*this); }

    // Interface version and base record.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        core::entities::save_base_record<core::model::abc_cost_i>(archive, *this);
    }
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        core::entities::load_base_record<core::model::abc_cost_i>(archive, *this);
    }
};

inline core::cost_t basic_cost() { return core::cost_t(std::make_unique<basic_cost_h>()); }

}  // namespace tavrel::framework

TAVREL_REGISTER_HANDLER(tavrel::framework::basic_cost_h, "basic_cost_handler")
