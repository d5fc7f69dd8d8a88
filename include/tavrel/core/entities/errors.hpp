// The system's exception type and the checks through which every part raises its own errors.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>

namespace tavrel {

// A standard runtime error: the base always holds the plain message, what() the full text
// (the two differ only for the form that names a file, a function and a line).
class tavrel_exc : public std::runtime_error {
public:
    explicit tavrel_exc(const std::string& message) : std::runtime_error(message), m_what(message) {}

    tavrel_exc(const std::string& message, const char* file, const char* function, int line)
        : std::runtime_error(message), m_what(format(message, file, function, line)) {}

    const char* what() const noexcept override { return m_what.c_str(); }

private:
    static std::string format(const std::string& message, const char* file, const char* function, int line) {
        std::ostringstream text;
        text << file << ":" << line << ": " << function << ": " << message;
        return text.str();
    }

    std::string m_what;
};

[[noreturn]] inline void tavrel_throw(const std::string& message) { throw tavrel_exc(message); }

inline void tavrel_assert(bool condition, const std::string& message) {
    if (!condition) throw tavrel_exc(message);
}

// A fixed text becomes a string only when the check fails: the checks on hot paths (element
// access, the bulk parameter operations, a regressor's sample loop) would otherwise allocate
// the text on every call.
inline void tavrel_assert(bool condition, const char* message) {
    if (!condition) throw tavrel_exc(message);
}

// Throws a copy made at the static type tavrel_exc: a derived error arrives as a plain
// tavrel_exc with the same texts, so callers catch tavrel_exc, never the derived class.
inline void tavrel_assert(bool condition, const tavrel_exc& error) {
    if (!condition) throw tavrel_exc(error);
}

// Always throws, as the check above does when it fails: for callers that test the condition
// themselves, so that the error object is built only on the failing path.
inline void tavrel_raise(const tavrel_exc& error) { tavrel_assert(false, error); }

namespace {

// Each translation unit that includes this header has its own copy of these two classes. Each of
// the library's two units builds one object of each when it is loaded (the data module's unit
// in its start-up list, tavrel/core/workspace/module_startup.hpp, and the GPU compiler's unit);
// nothing throws or reads those objects.
class array_mismatch_exc : public tavrel_exc {
public:
    array_mismatch_exc() : tavrel_exc("Size mismatch for input and output arrays") {}
};

class max_min_exc : public tavrel_exc {
public:
    max_min_exc() : tavrel_exc("Minimum value is larger then maximum") {}
};

}  // namespace

namespace core {

// What a handle reports when asked to act without an implementation.
class object_impl_exc : public tavrel_exc {
public:
    object_impl_exc(const char* file, const char* function, int line)
        : tavrel_exc("attempt to call method of class with empty implementation", file, function, line) {}
};

}  // namespace core
}  // namespace tavrel
