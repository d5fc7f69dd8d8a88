// The setting record: label, value, units, read-only flag and the handle record of the source;
// a bounded setting puts the class version of its base in front and its bounds behind. Numbers
// are raw (an int in 4 bytes, a double in 8, the flag in 1), strings a u64 length and bytes.
#pragma once

#include <cstddef>
#include <string>

#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::core::entities::detail {

// Far longer than any chain of settings following one another that a session builds, and short
// enough that such a chain, written by the writer as nested records inside the few levels of
// objects that hold settings, stays within the nesting bound of the pointer records.
inline constexpr std::size_t max_source_chain = 128;

template <class setting_type, class T>
struct setting_record<setting_h<setting_type, T>> {
    static void save_fields(cereal::BinaryOutputArchive& archive, const setting_h<setting_type, T>& setting) {
        archive(setting.m_label, setting.m_value, setting.m_units, setting.m_readonly);
        save_setting_handle(archive, setting.m_source);
    }

    // Straight into the fields, so that those read before a stream error keep their new values.
    // A source that follows a chain of sources deeper than the bound is refused: freeing such a
    // chain recurses once per link.
    static void load_fields(cereal::BinaryInputArchive& archive, setting_h<setting_type, T>& setting) {
        archive(setting.m_label, setting.m_value, setting.m_units, setting.m_readonly);
        load_setting_handle(archive, setting.m_source);
        if (chain_length(setting.m_source) > max_source_chain) {
            setting.m_source = setting_type();
            throw cereal::Exception("Setting record follows a chain of more than " + std::to_string(max_source_chain) +
                                    " settings");
        }
    }

private:
    // The settings that follow one another from this source on (the source, its source, ...),
    // counted up to one beyond the bound. A setting kind of another module ends the count: its
    // own source is not known here.
    static std::size_t chain_length(const setting_type& source) {
        std::size_t length = 0;
        const setting_type* link = &source;
        while (link != nullptr && length <= max_source_chain) {
            const abc_setting_i<setting_type>* impl = implementation_access::get(*link);
            if (impl == nullptr) break;
            ++length;
            link = source_of(*impl);
        }
        return length;
    }

    static const setting_type* source_of(const abc_setting_i<setting_type>& impl) {
        if (const auto* kind = dynamic_cast<const setting_h<setting_type, int>*>(&impl)) return &kind->m_source;
        if (const auto* kind = dynamic_cast<const setting_h<setting_type, double>*>(&impl)) return &kind->m_source;
        if (const auto* kind = dynamic_cast<const setting_h<setting_type, std::string>*>(&impl)) return &kind->m_source;
        return nullptr;
    }
};

template <class setting_type, class T>
struct setting_record<bound_setting_h<setting_type, T>> {
    using base = setting_h<setting_type, T>;

    static void save_fields(cereal::BinaryOutputArchive& archive, const bound_setting_h<setting_type, T>& setting) {
        serialization::save_class_version<base>(archive);
        setting_record<base>::save_fields(archive, setting);
        archive(setting.m_min, setting.m_max);
    }

    static void load_fields(cereal::BinaryInputArchive& archive, bound_setting_h<setting_type, T>& setting) {
        serialization::load_class_version<base>(archive);
        setting_record<base>::load_fields(archive, setting);
        archive(setting.m_min, setting.m_max);
    }
};

}  // namespace tavrel::core::entities::detail

namespace tavrel {

inline void save_setting_handle(cereal::BinaryOutputArchive& archive, const core::setting_t& setting) {
    serialization::save_handle(archive, setting);
}

// Binds nothing: a setting has no children, settings or observer, and whether it follows its
// source is decided by the setting that loads it.
inline void load_setting_handle(cereal::BinaryInputArchive& archive, core::setting_t& setting) {
    serialization::load_handle(archive, setting);
    serialization::detail::refuse_reference_to_loading_object(
        archive, setting,
        "Setting record refers to a setting that is still being read: a setting cannot follow itself");
}

}  // namespace tavrel
