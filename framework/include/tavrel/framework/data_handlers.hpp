// Handler names of the persistent data types and fitting objects of the library: the in-memory
// and text-file data sets, the data stack and the model stack. The library registers only its
// database handlers at start-up; the framework's modules register these, together with the
// setting kinds that every one of them carries. The names are stored in every archive that holds
// one of these objects and must not change.
#pragma once

#include "tavrel/core/data/data.hpp"
#include "tavrel/core/data/datastack.hpp"
#include "tavrel/core/data/text_data.hpp"
#include "tavrel/core/model/modelstack.hpp"
#include "tavrel/framework/setting_handlers.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::framework::data_kinds {

using in_memory = core::data::data_h<core::data_t>;
using text_file = core::data::text_data_h<core::data_t>;
using stack = core::data::datastack_h<core::datastack_t>;
using model_stack = core::model::modelstack_h<core::modelstack_t>;

}  // namespace tavrel::framework::data_kinds

TAVREL_REGISTER_HANDLER(tavrel::framework::data_kinds::in_memory, "data_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::data_kinds::text_file, "text_data_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::data_kinds::stack, "datastack_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::data_kinds::model_stack, "modelstack_handler")
// Its records carry "Coord Scale" from version 1 on; a record of version 0 has none.
CEREAL_CLASS_VERSION(tavrel::framework::data_kinds::text_file, 1)
