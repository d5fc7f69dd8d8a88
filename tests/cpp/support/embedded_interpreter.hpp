// The Python interpreter that entity implementations need for their observer field, started
// once for the whole test program and never finalized.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

namespace tavrel_test {

class embedded_interpreter : public testing::Environment {
public:
    void SetUp() override {
        if (!Py_IsInitialized()) Py_InitializeEx(0);
    }
};

inline testing::Environment* const interpreter = testing::AddGlobalTestEnvironment(new embedded_interpreter);

}  // namespace tavrel_test
