// Writes the crafted archives, too large for the fuzzer to reach, that the harnesses must
// refuse: DIRECTORY/HARNESS/CASE for every case of crafted_records.hpp and crafted_graphs.hpp.
// With --accepted it also writes DIRECTORY/accepted/data_stack/back_references_250000, a stack
// of one data set and 249,999 back-references to it, which loads (its member bound by the first
// record, the stack to each of the 250,000 places): the figure to watch for load time and
// memory. With --harnesses it writes nothing and prints the names of the harnesses that have
// cases, one a line: the crafted replays of fuzz/run.sh check.

// The start-up list, once per program: the multilayer's index error.
#include "tavrel/core/workspace/module_startup.hpp"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "crafted_graphs.hpp"
#include "crafted_records.hpp"

namespace {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<tavrel_fuzz::crafted::crafted_case> all_cases() {
    std::vector<tavrel_fuzz::crafted::crafted_case> cases = tavrel_fuzz::crafted::refused_cases();
    for (auto& graph : tavrel_fuzz::crafted::refused_graph_cases()) cases.push_back(std::move(graph));
    return cases;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--harnesses") {
        std::set<std::string> harnesses;
        for (const auto& crafted : all_cases()) harnesses.insert(crafted.harness);
        for (const std::string& harness : harnesses) std::printf("%s\n", harness.c_str());
        return 0;
    }
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--accepted")) {
        std::fprintf(stderr, "usage: %s DIRECTORY [--accepted] | --harnesses\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    // The multilayers are built through the factories, which draw each connection id from a
    // random device; the bytes written do not depend on the ids, so a counter gives them.
    std::size_t next_id = 0;
    tavrel::core::entities::detail::connection_id_source() = [&next_id] { return ++next_id; };
    for (const auto& crafted : all_cases()) write_file(directory / crafted.harness / crafted.name, crafted.bytes());
    if (argc == 3)
        write_file(directory / "accepted" / "data_stack" / "back_references_250000",
                   tavrel_fuzz::crafted::stack_of_back_references(250000));
    return 0;
}
