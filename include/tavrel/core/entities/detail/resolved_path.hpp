// How a file path that a user gives is taken, so that the file-path setting checks, and the text
// reader opens and names in its messages, the same file.
#pragma once

#include <filesystem>
#include <string>

namespace tavrel::core::entities::detail {

// A path without root directory joined to the current directory, not normalised.
inline std::filesystem::path resolved_path(const std::string& path) {
    std::filesystem::path resolved(path);
    if (!resolved.has_root_directory()) resolved = std::filesystem::current_path() / resolved;
    return resolved;
}

}  // namespace tavrel::core::entities::detail
