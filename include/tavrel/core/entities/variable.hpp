// A named independent quantity of a model, such as the argument of a function object.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "tavrel/core/entities/errors.hpp"

namespace tavrel::core {

// A plain value whose value lives in a shared cell: every copy refers to the same cell, and two
// variables are the same variable exactly when they share it (name and flag play no part).
class variable_t {
public:
    variable_t() : m_value(std::make_shared<double>(0.0)) {}

    explicit variable_t(std::string name, double value = 0.0, bool listed = true)
        : m_name(std::move(name)), m_value(std::make_shared<double>(value)), m_listed(listed) {}

    // Copies only, no moves: a moved-from variable would be left without a cell, and every
    // reader of the value relies on there being one.
    variable_t(const variable_t&) = default;
    variable_t& operator=(const variable_t&) = default;
    ~variable_t() = default;

    const std::string& name() const { return m_name; }
    // The cell is a public member and may have been emptied; that is refused, never read.
    double value() const { return cell(); }
    void set_value(double value) { cell() = value; }
    bool is_listed() const { return m_listed; }

    // The identity of the variable: the address of its value cell.
    std::size_t get_hash_int() const { return reinterpret_cast<std::size_t>(m_value.get()); }
    bool is_same(const variable_t& other) const { return m_value == other.m_value; }

    std::string m_name;
    std::shared_ptr<double> m_value;
    // Only listed variables are returned by an entity's variables().
    bool m_listed = true;

private:
    double& cell() const {
        if (!m_value) tavrel_throw("variable has no value cell");
        return *m_value;
    }
};

}  // namespace tavrel::core
