// The framework's one string convention: the system's byte strings are UTF-8, and bytes that
// are not valid UTF-8 (a file name or a line read from an outside file) travel through Python as
// lone surrogates, so that decoding and encoding again gives the same bytes back.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>

#include "tavrel/python/references.hpp"

namespace tavrel::framework {

inline constexpr const char* string_errors = "surrogateescape";

// A new str, or null with the Python error set.
inline PyObject* decode_string(const std::string& text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), string_errors);
}

// The bytes of a str; nothing (with the Python error set) when it cannot be encoded.
inline std::optional<std::string> encode_string(PyObject* text) {
    const python::py_ref bytes(PyUnicode_AsEncodedString(text, "utf-8", string_errors));
    if (!bytes) return std::nullopt;
    return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

}  // namespace tavrel::framework
