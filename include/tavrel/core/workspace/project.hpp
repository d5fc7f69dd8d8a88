// Projects: the workspace object that holds a whole working state: an author and notes, entities
// of the storable handle types under string keys, and four maps of named values (variables and
// real, boolean and complex arrays). A project is an entity like any other: its stored entities
// are its children, so the walks, the parameter collection and the records reach them.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/entity_i.hpp"

#include <any>
#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/core/entities/variable.hpp"
#include "tavrel/core/workspace/session_entity_table.hpp"
#include "tavrel/core/workspace/session_records.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::core {

namespace workspace {

class abc_project_i : public entities::entity_i<parameter_t, variable_t, setting_t> {
public:
    abc_project_i* do_clone() const override = 0;

    // Empties the entity map and the four value maps; the settings stay.
    virtual void clear() = 0;
};

// Every map uses the standard hash of the key and a maximum load factor of 1.0, so entries come
// in the hash table's order, not in the order they were stored.
struct session_value_storage {
    std::unordered_map<std::string, variable_t> variables;
    std::unordered_map<std::string, array_t<double>> double_arrays;
    std::unordered_map<std::string, array_t<bool>> bool_arrays;
    std::unordered_map<std::string, array_t<std::complex<double>>> complex_arrays;
};

namespace detail {

// A copy sharing every value (handles, cells, buffers), with exactly the source's bucket count.
// A bucket-count hint is only a lower bound that the library rounds up (a hint of 1 gives 2), so
// the copy starts with the default single bucket and is rehashed only to a count the source
// has, which is already one the library keeps as it is.
template <class Map>
Map copy_of_map(const Map& source) {
    Map copy;
    copy.max_load_factor(1.0f);
    if (source.bucket_count() > 1) copy.rehash(source.bucket_count());
    copy.insert(source.begin(), source.end());
    return copy;
}

inline constexpr const char* store_not_registered_message = "session entity type not registered for store";
inline constexpr const char* empty_setting_message = "Project record holds an empty setting";

}  // namespace detail

class project_h : public abc_project_i {
public:
    // What the handler's factory makes for a record to fill.
    project_h() : project_h(std::string(), std::string()) {}

    project_h(std::string&& author, std::string&& notes)
        : m_author(tavrel::setting<std::string>("Author", std::move(author), "", false)),
          m_notes(tavrel::setting<std::string>("Notes", std::move(notes), "", false)) {}

    project_h& operator=(const project_h&) = delete;

    // Members go in the reverse order of declaration: the value maps, the entities, the notes,
    // the author, then the entity base.
    ~project_h() override = default;

    // Shares the author and the notes with this project; the maps are copied entry by entry,
    // each entry sharing what it holds.
    project_h* do_clone() const override { return new project_h(*this); }

    void clear() override {
        m_entities.clear();
        m_values.variables.clear();
        m_values.double_arrays.clear();
        m_values.bool_arrays.clear();
        m_values.complex_arrays.clear();
        invalidate_counts();
    }

    // ---- walks ----
    // Only stored entities whose type has a row are children; the project itself is never
    // handed out.

    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        for (auto& entry : m_entities) {
            session_entity_slot& slot = entry.second;
            const session_entity_serializer* row = slot.type ? session_entity_row_of_type(*slot.type) : nullptr;
            if (row == nullptr) continue;
            row->iface_cast(slot.value)->iterate_entities(visitor, depth);
        }
    }

    // The children's own settings (unless depth is 0), then "Author" and "Notes".
    void iterate_settings(std::function<void(setting_t&)> visitor, int depth) override {
        entity_i::iterate_settings(visitor, depth);
        visitor(m_author);
        visitor(m_notes);
    }

    // The project's own variables (the unlisted ones only with all), then the walks of each
    // stored entity and of its direct children. Nothing is filtered for repeats.
    void iterate_variables(std::function<void(variable_t&)> visitor, bool all) override {
        for (auto& entry : m_values.variables)
            if (all || entry.second.m_listed) visitor(entry.second);
        entity_i::iterate_variables(visitor, all);
    }

    // The listed variables, once per value cell: the project's own first, then those of the
    // stored entities, each in order of first appearance.
    std::vector<variable_t> variables() override {
        std::vector<variable_t> result;
        result.reserve(m_values.variables.size() + 5);
        std::unordered_set<const double*> cells;
        cells.max_load_factor(1.0f);
        auto collect = [&](variable_t& variable) {
            if (variable.m_listed && cells.insert(variable.m_value.get()).second) result.push_back(variable);
        };
        for (auto& entry : m_values.variables) collect(entry.second);
        entity_i::iterate_variables(collect, false);
        return result;
    }

    // ---- what the framework's modules fill and read ----
    // Nothing here binds the project to what it stores: the events of stored entities do not
    // reach it. A store makes the cached parameter and variable counts stale, and marks them so.

    // A handle sharing the implementation of the handle whose entity view `entity` is, through
    // the row of its dynamic type, under `key` in place of what the key held. A type without a
    // row, or the other view of a constrained handle, is refused and changes nothing.
    void store_entity(const std::string& key, entity_interface& entity) {
        const session_entity_serializer* row = session_entity_row_of_type(typeid(entity));
        tavrel_assert(row != nullptr, detail::store_not_registered_message);
        session_entity_slot slot{row->type, std::any()};
        row->store(entity, slot.value);
        m_entities.insert_or_assign(key, std::move(slot));
        invalidate_counts();
    }

    // V is variable_t, array_t<double>, array_t<bool> or array_t<std::complex<double>>; the map
    // keeps the value itself (sharing its cell or buffer), in place of what the key held.
    template <class V>
    void store_value(const std::string& key, V value) {
        value_map<V>().insert_or_assign(key, std::move(value));
        invalidate_counts();
    }

    const session_entity_map& entities() const { return m_entities; }
    const session_value_storage& values() const { return m_values; }
    const setting_t& author() const { return m_author; }
    const setting_t& notes() const { return m_notes; }

    // ---- records ----

    // "Author" and "Notes" as setting handle records, the entity map, and from class version 1
    // on the four value maps: variables, real, boolean and complex arrays.
    void save(cereal::BinaryOutputArchive& archive, unsigned int version) const override {
        save_setting_handle(archive, m_author);
        save_setting_handle(archive, m_notes);
        save_session_entities_map(archive, m_entities);
        if (version == 0) return;
        save_session_value_map(archive, m_values.variables);
        save_session_value_map(archive, m_values.double_arrays);
        save_session_value_map(archive, m_values.bool_arrays);
        save_session_value_map(archive, m_values.complex_arrays);
    }

    // The version must be the one the record was written with. Whatever the version, the record
    // replaces every map; the settings are not rebound (the handle's bind_to_settings does
    // that). A failure leaves what was read so far: the settings read, the entities read, and
    // of the value maps those before the failing one loaded, it with the entries read, those
    // after it empty. The project's own walks cross every entry, so entries that each stay
    // within the walks' bounds can still make the project's go beyond them: it is then refused
    // too, before its value maps are read.
    void load(cereal::BinaryInputArchive& archive, unsigned int version) override {
        // Stale from here on, also when the load fails half way: nothing during a load counts.
        invalidate_counts();
        load_setting(archive, m_author);
        load_setting(archive, m_notes);
        load_session_entities_map(archive, m_entities);
        serialization::refuse_costly_walks(archive, *this);
        m_values.variables.clear();
        m_values.double_arrays.clear();
        m_values.bool_arrays.clear();
        m_values.complex_arrays.clear();
        if (version == 0) return;
        load_session_value_map(archive, m_values.variables);
        load_session_value_map(archive, m_values.double_arrays);
        load_session_value_map(archive, m_values.bool_arrays);
        load_session_value_map(archive, m_values.complex_arrays);
    }

private:
    project_h(const project_h& other)
        : abc_project_i(other),
          m_author(other.m_author),
          m_notes(other.m_notes),
          m_entities(detail::copy_of_map(other.m_entities)),
          m_values{detail::copy_of_map(other.m_values.variables), detail::copy_of_map(other.m_values.double_arrays),
                   detail::copy_of_map(other.m_values.bool_arrays),
                   detail::copy_of_map(other.m_values.complex_arrays)} {}

    // The counts are rebuilt on the next request; no event is dispatched.
    void invalidate_counts() {
        m_num_of_parameters_valid = false;
        m_num_of_variables_valid = false;
    }

    template <class V>
    std::unordered_map<std::string, V>& value_map() {
        if constexpr (std::is_same_v<V, variable_t>) return m_values.variables;
        else if constexpr (std::is_same_v<V, array_t<double>>) return m_values.double_arrays;
        else if constexpr (std::is_same_v<V, array_t<bool>>) return m_values.bool_arrays;
        else {
            static_assert(std::is_same_v<V, array_t<std::complex<double>>>, "no value map holds this type");
            return m_values.complex_arrays;
        }
    }

    // Every walk over the project's settings reaches into them, so a record without one is
    // refused; the setting the project held stays.
    static void load_setting(cereal::BinaryInputArchive& archive, setting_t& setting) {
        setting_t loaded;
        load_setting_handle(archive, loaded);
        tavrel_assert(entities::implementation_access::get(loaded) != nullptr, detail::empty_setting_message);
        setting = loaded;
    }

    setting_t m_author;
    setting_t m_notes;
    session_entity_map m_entities;
    session_value_storage m_values;
};

}  // namespace workspace

class project_t : public entity_t<workspace::abc_project_i> {
public:
    using interface_type = workspace::abc_project_i;

    project_t() = default;
    explicit project_t(std::unique_ptr<interface_type>&& impl) : entity_t(std::move(impl)) {}
    project_t(const project_t&) = default;
    project_t& operator=(const project_t&) = default;
    ~project_t() override = default;

    // A new heap handle, owned by the caller, over the implementation's copy, bound to the copy's
    // children and to the (shared) settings as a new project is. Also the event-dispatching
    // handle's clone. An empty handle raises the empty-implementation error, as the handle's
    // other operations do.
    project_t* clone() const override {
        check(detail::guard::clone);
        return new project_t(std::unique_ptr<interface_type>(m_impl->do_clone()));
    }
};

}  // namespace tavrel::core

namespace tavrel {

// A new project with these author and notes, bound to its two settings: changing either (not
// silently) is a state change of the project.
inline core::project_t project(std::string author, std::string notes) {
    return core::project_t(std::make_unique<core::workspace::project_h>(std::move(author), std::move(notes)));
}

}  // namespace tavrel
