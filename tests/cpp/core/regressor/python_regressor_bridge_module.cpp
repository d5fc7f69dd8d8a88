// A small extension-like module for the test of the process-wide regressor bridge, loaded with
// RTLD_LOCAL like Python loads extensions: it reads the table and sets an entry point of its own.
#include "tavrel/core/regressor/regressor_bridge.hpp"

#include <string>

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void module_fit(PyObject*, tavrel::core::array_t<double>&, tavrel::core::array_t<double>&, int& error,
                std::string& message) {
    error = 1;
    message = "the module's fit";
}

}  // namespace

MODULE_EXPORT const void* module_regressor_bridge() { return &tavrel::core::regressor::regressor_bridge_entries(); }

MODULE_EXPORT void module_set_fit() {
    tavrel::core::regressor::regressor_bridge entries;
    entries.fit = &module_fit;
    tavrel::core::regressor::set_regressor_bridge(entries);
}
