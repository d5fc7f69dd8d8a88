/*
 * Tests the setting kinds in memory: what they hold, what set accepts, how they are constructed
 * and cloned, and what an empty handle does. The helper make builds an implementation together
 * with a handle sharing it, so a test can act on one and observe through the other. Tables of
 * cases drive the parameterised suites, and their factories give each test a new setting.
 * Value-changed events are counted by a listener that must be connected before the call under
 * test. The file-path tests work in a temporary directory that is the current one meanwhile,
 * because relative paths are resolved against it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <variant>

#include "tavrel/core/entities/setting.hpp"

using tavrel::tavrel_exc;
using tavrel::core::setting_t;
using tavrel::core::entities::bound_setting_h;
using tavrel::core::entities::file_path_setting_h;
using tavrel::core::entities::setting_h;
using tavrel::core::entities::value_changed_event;
using setting_i = tavrel::core::entities::abc_setting_i<setting_t>;
using value_t = tavrel::core::entities::setting_value_t;
using file_path_setting = file_path_setting_h<setting_t>;

namespace {

// A handle together with the implementation it shares, so that the implementation's own
// operations (label, boundaries, check_value) can be reached.
struct held_setting {
    // Typed as the abstract interface, so one struct serves for all kinds. Setting a value here is
    // visible through the handle, as both share one object.
    std::shared_ptr<setting_i> impl;
    setting_t handle;
};

template <class kind, class... Args>
held_setting make(Args&&... args) {
    // The handle is built from this same pointer, not from a second object; otherwise the
    // listeners bound through the handle would miss what is done to impl.
    auto impl = std::make_shared<kind>(std::forward<Args>(args)...);
    return {impl, setting_t(impl)};
}

// Counts the value-changed events of a setting for as long as it lives.
struct value_changed_counter {
    // The slot captures this, so the counter has to stay in place while connected.
    explicit value_changed_counter(setting_t& setting)
        : connection(setting.bind(value_changed_event, [this] { ++count; })) {}
    // Declared before the connection, so it is ready when the slot is connected and still exists
    // when the connection is cut.
    int count = 0;
    boost::signals2::scoped_connection connection;
};

// A scratch directory that is the current directory while the test runs.
class scratch_directory {
public:
    // The previous directory is saved before the change, for the destructor to return to.
    scratch_directory() : m_previous(std::filesystem::current_path()) {
        // mkdtemp replaces the six X in place, so it needs a writable string; the result is a new
        // directory of its own for each object.
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-setting-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
        std::filesystem::current_path(m_path);
    }
    ~scratch_directory() {
        // Leaves the directory before removing it, so that the process does not stand in a deleted
        // one.
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        // Some tests take all permissions away from a file or directory. The owner's are added
        // back first: the iterator enters a directory only on its next step, after the loop body
        // has reopened it, and remove_all can then empty it.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path write(const std::string& name, const std::string& text = "1 2\n") const {
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the path is returned.
        std::ofstream(m_path / name) << text;
        return m_path / name;
    }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};

// Root reads and enters everything: permission cases mean nothing then.
bool permissions_apply() { return ::geteuid() != 0; }

// ---------------------------------------------------------------------------------------------
// What each kind holds and reports.

struct kind_case {
    const char* name;
    std::function<held_setting()> make;
    value_t value;
    value_t lower;
    value_t upper;
};

// Carries no state. Two tests use this suite, the one below and the clone test further down, so a
// new kind in the table is covered by both.
class SettingKinds : public ::testing::TestWithParam<kind_case> {};

TEST_P(SettingKinds, HoldTheirFieldsInTheirOwnAlternativeAndTheirBoundaries) {
    const kind_case& c = GetParam();
    const held_setting s = c.make();
    EXPECT_EQ(s.impl->get(), c.value);
    EXPECT_EQ(s.impl->get().index(), c.value.index());
    EXPECT_EQ(s.impl->label(), "Label");
    EXPECT_EQ(s.impl->units(), "mm");
    EXPECT_TRUE(s.impl->is_readonly());
    EXPECT_EQ(s.impl->get_boundaries(), std::make_pair(c.lower, c.upper));
    EXPECT_TRUE(s.impl->get_options().empty());
}

// The alternative marks the absence of a bound, not the value: the bounded integer's lower bound
// is the integer 0, which differs from boolean false in the variant.
const value_t no_bound;  // boolean false: the empty value of get_boundaries

// All cases are read-only, so a flag that got lost would show. The file path is empty because its
// constructor would look for any other path on disk.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingKinds,
    ::testing::Values(
        kind_case{"integer", [] { return make<setting_h<setting_t, int>>("Label", 7, "mm", true); }, value_t(7),
                  no_bound, no_bound},
        kind_case{"real", [] { return make<setting_h<setting_t, double>>("Label", 2.5, "mm", true); },
                  value_t(2.5), no_bound, no_bound},
        kind_case{"string",
                  [] { return make<setting_h<setting_t, std::string>>("Label", std::string("abc"), "mm", true); },
                  value_t(std::string("abc")), no_bound, no_bound},
        kind_case{"bounded_integer",
                  [] { return make<bound_setting_h<setting_t, int>>("Label", 5, 0, 10, "mm", true); }, value_t(5),
                  value_t(0), value_t(10)},
        kind_case{"bounded_real",
                  [] { return make<bound_setting_h<setting_t, double>>("Label", 0.5, -1.0, 1.0, "mm", true); },
                  value_t(0.5), value_t(-1.0), value_t(1.0)},
        kind_case{"file_path", [] { return make<file_path_setting>("Label", "", "mm", true); },
                  value_t(std::string()), no_bound, no_bound}),
    [](const auto& info) { return info.param.name; });

TEST(SettingFactories, BuildThePlainAndTheBoundedKinds) {
    setting_t name = tavrel::setting<std::string>("Name", "", "", false);
    EXPECT_EQ(name.get<std::string>(), "");
    name.set_string("sample", true);
    EXPECT_EQ(name.get<std::string>(), "sample");

    setting_t count = tavrel::bound_setting<int>("Count", 3, 1, 5, "", false);
    EXPECT_EQ(count.get<int>(), 3);
    // get does not convert: asking for a double from an integer setting raises an error instead of
    // giving 3.0.
    EXPECT_THROW(count.get<double>(), std::bad_variant_access);
    EXPECT_EQ(tavrel::setting<double>("Scale", 1.5, "", false).get<double>(), 1.5);
}

TEST(SettingFactories, EachCallMakesItsOwnImplementation) {
    const setting_t a = tavrel::setting<int>("A", 1, "", false);
    const setting_t b = tavrel::setting<int>("A", 1, "", false);
    // Equal arguments still give two implementations, so settings are told apart by identity and
    // not by label or value.
    EXPECT_NE(a.get_hash_int(), b.get_hash_int());
}

// ---------------------------------------------------------------------------------------------
// set: read-only first, then the kind's check, then the store, then the event.

struct set_case {
    // One call of set and its expected end: stored, refused with a tavrel_exc, or stopped by
    // std::bad_variant_access. The message counts for refusals alone.
    const char* name;
    std::function<held_setting()> make;
    value_t value;
    bool silent;
    enum { stored, refused, wrong_alternative } outcome;
    std::string message;  // the refusal's text
};

class SettingSet : public ::testing::TestWithParam<set_case> {};

TEST_P(SettingSet, StoresAndDispatchesOnlyWhatItAccepts) {
    const set_case& c = GetParam();
    held_setting s = c.make();
    const value_t before = s.impl->get();
    // Connected before set is called, so that the event of that very call is counted.
    value_changed_counter events(s.handle);

    switch (c.outcome) {
        case set_case::stored:
            s.impl->set(c.value, c.silent);
            EXPECT_EQ(s.impl->get().index(), before.index());
            // NaN is unequal to itself, so comparing the values would fail even after a correct
            // store; isnan is asked instead.
            if (std::holds_alternative<double>(c.value) && std::isnan(std::get<double>(c.value)))
                EXPECT_TRUE(std::isnan(std::get<double>(s.impl->get())));
            else
                EXPECT_EQ(s.impl->get(), c.value);
            EXPECT_EQ(events.count, c.silent ? 0 : 1);
            // Leaves early, because the checks after the switch are for values that were not
            // accepted.
            return;
        case set_case::refused:
            try {
                s.impl->set(c.value, c.silent);
                FAIL() << "accepted";
            } catch (const tavrel_exc& error) {
                EXPECT_EQ(std::string(error.what()), c.message);
            }
            break;
        case set_case::wrong_alternative:
            EXPECT_THROW(s.impl->set(c.value, c.silent), std::bad_variant_access);
            break;
    }
    // Reached after a refusal or a wrong alternative: the old value must still be there and no
    // event sent, whatever the silent flag says.
    EXPECT_EQ(s.impl->get(), before);
    EXPECT_EQ(events.count, 0);
}

held_setting integer() { return make<setting_h<setting_t, int>>("I", 1, "", false); }
held_setting real() { return make<setting_h<setting_t, double>>("R", 1.0, "", false); }
held_setting text() { return make<setting_h<setting_t, std::string>>("S", std::string("a"), "", false); }
// Starts in the middle of its range, so cases can step onto either bound or just past it.
held_setting percent() { return make<bound_setting_h<setting_t, int>>("P", 50, 0, 100, "", false); }
// The lower bound lies above zero, so 0.0 and 1e-13 are both out of range.
held_setting wide() { return make<bound_setting_h<setting_t, double>>("W", 1.0, 1e-12, 1e12, "", false); }
held_setting readonly_integer() { return make<setting_h<setting_t, int>>("I", 1, "", true); }
held_setting readonly_percent() { return make<bound_setting_h<setting_t, int>>("P", 50, 0, 100, "", true); }

const std::string readonly_message = "Attempt to set value of a readonly setting.";
const double nan = std::numeric_limits<double>::quiet_NaN();

// The plain integer kind checks nothing, so 2.0 gets as far as the store and fails there; the
// bounded kind already fails while comparing. 1e-13 is below 1e-12 and refused, but six decimals
// print it as 0.000000, just like 0.0. NaN is neither below the lower bound nor above the upper
// one, and it is stored. The read-only cases combine two faults, such as 500 for a range up to
// 100, to show that the flag is tested first.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingSet,
    ::testing::Values(
        set_case{"integer", integer, value_t(5), false, set_case::stored, ""},
        set_case{"integer_silent", integer, value_t(5), true, set_case::stored, ""},
        set_case{"integer_given_real_passes_the_check_but_not_the_store", integer, value_t(2.0), false,
                 set_case::wrong_alternative, ""},
        set_case{"real", real, value_t(-3.25), false, set_case::stored, ""},
        set_case{"string", text, value_t(std::string("b")), false, set_case::stored, ""},
        set_case{"string_given_integer", text, value_t(3), false, set_case::wrong_alternative, ""},
        set_case{"string_given_boolean", text, value_t(true), false, set_case::wrong_alternative, ""},
        set_case{"bounded_lower_bound_is_inclusive", percent, value_t(0), false, set_case::stored, ""},
        set_case{"bounded_upper_bound_is_inclusive", percent, value_t(100), false, set_case::stored, ""},
        set_case{"bounded_above", percent, value_t(101), false, set_case::refused,
                 "value 101 is out of boundaries"},
        set_case{"bounded_below", percent, value_t(-1), true, set_case::refused, "value -1 is out of boundaries"},
        set_case{"bounded_given_real_fails_in_the_check", percent, value_t(50.0), false,
                 set_case::wrong_alternative, ""},
        set_case{"bounded_real_prints_six_decimals", wide, value_t(0.0), false, set_case::refused,
                 "value 0.000000 is out of boundaries"},
        set_case{"bounded_real_small_values_print_as_zero", wide, value_t(1e-13), false, set_case::refused,
                 "value 0.000000 is out of boundaries"},
        set_case{"bounded_real_above", wide, value_t(2e12), false, set_case::refused,
                 "value 2000000000000.000000 is out of boundaries"},
        set_case{"bounded_real_accepts_nan", wide, value_t(nan), false, set_case::stored, ""},
        set_case{"readonly", readonly_integer, value_t(2), false, set_case::refused, readonly_message},
        set_case{"readonly_even_when_silent", readonly_integer, value_t(2), true, set_case::refused,
                 readonly_message},
        // The read-only test comes before the kind's check.
        set_case{"readonly_before_bounds", readonly_percent, value_t(500), false, set_case::refused,
                 readonly_message},
        set_case{"readonly_before_alternative", readonly_integer, value_t(2.0), false, set_case::refused,
                 readonly_message}),
    [](const auto& info) { return info.param.name; });

// The new value is not compared with the old: storing 1 over 1 twice sends two events.
TEST(SettingSet, TheSameValueAgainDispatchesAgain) {
    held_setting s = integer();
    value_changed_counter events(s.handle);
    s.impl->set(value_t(1), false);
    s.impl->set(value_t(1), false);
    EXPECT_EQ(events.count, 2);
}

TEST(SettingSet, AHandlerErrorLeavesTheNewValueStored) {
    held_setting s = integer();
    // The connection is kept in a variable because the listener would be disconnected as soon as a
    // temporary went away.
    const auto connection = s.handle.bind(value_changed_event, [] { throw std::logic_error("listener"); });
    EXPECT_THROW(s.impl->set(value_t(9), false), std::logic_error);
    // The store happens before the dispatch, so an exception from set does not prove that the
    // value is unchanged: here it went from 1 to 9.
    EXPECT_EQ(s.handle.get<int>(), 9);
}

TEST(SettingSet, CheckValueEmptiesTheMessageOnSuccess) {
    const held_setting s = percent();
    // Filled beforehand to show that a successful check clears the message instead of leaving an
    // earlier one behind.
    std::string message = "stale";
    EXPECT_TRUE(s.impl->check_value(value_t(10), message));
    EXPECT_EQ(message, "");
    EXPECT_FALSE(s.impl->check_value(value_t(200), message));
    EXPECT_EQ(message, "value 200 is out of boundaries");
    message = "stale";
    // Even a string passes the check of the plain integer kind. The check is about limits; the
    // wrong alternative would be caught by the store.
    EXPECT_TRUE(integer().impl->check_value(value_t(std::string("any")), message));
    EXPECT_EQ(message, "");
}

TEST(SettingHandle, SetStringStoresACopyWithTheSilentFlag) {
    held_setting s = text();
    value_changed_counter events(s.handle);
    s.handle.set_string("quiet", true);
    EXPECT_EQ(events.count, 0);
    s.handle.set_string("loud", false);
    EXPECT_EQ(events.count, 1);
    EXPECT_EQ(s.handle.get<std::string>(), "loud");
    // Text is not parsed: "1" is refused by an integer setting as the wrong alternative.
    EXPECT_THROW(integer().handle.set_string("1", false), std::bad_variant_access);
}

// ---------------------------------------------------------------------------------------------
// The bounded constructor checks the boundaries before the initial value.

struct bounds_case {
    // An empty message stands for a construction that must succeed; any other is the exact text of
    // the expected error.
    const char* name;
    int value, min, max;
    std::string message;  // empty: created
};

class BoundedConstructor : public ::testing::TestWithParam<bounds_case> {};

TEST_P(BoundedConstructor, ChecksBoundariesThenInitialValue) {
    const bounds_case& c = GetParam();
    if (c.message.empty()) {
        const setting_t s = tavrel::bound_setting<int>("Rows", c.value, c.min, c.max, "", false);
        EXPECT_EQ(s.get<int>(), c.value);
        return;
    }
    try {
        tavrel::bound_setting<int>("Rows", c.value, c.min, c.max, "", false);
        FAIL() << "created";
    } catch (const tavrel_exc& error) {
        EXPECT_EQ(std::string(error.what()), c.message);
    }
}

// Both bounds are inclusive, so 3 in the range 3 to 3 is accepted. In the last case 50 lies
// outside and the minimum 10 exceeds the maximum 0; the report about the boundaries shows which
// test runs first.
INSTANTIATE_TEST_SUITE_P(
    Settings, BoundedConstructor,
    ::testing::Values(bounds_case{"inside", 5, 0, 10, ""}, bounds_case{"equal_bounds", 3, 3, 3, ""},
                      bounds_case{"at_lower", 0, 0, 10, ""}, bounds_case{"at_upper", 10, 0, 10, ""},
                      bounds_case{"below", -1, 0, 10, "Setting Rows: Initial value is out of boundaries"},
                      bounds_case{"above", 11, 0, 10, "Setting Rows: Initial value is out of boundaries"},
                      bounds_case{"wrong_bounds", 5, 10, 0, "Setting Rows: Wrong boundaries min > max"},
                      // Both faults: the boundaries are reported.
                      bounds_case{"wrong_bounds_first", 50, 10, 0, "Setting Rows: Wrong boundaries min > max"}),
    [](const auto& info) { return info.param.name; });

TEST(BoundedConstructor, RealKindChecksTheSameWay) {
    // The extra parentheses keep the commas of the template arguments from being read as
    // separators of macro arguments.
    EXPECT_THROW((bound_setting_h<setting_t, double>("X", 2.0, 1.0, 0.0, "", false)), tavrel_exc);
    EXPECT_THROW((bound_setting_h<setting_t, double>("X", 2.0, 0.0, 1.0, "", false)), tavrel_exc);
    EXPECT_NO_THROW((bound_setting_h<setting_t, double>("X", 1.0, 1.0, 1.0, "", false)));
}

// ---------------------------------------------------------------------------------------------
// File paths.

TEST(CheckFilePath, EmptyPathPassesWithAnEmptyMessage) {
    // An empty path means that no file is chosen. It passes, and the old message has to be
    // cleared.
    std::string message = "stale";
    EXPECT_TRUE(file_path_setting::check_file_path("", message));
    EXPECT_EQ(message, "");
}

TEST(CheckFilePath, ReportsTheResolvedPath) {
    const scratch_directory scratch;
    // Asked from the system after the scratch directory has become current. It can be spelled
    // differently from scratch.path() if the temporary directory lies behind a symbolic link, and
    // relative paths are reported against this one.
    const std::filesystem::path cwd = std::filesystem::current_path();
    scratch.write("data.txt");
    std::filesystem::create_directory(scratch.path() / "folder");

    struct path_case {
        std::string path;
        bool accepted;
        std::string message;
    };
    // Relative paths come back in the message joined to the current directory, absolute ones as
    // given. A missing path and an existing directory get different texts.
    const path_case cases[] = {
        {"data.txt", true, ""},
        {(scratch.path() / "data.txt").string(), true, ""},
        {"missing.txt", false, "File does not exist: " + (cwd / "missing.txt").string()},
        {"folder/missing.txt", false, "File does not exist: " + (cwd / "folder/missing.txt").string()},
        {(scratch.path() / "gone").string(), false, "File does not exist: " + (scratch.path() / "gone").string()},
        {"folder", false, "Path is not a regular file: " + (cwd / "folder").string()},
        {scratch.path().string(), false, "Path is not a regular file: " + scratch.path().string()},
        // A file standing where a directory is expected does not exist either.
        {"data.txt/inner", false, "File does not exist: " + (cwd / "data.txt/inner").string()},
    };
    for (const path_case& c : cases) {
        // Set anew for each case, so that an accepted path also has to clear it.
        std::string message = "stale";
        EXPECT_EQ(file_path_setting::check_file_path(c.path, message), c.accepted) << c.path;
        EXPECT_EQ(message, c.message) << c.path;
    }
}

TEST(CheckFilePath, AnUnreadableFileCannotBeOpened) {
    if (!permissions_apply()) GTEST_SKIP() << "running as root";
    const scratch_directory scratch;
    const auto file = scratch.write("locked.txt");
    // The file still exists and is a regular one, so the first two tests pass and opening it is
    // what fails.
    std::filesystem::permissions(file, std::filesystem::perms::none);
    std::string message;
    EXPECT_FALSE(file_path_setting::check_file_path("locked.txt", message));
    EXPECT_EQ(message, "Could not open file: " + file.string());
}

TEST(CheckFilePath, OtherFileSystemErrorsPropagate) {
    const scratch_directory scratch;
    // The two links point at each other, so resolving either of them never ends and the system
    // reports an error other than "not found". The name of 300 characters exceeds the usual limit
    // of 255 for a single name and gives another such error.
    std::filesystem::create_symlink("loop_b", scratch.path() / "loop_a");
    std::filesystem::create_symlink("loop_a", scratch.path() / "loop_b");
    std::string message;
    EXPECT_THROW(file_path_setting::check_file_path("loop_a", message), std::filesystem::filesystem_error);
    EXPECT_THROW(file_path_setting::check_file_path(std::string(300, 'n'), message),
                 std::filesystem::filesystem_error);
    // The constructor passes this error on unchanged and does not turn it into a tavrel_exc.
    EXPECT_THROW(file_path_setting("File", "loop_a", "", false), std::filesystem::filesystem_error);
}

TEST(CheckFilePath, ADeniedDirectoryPropagates) {
    if (!permissions_apply()) GTEST_SKIP() << "running as root";
    const scratch_directory scratch;
    std::filesystem::create_directory(scratch.path() / "closed");
    scratch.write("closed/data.txt");
    // Done after the file has been written, since nothing could be created in the directory
    // afterwards. Looking up a name inside is now denied, so whether the file exists cannot be
    // told, and the error is thrown instead of being reported as a missing file.
    std::filesystem::permissions(scratch.path() / "closed", std::filesystem::perms::none);
    std::string message;
    EXPECT_THROW(file_path_setting::check_file_path("closed/data.txt", message), std::filesystem::filesystem_error);
}

TEST(FilePathSetting, ConstructorChecksANonEmptyPath) {
    const scratch_directory scratch;
    EXPECT_NO_THROW(file_path_setting("File", "", "", false));
    try {
        file_path_setting("File", "missing.dat", "", false);
        FAIL() << "created";
    } catch (const tavrel_exc& error) {
        EXPECT_EQ(std::string(error.what()),
                  "File does not exist: " + (std::filesystem::current_path() / "missing.dat").string());
    }
    const auto file = scratch.write("present.dat");
    // The path is kept as it was given; the resolved form appears in messages only.
    EXPECT_EQ(file_path_setting("File", "present.dat", "", false).get(), value_t(std::string("present.dat")));
}

TEST(FilePathSetting, SetChecksThePathAndKeepsTheOldOneOnRefusal) {
    const scratch_directory scratch;
    scratch.write("a.dat");
    held_setting s = make<file_path_setting>("File", "", "", false);
    value_changed_counter events(s.handle);

    s.handle.set_string("a.dat", false);
    EXPECT_EQ(s.handle.get<std::string>(), "a.dat");
    try {
        // The current value a.dat is valid, so a refusal must leave it in place and send no event;
        // the count of 1 below belongs to the first call alone.
        s.handle.set_string("b.dat", false);
        FAIL() << "accepted";
    } catch (const tavrel_exc& error) {
        EXPECT_EQ(std::string(error.what()), "File does not exist: " + (scratch.path() / "b.dat").string());
    }
    EXPECT_EQ(s.handle.get<std::string>(), "a.dat");
    EXPECT_EQ(events.count, 1);
    // Going back to an empty path is allowed, so a chosen file can be cleared again.
    s.handle.set_string("", false);
    EXPECT_EQ(s.handle.get<std::string>(), "");
    EXPECT_THROW(s.impl->set(value_t(1), false), std::bad_variant_access);
}

// ---------------------------------------------------------------------------------------------
// Copies share, clones own.

TEST(SettingClone, CloneHasItsOwnValueWhileACopyShares) {
    held_setting s = percent();
    // Copying a handle shares the implementation, while clone builds another with the value of
    // that moment: after 70 is set, the copy reads 70 and the clone still 50.
    setting_t copy = s.handle;
    const std::unique_ptr<setting_t> clone(s.handle.clone());
    EXPECT_EQ(copy.get_hash_int(), s.handle.get_hash_int());
    EXPECT_NE(clone->get_hash_int(), s.handle.get_hash_int());

    s.impl->set(value_t(70), true);
    EXPECT_EQ(copy.get<int>(), 70);
    EXPECT_EQ(clone->get<int>(), 50);
}

TEST_P(SettingKinds, DoCloneCopiesEveryFieldOntoFreshEvents) {
    const kind_case& c = GetParam();
    held_setting s = c.make();
    value_changed_counter original_events(s.handle);
    // do_clone hands over an owning raw pointer of a more general type, so it is cast to the
    // setting interface and given to a unique_ptr at once.
    const std::unique_ptr<setting_i> copy(static_cast<setting_i*>(s.impl->do_clone()));
    EXPECT_EQ(typeid(*copy), typeid(*s.impl));
    EXPECT_EQ(copy->get(), c.value);
    EXPECT_EQ(copy->label(), "Label");
    EXPECT_EQ(copy->units(), "mm");
    EXPECT_TRUE(copy->is_readonly());
    EXPECT_EQ(copy->get_boundaries(), std::make_pair(c.lower, c.upper));
    // The event is sent from the clone while the counter listens to the original. A count of 0
    // shows that connections are not carried over.
    copy->dispatch(value_changed_event);
    EXPECT_EQ(original_events.count, 0);
}

// ---------------------------------------------------------------------------------------------
// A handle without implementation refuses, naming the header, the line and the operation,
// instead of reaching for it. The lines are fixed parts of the texts.

struct empty_case {
    // The field where holds header, line and operation as they appear in the message, without the
    // common directory in front and the common ending behind.
    const char* name;
    std::function<void(setting_t&)> call;
    std::string where;
};

class EmptySetting : public ::testing::TestWithParam<empty_case> {};

TEST_P(EmptySetting, RaisesTheEmptyImplementationError) {
    setting_t empty;
    try {
        GetParam().call(empty);
        FAIL() << "no error";
    } catch (const tavrel_exc& error) {
        // Catching by reference would also accept a derived class; comparing the types asks for
        // tavrel_exc itself.
        EXPECT_EQ(typeid(error), typeid(tavrel_exc));
        EXPECT_EQ(std::string(error.what()), "tavrel/core/entities/" + GetParam().where +
                                                 ": attempt to call method of class with empty implementation");
    }
}

// For get_int the whole text is "tavrel/core/entities/setting.hpp:294: get: attempt to call method
// of class with empty implementation". Both get cases expect the same position, whatever type is
// asked for. The line numbers are literal text, so they do not follow when lines move in a header.
INSTANTIATE_TEST_SUITE_P(
    Settings, EmptySetting,
    ::testing::Values(empty_case{"get_int", [](setting_t& s) { s.get<int>(); }, "setting.hpp:294: get"},
                      empty_case{"get_string", [](setting_t& s) { s.get<std::string>(); }, "setting.hpp:294: get"},
                      empty_case{"set_string", [](setting_t& s) { s.set_string("x", false); },
                                 "setting.hpp:299: set_string"},
                      empty_case{"set_string_silent", [](setting_t& s) { s.set_string("x", true); },
                                 "setting.hpp:299: set_string"},
                      empty_case{"clone", [](setting_t& s) { delete s.clone(); }, "eventdispatchert.hpp:0: clone"},
                      empty_case{"get_hash_int", [](setting_t& s) { s.get_hash_int(); },
                                 "eventdispatchert.hpp:159: get_hash_int"}),
    [](const auto& info) { return info.param.name; });

TEST(SettingToString, TextFormsOfValues) {
    using tavrel::core::entities::to_string;
    EXPECT_EQ(to_string(42), "42");
    EXPECT_EQ(to_string(-7), "-7");
    // Reals are written with six decimals, the form seen in the out-of-boundaries messages. Small
    // values therefore lose their digits, and 1e-13 turns into 0.000000, so this text cannot serve
    // to restore a value.
    EXPECT_EQ(to_string(1.5), "1.500000");
    EXPECT_EQ(to_string(std::string("as is")), "as is");
    // Named with its type, as generic code over a setting's value type does.
    EXPECT_EQ(to_string<int>(42), "42");
    EXPECT_EQ(to_string<double>(1e-13), "0.000000");
    EXPECT_EQ(to_string<std::string>("as is"), "as is");
}

}  // namespace
