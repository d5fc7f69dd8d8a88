// Writes the device-code header text to a file, so that the tests can compile it on the host.
#include <cstdio>

#include "tavrel/core/functor/gpu_integration_header.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    const std::size_t written = std::fwrite(tavrel::core::functor::gpu_integration_header, 1,
                                            tavrel::core::functor::gpu_integration_header_size, out);
    return (std::fclose(out) == 0 && written == tavrel::core::functor::gpu_integration_header_size) ? 0 : 1;
}
