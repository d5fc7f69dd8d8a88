// Handler names of the six setting kinds. The library registers only its database handlers at
// start-up; the framework's modules register the setting kinds, so that every setting (the
// "Name" and "Notes" of each constrained entity among them) can be written and read. The names
// are stored in every archive that holds a setting and must not change.
#pragma once

#include "tavrel/core/entities/setting.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::framework::setting_kinds {

using integer = core::entities::setting_h<core::setting_t, int>;
using real = core::entities::setting_h<core::setting_t, double>;
using string = core::entities::setting_h<core::setting_t, std::string>;
using bounded_integer = core::entities::bound_setting_h<core::setting_t, int>;
using bounded_real = core::entities::bound_setting_h<core::setting_t, double>;
using file_path = core::entities::file_path_setting_h<core::setting_t>;

}  // namespace tavrel::framework::setting_kinds

TAVREL_REGISTER_HANDLER(tavrel::framework::setting_kinds::integer, "setting_int_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::setting_kinds::real, "setting_double_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::setting_kinds::string, "setting_string_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::setting_kinds::bounded_integer, "bound_setting_int_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::setting_kinds::bounded_real, "bound_setting_double_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::setting_kinds::file_path, "file_path_setting_handler")
