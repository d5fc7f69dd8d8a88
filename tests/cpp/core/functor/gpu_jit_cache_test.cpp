// The GPU kernel cache driven by the fixture's fake compiler: a script under a fake toolkit root
// that records its arguments and runs, and writes what a scenario needs as its output.
#include "tavrel/core/functor/gpu_jit_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/functor/gpu_jit_cache_fixture.hpp"
#include "core/functor/test_support.hpp"
#include "tavrel/core/functor/detail/gpu_jit_files.hpp"
#include "tavrel/core/functor/detail/safe_cache_directory.hpp"
#include "tavrel/core/functor/gpu_integration_header.hpp"

namespace fs = std::filesystem;
using tavrel::core::functor::GpuJitModule;
using tavrel::core::functor::detail::shell_quoted;
using functor_test::call_entry;
using functor_test::entry_none;
using functor_test::entry_one;
using functor_test::entry_two;
using functor_test::failure_of;
using functor_test::GpuJitCacheTest;
using functor_test::read_file;
using functor_test::scoped_environment;
using functor_test::write_file;

namespace {

// The UTF-8 bytes of the dash that the failure text puts between the exit code, the log path and
// the output. They are spelled as escapes, so the comparison does not depend on how this source is
// encoded.
const std::string em_dash = "\xE2\x80\x94";

}  // namespace

// ---- the normal road ----------------------------------------------------------------------

TEST_F(GpuJitCacheTest, BuildsLoadsAndAnswersALiveModuleAtOnce) {
    // Nothing is on disk for this key yet, so the fake compiler runs and copies entry_one, whose
    // entry answers 1.
    const auto module = cache.get_or_build(key("k"), "source one");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module->handle, nullptr);
    ASSERT_NE(module->launch, nullptr);
    EXPECT_EQ(call_entry(module), 1);
    // The script appends one line per run to a file that runs() counts, so a second, needless
    // compile would show up here as 2.
    EXPECT_EQ(runs(), 1);

    const fs::path dir = directory("k");
    EXPECT_EQ(read_file(dir / "kernel.cu"), "source one");
    EXPECT_EQ(read_file(dir / "gpu_integration.cuh"),
              std::string(tavrel::core::functor::gpu_integration_header,
                          tavrel::core::functor::gpu_integration_header_size));
    EXPECT_TRUE(fs::is_regular_file(dir / "libtavrel_gpu_jit.so"));
    EXPECT_TRUE(fs::exists(dir / "nvcc_build.log"));
    // The fixture creates neither directory, so both modes come from the cache. They are compared
    // exactly: 0700, with no bit for group or others.
    for (const fs::path& created : {base(), dir})
        EXPECT_EQ(fs::status(created).permissions() & fs::perms::all, fs::perms::owner_all) << created;

    // While held, the key answers with the same module whatever the source, without disk work.
    fs::remove_all(dir);
    // `module` is still held here. The source differs and the directory is gone, so a lookup that
    // went to disk would compile again and create the directory anew.
    const auto again = cache.get_or_build(key("k"), "another source");
    EXPECT_EQ(again, module);
    EXPECT_EQ(runs(), 1);
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(GpuJitCacheTest, HandsTheCompilerExactlyThePartsOfItsCommandLine) {
    // Replaces the fixture's sm_86 with a value holding a space, a semicolon, a command
    // substitution and a single quote. Each would split or change the command if it reached the
    // shell unquoted.
    scoped_environment arch("TAVREL_CUDA_ARCH", std::string("sm_8 6;$(echo x)'"));
    const auto module = cache.get_or_build(key("args"), "source");
    const fs::path dir = directory("args");
    const std::vector<std::string> args = arguments();
    // The script records one argument a line, so an architecture split at its space would give
    // more than eight lines. The eighth is the output path, checked separately because its name is
    // not fixed.
    ASSERT_EQ(args.size(), 8u);
    // The virtual architecture is the same text with the sm_ prefix exchanged for compute_, so the
    // odd characters must appear twice, unchanged, within a single argument.
    const std::vector<std::string> fixed = {"-shared", "-O2", "--use_fast_math", "-gencode",
                                            "arch=compute_8 6;$(echo x)',code=sm_8 6;$(echo x)'",
                                            (dir / "kernel.cu").string(), "-o"};
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 7), fixed);
    // The compiler writes a fresh file beside the library, moved over it on success.
    const fs::path output = args[7];
    // Being in the same directory puts the fresh file on the same file system as the library,
    // which a rename over it needs.
    EXPECT_EQ(output.parent_path(), dir);
    // rfind with position 0 can match at the very start or nowhere, so a result of 0 means "begins
    // with". The other prefix checks below work the same way.
    EXPECT_EQ(output.filename().string().rfind(".libtavrel_gpu_jit.", 0), 0u);
    EXPECT_EQ(output.extension(), ".so");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(fs::exists(dir / "libtavrel_gpu_jit.so"));
}

TEST_F(GpuJitCacheTest, CompilerWritesItsTemporariesIntoAPrivateDirectoryRemovedAfterwards) {
    // The compiler reports where TMPDIR points, with its mode and owner, and leaves a file there.
    const std::string report = shell_quoted((root() / "temporary").string());
    // The first redirection truncates the report and the second appends, so each run leaves
    // exactly two lines: the path, then mode and owner. The leftover file means the directory is
    // not empty when it has to be removed. The trailing "; " lets the scenario's own command
    // follow in the same line.
    const std::string record = "printf '%s\\n' \"$TMPDIR\" > " + report + "; stat -c '%a %u' \"$TMPDIR\" >> " +
                               report + "; echo left > \"$TMPDIR/tmpxft_leftover\"; ";
    const fs::path outside = scratch() / "outside";
    fs::create_directory(outside);
    fs::permissions(outside, fs::perms::owner_all);
    // A key directory with a comma in its path cannot hold them (the compiler's tools take their
    // paths in comma-separated lists): they go where the compiler would put them by itself.
    const struct {
        // One row per place for the temporaries: the key, the TMPDIR of the test process, and the
        // parent and name prefix expected of the private directory. The first row's TMPDIR does
        // not exist, so that build succeeds only if the key's own directory is used instead.
        std::string key;
        std::string process_temporary;
        fs::path parent;
        std::string prefix;
    } keys[] = {{key("temporary"), "/nonexistent/tmp", fs::absolute(directory("temporary")), ".nvcc_tmp."},
                {key("comma,key"), outside.string(), outside, "tavrel-gpu-jit-nvcc."}};
    // Removal has to happen on both ways out, so each key is tried with a compiler that succeeds
    // and with one that fails.
    const struct {
        std::string behaviour;
        std::string failure;
    } compilers[] = {{"cp " + shell_quoted(entry_one) + " \"$out\"", "no failure"},
                     {"exit 2", "GPU JIT: nvcc failed with exit code 2"}};
    for (const auto& chosen : keys) {
        scoped_environment process_temporary("TMPDIR", chosen.process_temporary);
        for (const auto& run : compilers) {
            SCOPED_TRACE(chosen.key + ": " + run.behaviour);
            write_compiler(record + run.behaviour);
            // The source text includes the behaviour, so it changes between the two runs of a key.
            // With the same text, the library from the successful run would still be up to date
            // and the failing compiler would never start.
            EXPECT_EQ(failure_of(chosen.key, "source: " + run.behaviour), run.failure);
            std::ifstream in(root() / "temporary");
            std::string temporary;
            std::string mode_and_owner;
            std::getline(in, temporary);
            std::getline(in, mode_and_owner);
            EXPECT_EQ(fs::path(temporary).parent_path(), chosen.parent);
            EXPECT_EQ(fs::path(temporary).filename().string().rfind(chosen.prefix, 0), 0u) << temporary;
            EXPECT_EQ(mode_and_owner, "700 " + std::to_string(::geteuid()));
            // The script saw this directory while it ran, so its absence now shows that it was
            // removed, together with the leftover file, before the request returned.
            EXPECT_FALSE(fs::exists(temporary));
            EXPECT_EQ(arguments().size(), 8u);  // the variable stands before the command, not among its arguments
        }
    }
}

TEST_F(GpuJitCacheTest, SharedDirectoryForTheCompilersTemporariesIsRefused) {
    const fs::path outside = scratch() / "outside";
    fs::create_directory(outside);
    // Set explicitly, because the umask would otherwise decide whether group write is on. This
    // gives the mode 0770 that the message quotes.
    fs::permissions(outside, fs::perms::owner_all | fs::perms::group_all);
    scoped_environment process_temporary("TMPDIR", outside.string());
    const std::string message = failure_of(key("comma,key"), "source");
    // The comma in the key sends the temporaries to TMPDIR. The message first names the private
    // directory that was wanted, of which just the fixed start of the name can be compared, and
    // then the parent that caused the refusal.
    EXPECT_EQ(message.rfind("GPU JIT: refusing the compiler's temporary directory " + outside.string() +
                                "/tavrel-gpu-jit-nvcc.",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find(": " + outside.string() + " is writable by group or others (mode 0770); "),
              std::string::npos)
        << message;
    // A refusal must leave no half-made private directory behind and must come before the compiler
    // starts.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(runs(), 0);
}

TEST_F(GpuJitCacheTest, ReleasedModuleReloadsFromDiskWithoutCompilingOrRewriting) {
    const fs::path dir = directory("reload");
    // The returned pointer is dropped at once, so no live module can answer the next request and
    // it has to go through the files on disk.
    cache.get_or_build(key("reload"), "same source");
    const auto kernel_time = fs::last_write_time(dir / "kernel.cu");
    const auto header_time = fs::last_write_time(dir / "gpu_integration.cuh");
    const auto library_time = fs::last_write_time(dir / "libtavrel_gpu_jit.so");

    // An up-to-date library needs neither the architecture nor a runtime.
    scoped_environment arch("TAVREL_CUDA_ARCH", std::nullopt);
    const auto module = cache.get_or_build(key("reload"), "same source");
    EXPECT_EQ(call_entry(module), 1);
    // Together with the unchanged times below, this shows that files with the right content are
    // left alone. Rewriting kernel.cu would make it newer than the library and cause a compile on
    // the next request.
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(fs::last_write_time(dir / "kernel.cu"), kernel_time);
    EXPECT_EQ(fs::last_write_time(dir / "gpu_integration.cuh"), header_time);
    EXPECT_EQ(fs::last_write_time(dir / "libtavrel_gpu_jit.so"), library_time);
}

TEST_F(GpuJitCacheTest, ChangedSourceOrMissingLibraryCompilesAgain) {
    const fs::path dir = directory("change");
    EXPECT_EQ(call_entry(cache.get_or_build(key("change"), "version 1")), 1);

    // Even within one tick of the file clock, a changed source is never taken as built.
    compiler_copies(entry_two);
    // The answer 2 shows that the new library was loaded, not the earlier one that had the same
    // path.
    EXPECT_EQ(call_entry(cache.get_or_build(key("change"), "version 2")), 2);
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(read_file(dir / "kernel.cu"), "version 2");

    // The source stays "version 2" from here on, so the missing library is the sole reason for
    // this compile. The compiler now copies entry_one, and the answer 1 tells the new build from
    // the last.
    fs::remove(dir / "libtavrel_gpu_jit.so");
    compiler_copies(entry_one);
    EXPECT_EQ(call_entry(cache.get_or_build(key("change"), "version 2")), 1);
    EXPECT_EQ(runs(), 3);

    // A source newer than the library compiles too.
    fs::last_write_time(dir / "kernel.cu", fs::last_write_time(dir / "libtavrel_gpu_jit.so") + std::chrono::seconds(5));
    cache.get_or_build(key("change"), "version 2");
    EXPECT_EQ(runs(), 4);
}

TEST_F(GpuJitCacheTest, ChangedHeaderAloneIsRewrittenWithoutCompiling) {
    const fs::path dir = directory("header");
    cache.get_or_build(key("header"), "source");
    // This also makes the header newer than the library. Unlike a newer kernel.cu, that must not
    // count as a reason to compile.
    write_file(dir / "gpu_integration.cuh", "an older header");
    cache.get_or_build(key("header"), "source");
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(fs::file_size(dir / "gpu_integration.cuh"), tavrel::core::functor::gpu_integration_header_size);
}

TEST_F(GpuJitCacheTest, HeaderThatCannotBeWrittenIsNotReported) {
    const fs::path dir = directory("no-header");
    // This creates the base and the key directory too, with modes that depend on the umask. The
    // two calls below set both to 0700, since a directory left writable by the group would be
    // refused before the header is reached.
    fs::create_directories(dir / "gpu_integration.cuh");  // a directory where the file would go
    fs::permissions(dir, fs::perms::owner_all);
    fs::permissions(base(), fs::perms::owner_all);
    EXPECT_EQ(call_entry(cache.get_or_build(key("no-header"), "source")), 1);
}

TEST_F(GpuJitCacheTest, KeysAAndDotSlashAShareADirectoryButNotAMapEntry) {
    const auto plain = cache.get_or_build(key("a"), "source");
    // Both modules stay held. Live modules are looked up by the key's text, so "./" misses the
    // first entry, but the path leads to the same directory, where the library is already up to
    // date and no second compile is needed.
    const auto dotted = cache.get_or_build("./" + key("a"), "source");
    EXPECT_NE(plain, dotted);
    EXPECT_EQ(plain->launch, dotted->launch);  // the same library, loaded once
    EXPECT_EQ(runs(), 1);
}

TEST_F(GpuJitCacheTest, EmptyAndAbsoluteKeys) {
    // An empty key adds no directory of its own, so the files land directly in the base.
    const auto in_base = cache.get_or_build("", "source");
    EXPECT_TRUE(fs::exists(base() / "kernel.cu"));
    // Appending an absolute path to another with std::filesystem yields the absolute one, so such
    // a key leaves the base altogether. Its parent "elsewhere" does not exist either and has to be
    // created on the way.
    const fs::path absolute = root().parent_path() / "elsewhere" / "kernel-dir";
    const auto elsewhere = cache.get_or_build(absolute.string(), "source");
    EXPECT_TRUE(fs::exists(absolute / "libtavrel_gpu_jit.so"));
    EXPECT_EQ(call_entry(elsewhere), 1);
}

TEST_F(GpuJitCacheTest, CacheBaseWithTrailingSeparatorGivesADoubledOne) {
    scoped_environment xdg("XDG_CACHE_HOME", base().parent_path().string() + "/");
    const auto module = cache.get_or_build(key("slash"), "source");
    // Argument 5 is the path of kernel.cu. The doubled separator shows that the base is joined as
    // text and handed on without being normalised.
    EXPECT_NE(arguments().at(5).find("cache//tavrel-gpu-jit/"), std::string::npos) << arguments().at(5);
    EXPECT_EQ(call_entry(module), 1);
}

TEST_F(GpuJitCacheTest, TwoThreadsAskingForOneKeyCompileOnce) {
    std::atomic<int> ready{0};
    std::shared_ptr<GpuJitModule> modules[2];
    std::vector<std::thread> threads;
    for (auto& module : modules)
        threads.emplace_back([&] {
            // A start gate: each thread counts itself in and spins until both have arrived, so
            // that the two requests overlap as closely as possible.
            ++ready;
            while (ready.load() < 2) {
            }
            // `module` refers to this thread's own array element, so the threads write to
            // different objects, and the results are read after both have been joined.
            module = cache.get_or_build(key("threads"), "source");
        });
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(modules[0], nullptr);
    ASSERT_NE(modules[1], nullptr);
    EXPECT_EQ(modules[0]->launch, modules[1]->launch);
    EXPECT_EQ(runs(), 1);
}

// ---- failures -----------------------------------------------------------------------------

TEST_F(GpuJitCacheTest, ToolkitIsCheckedEvenWithAnUpToDateLibrary) {
    cache.get_or_build(key("toolkit"), "source");
    {
        // An empty CUDA_HOME counts as not set, and the fixture has cleared CUDA_PATH, so no root
        // is left. The scope ends before nvcc is removed, so that the next failure concerns the
        // fixture's root again.
        scoped_environment home("CUDA_HOME", std::string());
        EXPECT_EQ(failure_of(key("toolkit"), "source"),
                  "GPU JIT: set CUDA_PATH (Windows) or CUDA_HOME to the CUDA toolkit root");
    }
    fs::remove(root() / "bin" / "nvcc");
    EXPECT_EQ(failure_of(key("toolkit"), "source"), "GPU JIT: nvcc not found at " + (root() / "bin" / "nvcc").string());
    EXPECT_EQ(runs(), 1);
}

TEST_F(GpuJitCacheTest, CompilerFailureCarriesTheExitCodeAndTheLogTail) {
    // 10,000 bytes of output: 100 lines of 100 bytes, then exit code 2.
    write_compiler("i=0; while [ $i -lt 100 ]; do printf '%099d\\n' $i; i=$((i+1)); done; exit 2");
    const fs::path log = directory("fails") / "nvcc_build.log";
    const std::string message = failure_of(key("fails"), "source");
    const std::string full_log = read_file(log);
    ASSERT_EQ(full_log.size(), 10000u);
    // The message carries the last 8,000 of the 10,000 bytes. The first 2,000, which are the lines
    // for 0 to 19, are dropped, so the output starts with the line for 20.
    EXPECT_EQ(message, "GPU JIT: nvcc failed with exit code 2 " + em_dash + " log: " + log.string() + " " + em_dash +
                           " output:\n" + full_log.substr(2000));

    write_compiler("exit 2");
    // With an empty log the message ends after the exit code and leaves out the log's path as
    // well. The source is the same as in the failed request above, so a failed build must not pass
    // for a finished one.
    EXPECT_EQ(failure_of(key("fails"), "source"), "GPU JIT: nvcc failed with exit code 2");
    EXPECT_FALSE(fs::exists(directory("fails") / "libtavrel_gpu_jit.so"));
}

TEST_F(GpuJitCacheTest, ZeroExitWithoutLibrary) {
    // Success is judged by the output file as well as the exit code. The message names the
    // library's final path, not the fresh file the compiler was told to write.
    write_compiler("exit 0");
    EXPECT_EQ(failure_of(key("nothing"), "source"),
              "GPU JIT: nvcc did not produce " + (directory("nothing") / "libtavrel_gpu_jit.so").string());
}

TEST_F(GpuJitCacheTest, LoaderFailuresNameTheLibrary) {
    // A plain text file is enough to pass as compiler output, so the failure comes from the
    // loader. Just the start of the message is compared, because the loader's own wording follows.
    write_compiler("echo 'not a library' > \"$out\"");
    const std::string library = (directory("garbage") / "libtavrel_gpu_jit.so").string();
    const std::string message = failure_of(key("garbage"), "source");
    EXPECT_EQ(message.rfind("GPU JIT: dlopen failed: " + library, 0), 0u) << message;

    compiler_copies(entry_none);
    // This library does load, so the request gets one step further and fails when the entry is
    // looked up.
    EXPECT_EQ(failure_of(key("no-symbol"), "source"), "GPU JIT: dlsym tavrel_gpu_jit_launch failed");
}

TEST_F(GpuJitCacheTest, FailedRequestLeavesALiveEntryOfAnotherKeyAlone) {
    const auto module = cache.get_or_build(key("kept"), "source");
    write_compiler("exit 3");
    EXPECT_EQ(failure_of(key("other"), "source"), "GPU JIT: nvcc failed with exit code 3");
    // The compiler script still exits with 3 and the source has changed, so the same pointer can
    // come only from the live entry.
    EXPECT_EQ(cache.get_or_build(key("kept"), "changed"), module);
}

// ---- safe forms ---------------------------------------------------------------------------

class ShellSpecialKey : public GpuJitCacheTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ShellSpecialKey, IsRefusedBeforeAnythingIsWritten) {
    // The character stands inside the key, not at its end, so that trimming the key could not hide
    // it.
    const std::string bad = key("bad") + GetParam() + "x";
    const std::string message = failure_of(bad, "source");
    EXPECT_EQ(message.rfind("GPU JIT: refusing cache directory ", 0), 0u) << message;
    // Not even the base may exist, which places the check ahead of the creation of directories.
    EXPECT_FALSE(fs::exists(base()));
    EXPECT_EQ(runs(), 0);
}

// The first four keep a meaning inside double quotes in a shell, the fifth ends single quotes, the
// next three are control characters, and the last is a whole command substitution.
INSTANTIATE_TEST_SUITE_P(Characters, ShellSpecialKey,
                         ::testing::Values("$", "`", "\"", "\\", "'", "\n", "\t", "\x7f", "$(touch x)"));

TEST_F(GpuJitCacheTest, ShellSpecialBaseIsRefusedToo) {
    // The key is harmless here, so the refusal shows that the check covers the full path and not
    // just the part taken from the key.
    scoped_environment xdg("XDG_CACHE_HOME", (root().parent_path() / "ca$he").string());
    EXPECT_EQ(failure_of(key("k"), "source").rfind("GPU JIT: refusing cache directory ", 0), 0u);
    EXPECT_FALSE(fs::exists(root().parent_path() / "ca$he"));
}

TEST_F(GpuJitCacheTest, OtherPunctuationAndSpacesAreKept) {
    const std::string odd = key("odd name; & | ( ) * ? [ ] ~ # % { } ! = , @ ^ + \xC3\xA9");
    const auto module = cache.get_or_build(odd, "source");
    EXPECT_EQ(call_entry(module), 1);
    // Finding the whole path in one argument shows that neither the spaces nor the wildcard
    // characters were expanded or split. The last two bytes are one UTF-8 letter, so bytes above
    // 0x7F are accepted too.
    EXPECT_EQ(arguments().at(5), (base() / odd / "kernel.cu").string());
}

TEST_F(GpuJitCacheTest, RefusesADirectoryOthersMayWrite) {
    const fs::path dir = directory("shared");
    fs::create_directories(dir);
    // The mode is set separately because create_directories is subject to the umask, which usually
    // removes group write.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_all);
    const std::string message = failure_of(key("shared"), "source");
    EXPECT_EQ(message, "GPU JIT: refusing cache directory " + dir.string() + ": " + dir.string() +
                           " is writable by group or others (mode 0770); " +
                           tavrel::core::functor::detail::safe_directory_rule);
    EXPECT_FALSE(fs::exists(dir / "kernel.cu"));
}

TEST_F(GpuJitCacheTest, RefusesALibraryThatIsALinkOrWritableByOthers) {
    const fs::path dir = directory("library");
    const fs::path library = dir / "libtavrel_gpu_jit.so";
    cache.get_or_build(key("library"), "source");
    const std::string refusal = "GPU JIT: refusing to load " + library.string() +
                                ": it must be a regular file (not a symbolic link) that belongs to the current "
                                "user and is not writable by group or others";

    // The library stays up to date, so no compile replaces it and the request reaches the check
    // made before loading.
    fs::permissions(library, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(failure_of(key("library"), "source"), refusal);

    fs::remove(library);
    fs::copy_file(entry_two, dir / "planted.so");
    fs::create_symlink(dir / "planted.so", library);
    // The time is set on the link's target, five seconds after the source. The link therefore
    // counts as an up-to-date library. Otherwise a compile would replace it and the refusal would
    // never be reached.
    fs::last_write_time(dir / "planted.so", fs::last_write_time(dir / "kernel.cu") + std::chrono::seconds(5));
    EXPECT_EQ(failure_of(key("library"), "source"), refusal);
    EXPECT_EQ(runs(), 1);
}

// ---- the cache base -----------------------------------------------------------------------

struct base_case {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // std::nullopt removes the variable, while an empty string sets it to nothing. The cases below
    // rely on that difference.
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
};

class CacheBase : public ::testing::TestWithParam<base_case> {};

TEST_P(CacheBase, FollowsXdgThenHome) {
    scoped_environment xdg("XDG_CACHE_HOME", GetParam().xdg);
    scoped_environment home("HOME", GetParam().home);
    EXPECT_EQ(tavrel::core::functor::detail::gpu_jit_cache_base(), GetParam().expected);
}

// An empty XDG_CACHE_HOME is treated like a missing one, but HOME is not handled that way: empty,
// it gives a path from the file system's root, and missing, a path relative to the working
// directory.
INSTANTIATE_TEST_SUITE_P(
    Environment, CacheBase,
    ::testing::Values(base_case{"xdg", "/x/cache", "/home/u", "/x/cache/tavrel-gpu-jit"},
                      base_case{"xdg_trailing_separator", "/x/cache/", "/home/u", "/x/cache//tavrel-gpu-jit"},
                      base_case{"empty_xdg_uses_home", "", "/home/u", "/home/u/.cache/tavrel-gpu-jit"},
                      base_case{"home", std::nullopt, "/home/u", "/home/u/.cache/tavrel-gpu-jit"},
                      base_case{"empty_home", std::nullopt, "", "/.cache/tavrel-gpu-jit"},
                      base_case{"neither", std::nullopt, std::nullopt, ".cache/tavrel-gpu-jit"}),
    [](const ::testing::TestParamInfo<base_case>& info) { return std::string(info.param.name); });

TEST(GpuJitFiles, LogTailIsAtMostTheLimit) {
    functor_test::temporary_directory scratch("tavrel-gpu-jit-tail");
    const fs::path log = scratch.path() / "log";
    // The file does not exist yet. That reads as an empty tail rather than an error, so a missing
    // log cannot hide the failure being reported.
    EXPECT_EQ(tavrel::core::functor::detail::file_tail(log, 8000), "");
    write_file(log, "short");
    EXPECT_EQ(tavrel::core::functor::detail::file_tail(log, 8000), "short");
    // 8,005 bytes against a limit of 8,000: the five leading letters fall away and the end of the
    // file is kept.
    write_file(log, std::string(5, 'a') + std::string(8000, 'b'));
    EXPECT_EQ(tavrel::core::functor::detail::file_tail(log, 8000), std::string(8000, 'b'));
}

TEST(GpuJitFiles, ShellQuotingKeepsEveryCharacter) {
    EXPECT_EQ(shell_quoted("a b"), "'a b'");
    // A single quote cannot be escaped inside single quotes, so the quoting closes, adds an
    // escaped quote and opens again: it's becomes 'it'\''s'.
    EXPECT_EQ(shell_quoted("it's"), "'it'\\''s'");
}
