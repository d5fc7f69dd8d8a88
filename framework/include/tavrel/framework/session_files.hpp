// Session files as the framework's session module writes and reads them: one project record at
// class version 1 (so the value maps are written), nothing before or after it. A save writes a
// temporary file beside the target and renames it over the target once the whole record is on
// disk, so a failed save keeps the file that was there. A load resolves stored file names
// against the file's own folder and can bind every loaded entity to one observer.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/workspace/project.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/serialization/archives.hpp"

namespace tavrel::framework {

inline constexpr unsigned int session_project_version = 1;

namespace detail {

// A new, empty file beside `path`, created here and nowhere else (O_EXCL), with the permissions
// a plain new file gets; its name is returned.
inline std::string create_temporary_beside(const std::string& path) {
    static unsigned int counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
        const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            ::close(descriptor);
            return candidate;
        }
        if (errno != EEXIST) tavrel_throw("Could not create session file " + candidate + ": " + std::strerror(errno));
    }
    tavrel_throw("Could not create a temporary session file beside " + path);
}

}  // namespace detail

inline void save_session_file(const core::project_t& project, const std::string& path) {
    const auto* const impl = core::entities::implementation_access::get(project);
    tavrel_assert(impl != nullptr, "Implementation is empty");
    const std::string temporary = detail::create_temporary_beside(path);
    try {
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out) tavrel_throw("Could not open session file " + temporary + " for writing");
            {
                cereal::BinaryOutputArchive archive(out);
                impl->save(archive, session_project_version);
            }
            out.close();
            if (!out) tavrel_throw("Could not write session file " + temporary);
        }
        std::filesystem::rename(temporary, path);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

// Reads the file into the project, then binds the project to the settings it now holds. On
// failure the project holds what was read so far and is not to be used.
inline void load_session_file(core::project_t& project, const std::string& path, PyObject* observer) {
    auto* const impl = core::entities::implementation_access::get(project);
    tavrel_assert(impl != nullptr, "Implementation is empty");
    std::ifstream in(path, std::ios::binary);
    if (!in) tavrel_throw("Could not open session file " + path);
    const std::string folder = std::filesystem::absolute(path).parent_path().string();
    {
        cereal::BinaryInputArchive archive(in, folder, observer);
        impl->load(archive, session_project_version);
    }
    project.bind_to_settings();
}

}  // namespace tavrel::framework
