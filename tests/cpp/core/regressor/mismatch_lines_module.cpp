// A small extension-like module for the test of the process-wide count of coordinate-mismatch
// lines, loaded with RTLD_LOCAL like Python loads extensions.
#include "tavrel/core/regressor/detail/mismatch_lines.hpp"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT const void* module_mismatch_lines() { return &tavrel::core::regressor::detail::mismatch_lines_written(); }

MODULE_EXPORT bool module_take_mismatch_line() { return tavrel::core::regressor::detail::take_mismatch_line(); }
