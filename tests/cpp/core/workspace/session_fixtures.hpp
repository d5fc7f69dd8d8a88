// What the session table and project tests share: a functor of the tests' own for the three
// functor rows (the framework's functors live in its other modules), one small handle of each
// of the seven row types, and the bytes of slots and projects as fresh archives write them.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/workspace/project.hpp"

#include <any>
#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/data/data_fixtures.hpp"
#include "core/data/record_fixtures.hpp"
#include "tavrel/core/data/data.hpp"
#include "tavrel/core/data/datastack.hpp"
#include "tavrel/core/entities/constraint.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/functor/functor.hpp"
#include "tavrel/core/workspace/session_entity_table.hpp"
#include "tavrel/framework/data_handlers.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/framework/settable_constraint.hpp"
#include "tavrel/framework/setting_handlers.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel_test {

using tavrel::core::constraint_t;
using tavrel::core::entity_interface;
using tavrel::core::functor_t;
using tavrel::core::parameter_t;
using tavrel::core::project_t;
using tavrel::core::setting_t;
using tavrel::core::variable_t;
using tavrel::core::workspace::project_h;
using tavrel::core::workspace::session_entity_serializer;
using tavrel::core::workspace::session_entity_slot;

// A function object of one variable with one parameter as its child: enough to give the
// functor rows something to store, walk and write. Its record: the constrained-entity base
// record, the variable's name, listed flag and value, then the parameter's handle record.
template <class R>
class test_functor_h : public tavrel::core::functor::abc_functor_i<R, variable_t> {
    using base = tavrel::core::functor::abc_functor_i<R, variable_t>;

public:
    test_functor_h() = default;
    test_functor_h(variable_t variable, parameter_t parameter)
        : m_variable(std::move(variable)), m_parameter(std::move(parameter)) {}
    test_functor_h(const test_functor_h&) = default;

    test_functor_h* do_clone() const override { return new test_functor_h(*this); }
    void inherit_variables(std::vector<variable_t>) override {}
    void collect_child_variables(std::vector<variable_t>&) override {}

    void iterate_variables(std::function<void(variable_t&)> visitor, bool all) override {
        if (all || m_variable.m_listed) visitor(m_variable);
        base::iterate_variables(visitor, all);
    }
    void iterate_entities(std::function<void(entity_interface*)> visitor, int depth) override {
        m_parameter.iterate_entities(visitor, depth);
    }

    void save(cereal::BinaryOutputArchive& archive, unsigned int version) const override {
        tavrel::core::entities::constrained_entity_i::save(archive, version);
        archive(m_variable.m_name, m_variable.m_listed, *m_variable.m_value);
        tavrel::save_parameter_handle(archive, m_parameter);
    }
    void load(cereal::BinaryInputArchive& archive, unsigned int version) override {
        tavrel::core::entities::constrained_entity_i::load(archive, version);
        archive(m_variable.m_name, m_variable.m_listed, *m_variable.m_value);
        tavrel::load_parameter_handle(archive, m_parameter);
    }

    variable_t m_variable;
    parameter_t m_parameter;
};

}  // namespace tavrel_test

TAVREL_REGISTER_HANDLER(tavrel_test::test_functor_h<double>, "test_functor_double_handler")
TAVREL_REGISTER_HANDLER(tavrel_test::test_functor_h<std::complex<double>>, "test_functor_complex_handler")
TAVREL_REGISTER_HANDLER(tavrel_test::test_functor_h<bool>, "test_functor_bool_handler")

namespace tavrel_test {

template <class R>
functor_t<R> test_functor(variable_t variable, parameter_t parameter) {
    return functor_t<R>(std::make_unique<test_functor_h<R>>(std::move(variable), std::move(parameter)));
}

// One small handle of each row type, in row order, with its place in the table.
template <class T>
struct sample;

template <>
struct sample<parameter_t> {
    static constexpr std::size_t row = 0;
    static parameter_t make() { return tavrel::framework::parameter(0.25, 0.0, 1.0); }
};
template <>
struct sample<constraint_t> {
    static constexpr std::size_t row = 1;
    static constraint_t make() { return tavrel::framework::settable_constraint("thickness > 0", false); }
};
template <class R>
struct functor_sample {
    static functor_t<R> make() {
        return test_functor<R>(variable_t("q", 0.5), tavrel::framework::parameter(2.0, 0.0, 10.0));
    }
};
template <>
struct sample<functor_t<double>> : functor_sample<double> {
    static constexpr std::size_t row = 2;
};
template <>
struct sample<functor_t<std::complex<double>>> : functor_sample<std::complex<double>> {
    static constexpr std::size_t row = 3;
};
template <>
struct sample<functor_t<bool>> : functor_sample<bool> {
    static constexpr std::size_t row = 4;
};
template <>
struct sample<data_t> {
    static constexpr std::size_t row = 5;
    static data_t make() { return line_data({4.0, 9.0, 16.0}, "curve"); }
};
template <>
struct sample<datastack_t> {
    static constexpr std::size_t row = 6;
    static datastack_t make() {
        datastack_t stack = tavrel::datastack("two curves", "");
        tavrel::core::entities::implementation_access::get(stack)->add(line_data({1.0, 2.0}, "first"));
        tavrel::core::entities::implementation_access::get(stack)->add(line_data({3.0}, "second"));
        return stack;
    }
};

// The object identity behind an entity view.
inline std::size_t identity_of(entity_interface* view) {
    return dynamic_cast<tavrel::core::event_dispatcher_interface_t&>(*view).get_hash_int();
}

// The handler name of the implementation behind a handle.
template <class Handle>
std::string handler_name_of(const Handle& handle) {
    const auto* impl = tavrel::core::entities::implementation_access::get(handle);
    return tavrel::serialization::detail::handlers().hash_to_name.at(typeid(*impl).hash_code());
}

inline project_h& project_of(project_t& project) {
    return static_cast<project_h&>(*tavrel::core::entities::implementation_access::get(project));
}

// The record of a project for a class version, as a fresh archive writes it.
inline std::string project_bytes(const project_t& project, unsigned int version) {
    return written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::core::entities::implementation_access::get(project)->save(archive, version);
    });
}

// Reads a project record of a class version into the project.
inline void load_project(project_t& project, const std::string& bytes, unsigned int version,
                         PyObject* observer = nullptr) {
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in, std::string(), observer);
    tavrel::core::entities::implementation_access::get(project)->load(archive, version);
}

}  // namespace tavrel_test
