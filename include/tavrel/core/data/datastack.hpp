// Data stacks: ordered lists of data sets that are fitted together. A stack shares its members
// with every other handle to them and re-dispatches each member's state and value changes as
// its own, so that one observer of the stack hears every change of every member.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/data/data.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tavrel/core/entities/base_record.hpp"
#include "tavrel/core/entities/constrained_entity_i.hpp"
#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/member_records.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::core {

namespace data {

class abc_datastack_i : public entities::constrained_entity_i {
public:
    abc_datastack_i() = default;
    abc_datastack_i(const abc_datastack_i&) = default;

    abc_datastack_i* do_clone() const override = 0;

    virtual void add(data_t&& data) = 0;
    virtual void set(std::size_t index, data_t&& data) = 0;
    virtual std::size_t size() const = 0;
    virtual void erase(std::size_t index) = 0;
    virtual void erase_all() = 0;
    // The members' working points, summed.
    virtual std::size_t data_length() const = 0;
    // A handle sharing the member's implementation.
    virtual data_t data(std::size_t index) const = 0;
    virtual void reset_arrays() = 0;
    virtual void iterate_data(std::function<void(const data_t&)> visitor) const = 0;
};

// Every member has an implementation. The connections to a member are recorded under its
// identity and cut by identity, so a data set held twice loses both sets of connections when
// either entry goes.
template <class datastack_type>
class datastack_h : public abc_datastack_i {
    static constexpr const char* empty_data_message = "datastack: empty data is not allowed";

public:
    datastack_h() = default;
    // A copy holds the same data sets, not copies of them.
    datastack_h(const datastack_h& other) : abc_datastack_i(other), m_data(other.m_data) {}
    datastack_h& operator=(const datastack_h&) = delete;

    datastack_h* do_clone() const override { return new datastack_h(*this); }

    void add(data_t&& data) override {
        tavrel_assert(has_implementation(data), empty_data_message);
        m_data.push_back(std::move(data));
        bind_to_member(m_data.back());
        this->dispatch(entities::state_changed_event);
    }

    // The empty-data check comes before the index check.
    void set(std::size_t index, data_t&& data) override {
        tavrel_assert(has_implementation(data), empty_data_message);
        data_t& member = m_data.at(index);
        this->disconnect_from(member.get_hash_int());
        member = std::move(data);
        bind_to_member(member);
        this->dispatch(entities::state_changed_event);
    }

    std::size_t size() const override { return m_data.size(); }

    void erase(std::size_t index) override {
        const std::size_t identity = m_data.at(index).get_hash_int();
        this->disconnect_from(identity);
        m_data.erase(m_data.begin() + static_cast<std::ptrdiff_t>(index));
        this->dispatch(entities::state_changed_event);
    }

    // Dispatches also when there was nothing to remove. The connections to the members are cut
    // in one pass over the table (a pass per member would be quadratic in the stack's size).
    void erase_all() override {
        std::unordered_set<std::size_t> members;
        members.reserve(m_data.size());
        for (const data_t& member : m_data) members.insert(member.get_hash_int());
        // Erasing an entry cuts its scoped connection.
        for (auto entry = m_connections.begin(); entry != m_connections.end();) {
            if (members.count(entry->second.first) != 0) entry = m_connections.erase(entry);
            else ++entry;
        }
        m_data.clear();
        this->dispatch(entities::state_changed_event);
    }

    std::size_t data_length() const override {
        std::size_t length = 0;
        for (const data_t& member : m_data) length += implementation_of(member).size();
        return length;
    }

    data_t data(std::size_t index) const override { return m_data.at(index); }

    // Each member's own events reach the stack through its bindings.
    void reset_arrays() override {
        for (data_t& member : m_data) implementation_of(member).reset_arrays();
    }

    // An empty visitor raises the standard bad-function-call error at the first member.
    void iterate_data(std::function<void(const data_t&)> visitor) const override {
        for (const data_t& member : m_data) visitor(member);
    }

    // The members are the stack's children; each hands the same depth on below itself.
    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        for (data_t& member : m_data) member.iterate_entities(visitor, depth);
    }

    // Interface version and base record, the member count, then each member's handle record;
    // a data set held several times is written once and referred back to.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        entities::save_base_record<abc_datastack_i>(archive, *this);
        entities::save_member_handles(archive, m_data);
    }

    // The members are bound as they are read, the stack itself is not: whoever reads the
    // stack's handle binds it to its members. Dispatches nothing.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        entities::load_base_record<abc_datastack_i>(archive, *this);
        entities::load_member_handles(archive, m_data, empty_data_message);
    }

private:
    static bool has_implementation(const data_t& data) { return entities::implementation_access::get(data) != nullptr; }
    // Only for members: every member has an implementation.
    static abc_data_i& implementation_of(const data_t& member) { return *entities::implementation_access::get(member); }

    void bind_to_member(data_t& member) {
        this->bind_to_state_changed(&member);
        this->bind_to_value_changed(&member);
    }

    std::vector<data_t> m_data;
};

}  // namespace data

class datastack_t : public constrained_entity_t<data::abc_datastack_i> {
    using entity_base = constrained_entity_t<data::abc_datastack_i>;

public:
    using interface_type = data::abc_datastack_i;

    datastack_t() = default;
    explicit datastack_t(std::unique_ptr<interface_type>&& impl) : entity_base(std::move(impl)) {}
    datastack_t(const datastack_t&) = default;
    datastack_t& operator=(const datastack_t&) = default;
    ~datastack_t() override = default;

    // Owning: a new handle over a copy of the implementation, bound to the same members as a
    // new stack would be.
    datastack_t* clone() const override {
        check(detail::guard::clone);
        return new datastack_t(std::unique_ptr<interface_type>(m_impl->do_clone()));
    }
};

}  // namespace tavrel::core

namespace tavrel {

// An empty stack; then "Name" and "Notes" are set, each a state change of the new stack.
inline core::datastack_t datastack(std::string name, std::string notes) {
    core::datastack_t handle(std::make_unique<core::data::datastack_h<core::datastack_t>>());
    handle.set_name(name);
    handle.set_notes(notes);
    return handle;
}

}  // namespace tavrel
