// Handler name of the library's Python-backed regressor, which the framework's modules register
// (the library registers none), with the data kinds and model stack its record holds. The name
// is stored in every archive that holds such a regressor and must not change.
#pragma once

#include "tavrel/core/regressor/python_regressor.hpp"
#include "tavrel/core/regressor/regressor.hpp"
#include "tavrel/framework/data_handlers.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::framework::regressor_kinds {

using python_backed = core::regressor::python_regressor_h<core::regressor_t>;

}  // namespace tavrel::framework::regressor_kinds

TAVREL_REGISTER_HANDLER(tavrel::framework::regressor_kinds::python_backed, "python_regressor_handler")
