// Helpers for the text-file data set tests: a temporary folder of data files, the settings of a
// data set by label, and a Python observer that counts its calls.
#pragma once

#include "tavrel/core/data/text_data.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/data/data_fixtures.hpp"

namespace tavrel_test {

using tavrel::core::setting_t;
using tavrel::core::entities::setting_value_t;

// A fresh folder per test, removed with everything in it afterwards.
class text_files : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "text_data_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Writes (or rewrites) a file of the folder and returns its absolute path.
    std::string write(const std::string& name, const std::string& content) const {
        const std::string path = (m_folder / name).string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }

    std::filesystem::path m_folder;
};

// The data set's own settings, by label (copies that share the setting).
inline setting_t setting_of(data_t& data, const std::string& label) {
    for (setting_t& setting : data.settings(0))
        if (impl_of(setting).label() == label) return setting;
    ADD_FAILURE() << "no setting " << label;
    return setting_t();
}

// Sets a setting the way a widget or the Python layer does: checked, not silent.
inline void change(data_t& data, const std::string& label, const setting_value_t& value) {
    setting_t setting = setting_of(data, label);
    impl_of(setting).set(value, false);
}

inline std::vector<std::string> setting_labels(data_t& data, int depth) {
    std::vector<std::string> labels;
    data.iterate_settings([&](setting_t& setting) { labels.push_back(impl_of(setting).label()); }, depth);
    return labels;
}

// Counts what the data set tells its observer.
constexpr const char* counting_observer = R"(
class Counting:
    def __init__(self):
        self.states = 0
        self.values = 0
    def on_state_changed(self):
        self.states += 1
    def on_value_changed(self):
        self.values += 1
observer = Counting()
)";

}  // namespace tavrel_test
