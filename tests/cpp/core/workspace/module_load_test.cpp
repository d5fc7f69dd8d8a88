// The data module as Python loads it (privately, RTLD_LOCAL), with another module of the
// framework that registers the same handler names and other class versions for the same
// types, loaded before or after it. Each case runs in a child process of its own, so that it
// starts with registries that no module has filled yet.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "tavrel/core/workspace/session_entity_table.hpp"

namespace {

using tavrel::core::workspace::session_entity_serializer;

// What a check finds wrong, one line each; empty when everything held.
using report = std::ostringstream;

// Runs the check in a child process and returns its report.
std::string in_child_process(const std::function<void(report&)>& check) {
    int channel[2];
    if (pipe(channel) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        report findings;
        check(findings);
        const std::string text = findings.str();
        const ssize_t written = write(channel[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "the child process failed\n";
    return text;
}

void* open_privately(const char* path, report& findings) {
    void* const module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) findings << "cannot load " << path << ": " << dlerror() << "\n";
    return module;
}

template <class F>
F* function_of(void* module, const char* name) {
    return reinterpret_cast<F*>(dlsym(module, name));
}

std::size_t thread_count() {
    std::size_t count = 0;
    if (DIR* const tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

// The process-wide registries, by the names that every module of the process binds to one
// definition; the data module exports them.
constexpr const char* registry_symbols[] = {
    "_ZZN6cereal6detail12StaticObjectI8HandlersE6createEvE1t",
    "_ZZN6cereal6detail12StaticObjectINS0_8VersionsEE6createEvE1t",
    "_ZZN6cereal6detail12StaticObjectINS0_18PolymorphicCastersEE6createEvE1t",
};
constexpr const char* second_module_registries[] = {"second_module_registry", "second_module_versions",
                                                     "second_module_casters"};

constexpr const char* handler_names[] = {"amorphous_record_handler", "crystal_record_handler", "xsf_handler",
                                         "nsf_handler", "nsf_const_handler", "cromermann_handler",
                                         "element_info_handler"};

// The versions of the eleven database types, the names of the seven handler types and the type
// each name stands for, as the second module reads the registries.
void check_registries(void* second, std::int64_t version, report& findings) {
    const auto type_hash = function_of<std::size_t(std::size_t)>(second, "second_module_type_hash");
    const auto version_of = function_of<std::int64_t(std::size_t)>(second, "second_module_version_of");
    const auto name_of = function_of<const char*(std::size_t)>(second, "second_module_name_of");
    const auto hash_of = function_of<std::size_t(const char*)>(second, "second_module_hash_of");
    for (std::size_t index = 0; index < 11; ++index)
        if (version_of(type_hash(index)) != version)
            findings << "type " << index << " has version " << version_of(type_hash(index)) << "\n";
    for (std::size_t index = 0; index < 7; ++index) {
        const std::size_t hash = type_hash(4 + index);
        const char* const name = name_of(hash);
        if (name == nullptr || std::string(name) != handler_names[index])
            findings << "type " << 4 + index << " is named " << (name ? name : "(none)") << "\n";
        if (hash_of(handler_names[index]) != hash) findings << handler_names[index] << " names another type\n";
    }
}

void check_shared_registries(void* data_module, void* second, report& findings) {
    for (std::size_t index = 0; index < 3; ++index) {
        const void* const exported = dlsym(data_module, registry_symbols[index]);
        const void* const reached = function_of<const void*()>(second, second_module_registries[index])();
        if (exported == nullptr || exported != reached)
            findings << registry_symbols[index] << " is not one per process\n";
    }
}

TEST(module_load, the_module_builds_its_tables_and_a_later_module_changes_nothing) {
    const std::string findings = in_child_process([](report& findings) {
        const std::size_t threads = thread_count();
        void* const data_module = open_privately(TAVREL_DATA_MODULE_PATH, findings);
        if (data_module == nullptr) return;
        if (thread_count() != threads) findings << "loading started a thread\n";

        const auto* const count =
            static_cast<const std::uint64_t*>(dlsym(data_module, "_ZN6tavrel4core9workspace31session_entity_serializer_countE"));
        const auto* const rows =
            static_cast<const session_entity_serializer*>(dlsym(data_module, "_ZN6tavrel4core9workspace26session_entity_serializersE"));
        if (count == nullptr || rows == nullptr) {
            findings << "the table or its count is not exported\n";
            return;
        }
        if (*count != 22) findings << "the count is " << *count << "\n";
        for (std::uint64_t row = 0; row < *count; ++row)
            if (rows[row].type_id != rows[row].type->hash_code()) findings << "row " << row << " has another id\n";

        void* const second = open_privately(TAVREL_STARTUP_SECOND_MODULE_PATH, findings);
        if (second == nullptr) return;
        check_shared_registries(data_module, second, findings);
        check_registries(second, 0, findings);
    });
    EXPECT_EQ(findings, "");
}

TEST(module_load, entries_another_module_made_first_stay) {
    const std::string findings = in_child_process([](report& findings) {
        void* const second = open_privately(TAVREL_STARTUP_SECOND_MODULE_PATH, findings);
        if (second == nullptr) return;
        check_registries(second, 1, findings);
        void* const data_module = open_privately(TAVREL_DATA_MODULE_PATH, findings);
        if (data_module == nullptr) return;
        check_shared_registries(data_module, second, findings);
        check_registries(second, 1, findings);
    });
    EXPECT_EQ(findings, "");
}

}  // namespace
