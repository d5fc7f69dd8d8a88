// Writes the crafted archives, too large for the fuzzer to reach, that the harnesses must
// refuse: DIRECTORY/HARNESS/CASE for every case of crafted_records.hpp. With --accepted it also
// writes DIRECTORY/accepted/data_stack/back_references_250000, a stack of one data set and
// 249,999 back-references to it, which loads (every handle record rebinds its member): the
// figure to watch for load time and memory. With --harnesses it writes nothing and prints the
// names of the harnesses that have cases, one a line: the replay cases the tests register.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "crafted_records.hpp"

namespace {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--harnesses") {
        std::set<std::string> harnesses;
        for (const auto& crafted : tavrel_fuzz::crafted::refused_cases()) harnesses.insert(crafted.harness);
        for (const std::string& harness : harnesses) std::printf("%s\n", harness.c_str());
        return 0;
    }
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--accepted")) {
        std::fprintf(stderr, "usage: %s DIRECTORY [--accepted] | --harnesses\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    for (const auto& crafted : tavrel_fuzz::crafted::refused_cases())
        write_file(directory / crafted.harness / crafted.name, crafted.bytes());
    if (argc == 3)
        write_file(directory / "accepted" / "data_stack" / "back_references_250000",
                   tavrel_fuzz::crafted::stack_of_back_references(250000));
    return 0;
}
