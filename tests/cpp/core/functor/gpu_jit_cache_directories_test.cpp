// Where the kernel cache agrees to write: directory layouts built in a temporary tree, each one
// refused before anything is written, or accepted. Layouts with another user's entries are built
// as root (that user is an id without an account); where the request must come from a plain
// user, it is made as a throw-away user id through setpriv. Without root those cases skip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/functor/gpu_jit_cache_fixture.hpp"
#include "core/functor/test_support.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/functor/detail/gpu_jit_files.hpp"
#include "tavrel/core/functor/gpu_jit_cache.hpp"

namespace fs = std::filesystem;
using functor_test::scoped_environment;
using tavrel::core::functor::detail::shell_quoted;

namespace {

// Used as user and as group id. It has to differ from the other id below, or a planted entry would
// count as the requester's own.
constexpr uid_t throwaway_user = 47011;  // makes the request where it must come from a plain user
constexpr uid_t other_user = 47012;      // owns what a layout plants

// Who asks the cache for the entry. The first runs under whatever user started the tests, the
// second needs that user to be root, and the third needs root as well, to give entries away and to
// change the user of a child process.
enum class requester { this_process, this_process_as_root, throwaway_user };
// Each refusal or failure corresponds to its own form of error: a refused directory and one that
// cannot be created both arrive as a tavrel_exc and differ in the start of the message, the last
// arrives as a std::filesystem error.
enum class outcome { accepted, refused, cannot_create, file_system_error };

// The tree of one case below the test's scratch directory. Entries belong to `owner` unless the
// case says otherwise; parents are never made implicitly, so every directory is one the case
// chose. The environment and working directory it sets are restored when it goes.
class layout {
public:
    // The owner is the user who will make the request, so that entries planted without an explicit
    // owner count as the requester's.
    layout(fs::path scratch, uid_t owner) : m_scratch(std::move(scratch)), m_owner(owner) {}
    // Uses chdir and drops its result, because the std::filesystem call would throw from a
    // destructor. The environment is put back afterwards, when the members are destroyed.
    ~layout() {
        if (m_working) static_cast<void>(::chdir(m_working->c_str()));
    }
    // A copy would go back to the saved working directory a second time.
    layout(const layout&) = delete;
    layout& operator=(const layout&) = delete;

    fs::path path(const std::string& relative) const { return m_scratch / relative; }

    // Fails by an exception when the parent is missing, so a case has to list its directories from
    // the top down. The mode is set explicitly and thus does not depend on the umask of the test
    // run, which matters for modes such as 0775.
    void directory(const std::string& relative, mode_t mode, std::optional<uid_t> owner = std::nullopt) {
        fs::create_directory(path(relative));
        own(relative, owner);
        ::chmod(path(relative).c_str(), mode);  // after the owner: a change of owner may clear mode bits
    }
    void file(const std::string& relative, const std::string& text) {
        functor_test::write_file(path(relative), text);
        own(relative, std::nullopt);
    }
    // The target is stored as written. A relative one is resolved from the directory that holds
    // the link, so home/cache with the target ../real leads to real beside home.
    void link(const std::string& relative, const std::string& target, std::optional<uid_t> owner = std::nullopt) {
        fs::create_symlink(target, path(relative));
        own(relative, owner);
    }
    // The settings are kept in the layout so that they last until the request has been made; a
    // local object would restore the variable when this function returns.
    void environment(const char* name, std::optional<std::string> value) {
        m_environment.push_back(std::make_unique<scoped_environment>(name, std::move(value)));
    }
    void cache_home(const std::string& relative) { environment("XDG_CACHE_HOME", path(relative).string()); }
    // The current directory is saved ahead of the change. Call it once per layout: a second call
    // would save the first call's target in place of the original directory.
    void working_directory(const std::string& relative) {
        m_working = fs::current_path();
        fs::current_path(path(relative));
    }

private:
    // Acts on a link itself and not on its target, so a case can plant a foreign link to a
    // directory that the requester owns. A failed assertion leaves just this function; the case
    // goes on and is reported as failed.
    void own(const std::string& relative, std::optional<uid_t> owner) {
        const uid_t user = owner.value_or(m_owner);
        ASSERT_EQ(::lchown(path(relative).c_str(), user, user), 0) << relative;
    }

    fs::path m_scratch;
    uid_t m_owner;
    std::vector<std::unique_ptr<scoped_environment>> m_environment;
    std::optional<fs::path> m_working;
};

// One row: who asks, how the tree is built, and what the cache must answer. The rows are plain
// data, and nothing touches the file system until the test body calls build.
struct layout_case {
    const char* name;
    requester who;
    std::function<std::string(layout&)> build;  // builds the tree and the environment; gives the key
    outcome expected;
    // Relative to the scratch directory. It stays empty for the failures, whose messages are
    // checked by their ending or their system error alone.
    std::string where;  // accepted: the key's directory as reached; refused: the directory named
    std::string text;   // refused: what the message says of it; failures: the system's error text
};

// Without this, googletest would print the raw bytes of the row, which are of no use in a report.
void PrintTo(const layout_case& printed, std::ostream* out) { *out << printed.name; }

// A home of the user's own with the cache below it, as most users have it.
void own_cache_home(layout& tree) {
    // The cache directory itself is left out on purpose, so an accepted request also shows that
    // the missing levels are created.
    tree.directory("home", 0700);
    tree.cache_home("home/cache");
}

// A common form for both ways of asking, so the test body can judge a request made in this process
// and one made in a child process alike.
struct request_result {
    std::string kind;  // "ok", "tavrel_exc", "filesystem_error" or "exception"
    std::string text;  // the entry's value, or the error's text
};

// Every case releases its module at once, so a key that the next case uses again is never
// answered from the map without its directory being looked at.
request_result request_here(const std::string& key) {
    // Exceptions of other types are not caught here; they end the test and are reported by
    // googletest.
    try {
        return {"ok", std::to_string(functor_test::call_entry(
                          tavrel::core::functor::GpuJitCache::instance().get_or_build(key, "source")))};
    } catch (const tavrel::tavrel_exc& error) {
        return {"tavrel_exc", error.what()};
    } catch (const fs::filesystem_error& error) {
        return {"filesystem_error", error.what()};
    }
}

request_result request_as(uid_t user, const fs::path& program, const std::string& key) {
    const std::string id = std::to_string(user);
    const std::string command = "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups -- " +
                                shell_quoted(program.string()) + " " + shell_quoted(key) + " source 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
        ::pclose(pipe);
    }
    const std::size_t newline = output.find('\n');
    if (newline == std::string::npos) return {"exception", output};
    return {output.substr(0, newline), output.substr(newline + 1)};
}

// Asks the shell for the command without running it; a missing tool leads to a skip and not to a
// failure.
bool setpriv_available() { return std::system("command -v setpriv > /dev/null 2>&1") == 0; }

// The throw-away user must reach the scratch directory: every directory above it searchable.
bool reachable_by_others(const fs::path& directory) {
    // Climbs from the directory to the root. One level without search permission for others is
    // enough to close the path, whatever the modes below it are.
    for (fs::path at = directory; !at.empty(); at = at.parent_path()) {
        struct stat status {};
        if (::stat(at.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
        // The parent of the root is the root itself, so without this the loop would not end.
        if (at == at.root_path()) break;
    }
    return true;
}

// Gives the scratch directory and what it already holds to the user who will make the request. It
// must run before the layout is built, because it would wipe out the different owners that a
// layout assigns.
void hand_over(const fs::path& top, uid_t user) {
    ASSERT_EQ(::lchown(top.c_str(), user, user), 0);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top))
        ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
}

// Every entry below `top` with its kind, mode, owner and content (a file's bytes, a link's target).
std::map<std::string, std::string> snapshot(const fs::path& top) {
    // Keyed by path, so that two snapshots compare equal whatever order the directory iterator
    // delivers. Times are not recorded: a request that merely reads the tree leaves the snapshot
    // as it was. Directory links are not followed, and their targets appear in their own right if
    // they lie in the tree.
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        // The mode includes the bits for the kind of entry, so a file replaced by a directory is
        // noticed too. With the link's own status and its stored target, a redirected link is
        // noticed as well.
        std::string what = std::to_string(status.st_mode) + " " + std::to_string(status.st_uid);
        if (S_ISREG(status.st_mode)) what += " " + functor_test::read_file(entry.path());
        if (S_ISLNK(status.st_mode)) what += " -> " + fs::read_symlink(entry.path()).string();
        entries[entry.path().string()] = what;
    }
    return entries;
}

// Defined ahead of the table because the table's initializers read it; within one source file such
// objects are initialized in the order of their definition.
const std::string other = std::to_string(other_user);
// Starts with the bracket that closes the user id in the message. Rows that use it expect the
// sticky directory to be mentioned, the others expect the plain form.
const char* const in_sticky = ") and lies in ";

// The first field becomes the test name and must therefore be unique. Modes are octal, and a
// leading 1 as in 01777 is the sticky bit. Where a row names a refused directory, it is the one
// whose owner or mode is at fault, which may lie above the key's directory.
const layout_case layout_cases[] = {
    // ---- the user's own tree, and the forms of key and base that the cache accepts
    {"own_tree", requester::this_process, [](layout& tree) { own_cache_home(tree); return std::string("k"); },
     outcome::accepted, "home/cache/tavrel-gpu-jit/k", ""},
    {"key_with_dot_slash", requester::this_process,
     [](layout& tree) { own_cache_home(tree); return std::string("./k"); }, outcome::accepted,
     "home/cache/tavrel-gpu-jit/k", ""},
    {"key_with_doubled_separator", requester::this_process,
     [](layout& tree) { own_cache_home(tree); return std::string("a//b"); }, outcome::accepted,
     "home/cache/tavrel-gpu-jit/a/b", ""},
    {"key_with_dot_dot", requester::this_process,
     [](layout& tree) { own_cache_home(tree); return std::string("x/../k"); }, outcome::accepted,
     "home/cache/tavrel-gpu-jit/k", ""},
    {"empty_key_is_the_base", requester::this_process,
     [](layout& tree) { own_cache_home(tree); return std::string(); }, outcome::accepted, "home/cache/tavrel-gpu-jit",
     ""},
    {"absolute_key_in_own_tree", requester::this_process,
     [](layout& tree) {
         // The usual cache home is set as well, so the result shows that an absolute key is taken
         // as it stands and not placed below the base.
         own_cache_home(tree);
         return tree.path("home/elsewhere/k").string();
     },
     outcome::accepted, "home/elsewhere/k", ""},
    {"cache_home_with_trailing_separator", requester::this_process,
     [](layout& tree) {
         // The separator is appended to the text, and must lead to the same directory as the form
         // without it.
         tree.directory("home", 0700);
         tree.environment("XDG_CACHE_HOME", tree.path("home/cache").string() + "/");
         return std::string("k");
     },
     outcome::accepted, "home/cache/tavrel-gpu-jit/k", ""},
    {"home_without_cache_home", requester::this_process,
     [](layout& tree) {
         // With no cache home given, the base falls back to .cache below HOME. Neither that
         // directory nor the levels below it exist yet.
         tree.directory("home", 0700);
         tree.environment("XDG_CACHE_HOME", std::nullopt);
         tree.environment("HOME", tree.path("home").string());
         return std::string("k");
     },
     outcome::accepted, "home/.cache/tavrel-gpu-jit/k", ""},

    // ---- directories that others may write
    {"group_writable_home", requester::this_process,  // a home made under umask 002
     [](layout& tree) {
         tree.directory("home", 0775);
         tree.environment("XDG_CACHE_HOME", std::nullopt);
         tree.environment("HOME", tree.path("home").string());
         return std::string("k");
     },
     outcome::refused, "home", "is writable by group or others (mode 0775)"},
    {"other_writable_ancestor", requester::this_process,
     [](layout& tree) {
         // Mode 0757 lets others write but not the group, so this row covers the bit for others
         // alone. The directory is neither the base nor the key's own, just an ancestor.
         tree.directory("home", 0700);
         tree.directory("home/open", 0757);
         tree.cache_home("home/open/cache");
         return std::string("k");
     },
     outcome::refused, "home/open", "is writable by group or others (mode 0757)"},
    {"missing_directory_then_dot_dot_into_a_writable_one", requester::this_process,
     [](layout& tree) {
         own_cache_home(tree);
         tree.directory("open", 0777);
         // From home/cache/tavrel-gpu-jit, the first dot-dot cancels "new", the next three climb
         // past the base, the cache and home to the scratch directory, and the path then enters
         // "open". Since "new" does not exist, the final snapshot also shows that it was not
         // created on the way.
         return std::string("new/../../../../open/k");  // from the base, up to the scratch directory
     },
     outcome::refused, "open", "is writable by group or others (mode 0777)"},

    // ---- symbolic links on the way: followed, and their targets checked the same way
    {"link_to_own_directory", requester::this_process,
     [](layout& tree) {
         own_cache_home(tree);
         tree.directory("real", 0700);
         // The result is looked for below real, since the test checks the directory as reached.
         tree.link("home/cache", "../real");
         return std::string("k");
     },
     outcome::accepted, "real/tavrel-gpu-jit/k", ""},
    {"home_is_a_link", requester::this_process,
     [](layout& tree) {
         tree.directory("real", 0700);
         // An absolute target this time, and on HOME itself, while the row above has a relative
         // one on the cache directory.
         tree.link("home", tree.path("real").string());
         tree.environment("XDG_CACHE_HOME", std::nullopt);
         tree.environment("HOME", tree.path("home").string());
         return std::string("k");
     },
     outcome::accepted, "real/.cache/tavrel-gpu-jit/k", ""},
    {"link_into_a_group_writable_directory", requester::this_process,
     [](layout& tree) {
         own_cache_home(tree);
         tree.directory("open", 0775);
         // The target is private to the user, but its parent is writable by the group, so others
         // could replace the target. The refusal names that parent, which does not appear in the
         // path as it was given.
         tree.directory("open/real", 0700);
         tree.link("home/cache", "../open/real");
         return std::string("k");
     },
     outcome::refused, "open", "is writable by group or others (mode 0775)"},
    {"link_loop", requester::this_process,
     [](layout& tree) {
         tree.directory("home", 0700);
         // Each link leads to the other, so following them cannot end and the system reports its
         // own limit.
         tree.link("home/a", "b");
         tree.link("home/b", "a");
         tree.cache_home("home/a");
         return std::string("k");
     },
     outcome::cannot_create, "", "Too many levels of symbolic links"},
    {"dangling_link", requester::this_process,
     [](layout& tree) {
         own_cache_home(tree);
         // The name is resolved inside home, where nothing of that name exists. The target is not
         // created in its stead: the request fails.
         tree.link("home/cache", "nowhere");
         return std::string("k");
     },
     outcome::cannot_create, "", "No such file or directory"},
    {"file_on_the_way", requester::this_process,
     [](layout& tree) {
         own_cache_home(tree);
         // The text has no meaning beyond being content that the snapshot compares afterwards.
         tree.file("home/cache", "not a directory");
         return std::string("k");
     },
     outcome::cannot_create, "", "Not a directory"},

    // ---- other users' entries (the layout is built as root)
    {"home_of_another_user", requester::this_process_as_root,  // a root process with a user's HOME
     [](layout& tree) {
         // Root could write here in spite of mode 0700, so it is the owner check and not a lack of
         // permission that refuses. Otherwise files of root would end up in another user's home.
         tree.directory("home", 0700, other_user);
         tree.environment("XDG_CACHE_HOME", std::nullopt);
         tree.environment("HOME", tree.path("home").string());
         return std::string("k");
     },
     outcome::refused, "home", "belongs to another user (uid " + other + ")"},
    {"sticky_directory_of_another_user", requester::this_process_as_root,
     [](layout& tree) {
         // The sticky bit keeps other users from removing or renaming entries, but not the owner
         // of the directory. That owner is a foreign user here, so the bit gives no protection.
         tree.directory("shared", 01777, other_user);
         tree.cache_home("shared/cache");
         return std::string("k");
     },
     outcome::refused, "shared", "belongs to another user (uid " + other + ")"},
    {"own_entry_in_a_sticky_directory_of_root", requester::this_process_as_root,
     [](layout& tree) {
         // The arrangement of a usual temporary directory: anyone may create entries, and the
         // owner is root. The cache directory is missing and gets created by the requester, hence
         // belongs to it.
         tree.directory("shared", 01777, 0);
         tree.cache_home("shared/cache");
         return std::string("k");
     },
     outcome::accepted, "shared/cache/tavrel-gpu-jit/k", ""},
    {"entry_of_another_user_in_a_sticky_directory", requester::this_process_as_root,
     [](layout& tree) {
         tree.directory("shared", 01777, 0);
         // Anyone can create a name first in such a directory. The mode 0700 looks private but
         // serves the other user, so the owner has to be checked as well.
         tree.directory("shared/cache", 0700, other_user);
         tree.cache_home("shared/cache");
         return std::string("k");
     },
     outcome::refused, "shared/cache", "belongs to another user (uid " + other + in_sticky},
    {"link_of_another_user_in_a_sticky_directory", requester::this_process_as_root,
     [](layout& tree) {
         tree.directory("shared", 01777, 0);
         tree.directory("real", 0700);
         // The target is the requester's own private directory and would pass. It is the link that
         // belongs to another user, who could point it elsewhere at any time, so the refusal names
         // the link.
         tree.link("shared/cache", "../real", other_user);
         tree.cache_home("shared/cache");
         return std::string("k");
     },
     outcome::refused, "shared/cache", "belongs to another user (uid " + other + in_sticky},
    {"link_planted_in_a_base_of_another_user", requester::this_process_as_root,
     [](layout& tree) {
         tree.directory("private", 0700);
         // Stands for a file that writing through the planted link could overwrite; the snapshot
         // taken before and after includes its bytes.
         tree.file("private/nvcc_build.log", "the user's own file");
         tree.directory("theirs", 0755, other_user);
         tree.directory("theirs/tavrel-gpu-jit", 0755, other_user);
         // The link sits at the key itself, but the refusal already comes at the first foreign
         // directory, theirs, ahead of the link.
         tree.link("theirs/tavrel-gpu-jit/k", tree.path("private").string(), other_user);
         tree.cache_home("theirs");
         return std::string("k");
     },
     outcome::refused, "theirs", "belongs to another user (uid " + other + ")"},
    {"no_home_in_a_shared_working_directory", requester::this_process_as_root,
     [](layout& tree) {
         tree.directory("shared", 01777, 0);
         tree.environment("XDG_CACHE_HOME", std::nullopt);
         tree.environment("HOME", std::nullopt);
         // With neither variable set the base is .cache in the working directory, here a shared
         // one. It is accepted since the requester creates the entry itself; the next row has the
         // same setting with that entry already taken.
         tree.working_directory("shared");
         return std::string("k");
     },
     outcome::accepted, "shared/.cache/tavrel-gpu-jit/k", ""},
    {"no_home_and_a_cache_another_user_made_first", requester::this_process_as_root,
     [](layout& tree) {
         tree.directory("shared", 01777, 0);
         // Mode 0755 keeps the group and others from writing, so the owner is the sole reason for
         // the refusal.
         tree.directory("shared/.cache", 0755, other_user);
         tree.environment("XDG_CACHE_HOME", std::nullopt);
         tree.environment("HOME", std::nullopt);
         tree.working_directory("shared");
         return std::string("k");
     },
     outcome::refused, "shared/.cache", "belongs to another user (uid " + other + in_sticky},

    // ---- a plain user's request (made as the throw-away user, whose scratch entry lies in /tmp)
    {"user_below_directories_of_root", requester::throwaway_user,
     [](layout& tree) {
         // Directories of root on the way are accepted for a plain user as long as others may not
         // write to them. Without this, no path below the root directory could pass.
         tree.directory("opt", 0755, 0);
         tree.directory("opt/mine", 0700);
         tree.cache_home("opt/mine");
         return std::string("k");
     },
     outcome::accepted, "opt/mine/tavrel-gpu-jit/k", ""},
    {"user_key_directory_of_root", requester::throwaway_user,
     [](layout& tree) {
         tree.directory("home", 0700);
         tree.directory("home/tavrel-gpu-jit", 0700);
         // The same owner and mode as opt in the row above, but at the key's own directory, where
         // the cache has to write. There root's ownership is refused, and the message ends the
         // reason with a semicolon, not with a sticky directory.
         tree.directory("home/tavrel-gpu-jit/k", 0755, 0);
         tree.cache_home("home");
         return std::string("k");
     },
     outcome::refused, "home/tavrel-gpu-jit/k", "belongs to another user (uid 0);"},
    {"user_entry_of_root_in_a_sticky_directory", requester::throwaway_user,
     [](layout& tree) {
         tree.directory("shared", 01777, 0);
         // An entry of root's is refused as well when it lies in a sticky directory, although
         // root's directories pass elsewhere on the way.
         tree.directory("shared/cache", 0755, 0);
         tree.cache_home("shared/cache");
         return std::string("k");
     },
     outcome::refused, "shared/cache", std::string("belongs to another user (uid 0") + in_sticky},
    // The status query of the source fails first, with the file system's own error.
    {"user_key_directory_that_may_not_be_searched", requester::throwaway_user,
     [](layout& tree) {
         tree.directory("home", 0700);
         tree.directory("home/tavrel-gpu-jit", 0700);
         // Readable and writable but not searchable, so looking up a name inside it is denied.
         // Root is exempt from that check, which is why this row needs a plain user.
         tree.directory("home/tavrel-gpu-jit/k", 0600);
         tree.cache_home("home");
         return std::string("k");
     },
     outcome::file_system_error, "", "Permission denied"},
};

// Takes the scratch directory from the cache fixture and the row from googletest's parameter
// interface.
class CacheDirectoryLayout : public functor_test::GpuJitCacheTest,
                             public ::testing::WithParamInterface<layout_case> {};

}  // namespace

TEST_P(CacheDirectoryLayout, IsRefusedBeforeAnythingIsWrittenOrAccepted) {
    const layout_case& chosen = GetParam();
    const bool as_throwaway_user = chosen.who == requester::throwaway_user;
    if (chosen.who != requester::this_process && ::geteuid() != 0)
        GTEST_SKIP() << "the layout needs another user's entries, which only root can make";
    if (as_throwaway_user && (!setpriv_available() || !reachable_by_others(scratch().parent_path())))
        GTEST_SKIP() << "setpriv is missing or the temporary directory is closed to other users";
    // The throw-away user may be unable to enter the build tree (a clone in a directory that only
    // its owner may enter): the request program and the library the fake compiler hands out are
    // copied into the case's own scratch tree, which that user owns.
    const fs::path request_program = root() / "request";
    if (as_throwaway_user) {
        fs::copy_file(TAVREL_JIT_CACHE_REQUEST, request_program);
        fs::copy_file(functor_test::entry_one, root() / "entry_one.so");
        compiler_copies((root() / "entry_one.so").string());
        hand_over(scratch(), throwaway_user);
    }
    const uid_t user = as_throwaway_user ? throwaway_user : ::geteuid();

    layout tree(scratch(), user);
    const std::string key = chosen.build(tree);
    const auto before = snapshot(scratch());
    const request_result result = as_throwaway_user ? request_as(throwaway_user, request_program, key) : request_here(key);

    switch (chosen.expected) {
        case outcome::accepted: {
            EXPECT_EQ(result.kind, "ok") << result.text;
            EXPECT_EQ(result.text, "1");
            const fs::path directory = tree.path(chosen.where);
            EXPECT_TRUE(fs::is_regular_file(directory / "libtavrel_gpu_jit.so")) << directory;
            struct stat status {};
            ASSERT_EQ(::lstat(directory.c_str(), &status), 0) << directory;
            EXPECT_EQ(status.st_uid, user);
            EXPECT_EQ(status.st_mode & 077, 0u);
            return;
        }
        case outcome::refused:
            EXPECT_EQ(result.kind, "tavrel_exc") << result.text;
            EXPECT_EQ(result.text.rfind("GPU JIT: refusing cache directory ", 0), 0u) << result.text;
            EXPECT_NE(result.text.find(": " + tree.path(chosen.where).string() + " " + chosen.text), std::string::npos)
                << result.text;
            break;
        case outcome::cannot_create: {
            EXPECT_EQ(result.kind, "tavrel_exc") << result.text;
            EXPECT_EQ(result.text.rfind("GPU JIT: cannot create cache directory ", 0), 0u) << result.text;
            const std::string ending = ": " + chosen.text;
            EXPECT_TRUE(result.text.size() >= ending.size() &&
                        result.text.compare(result.text.size() - ending.size(), ending.size(), ending) == 0)
                << result.text;
            break;
        }
        case outcome::file_system_error:
            EXPECT_EQ(result.kind, "filesystem_error") << result.text;
            EXPECT_NE(result.text.find(chosen.text), std::string::npos) << result.text;
            break;
    }
    EXPECT_EQ(snapshot(scratch()), before) << "a refused request wrote into the tree";
}

INSTANTIATE_TEST_SUITE_P(Layouts, CacheDirectoryLayout, ::testing::ValuesIn(layout_cases),
                         [](const ::testing::TestParamInfo<layout_case>& info) { return info.param.name; });
