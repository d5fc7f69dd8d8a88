// Small fixtures of the functor tests: an environment variable set for a scope, and a
// temporary directory removed with its contents.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace functor_test {

class scoped_environment {
public:
    // An empty optional removes the variable for the scope, which differs from setting it to an
    // empty string.
    scoped_environment(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
        // Copied before the change below, since setenv and unsetenv may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(m_name.c_str())) m_old = old;
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ~scoped_environment() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

private:
    std::string m_name;
    // Empty when the variable did not exist, so that the destructor removes it again.
    std::optional<std::string> m_old;
};

class temporary_directory {
public:
    explicit temporary_directory(const char* stem) {
        // mkdtemp overwrites the six X in place, so it needs a writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~temporary_directory() {
        // With an error code remove_all reports file system errors there; an exception leaving the
        // destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    temporary_directory(const temporary_directory&) = delete;
    temporary_directory& operator=(const temporary_directory&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace functor_test
