// The library the benchmark's stand-in compiler hands out: one plain entry point.
extern "C" __attribute__((visibility("default"))) int tavrel_gpu_jit_launch() { return 1; }
