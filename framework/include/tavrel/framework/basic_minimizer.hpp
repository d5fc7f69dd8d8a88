// The framework's stand-in minimizer: a minimizer with a name, notes and constraints and nothing
// else, since this module calls no operation of a minimizer's own. Enough to hold minimizers in
// optimizer handles, to copy them and to write and read them. The handler name is stored in
// every archive that holds such a minimizer and must not change.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/optimizer/optimizer.hpp"

#include <memory>

#include "tavrel/core/entities/base_record.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::framework {

class basic_minimizer_h : public core::optimizer_t::interface_type {
public:
    basic_minimizer_h() = default;
    basic_minimizer_h(const basic_minimizer_h&) = default;

    basic_minimizer_h* do_clone() const override { return new basic_minimizer_h(*this); }

    // Interface version and base record.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        core::entities::save_base_record<core::optimizer_t::interface_type>(archive, *this);
    }
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        core::entities::load_base_record<core::optimizer_t::interface_type>(archive, *this);
    }
};

inline core::optimizer_t basic_minimizer() { return core::optimizer_t(std::make_unique<basic_minimizer_h>()); }

}  // namespace tavrel::framework

TAVREL_REGISTER_HANDLER(tavrel::framework::basic_minimizer_h, "basic_minimizer_handler")
