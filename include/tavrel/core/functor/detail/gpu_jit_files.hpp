// File work of the GPU kernel cache: the cache base, the check of the library, the lock that
// keeps builders of one directory apart, the compare-before-write of the sources, the shell
// quoting of the compiler's command line and the log tail of its failure message. The key
// directory's own checks are in safe_cache_directory.hpp.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/functor/detail/environment.hpp"

namespace tavrel::core::functor::detail {

// Plain concatenation, as the cache's users find their files: XDG_CACHE_HOME when set and not
// empty, else HOME (even empty), else relative to the working directory.
inline std::string gpu_jit_cache_base() {
    if (const char* xdg = nonempty_environment_value("XDG_CACHE_HOME")) return std::string(xdg) + "/tavrel-gpu-jit";
    if (const char* home = std::getenv("HOME")) return std::string(home) + "/.cache/tavrel-gpu-jit";
    return ".cache/tavrel-gpu-jit";
}

// The compiler hands its file names on to a shell of its own, inside double quotes, where
// these characters are still interpreted even when the outer command line quotes them right.
inline bool shell_would_interpret(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\'' || byte < 0x20 || byte == 0x7f;
}

inline void refuse_shell_special_directory(const std::filesystem::path& directory) {
    const std::string full = std::filesystem::absolute(directory).string();
    for (char c : full)
        if (shell_would_interpret(c))
            tavrel_throw("GPU JIT: refusing cache directory " + directory.string() +
                         ": its path holds a character that the compiler's shell would interpret "
                         "($, `, \", \\, ' or a control character)");
}

// One argument for /bin/sh, character for character: single quotes, each ' as '\''.
inline std::string shell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

// Machine code is loaded from here: the library must be the current user's alone to write, and a
// regular file, not a symbolic link.
inline void require_private_library(const std::filesystem::path& library) {
    struct stat status {};
    if (::lstat(library.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        tavrel_throw("GPU JIT: refusing to load " + library.string() +
                     ": it must be a regular file (not a symbolic link) that belongs to the current user "
                     "and is not writable by group or others");
}

// An exclusive lock of one cache directory, held from the first write to the loaded library:
// flock locks separate open files, so it keeps threads of one process apart as well as
// processes that share the directory.
class directory_lock {
public:
    explicit directory_lock(const std::filesystem::path& directory) {
        const std::filesystem::path lock_file = directory / "nvcc_build.lock";
        m_descriptor = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        int result = m_descriptor < 0 ? -1 : 0;
        if (result == 0) {
            while ((result = ::flock(m_descriptor, LOCK_EX)) != 0 && errno == EINTR) {
            }
        }
        if (result != 0) {
            const std::error_code error(errno, std::system_category());
            if (m_descriptor >= 0) ::close(m_descriptor);
            tavrel_throw("GPU JIT: cannot lock cache directory " + directory.string() + ": " + error.message());
        }
    }
    ~directory_lock() { ::close(m_descriptor); }  // closing releases the lock
    directory_lock(const directory_lock&) = delete;
    directory_lock& operator=(const directory_lock&) = delete;

private:
    int m_descriptor = -1;
};

enum class file_update { unchanged, rewritten, failed };

// Rewrites `path` only when its bytes differ from `content`, so that an unchanged file keeps
// its modification time. Errors while writing or closing are not reported.
inline file_update bring_up_to_date(const std::filesystem::path& path, std::string_view content) {
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (in) {
            const std::streamoff size = in.tellg();
            if (size == static_cast<std::streamoff>(content.size())) {
                std::string existing(content.size(), '\0');
                in.seekg(0);
                if (in.read(existing.data(), static_cast<std::streamsize>(existing.size())) && existing == content)
                    return file_update::unchanged;
            }
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return file_update::failed;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file_update::rewritten;
}

// The last `limit` bytes of a file; empty when it cannot be read.
inline std::string file_tail(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    const std::streamoff start = size > static_cast<std::streamoff>(limit) ? size - static_cast<std::streamoff>(limit) : 0;
    std::string tail(static_cast<std::size_t>(size - start), '\0');
    in.seekg(start);
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(in.gcount()));
    return tail;
}

// A name in the key's directory that no other build or load of this process has used.
inline std::filesystem::path fresh_name(const std::filesystem::path& directory, const char* stem) {
    static std::atomic<unsigned long> counter{0};
    return directory / (std::string(stem) + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + ".so");
}

}  // namespace tavrel::core::functor::detail
