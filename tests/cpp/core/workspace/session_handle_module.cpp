// A module of its own, loaded privately as Python loads extension modules, that makes a data set
// handle: the handle carries this module's type_info objects, not the test program's.
#include "tavrel/core/workspace/session_entity_table.hpp"

#include "tavrel/core/data/data.hpp"

// The caller owns the handle behind the view and deletes it through the view.
extern "C" __attribute__((visibility("default"))) tavrel::core::entity_interface* tavrel_test_make_data_view() {
    tavrel::core::array_t<double> values(2, 1.0);
    auto* const handle = new tavrel::core::data_t(tavrel::data(values, values, "made elsewhere", ""));
    return &tavrel::core::workspace::entity_view(*handle);
}
