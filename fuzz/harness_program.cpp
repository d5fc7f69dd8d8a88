// The entry points of a harness program, compiled once with the harnesses: libFuzzer's two and
// the seeds that the replay program writes and runs. Each program runs the harness it is named
// after, whose name its own small unit gives (harness_name.cpp); a name that no harness or two
// harnesses registered is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.hpp"

// The harness of this program: "arrays" in fuzz_arrays and replay_arrays.
extern const char tavrel_fuzz_harness_name[];

namespace tavrel_fuzz {
namespace {

const harness_entry& program_harness() {
    static const harness_entry* const chosen = [] {
        const harness_entry* found = nullptr;
        for (const harness_entry& harness : harnesses()) {
            if (std::strcmp(harness.name, tavrel_fuzz_harness_name) != 0) continue;
            if (found != nullptr) finding(std::string("two harnesses named ") + tavrel_fuzz_harness_name);
            found = &harness;
        }
        if (found == nullptr) finding(std::string("no harness named ") + tavrel_fuzz_harness_name);
        return found;
    }();
    return *chosen;
}

}  // namespace
}  // namespace tavrel_fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static_cast<void>(tavrel_fuzz::program_harness());
    tavrel_fuzz::make_paths_absolute(*argc, *argv);
    tavrel_fuzz::enter_working_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tavrel_fuzz::run_function run = tavrel_fuzz::program_harness().run;
    return tavrel_fuzz::run([&] { run(data, size); });
}

std::vector<std::string> tavrel_fuzz_seeds() { return tavrel_fuzz::program_harness().seeds(); }
