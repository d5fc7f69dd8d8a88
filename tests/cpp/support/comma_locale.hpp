// A fixture whose tests run under a numeric locale with a decimal comma. It takes an installed
// one when there is one; otherwise it builds de_DE.UTF-8 with localedef into a private folder
// (found through LOCPATH) when the locale sources are here, and skips the test where neither
// works. The locale in force before is restored afterwards.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tavrel_test {

class comma_decimal_locale : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
            if (std::setlocale(LC_NUMERIC, name)) return;
        namespace fs = std::filesystem;
        if (std::system("command -v localedef >/dev/null 2>&1") != 0 || !fs::exists("/usr/share/i18n/locales/de_DE"))
            GTEST_SKIP() << "no locale with a comma decimal point on this machine";
        std::string pattern = (fs::temp_directory_path() / "comma_locale_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_locale_folder = pattern;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (m_locale_folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        const int built = std::system(command.c_str());
        (void)built;  // localedef warns with a non-zero status while still writing the locale
        ::setenv("LOCPATH", m_locale_folder.c_str(), 1);
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
            ::unsetenv("LOCPATH");
            GTEST_SKIP() << "no locale with a comma decimal point could be built";
        }
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, m_saved.c_str());
        if (m_locale_folder.empty()) return;
        ::unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(m_locale_folder, ignored);
    }

private:
    std::string m_saved;
    std::filesystem::path m_locale_folder;
};

}  // namespace tavrel_test
