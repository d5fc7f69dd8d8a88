// The setting record: label, value, units, read-only flag and source handle record; a bounded
// setting puts its base's class version in front and its bounds behind.
#pragma once

#include <stdexcept>

namespace tavrel::core::entities::detail {

// Interim: the records are written once the serialization core has landed.
template <class setting_kind>
struct setting_record {
    static void save_fields(cereal::BinaryOutputArchive&, const setting_kind&) {
        throw std::logic_error("setting records are not available yet");
    }
    static void load_fields(cereal::BinaryInputArchive&, setting_kind&) {
        throw std::logic_error("setting records are not available yet");
    }
};

}  // namespace tavrel::core::entities::detail

namespace tavrel::core {

inline void save_setting_handle(cereal::BinaryOutputArchive&, const setting_t&) {
    throw std::logic_error("setting records are not available yet");
}
inline void load_setting_handle(cereal::BinaryInputArchive&, setting_t&) {
    throw std::logic_error("setting records are not available yet");
}

}  // namespace tavrel::core
