// Another binary of the process with its own copy of the session table, built with hidden
// default visibility as extension modules are: its type_info objects are its own, so the
// benchmark's lookups by type meet type information that compares by name, as a handle made in
// another module does.
#define TAVREL_SESSION_TABLE_VISIBILITY
#include "tavrel/core/workspace/module_startup.hpp"

#include <cstddef>
#include <typeinfo>

extern "C" __attribute__((visibility("default"))) const std::type_info* session_bench_foreign_type(std::size_t row) {
    return row < tavrel::core::workspace::session_entity_serializer_count
               ? tavrel::core::workspace::session_entity_serializers[row].type
               : nullptr;
}
