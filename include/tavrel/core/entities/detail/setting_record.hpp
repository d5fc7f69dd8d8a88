// The setting record: label, value, units, read-only flag and the handle record of the source;
// a bounded setting puts the class version of its base in front and its bounds behind. Numbers
// are raw (an int in 4 bytes, a double in 8, the flag in 1), strings a u64 length and bytes.
#pragma once

#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::core::entities::detail {

template <class setting_type, class T>
struct setting_record<setting_h<setting_type, T>> {
    static void save_fields(cereal::BinaryOutputArchive& archive, const setting_h<setting_type, T>& setting) {
        archive(setting.m_label, setting.m_value, setting.m_units, setting.m_readonly);
        save_setting_handle(archive, setting.m_source);
    }

    // Straight into the fields, so that those read before a stream error keep their new values.
    static void load_fields(cereal::BinaryInputArchive& archive, setting_h<setting_type, T>& setting) {
        archive(setting.m_label, setting.m_value, setting.m_units, setting.m_readonly);
        load_setting_handle(archive, setting.m_source);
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
}

}  // namespace tavrel
