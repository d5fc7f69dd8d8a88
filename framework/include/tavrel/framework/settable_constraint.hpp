// The framework's stand-in constraint: its condition is a text to show and its result is set
// from outside instead of being computed from parameters. Enough to build constrained entities
// with constraints that hold or fail, to copy them and to write and read them. The handler name
// is stored in every archive that holds such a constraint and must not change.
#pragma once

#include "tavrel/core/entities/constraint.hpp"

#include <string>
#include <utility>

#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::framework {

class settable_constraint_h : public core::entities::abc_constraint_i {
public:
    settable_constraint_h() = default;
    explicit settable_constraint_h(std::string expression, bool satisfied = true)
        : m_expression(std::move(expression)), m_satisfied(satisfied) {}
    settable_constraint_h(const settable_constraint_h&) = default;

    settable_constraint_h* do_clone() const override { return new settable_constraint_h(*this); }

    std::string expression() const override { return m_expression; }
    bool is_satisfied() const override { return m_satisfied; }
    // No event: a constrained entity asks for the result each time it tests feasibility.
    void set_satisfied(bool satisfied) { m_satisfied = satisfied; }

    // The expression, then the result as one byte. The class version is not used.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        archive(m_expression, m_satisfied);
    }
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        archive(m_expression, m_satisfied);
    }

private:
    std::string m_expression;
    bool m_satisfied = true;
};

}  // namespace tavrel::framework

TAVREL_REGISTER_HANDLER(tavrel::framework::settable_constraint_h, "settable_constraint_handler")

namespace tavrel::framework {

// A constraint handle over a new settable constraint.
inline core::constraint_t settable_constraint(std::string expression, bool satisfied = true) {
    return core::constraint_t(std::make_unique<settable_constraint_h>(std::move(expression), satisfied));
}

}  // namespace tavrel::framework
