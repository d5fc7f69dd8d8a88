// The version check of start-up: the module is compiled against one interpreter's headers and
// says so when another one loads it.
#pragma once

#include <Python.h>

#include <cstdio>

#include "tavrel/python/references.hpp"

namespace tavrel::python::detail {

// The running interpreter must be the one whose headers the module was compiled with; another
// minor version only warns, which fails the import under warnings-as-errors.
inline void check_python_version(int compiled_major, int compiled_minor, const char* running_version,
                                 const char* module_name) {
    int running_major = 0;
    int running_minor = 0;
    if (std::sscanf(running_version, "%d.%d", &running_major, &running_minor) != 2) return;
    if (running_major == compiled_major && running_minor == compiled_minor) return;
    check_status(PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                                  "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
                                  compiled_major, compiled_minor, module_name, "does not match", running_major,
                                  running_minor));
}

}  // namespace tavrel::python::detail
