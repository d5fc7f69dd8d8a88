// What a compiled kernel library looks like to the cache: one plain entry point (or, for the
// missing-symbol case, none).
extern "C" {
#ifdef JIT_ENTRY_VALUE
__attribute__((visibility("default"))) int tavrel_gpu_jit_launch() { return JIT_ENTRY_VALUE; }
#else
__attribute__((visibility("default"))) int tavrel_gpu_jit_other_entry() { return 0; }
#endif
}
