// The regressor bridge without an interpreter: its table is one per process, shared with a
// module loaded as Python loads extensions, and a Python-backed regressor whose object is still
// bound once no interpreter runs (as while a process shuts down) calls no entry point and takes
// no lock. A program of its own that never starts the interpreter: PyGILState_Ensure would
// bring it down.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <sstream>
#include <string>

#include "core/data/record_fixtures.hpp"
#include "core/regressor/python_regressor_fixtures.hpp"

#ifndef TAVREL_REGRESSOR_BRIDGE_MODULE_PATH
#error "TAVREL_REGRESSOR_BRIDGE_MODULE_PATH names the module that shares the table"
#endif

namespace {

using namespace tavrel_test;
using tavrel::core::regressor::regressor_bridge_entries;

TEST(python_regressor_table, is_one_per_process_across_modules) {
    void* const module = dlopen(TAVREL_REGRESSOR_BRIDGE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto module_table = reinterpret_cast<const void* (*)()>(dlsym(module, "module_regressor_bridge"));
    const auto module_set_fit = reinterpret_cast<void (*)()>(dlsym(module, "module_set_fit"));
    ASSERT_NE(module_table, nullptr);
    ASSERT_NE(module_set_fit, nullptr);
    EXPECT_EQ(module_table(), &regressor_bridge_entries());
    {
        const bridge_scope scope(tavrel::framework::python_regressor_bridge());
        module_set_fit();
        EXPECT_NE(regressor_bridge_entries().fit, nullptr);
        EXPECT_NE(regressor_bridge_entries().fit, tavrel::framework::python_regressor_bridge().fit);
        EXPECT_EQ(regressor_bridge_entries().predict, nullptr) << "all five are replaced at once";
    }
    dlclose(module);
}

int entry_calls = 0;

regressor_bridge counting_bridge() {
    regressor_bridge entries;
    entries.fit = [](PyObject*, array_t<double>&, array_t<double>&, int&, std::string&) { ++entry_calls; };
    entries.predict = [](PyObject*, array_t<double>&, int&, std::string&) {
        ++entry_calls;
        return array_t<double>(2, 0.5);
    };
    entries.score = [](PyObject*, array_t<double>&, array_t<double>&, int&, std::string&) {
        ++entry_calls;
        return 0.5;
    };
    entries.dumps = [](PyObject*, int&, std::string&) {
        ++entry_calls;
        return std::string("bytes");
    };
    entries.loads = [](PyObject*, const std::string&, int&, std::string&) { ++entry_calls; };
    return entries;
}

// Stands for an object left bound after the interpreter has gone: only its count is touched,
// and nothing gives its references back.
PyObject left_behind{};

TEST(python_regressor_table, without_an_interpreter_nothing_is_called) {
    ASSERT_FALSE(Py_IsInitialized());
    Py_SET_REFCNT(&left_behind, 1);
    const bridge_scope scope(counting_bridge());
    python_regressor_h regressor;
    regressor.bind_python_object(&left_behind);
    const array_t<double> x(3, 1.0), y(2, 1.0);

    regressor.fit(x, y);
    EXPECT_EQ(regressor.predict(x).size(), 0u);
    EXPECT_EQ(regressor.score(x, y), INFINITY);

    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        EXPECT_EQ(message_of([&] { regressor.save(archive, 0); }),
                  "Error in 'dumps' method: the Python interpreter is not running");
    }
    EXPECT_EQ(out.str(), "");

    // A complete record: the base regressor's version, the regressor record, no estimator bytes.
    const regressor_t source =
        tavrel::framework::recording_regressor(new_modelstack(""), tavrel::datastack("", ""), 3, 1);
    const std::string record = written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::serialization::save_class_version<tavrel::core::regressor::abc_regressor_h<regressor_t>>(archive);
        recording_of(source).save(archive, 0);
        archive(std::string());
    });
    std::istringstream in(record);
    cereal::BinaryInputArchive archive(in, "", &left_behind);
    python_regressor_h target;
    EXPECT_EQ(message_of([&] { target.load(archive, 0); }),
              "Error in 'loads' method: the Python interpreter is not running");
    EXPECT_EQ(target.nsamples(), 3u) << "the regressor record is read";
    EXPECT_EQ(entry_calls, 0);
}

}  // namespace
