// The key's cache directory, made safe before anything is written into it. The cache writes,
// compiles and loads by path, so the path must lead later where it led when checked: every
// directory on the way, from the file-system root down, has to be one that no other user can
// change. Then no one can rename a directory of their own over the key's directory between the
// check and the compiler's run, nor plant a link that sends the cache's files elsewhere.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tavrel/core/entities/errors.hpp"

namespace tavrel::core::functor::detail {

constexpr const char* safe_directory_rule =
    "every directory from the root down to it must belong to the current user or root and be writable by no one "
    "else (a sticky directory of root's, as /tmp is, may hold entries of the current user), and it must itself be "
    "the current user's";

// One walk of one directory's path, as the kernel would resolve it, checking each directory
// before looking into it. Its failures name the directory as the caller formed it, after a
// `subject` ("cache directory"), then the directory at fault as the walk reached it.
class safe_directory_walk {
public:
    safe_directory_walk(std::filesystem::path directory, const char* subject)
        : m_directory(std::move(directory)), m_subject(subject) {}

    // Without `create` a missing directory ends the real walk (the names below it are only
    // followed for a ".." that may lead back up) and the result is false. With `create` each
    // missing directory is made 0700 and checked before the walk goes deeper.
    bool run(bool create) const {
        std::string full = m_directory.string();
        if (!m_directory.is_absolute()) {
            std::error_code error;
            const std::filesystem::path working = std::filesystem::current_path(error);
            if (error) cannot_create(error);
            full = working.string() + "/" + full;
        }

        struct stat status {};
        if (::lstat("/", &status) != 0) cannot_create(errno);
        std::vector<walked> chain{checked("/", status)};
        std::deque<step> steps;
        prepend(steps, full, false);

        std::size_t missing = 0;  // names below the last directory that exists (check-only walk)
        int links = 0;
        int retries = 0;
        while (!steps.empty()) {
            const step next = steps.front();
            steps.pop_front();
            if (next.name == "..") {
                if (missing > 0)
                    --missing;
                else if (chain.size() > 1)
                    chain.pop_back();
                continue;
            }
            if (missing > 0) {
                ++missing;
                continue;
            }

            const walked& parent = chain.back();
            const std::string path = (parent.path == "/" ? "" : parent.path) + "/" + next.name;
            if (::lstat(path.c_str(), &status) != 0) {
                const int error = errno;
                if (error != ENOENT || next.in_link_target) cannot_create(error);
                if (!create) {
                    missing = 1;
                    continue;
                }
                if (::mkdir(path.c_str(), 0700) != 0 && (errno != EEXIST || ++retries > retry_limit))
                    cannot_create(errno);
                // Look again at what stands there now: ours, or what a quicker creator made.
                steps.push_front(next);
                continue;
            }

            // In a sticky directory only an entry's owner (or root) can rename or remove it.
            if (parent.shared_sticky && status.st_uid != ::geteuid())
                refuse(path, another_user(status.st_uid) + " and lies in " + parent.path +
                                 ", a sticky directory that others may write");
            if (S_ISLNK(status.st_mode)) {
                if (++links > link_limit) cannot_create(ELOOP);
                std::error_code error;
                const std::string target = std::filesystem::read_symlink(path, error).string();
                if (error) cannot_create(error);
                if (!target.empty() && target.front() == '/') chain.resize(1);
                prepend(steps, target, true);
                continue;
            }
            if (!S_ISDIR(status.st_mode)) cannot_create(ENOTDIR);
            chain.push_back(checked(path, status));
        }
        if (missing > 0) return false;

        const walked& own = chain.back();
        if (own.owner != ::geteuid()) refuse(own.path, another_user(own.owner));
        if (writable_by_group_or_others(own.mode)) refuse(own.path, writable_by_others(own.mode));
        return true;
    }

private:
    // One name of the path still to walk. A link's target must exist as it stands: the walk
    // does not create the directories a link points to, just as the file system would not.
    struct step {
        std::string name;
        bool in_link_target;
    };

    // A directory reached and checked. Its path is physical (no links, no dots), so ".." is its
    // parent in the chain, as the kernel resolves it.
    struct walked {
        std::string path;
        uid_t owner;
        mode_t mode;
        bool shared_sticky;  // sticky, root's and writable by others (as /tmp): entries must be ours
    };

    static constexpr int link_limit = 40;   // the kernel's own limit of links in one lookup
    static constexpr int retry_limit = 16;  // directories made and at once removed by someone else

    static bool writable_by_group_or_others(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

    static std::string another_user(uid_t owner) {
        return "belongs to another user (uid " + std::to_string(owner) + ")";
    }

    static std::string writable_by_others(mode_t mode) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
        return std::string("is writable by group or others (mode ") + octal + ")";
    }

    // The names of a path, without empty ones (doubled or trailing separators) and without ".".
    static void prepend(std::deque<step>& steps, const std::string& path, bool in_link_target) {
        std::vector<step> names;
        for (std::size_t start = 0; start <= path.size();) {
            std::size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            std::string name = path.substr(start, end - start);
            if (!name.empty() && name != ".") names.push_back({std::move(name), in_link_target});
            start = end + 1;
        }
        steps.insert(steps.begin(), names.begin(), names.end());
    }

    // `path` is a directory just looked at (not through a link): it joins the chain or is refused.
    walked checked(std::string path, const struct stat& status) const {
        if (status.st_uid != ::geteuid() && status.st_uid != 0) refuse(path, another_user(status.st_uid));
        const bool shared_sticky =
            writable_by_group_or_others(status.st_mode) && (status.st_mode & S_ISVTX) != 0 && status.st_uid == 0;
        if (writable_by_group_or_others(status.st_mode) && !shared_sticky)
            refuse(path, writable_by_others(status.st_mode));
        return {std::move(path), status.st_uid, status.st_mode, shared_sticky};
    }

    [[noreturn]] void cannot_create(const std::error_code& error) const {
        tavrel_throw(std::string("GPU JIT: cannot create ") + m_subject + " " + m_directory.string() + ": " +
                     error.message());
    }
    [[noreturn]] void cannot_create(int error) const { cannot_create(std::error_code(error, std::system_category())); }

    [[noreturn]] void refuse(const std::string& offending, const std::string& reason) const {
        tavrel_throw(std::string("GPU JIT: refusing ") + m_subject + " " + m_directory.string() + ": " + offending +
                     " " + reason + "; " + safe_directory_rule);
    }

    std::filesystem::path m_directory;
    const char* m_subject;
};

// Checks the existing part of the path first, so that nothing is created on a refused path,
// then creates what is missing.
inline void make_safe_cache_directory(const std::filesystem::path& directory) {
    const safe_directory_walk walk(directory, "cache directory");
    if (!walk.run(false)) walk.run(true);
}

}  // namespace tavrel::core::functor::detail
