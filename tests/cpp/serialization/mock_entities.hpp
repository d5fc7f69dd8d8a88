// Small stand-ins for implementations and handles: two interfaces, implementations of one,
// the other and both (with the node interface at a non-zero offset), and handles shaped like
// the system's, so the records can be tested without the entity model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/serialization/handle_records.hpp"
#include "tavrel/serialization/handlers.hpp"
#include "tavrel/serialization/polymorphic.hpp"

namespace mock {

class abc_node_i {
public:
    virtual ~abc_node_i() = default;
    virtual void save(cereal::BinaryOutputArchive& archive, unsigned int version) const = 0;
    virtual void load(cereal::BinaryInputArchive& archive, unsigned int version) = 0;
    virtual void bind_python_object(PyObject* observer) {
        observer_binds.push_back(observer);
    }
    // What the entity reader's walk count asks: a node's children are no entity handles.
    virtual void iterate_entities(std::function<void(tavrel::core::entity_interface*)> /*visitor*/, int /*depth*/) {}

    std::vector<PyObject*> observer_binds;
    int children_binds = 0;
    int settings_binds = 0;
    unsigned int loaded_version = 99;
};

class abc_other_i {
public:
    virtual ~abc_other_i() = default;
    virtual void save(cereal::BinaryOutputArchive& archive, unsigned int version) const = 0;
    virtual void load(cereal::BinaryInputArchive& archive, unsigned int version) = 0;
};

// A node writes its value, its flag, its name and its children (a u64 count and one pointer
// record each), so trees, shared children and cycles can be built.
class node_h : public abc_node_i {
public:
    void save(cereal::BinaryOutputArchive& archive, unsigned int) const override {
        archive(value, flag, name, static_cast<std::uint64_t>(children.size()));
        for (const auto& child : children) tavrel::serialization::save_polymorphic(archive, child);
    }

    void load(cereal::BinaryInputArchive& archive, unsigned int version) override {
        loaded_version = version;
        std::uint64_t count = 0;
        archive(value, flag, name, count);
        children.clear();
        for (std::uint64_t i = 0; i < count; ++i) {
            children.emplace_back();
            tavrel::serialization::load_polymorphic(archive, children.back());
        }
    }

    double value = 0.0;
    bool flag = false;
    std::string name;
    std::vector<std::shared_ptr<abc_node_i>> children;
};

// Like a node, but registered under a class version of its own.
class versioned_node_h : public node_h {};

class other_h : public abc_other_i {
public:
    void save(cereal::BinaryOutputArchive& archive, unsigned int) const override { archive(number); }
    void load(cereal::BinaryInputArchive& archive, unsigned int) override { archive(number); }
    std::int32_t number = 0;
};

// Implements both; the node interface is its second base, so its address differs from the
// object's.
class two_faced_h : public abc_other_i, public abc_node_i {
public:
    void save(cereal::BinaryOutputArchive& archive, unsigned int) const override { archive(number); }
    void load(cereal::BinaryInputArchive& archive, unsigned int) override { archive(number); }
    std::int32_t number = 0;
};

class unregistered_h : public node_h {};
class nameless_h : public node_h {};

// Handles keep the implementation in a protected m_impl that only the access class reaches, as
// the system's do.
template <class I>
class handle_base {
public:
    handle_base() = default;
    explicit handle_base(std::shared_ptr<I> impl) : m_impl(std::move(impl)) {}
    virtual ~handle_base() = default;
    const std::shared_ptr<I>& impl() const { return m_impl; }

protected:
    friend struct tavrel::core::entities::implementation_access;

    std::shared_ptr<I> m_impl;
};

class node_t : public handle_base<abc_node_i> {
public:
    using handle_base::handle_base;
    void bind_to_children(bool also_values) {
        if (m_impl && also_values) ++m_impl->children_binds;
    }
    void bind_to_settings() {
        if (m_impl) ++m_impl->settings_binds;
    }
};

// Shaped like a setting handle: read without re-binding.
class label_t : public handle_base<abc_node_i> {
public:
    using handle_base::handle_base;
};

}  // namespace mock

TAVREL_REGISTER_HANDLER(mock::node_h, "node_handler")
TAVREL_REGISTER_HANDLER(mock::versioned_node_h, "versioned_node_handler")
TAVREL_REGISTER_HANDLER(mock::other_h, "other_handler")
TAVREL_REGISTER_HANDLER(mock::two_faced_h, "two_faced_handler")
TAVREL_REGISTER_HANDLER(mock::nameless_h, "")
CEREAL_CLASS_VERSION(mock::versioned_node_h, 7)
