// The compiler's temporary directory, the current user's alone. The toolkit's compiler names
// its intermediate files after its process id and does not create them exclusively, so in a
// shared place (its default, $TMPDIR or /tmp) another user could plant one and have code of
// theirs built into the library. Removed, with whatever the compiler left in it, after the build.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/functor/detail/environment.hpp"
#include "tavrel/core/functor/detail/safe_cache_directory.hpp"

namespace tavrel::core::functor::detail {

// It lies in the key's directory, which the cache has made safe. The compiler hands the paths of
// its intermediate files to its own tools in comma-separated lists, though, so a key directory
// whose path holds a comma keeps them where the compiler would have put them ($TMPDIR, else
// /tmp), in a private directory that is checked like a cache directory once it is made.
class compiler_temporary_directory {
public:
    explicit compiler_temporary_directory(const std::filesystem::path& key_directory) {
        const std::filesystem::path absolute = std::filesystem::absolute(key_directory);
        const bool in_key_directory = absolute.string().find(',') == std::string::npos;
        const char* outside = nonempty_environment_value("TMPDIR");
        const std::filesystem::path outside_directory = outside != nullptr ? outside : "/tmp";
        std::string pattern = in_key_directory ? (absolute / ".nvcc_tmp.XXXXXX").string()
                                               : (outside_directory / "tavrel-gpu-jit-nvcc.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            const std::error_code error(errno, std::system_category());
            tavrel_throw("GPU JIT: cannot create the compiler's temporary directory " + pattern + ": " +
                         error.message());
        }
        m_path = pattern;
        if (!in_key_directory) {
            try {
                safe_directory_walk(m_path, "the compiler's temporary directory").run(false);
            } catch (...) {
                remove();
                throw;
            }
        }
    }
    ~compiler_temporary_directory() { remove(); }
    compiler_temporary_directory(const compiler_temporary_directory&) = delete;
    compiler_temporary_directory& operator=(const compiler_temporary_directory&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    void remove() const {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    std::filesystem::path m_path;
};

}  // namespace tavrel::core::functor::detail
