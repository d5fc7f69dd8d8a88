// The streams the database files are read from and written to. Their names come from callers
// and from session files, so a read refuses anything but a regular file without waiting on it,
// and a write goes to a fresh file beside the target that replaces it only once it is complete:
// a failed save leaves the previous file as it was.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <fstream>
#include <ios>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "tavrel/core/entities/detail/regular_file.hpp"
#include "tavrel/core/entities/errors.hpp"

namespace tavrel::scattering::mdb::detail {

// A file opened for binary reading. A path that cannot be opened (missing, not readable) reads
// as an empty stream, so the first read of a record reports it; a path that names anything but
// a regular file is refused here, before the caller changes anything.
class input_file {
public:
    explicit input_file(const std::string& path) {
        core::entities::detail::file_descriptor file(core::entities::detail::open_regular_file(path.c_str(), path));
        if (file.get() < 0) return;
        m_buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(file.get(), std::ios::in | std::ios::binary);
        // The buffer owns the descriptor once it has opened it.
        if (m_buffer->is_open()) {
            file.release();
            m_stream.rdbuf(m_buffer.get());
        }
    }
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    std::istream& stream() { return m_stream; }

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_buffer;
    std::istringstream m_empty;  // what an unopened file reads as
    std::istream m_stream{m_empty.rdbuf()};
};

// A file written in binary, replacing `path` when committed. The bytes go to a new file in the
// target's directory, renamed over the target by commit(); the new file has the target's mode,
// or the mode of a plain new file (0666 less the umask) when there is no target. Where no file
// can be created beside the target (a directory the user may not write, or one that does not
// exist) and where the target is a symbolic link, not a regular file or not writable by the
// caller, the target itself is opened, created or truncated, and written in place. Whatever is not committed is removed.
class output_file {
public:
    explicit output_file(std::string path) : m_path(std::move(path)) {
        if (!writes_in_place() && open_temporary()) return;
        m_temporary.clear();
        auto in_place = std::make_unique<std::filebuf>();
        in_place->open(m_path, std::ios::out | std::ios::binary | std::ios::trunc);
        m_buffer = std::move(in_place);
        m_stream.rdbuf(m_buffer.get());
    }
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file() {
        if (m_temporary.empty()) return;
        m_buffer.reset();
        ::unlink(m_temporary.c_str());
    }

    bool is_open() const { return m_buffer->is_open(); }
    std::ostream& stream() { return m_stream; }

    // Flushes and closes the file, then puts it in the target's place. A failure of any of the
    // three raises a tavrel_exc naming the target; the previous file then stays as it was,
    // unless it was being written in place.
    void commit() {
        m_stream.flush();
        const bool written = static_cast<bool>(m_stream);
        const bool closed = m_buffer->close() != nullptr;
        if (!written || !closed) tavrel_throw("cannot write file: " + m_path);
        if (m_temporary.empty()) return;
        if (::rename(m_temporary.c_str(), m_path.c_str()) != 0)
            tavrel_throw("cannot replace file: " + m_path + ": " + std::strerror(errno));
        m_temporary.clear();
    }

private:
    // A symbolic link is written through, and a FIFO, device or directory as such: replacing
    // them by a regular file would change what the name stands for. A file the caller may not
    // write is opened in place too, where that fails as it always did: a rename would replace
    // a file that its owner made read-only.
    bool writes_in_place() {
        struct stat target;
        if (::lstat(m_path.c_str(), &target) != 0) return false;
        if (!S_ISREG(target.st_mode)) return true;
        if (::faccessat(AT_FDCWD, m_path.c_str(), W_OK, AT_EACCESS) != 0) return true;
        m_target_mode = target.st_mode & 07777;
        m_replaces_target = true;
        return false;
    }

    // False when no file can be made beside the target, or when the one made cannot take the
    // target's mode (it is then removed again).
    bool open_temporary() {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_temporary = m_path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
            core::entities::detail::file_descriptor file(
                ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
            if (file.get() < 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            if (m_replaces_target && ::fchmod(file.get(), m_target_mode) != 0) {
                ::unlink(m_temporary.c_str());
                return false;
            }
            // From here on the destructor removes the file unless it is committed. A buffer that
            // could not take the descriptor over is not open, and the save reports that.
            auto buffer =
                std::make_unique<__gnu_cxx::stdio_filebuf<char>>(file.get(), std::ios::out | std::ios::binary);
            if (buffer->is_open()) file.release();
            m_buffer = std::move(buffer);
            m_stream.rdbuf(m_buffer.get());
            return true;
        }
        return false;
    }

    std::string m_path;
    std::string m_temporary;  // empty: writing in place, or the temporary file is gone
    bool m_replaces_target = false;
    mode_t m_target_mode = 0;
    std::unique_ptr<std::filebuf> m_buffer;
    std::ostream m_stream{nullptr};
};

}  // namespace tavrel::scattering::mdb::detail
