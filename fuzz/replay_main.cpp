// A plain main around the program's harness (harness_program.cpp), which fuzz/run.sh check runs:
//   replay_NAME --seeds                      runs every seed; each must be accepted
//   replay_NAME --write-seeds DIRECTORY      writes the seeds, one file each, for the fuzzer's corpus
//   replay_NAME [--expect-refused] PATH...   runs every file given or found below a directory
//                                            given; with --expect-refused each must be refused
// A finding ends the program as it would end the fuzzer; an unexpected outcome fails it, and so
// does a run that finds no input at all (a missing or empty directory): a replay that ran
// nothing would pass without showing anything.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.hpp"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

tavrel_fuzz::outcome run_one(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    return tavrel_fuzz::last_outcome;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files in name order, so that a run is the same every time.
std::vector<fs::path> inputs_below(const fs::path& path) {
    std::vector<fs::path> files;
    if (fs::is_regular_file(path)) files.push_back(path);
    if (fs::is_directory(path))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    // The harness makes the paths absolute before it moves into its working directory.
    LLVMFuzzerInitialize(&argc, &argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    if (arguments.size() == 1 && arguments[0] == "--seeds") {
        int failed = 0;
        const std::vector<std::string> seeds = tavrel_fuzz_seeds();
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            if (run_one(seeds[i]) != tavrel_fuzz::outcome::accepted) {
                std::fprintf(stderr, "seed %zu was refused\n", i);
                ++failed;
            }
        }
        std::printf("%zu seeds, %d refused\n", seeds.size(), failed);
        return failed == 0 && !seeds.empty() ? 0 : 1;
    }

    if (arguments.size() == 2 && arguments[0] == "--write-seeds") {
        const fs::path directory = arguments[1];
        fs::create_directories(directory);
        const std::vector<std::string> seeds = tavrel_fuzz_seeds();
        for (std::size_t i = 0; i < seeds.size(); ++i)
            std::ofstream(directory / ("seed-" + std::to_string(i)), std::ios::binary) << seeds[i];
        return 0;
    }

    bool expect_refused = false;
    std::size_t count = 0;
    int unexpected = 0;
    for (const std::string& argument : arguments) {
        if (argument == "--expect-refused") {
            expect_refused = true;
            continue;
        }
        for (const fs::path& file : inputs_below(argument)) {
            ++count;
            const tavrel_fuzz::outcome result = run_one(read_file(file));
            if (expect_refused && result != tavrel_fuzz::outcome::refused) {
                std::fprintf(stderr, "accepted, but should be refused: %s\n", file.c_str());
                ++unexpected;
            }
        }
    }
    std::printf("%zu inputs replayed, %d with an unexpected outcome\n", count, unexpected);
    if (count == 0) std::fprintf(stderr, "no input found: nothing was replayed\n");
    return unexpected == 0 && count > 0 ? 0 : 1;
}
