// At most five coordinate-mismatch lines are written in a process, whichever of the framework's
// modules writes them; later mismatches still fail the check, silently, and the size lines are
// written every time. A program of its own: the count is never reset.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <iostream>
#include <sstream>
#include <string>

#include "core/regressor/regressor_fixtures.hpp"

#ifndef TAVREL_MISMATCH_LINES_MODULE_PATH
#error "TAVREL_MISMATCH_LINES_MODULE_PATH names the module that shares the count"
#endif

namespace {

using namespace tavrel_test;

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST(regressor_mismatch_lines, are_five_in_a_process_across_modules) {
    void* const module = dlopen(TAVREL_MISMATCH_LINES_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto module_count = reinterpret_cast<const void* (*)()>(dlsym(module, "module_mismatch_lines"));
    const auto module_take = reinterpret_cast<bool (*)()>(dlsym(module, "module_take_mismatch_line"));
    ASSERT_NE(module_count, nullptr);
    ASSERT_NE(module_take, nullptr);
    EXPECT_EQ(module_count(), &tavrel::core::regressor::detail::mismatch_lines_written());

    two_models models;
    const regressor_t regressor = models.regressor(1, 1);
    recording_regressor_h& impl = recording_of(regressor);
    const datastack_t shifted = stack_of({data_at({0.5, 1.0, 2.5}), data_at({3.0, 4.0})});
    const datastack_t one_more = stack_of({data_at({0.5, 1.0, 2.0}), data_at({3.0, 4.0}), data_at({5.0})});

    std::ostringstream captured;
    std::streambuf* const original = std::cerr.rdbuf(captured.rdbuf());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(impl._approve_data_coordinates(shifted, 0.0));
    // The module writes the fourth and fifth.
    const bool fourth = module_take(), fifth = module_take(), sixth = module_take();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(impl._approve_data_coordinates(shifted, 0.0));
        EXPECT_FALSE(impl._approve_data_coordinates(one_more, 0.0));
    }
    std::cerr.rdbuf(original);
    dlclose(module);

    EXPECT_TRUE(fourth);
    EXPECT_TRUE(fifth);
    EXPECT_FALSE(sixth);
    EXPECT_EQ(count_of(captured.str(), "Coordinate mismatch at data[0], coord[2]"), 3u);
    EXPECT_EQ(count_of(captured.str(), "_approve_data_coordinates: data size mismatch: input=3, initial=2"), 2u);
}

}  // namespace
