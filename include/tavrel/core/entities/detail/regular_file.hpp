// How a file named from outside (a setting, a session file) is opened for reading: without
// waiting on what it turns out to be, and refused unless it is a regular file. A FIFO without a
// writer would block the open, and a FIFO or a device (/dev/urandom) read to its end would
// never end; both the text reader and the database files open their files this way.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tavrel/core/entities/errors.hpp"

namespace tavrel::core::entities::detail {

// Closes the descriptor on every way out.
class file_descriptor {
public:
    explicit file_descriptor(int fd) noexcept : m_fd(fd) {}
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    ~file_descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const noexcept { return m_fd; }
    // The caller takes the descriptor over.
    int release() noexcept {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The descriptor of `path` opened for reading, or -1 (errno set) when it cannot be opened. What
// was opened is checked on the descriptor itself, so a name replaced after any earlier check
// cannot slip through: anything but a regular file is closed and refused with "Path is not a
// regular file: " + shown_path. O_NONBLOCK makes no difference to reading a regular file.
inline int open_regular_file(const char* path, const std::string& shown_path) {
    file_descriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return -1;
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        tavrel_throw("Path is not a regular file: " + shown_path);
    return file.release();
}

}  // namespace tavrel::core::entities::detail
