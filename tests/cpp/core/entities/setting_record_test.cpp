/*
 * Writes setting handles into cereal binary archives, compares the bytes as hex, and reads them
 * back by way of write_settings and read_settings. Each call of these helpers uses one archive, so
 * pointer ids and version words carry over from one handle to the next within it. Other tests
 * build a record by hand and pass it straight to an implementation's load, reached through
 * impl_of, to see which fields, bindings and events change. The follower tests load a setting
 * whose source is stored inside its record, then drive that source through its state-changed
 * event. The last part feeds truncated and malformed bytes and expects exceptions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

#include "support/record_hex.hpp"
#include "tavrel/framework/setting_handlers.hpp"

using tavrel::tavrel_exc;
using tavrel::core::setting_t;
using tavrel::core::entities::bound_setting_h;
using tavrel::core::entities::file_path_setting_h;
using tavrel::core::entities::setting_h;
using tavrel::core::entities::state_changed_event;
using tavrel::core::entities::value_changed_event;
using setting_i = tavrel::core::entities::abc_setting_i<setting_t>;
using value_t = tavrel::core::entities::setting_value_t;

namespace {

using namespace tavrel_test;

// Gives a reference to the pointer inside the handle, not a copy, so calling it adds no owner. The
// lifetime tests need that: an implementation must go away as soon as its handles do.
std::shared_ptr<setting_i>& impl_of(setting_t& setting) {
    return tavrel::core::entities::implementation_access::pointer(setting);
}

std::string write(const std::function<void(cereal::BinaryOutputArchive&)>& save) {
    std::ostringstream out;
    {
        // The inner scope destroys the archive before the string is taken, since cereal promises
        // complete output only once the archive is gone.
        cereal::BinaryOutputArchive archive(out);
        save(archive);
    }
    return out.str();
}

// All handles go into a single archive, so their order matters: the first mention of an
// implementation carries its fields, a later one just its id.
std::string write_settings(std::initializer_list<setting_t> settings) {
    return write([&](cereal::BinaryOutputArchive& archive) {
        for (const setting_t& s : settings) tavrel::save_setting_handle(archive, s);
    });
}

// Reads `count` setting handle records from the bytes.
std::vector<setting_t> read_settings(const std::string& bytes, std::size_t count) {
    // The vector starts with empty handles that are filled in order from one archive, which lets a
    // later record refer to an earlier one. Asking for more records than the bytes hold ends in
    // the archive's exception.
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    std::vector<setting_t> settings(count);
    for (setting_t& s : settings) tavrel::load_setting_handle(archive, s);
    return settings;
}

// The handle's value-changed and state-changed events, counted while the counter lives.
struct event_counter {
    // Both slots capture this, so a counter has to stay where it was constructed while it is
    // connected.
    explicit event_counter(setting_t& setting)
        : value_changes(setting.bind(value_changed_event, [this] { ++values; })),
          state_changes(setting.bind(state_changed_event, [this] { ++states; })) {}
    // The counts are declared before the connections: they are initialised first, and on
    // destruction the connections are cut while the counts still exist.
    int values = 0;
    int states = 0;
    boost::signals2::scoped_connection value_changes;
    boost::signals2::scoped_connection state_changes;
};

// Expires when the implementation behind the handle is destroyed: the token lives in a slot of
// the implementation's own signal, and nothing else holds it.
std::weak_ptr<int> lifetime_of(setting_t& setting) {
    auto token = std::make_shared<int>(0);
    // Without release() the temporary scoped connection would disconnect at the end of this
    // statement. Released, the slot stays until the signal itself is destroyed, and the token with
    // it.
    setting.bind(value_changed_event, [token] {}).release();
    return token;
}

// ---------------------------------------------------------------------------------------------
// Golden bytes of every kind, each the first record of a fresh archive.

struct golden_case {
    // Becomes the suffix of the test's name, so it has to be unique within the suite and made of
    // letters, digits and underscores.
    const char* name;
    // A factory rather than a finished setting: the setting is built when the test runs, and each
    // call gives a new one.
    std::function<setting_t()> make;
    std::string bytes;
};

class SettingRecordBytes : public ::testing::TestWithParam<golden_case> {};

TEST_P(SettingRecordBytes, WritesTheLayoutAndReadsItBack) {
    const golden_case& c = GetParam();
    setting_t original = c.make();
    const std::string bytes = write_settings({original});
    EXPECT_EQ(hex(bytes), c.bytes);

    setting_t loaded = read_settings(bytes, 1).front();
    const setting_i& a = *impl_of(original);
    const setting_i& b = *impl_of(loaded);
    // Comparing the dynamic types shows that the handler name in the record brought back the exact
    // kind, for instance a bounded one and not its plain base.
    EXPECT_EQ(typeid(b), typeid(a));
    EXPECT_EQ(b.get(), a.get());
    EXPECT_EQ(b.label(), a.label());
    EXPECT_EQ(b.units(), a.units());
    EXPECT_EQ(b.is_readonly(), a.is_readonly());
    EXPECT_EQ(b.get_boundaries(), a.get_boundaries());
    // A different hash shows that reading built a new implementation instead of finding the
    // original one.
    EXPECT_NE(loaded.get_hash_int(), original.get_hash_int());
}

// Handle version of setting_t, then the pointer record: id, handler name, the kind's version,
// then the fields; the source is a setting handle record too, whose version is not repeated.
std::string first_record(const std::string& handler, const std::string& fields) {
    // The id is a little-endian 32-bit word: 01000080 is 0x80000001, object 1 with the top bit set
    // because its fields follow. The fixed id and the two version words make this right only for
    // the first record of an archive.
    return version0 + "01000080" + text(handler) + version0 + fields;
}

// Numbers are little-endian: 7 becomes 07000000, -2 in two's complement feffffff, and 1.5, in IEEE
// form 3ff8000000000000, becomes 000000000000f83f. In the plain kinds the closing null_pointer is
// the empty source, and the byte before it the read-only flag, 00 or 01.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingRecordBytes,
    ::testing::Values(
        golden_case{"integer", [] { return tavrel::setting<int>("N", 7, "", false); },
                    first_record("setting_int_handler", text("N") + "07000000" + text("") + "00" + null_pointer)},
        golden_case{"negative_integer", [] { return tavrel::setting<int>("N", -2, "", false); },
                    first_record("setting_int_handler", text("N") + "feffffff" + text("") + "00" + null_pointer)},
        golden_case{"real", [] { return tavrel::setting<double>("Scale", 1.5, "nm", true); },
                    first_record("setting_double_handler",
                                 text("Scale") + "000000000000f83f" + text("nm") + "01" + null_pointer)},
        golden_case{"string", [] { return tavrel::setting<std::string>("Name", "sample", "", false); },
                    first_record("setting_string_handler",
                                 text("Name") + text("sample") + text("") + "00" + null_pointer)},
        // A bounded kind starts with the version of its base kind and ends with its bounds.
        golden_case{"bounded_integer", [] { return tavrel::bound_setting<int>("B", 5, 0, 10, "", false); },
                    first_record("bound_setting_int_handler", version0 + text("B") + "05000000" + text("") + "00" +
                                                                  null_pointer + "00000000" + "0a000000")},
        golden_case{"bounded_real", [] { return tavrel::bound_setting<double>("R", 2.5, 1.0, 4.0, "s", true); },
                    first_record("bound_setting_double_handler",
                                 version0 + text("R") + "0000000000000440" + text("s") + "01" + null_pointer +
                                     "000000000000f03f" + "0000000000001040")},
        // A file-path setting writes the string setting's record.
        golden_case{"file_path",
                    [] { return setting_t(std::make_shared<file_path_setting_h<setting_t>>("File", "", "", false)); },
                    first_record("file_path_setting_handler", text("File") + text("") + text("") + "00" + null_pointer)}),
    [](const auto& info) { return info.param.name; });

TEST(SettingRecord, VersionWordsAreWrittenOncePerTypeAndArchive) {
    const setting_t a = tavrel::setting<int>("A", 1, "", false);
    const setting_t b = tavrel::setting<int>("B", 2, "", false);
    const setting_t bounded = tavrel::bound_setting<int>("C", 3, 0, 9, "", false);
    // The ids follow the order of first appearance: A gets 1, B gets 2 and C gets 3. The second
    // mention of A is written as 01000000, id 1 without the top bit and without fields.
    const std::string bytes = write_settings({a, b, bounded, a});

    const std::string expected =
        first_record("setting_int_handler", text("A") + "01000000" + text("") + "00" + null_pointer) +
        // setting_t and the integer kind have been met: no version words.
        "02000080" + text("setting_int_handler") + text("B") + "02000000" + text("") + "00" + null_pointer +
        // The bounded kind's own version, but not again its base's, which the integer kind is.
        "03000080" + text("bound_setting_int_handler") + version0 + text("C") + "03000000" + text("") + "00" +
        null_pointer + "00000000" + "09000000" +
        // The first setting again: a reference.
        "01000000";
    EXPECT_EQ(hex(bytes), expected);

    const auto loaded = read_settings(bytes, 4);
    EXPECT_EQ(loaded[0].get<int>(), 1);
    EXPECT_EQ(loaded[1].get<int>(), 2);
    EXPECT_EQ(loaded[2].get<int>(), 3);
    // Four handles come back from three stored objects, the last sharing the implementation of the
    // first.
    EXPECT_EQ(loaded[3].get_hash_int(), loaded[0].get_hash_int());
}

TEST(SettingRecord, SharedImplementationsReadBackShared) {
    const setting_t a = tavrel::setting<std::string>("Notes", "x", "", false);
    const setting_t copy = a;
    // Both handles must go through the same archive, because ids have a meaning only within one;
    // two separate archives would give two independent settings.
    auto loaded = read_settings(write_settings({a, copy}), 2);
    EXPECT_EQ(loaded[0].get_hash_int(), loaded[1].get_hash_int());
    loaded[0].set_string("y", true);
    EXPECT_EQ(loaded[1].get<std::string>(), "y");
}

// ---------------------------------------------------------------------------------------------
// Empty handles, and handles without implementation after a null record.

TEST(SettingRecord, AnEmptyHandleIsTheNullRecordAndReadsBackEmpty) {
    const std::string bytes = write_settings({setting_t()});
    EXPECT_EQ(hex(bytes), version0 + null_pointer);

    // The target starts out filled, so the test proves that a null record clears a handle and does
    // not merely leave it alone.
    setting_t target = tavrel::setting<int>("Old", 1, "", false);
    {
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in);
        tavrel::load_setting_handle(archive, target);
    }
    EXPECT_EQ(impl_of(target), nullptr);
    // What used to dereference the missing implementation refuses instead.
    EXPECT_THROW(target.get<int>(), tavrel_exc);
    EXPECT_THROW(target.set_string("x", false), tavrel_exc);
}

// ---------------------------------------------------------------------------------------------
// load writes the fields as they are: no check, no event.

std::string integer_record(const std::string& label, int value, bool readonly, const std::string& source) {
    // Builds the fields of an integer setting without the kind's version: label, value, empty
    // units, flag, source. The caller decides whether the source starts with the handle's version
    // word: version0 + null_pointer where the archive has met no handle yet, null_pointer alone
    // where it has.
    return text(label) + raw<std::int32_t>(value) + text("") + (readonly ? "01" : "00") + source;
}

TEST(SettingLoad, RunsNoCheckAndDispatchesNothing) {
    // A bounded record whose value lies outside its own bounds, and read-only.
    const std::string record = version0 + integer_record("P", 500, true, version0 + null_pointer) +
                               raw<std::int32_t>(0) + raw<std::int32_t>(100);
    // Built with a legal 50 in 0 to 100. The record then brings 500, which set would refuse as out
    // of boundaries.
    setting_t target(std::make_shared<bound_setting_h<setting_t, int>>("P", 50, 0, 100, "", false));
    event_counter events(target);

    std::istringstream in(unhex(record));
    cereal::BinaryInputArchive archive(in);
    // The kind's version comes in as the argument 0, so the bytes hold no word for it; the
    // version0 that opens the record belongs to the base kind.
    impl_of(target)->load(archive, 0);

    EXPECT_EQ(target.get<int>(), 500);
    EXPECT_TRUE(impl_of(target)->is_readonly());
    EXPECT_EQ(events.values, 0);
    EXPECT_EQ(events.states, 0);
    // A string given to an integer setting would otherwise raise std::bad_variant_access, so the
    // tavrel_exc shows that the loaded flag is tested first.
    EXPECT_THROW(target.set_string("x", false), tavrel_exc);  // read-only now
}

TEST(SettingLoad, ALoadedReadOnlySettingIsOverwrittenByTheNextLoad) {
    const setting_t readonly = tavrel::setting<int>("R", 1, "", true);
    setting_t target = read_settings(write_settings({readonly}), 1).front();
    const std::string again = integer_record("R", 2, true, version0 + null_pointer);
    std::istringstream in(unhex(again));
    cereal::BinaryInputArchive archive(in);
    // The read-only flag guards set, not load: the value goes from 1 to 2 although the setting is
    // read-only before and after.
    impl_of(target)->load(archive, 0);
    EXPECT_EQ(target.get<int>(), 2);
}

// ---------------------------------------------------------------------------------------------
// Following a source after load.

// An archive of two handle records: a follower whose source record is inline, then a reference
// to that source, so that the test holds both.
std::string follower_archive(bool follower_readonly, int follower_value = 1) {
    // The source is object 2, met while the follower, object 1, is still being read. By then the
    // versions of setting_t and of the integer kind have been written, so neither is repeated
    // here. The closing 02000000 in the returned string is the second handle, a reference back to
    // that source.
    const std::string source = "02000080" + text("setting_int_handler") + integer_record("Source", 5, false, null_pointer);
    return version0 + "01000080" + text("setting_int_handler") + version0 +
           integer_record("Follower", follower_value, follower_readonly, source) + "02000000";
}

struct followed {
    setting_t follower;
    setting_t source;
};

followed load_followed(bool follower_readonly = false) {
    // The vector ends with this function, so the two returned handles are the only ones left
    // outside the implementations. The lifetime tests depend on that.
    const auto loaded = read_settings(unhex(follower_archive(follower_readonly)), 2);
    return {loaded[0], loaded[1]};
}

TEST(SettingFollow, AStateChangeOfTheSourceCopiesItsValue) {
    followed f = load_followed();
    EXPECT_EQ(f.follower.get<int>(), 1);
    EXPECT_EQ(f.source.get<int>(), 5);
    event_counter events(f.follower);

    // A value change of the source is not what the follower listens to.
    impl_of(f.source)->set(value_t(8), false);
    EXPECT_EQ(f.follower.get<int>(), 1);
    EXPECT_EQ(events.values, 0);

    // This event is what makes the follower copy: it reads the source's current value, 8, and not
    // the one present at load.
    f.source.dispatch_state_changed();
    EXPECT_EQ(f.follower.get<int>(), 8);
    EXPECT_EQ(events.values, 1);  // not silent
}

TEST(SettingFollow, TheFollowerChecksWhatItCopies) {
    followed f = load_followed(true);
    try {
        // The copy runs inside the source's dispatch, so the follower's refusal comes out of the
        // call that announced the change.
        f.source.dispatch_state_changed();
        FAIL() << "copied into a read-only setting";
    } catch (const tavrel_exc& error) {
        EXPECT_STREQ(error.what(), "Attempt to set value of a readonly setting.");
    }
    EXPECT_EQ(f.follower.get<int>(), 1);
}

TEST(SettingFollow, ACloneNeitherHasTheSourceNorFollowsIt) {
    followed f = load_followed();
    // clone() returns a raw pointer that the caller owns, hence the unique_ptr.
    const std::unique_ptr<setting_t> clone(f.follower.clone());
    EXPECT_EQ(clone->get<int>(), 1);
    impl_of(f.source)->set(value_t(9), true);
    f.source.dispatch_state_changed();
    EXPECT_EQ(f.follower.get<int>(), 9);
    EXPECT_EQ(clone->get<int>(), 1);

    // Written out, the clone carries an empty source.
    const std::string bytes = write_settings({*clone});
    // The source is the last field of an integer record, and its id takes four bytes, so the last
    // eight hex digits tell whether there is one.
    EXPECT_EQ(hex(bytes).substr(hex(bytes).size() - 8), null_pointer);
}

TEST(SettingFollow, AFollowerWrittenAgainKeepsItsSource) {
    followed f = load_followed();
    const auto loaded = read_settings(write_settings({f.follower, f.source}), 2);
    setting_t follower = loaded[0];
    setting_t source = loaded[1];
    // Setting silently holds back the value-changed event alone; the state change announced next
    // still carries -4 to the follower.
    impl_of(source)->set(value_t(-4), true);
    source.dispatch_state_changed();
    EXPECT_EQ(follower.get<int>(), -4);
}

TEST(SettingFollow, ALoadWithoutSourceKeepsTheBindingAndOneWithASourceReplacesIt) {
    followed f = load_followed();
    setting_t& follower = f.follower;

    {
        // The null source in this record leaves the existing binding in place. The load sets the
        // follower to 2, and the old source still moves it to 6 afterwards.
        std::istringstream in(unhex(integer_record("Follower", 2, false, version0 + null_pointer)));
        cereal::BinaryInputArchive archive(in);
        impl_of(follower)->load(archive, 0);
    }
    impl_of(f.source)->set(value_t(6), true);
    f.source.dispatch_state_changed();
    EXPECT_EQ(follower.get<int>(), 6);

    // A new source: the old one no longer reaches the follower.
    const std::string other_source = "01000080" + text("setting_int_handler") + version0 +
                                     integer_record("Other", 11, false, null_pointer);
    setting_t other;
    {
        // The follower is loaded directly and takes no id, so its new source is object 1 of this
        // archive. The closing 01000000 is a handle to that source, which the test reads into
        // other.
        std::istringstream in(unhex(integer_record("Follower", 3, false, version0 + other_source) + "01000000"));
        cereal::BinaryInputArchive archive(in);
        impl_of(follower)->load(archive, 0);
        tavrel::load_setting_handle(archive, other);
    }
    impl_of(f.source)->set(value_t(7), true);
    f.source.dispatch_state_changed();
    // 3 is the value from the second load; the 7 of the former source did not arrive.
    EXPECT_EQ(follower.get<int>(), 3);
    other.dispatch_state_changed();
    EXPECT_EQ(follower.get<int>(), 11);
}

TEST(SettingFollow, TheBindingHoldsNoReferenceToTheFollower) {
    followed f = load_followed();
    const std::weak_ptr<int> follower_alive = lifetime_of(f.follower);
    const std::weak_ptr<int> source_alive = lifetime_of(f.source);

    f.follower = setting_t();
    // The source still exists with its binding to the follower, yet the follower is destroyed. An
    // owning reference in the slot would keep it alive.
    EXPECT_TRUE(follower_alive.expired());
    EXPECT_FALSE(source_alive.expired());
    // Dispatching with the follower gone must pass quietly, without reaching for the destroyed
    // implementation.
    EXPECT_NO_THROW(f.source.dispatch_state_changed());

    f.source = setting_t();
    EXPECT_TRUE(source_alive.expired());
}

TEST(SettingFollow, TheBindingKeepsTheSourceAliveAsLongAsTheFollower) {
    followed f = load_followed();
    const std::weak_ptr<int> source_alive = lifetime_of(f.source);
    f.source = setting_t();
    // No handle to the source is left here, so what keeps it alive is the follower. Dropping the
    // follower then frees both, which shows there is no ownership cycle.
    EXPECT_FALSE(source_alive.expired());
    f.follower = setting_t();
    EXPECT_TRUE(source_alive.expired());
}

// ---------------------------------------------------------------------------------------------
// Outside input: every truncation and crafted field gives an exception.

TEST(SettingRecordInput, EveryTruncationRaisesTheArchiveError) {
    const std::string bytes = unhex(follower_archive(false));
    // Cuts the archive at each length from 0 to one byte short, hitting the ids, names, lengths
    // and fields of both settings. The full string is read afterwards to show that the cut alone
    // caused the errors.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_THROW(read_settings(bytes.substr(0, length), 2), cereal::Exception) << length;
    }
    EXPECT_NO_THROW(read_settings(bytes, 2));
}

TEST(SettingRecordInput, FieldsReadBeforeAStreamErrorKeepTheirNewValues) {
    setting_t target = tavrel::setting<int>("Old", 1, "old", false);
    // The record stops after the value, so reading the units fails. Label and value have been
    // stored by then and are not rolled back: a failed load leaves a mix of new and old fields.
    const std::string truncated = text("New") + raw<std::int32_t>(9);
    std::istringstream in(unhex(truncated));
    cereal::BinaryInputArchive archive(in);
    EXPECT_THROW(impl_of(target)->load(archive, 0), cereal::Exception);
    EXPECT_EQ(impl_of(target)->label(), "New");
    EXPECT_EQ(target.get<int>(), 9);
    EXPECT_EQ(impl_of(target)->units(), "old");
}

struct crafted_case {
    const char* name;
    std::string bytes;
};

class CraftedSettingRecord : public ::testing::TestWithParam<crafted_case> {};

// Any exception type will do, as the cases fail at different stages of reading.
TEST_P(CraftedSettingRecord, RaisesInsteadOfCrashingOrAllocating) {
    EXPECT_ANY_THROW(read_settings(unhex(GetParam().bytes), 1));
}

// Everything up to the first field of an integer setting, so that a case can spoil one chosen
// field behind a valid start.
const std::string int_head = version0 + "01000080" + text("setting_int_handler") + version0;

// The first case claims a label of 0x7fffffffffffffff characters with a single byte behind it, so
// the length must not be trusted for an allocation. The flag 02 is neither 00 nor 01, and the
// source id 07000000 lacks the top bit, so it names an object this archive never introduced.
INSTANTIATE_TEST_SUITE_P(
    Settings, CraftedSettingRecord,
    ::testing::Values(
        crafted_case{"huge_label_length", int_head + "ffffffffffffff7f" + "41"},
        crafted_case{"huge_units_length", int_head + text("N") + "07000000" + "00000000000000f0"},
        crafted_case{"flag_byte_out_of_range", int_head + text("N") + "07000000" + text("") + "02" + null_pointer},
        crafted_case{"unregistered_handler", version0 + "01000080" + text("no_such_handler") + version0},
        crafted_case{"source_refers_to_nothing", int_head + text("N") + "07000000" + text("") + "00" + "07000000"},
        crafted_case{"huge_handler_name", version0 + "01000080" + "ffffffffffffffff"}),
    [](const auto& info) { return info.param.name; });

TEST(SettingRecordOutput, AKindWithoutHandlerNameCannotBeWritten) {
    // A kind of its own that inherits the constructors but has no handler name registered for it.
    struct unnamed_kind : setting_h<setting_t, int> {
        using setting_h<setting_t, int>::setting_h;
    };
    const setting_t s(std::make_shared<unnamed_kind>("U", 1, "", false));
    try {
        write_settings({s});
        FAIL() << "written";
    } catch (const std::runtime_error& error) {
        // rfind with start position 0 tests for a prefix; whatever follows it in the message is
        // not compared.
        EXPECT_EQ(std::string(error.what()).rfind("serializing failed: type has not been found for ", 0), 0u)
            << error.what();
    }
}

}  // namespace
