// What every fuzzing harness shares. A harness feeds one input to one outside-input path: an
// input is accepted, or refused with a clear exception (any standard exception but an allocation
// failure); everything else is a finding: a crash, a sanitizer report, a hang or a huge
// allocation (the fuzzer's limits), an allocation failure, an exception of another kind, or a
// broken check of the harness itself.
//
// Each NAME_fuzz.cpp defines its harness with TAVREL_FUZZ_HARNESS: its name, the function that
// runs one input and the seeds of its corpus. Two programs run harness NAME: the libFuzzer
// program fuzz_NAME and the replay program replay_NAME (replay_main.cpp), which runs seeds,
// regression inputs and crafted archives through it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace tavrel_fuzz {

enum class outcome { accepted, refused };

// The outcome of the last input run; the replay program checks it against what it expects.
inline outcome last_outcome = outcome::accepted;

[[noreturn]] inline void finding(const std::string& what) {
    std::fprintf(stderr, "tavrel fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool condition, const char* what) {
    if (!condition) finding(what);
}

// Whether `body` accepts its input or refuses it: an exception that leaves it is a refusal when
// it is a standard one. A failed allocation is a finding (no input of the fuzzer's size may ask
// for that much); a bad array length is a refusal (the records raise it for counts beyond the
// address range).
template <class Body>
outcome outcome_of(Body&& body) {
    try {
        body();
        return outcome::accepted;
    } catch (const std::bad_array_new_length&) {
        return outcome::refused;
    } catch (const std::bad_alloc& error) {
        finding(std::string("allocation failure: ") + error.what());
    } catch (const std::exception&) {
        return outcome::refused;
    }
}

// Runs one input.
template <class Body>
int run(Body&& body) {
    last_outcome = outcome_of(body);
    return 0;
}

// The fixture files that the text-file data sets of the seeds name, relative to the current
// directory: a directory made once per process and entered, removed at exit. It is a new
// temporary directory, or the one TAVREL_FUZZ_DIRECTORY names: a run that must take the same
// course each time gives the same name, since paths reach the values the fuzzer compares.
inline void enter_working_directory() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    std::string name = (std::filesystem::temp_directory_path() / "tavrel-fuzz-XXXXXX").string();
    if (const char* given = std::getenv("TAVREL_FUZZ_DIRECTORY"); given != nullptr && *given != '\0') {
        name = std::filesystem::absolute(given).string();
        std::filesystem::create_directories(name);
    } else if (::mkdtemp(name.data()) == nullptr) {
        finding("cannot make the working directory");
    }
    static const std::filesystem::path directory = name;
    std::filesystem::current_path(directory);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    });
    const auto write = [](const char* name, const char* text) { std::ofstream(name, std::ios::binary) << text; };
    write("points.txt", "# x y\n0.1 10\n0.2 20\n0.3 30\n");
    write("columns.csv", "x,y,e,z\n1,2,0.5,3\n4,5,0.5,6\n7,8,0.5,9\n");
    write("empty.txt", "");
}

// Paths among the program's arguments made absolute, before the working directory changes:
// corpus directories and files, and the values of the fuzzer's flags that name files.
inline void make_paths_absolute(int argc, char** argv) {
    static const char* const path_flags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                             "-merge_control_file=", "-seed_inputs="};
    static std::deque<std::string> rewritten;  // never moves what it holds
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        std::string flag;
        if (!argument.empty() && argument[0] == '-') {
            for (const char* candidate : path_flags)
                if (argument.rfind(candidate, 0) == 0) flag = candidate;
            if (flag.empty() || argument.size() == flag.size()) continue;
        }
        std::string path = argument.substr(flag.size());
        const bool directory_prefix = !path.empty() && path.back() == '/';
        path = std::filesystem::absolute(path).string();
        if (directory_prefix && path.back() != '/') path += '/';
        rewritten.push_back(flag + path);
        argv[i] = rewritten.back().data();
    }
}

// One input as a string, for the readers that take streams.
inline std::string bytes_of(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// For the readers that take a path: the input written to a file of the working directory, and
// what a writer wrote to one, for the seeds.
inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) finding("cannot write " + path);
}

inline std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) finding("cannot read " + path);
    return bytes;
}

}  // namespace tavrel_fuzz

namespace tavrel_fuzz {

using run_function = void (*)(const std::uint8_t* data, std::size_t size);
using seeds_function = std::vector<std::string> (*)();

// One harness of the program's objects: its name (the NAME of NAME_fuzz.cpp), the function that
// runs one input and the one that returns the seeds of its corpus, valid inputs made by the
// project's own writers.
struct harness_entry {
    const char* name;
    run_function run;
    seeds_function seeds;
};

// Every harness compiled into the program, in the order of their units' start-up. The fuzz tree
// compiles the harnesses into one unit (what they share, most of their code, is compiled once),
// and each program runs the one it is named after (harness_program.cpp).
inline std::vector<harness_entry>& harnesses() {
    static std::vector<harness_entry> registered;
    return registered;
}

struct harness_registration {
    harness_registration(const char* name, run_function run, seeds_function seeds) {
        harnesses().push_back({name, run, seeds});
    }
};

}  // namespace tavrel_fuzz

// The seeds of the program's harness.
std::vector<std::string> tavrel_fuzz_seeds();

// Used once in each NAME_fuzz.cpp, in the harness's own namespace (tavrel_fuzz::NAME_harness, which
// keeps its helpers apart from the other harnesses' in the shared unit): NAME is the harness's
// name, RUN a function (const std::uint8_t*, std::size_t) that runs one input, SEEDS a function
// returning the seeds.
#define TAVREL_FUZZ_HARNESS(NAME, RUN, SEEDS)                                                            \
    [[maybe_unused]] const ::tavrel_fuzz::harness_registration registration(                              \
        #NAME, [](const std::uint8_t* data, std::size_t size) { RUN(data, size); },                      \
        []() -> std::vector<std::string> { return SEEDS(); });
