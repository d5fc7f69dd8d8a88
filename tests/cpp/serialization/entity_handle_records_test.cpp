// Handle records of real entity handles: a loaded implementation is wired to its children and
// settings and bound to the archive's observer, after every record.
#include "support/embedded_interpreter.hpp"
#include "tavrel/core/entities/entityt.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/serialization/handle_records.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace {

using tavrel::core::parameter_t;
using tavrel::core::setting_t;
using tavrel::core::variable_t;

// Counts the notifications it receives, so a test can tell how many bindings reach one
// implementation, and exposes the bound Python object.
class abc_box_i : public tavrel::core::entities::entity_i<parameter_t, variable_t, setting_t> {
public:
    int state_changes = 0;
    // Hands out the pointer without taking a reference for the caller, so calling it leaves the
    // reference counts measured below unchanged.
    PyObject* observer() const { return m_python_object; }
    void on_state_changed() override {
        entity_i::on_state_changed();
        ++state_changes;
    }
};

class box_t : public tavrel::core::entity_t<abc_box_i> {
public:
    using entity_t::entity_t;
};

// A box writes its children as handle records.
class box_h : public abc_box_i {
public:
    box_h* do_clone() const override { return new box_h(*this); }
    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        for (box_t& child : children) child.iterate_entities(visitor, depth);
    }
    void save(cereal::BinaryOutputArchive& archive, unsigned int) const override {
        archive(static_cast<std::uint64_t>(children.size()));
        for (const box_t& child : children) tavrel::serialization::save_handle(archive, child);
    }
    // Reads back what save wrote: a u64 count, then that many handle records. The old children go
    // first, so a reused box does not keep them.
    void load(cereal::BinaryInputArchive& archive, unsigned int) override {
        std::uint64_t count = 0;
        archive(count);
        children.clear();
        for (std::uint64_t i = 0; i < count; ++i) {
            children.emplace_back();
            tavrel::serialization::load_entity_handle(archive, children.back());
        }
    }
    std::vector<box_t> children;
};

}  // namespace

TAVREL_REGISTER_HANDLER(box_h, "box_handler")

namespace {

// A parent whose two children are one shared box.
std::string written_tree() {
    auto shared_child = std::make_unique<box_h>();
    box_t child(std::move(shared_child));
    auto parent_impl = std::make_unique<box_h>();
    // Both entries are copies of one handle and lead to the same implementation, so the second
    // child record is only a back-reference.
    parent_impl->children = {child, child};
    box_t parent(std::move(parent_impl));
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        tavrel::serialization::save_handle(archive, parent);
    }
    return out.str();
}

// Takes the handle's hash integer as the address of its implementation. The cast adjusts nothing,
// so this holds only while that integer is the address of the abc_box_i part itself.
abc_box_i& impl_of(tavrel::core::event_dispatcher_interface_t& handle) {
    return *reinterpret_cast<abc_box_i*>(handle.get_hash_int());
}

TEST(entity_handle_record, a_loaded_parent_hears_its_loaded_children) {
    std::istringstream in(written_tree());
    cereal::BinaryInputArchive archive(in);
    box_t parent;
    tavrel::serialization::load_entity_handle(archive, parent);
    auto& parent_impl = impl_of(parent);
    auto& children = dynamic_cast<box_h&>(parent_impl).children;
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].get_hash_int(), children[1].get_hash_int());

    // Loading may already have notified the parent, so only the difference from this snapshot
    // counts.
    const int before = parent_impl.state_changes;
    children[0].dispatch_state_changed();
    // the parent is bound once per child handle it holds, as a freshly built parent would be
    EXPECT_EQ(parent_impl.state_changes, before + 2);
    EXPECT_EQ(parent_impl.observer(), nullptr) << "no observer in the archive, none bound";
}

TEST(entity_handle_record, every_entity_read_is_bound_to_the_archives_observer) {
    // The GIL is held to the end because creating, binding and releasing the list all change
    // Python reference counts.
    PyGILState_STATE gil = PyGILState_Ensure();
    PyObject* observer = PyList_New(0);
    const Py_ssize_t references = Py_REFCNT(observer);
    {
        // The handle lives in this inner block, so both implementations are destroyed, and give up
        // their references, before the count is compared with the baseline again.
        std::istringstream in(written_tree());
        cereal::BinaryInputArchive archive(in, "", observer);
        box_t parent;
        tavrel::serialization::load_entity_handle(archive, parent);
        auto& children = dynamic_cast<box_h&>(impl_of(parent)).children;
        EXPECT_EQ(impl_of(parent).observer(), observer);
        EXPECT_EQ(impl_of(children[1]).observer(), observer) << "also through the back-reference";
        // Three handle records are read, but only two implementations exist: the parent and the
        // shared child. Reading the child a second time must not leave an extra reference, so the
        // rise is 2 and not 3.
        EXPECT_EQ(Py_REFCNT(observer), references + 2) << "one reference per implementation";
    }
    EXPECT_EQ(Py_REFCNT(observer), references);
    Py_DECREF(observer);
    PyGILState_Release(gil);
}

}  // namespace
