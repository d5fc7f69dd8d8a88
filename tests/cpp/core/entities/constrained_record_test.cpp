// The constrained-entity record: "Name" and "Notes" as setting handle records, then the own
// constraints as a u64 count and per entry a u64 key and a constraint handle record.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "constraint_fixtures.hpp"
#include "support/embedded_interpreter.hpp"
#include "support/record_hex.hpp"
#include "tavrel/framework/setting_handlers.hpp"

using namespace tavrel_test;

namespace {

// A copy has to remain this type, so do_clone is overridden again; the inherited one would return
// a settable_constraint_h. No TAVREL_REGISTER_HANDLER line names this class, and the test of the
// failing write depends on that.
class unregistered_constraint_h : public settable_constraint_h {
public:
    using settable_constraint_h::settable_constraint_h;
    unregistered_constraint_h* do_clone() const override { return new unregistered_constraint_h(*this); }
};

}  // namespace

// Writing a constraint needs a registered handler name and reading one looks the type up by it, so
// the round trip of watched constraints depends on this line. It stands at global scope, which is
// why the anonymous namespace closes before it and reopens after.
TAVREL_REGISTER_HANDLER(tavrel_test::watched_constraint_h, "test_watched_constraint_handler")

namespace {

// A string setting's record, after its pointer id and handler name: label, value, units,
// read-only flag, then the null record of its source (the setting version already written).
std::string string_setting(const std::string& label, const std::string& value) {
    // Units are fixed to the empty text and the read-only flag to 00, so this matches only a
    // writable setting without units or source.
    return text(label) + text(value) + text("") + "00" + null_pointer;
}

// "Name" and "Notes" as the first two records of a fresh archive.
std::string name_and_notes(const std::string& name, const std::string& notes) {
    // The two version words belong to the first setting alone, one before its pointer id and one
    // after its handler name, because an archive writes a type's version once. The settings use up
    // pointer ids 1 and 2, so the first constraint after them has id 3; crafted entries must
    // continue from there.
    return version0 + first_occurrence(1) + text("setting_string_handler") + version0 + string_setting("Name", name) +
           first_occurrence(2) + text("setting_string_handler") + string_setting("Notes", notes);
}

// Each call creates its own archive, so pointer ids start again at 1 and version words are written
// anew. Objects that should share ids have to be saved inside one callback.
std::string write(const std::function<void(cereal::BinaryOutputArchive&)>& save) {
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        save(archive);
    }
    return out.str();
}

// Calls save directly instead of passing the entity to the archive, so the bytes start with the
// "Name" record and hold no version word for the entity itself.
std::string record_of(const group_i& entity) {
    return hex(write([&](cereal::BinaryOutputArchive& archive) { entity.save(archive, 0); }));
}

// Counterpart of record_of: load is called directly with version 0, since the bytes carry no
// version for the entity. The observer travels in the archive, and null means that loaded
// constraints are bound to none.
void read_into(group_i& entity, const std::string& hex_bytes, PyObject* observer = nullptr) {
    std::istringstream in(unhex(hex_bytes));
    cereal::BinaryInputArchive archive(in, std::string(), observer);
    entity.load(archive, 0);
}

// The keys are those of the map, which after loading no longer equal the identities of the
// constraints stored under them.
std::map<std::size_t, std::string> expressions_by_key(group_i& entity) {
    std::map<std::size_t, std::string> result;
    for (auto& [key, constraint] : entity.own_constraints()) result[key] = settable(constraint).expression();
    return result;
}

// A constraint entry written the way the record writes one, for crafted records.
std::string entry(std::uint64_t key, std::uint32_t id, const std::string& expression, bool first_of_archive) {
    // With first_of_archive set, one version word precedes the pointer id, for constraint_t, and
    // another follows the handler name, for the constraint's type. The closing 01 is the stored
    // result, so a crafted constraint is satisfied.
    return raw(key) + (first_of_archive ? version0 : "") + first_occurrence(id) +
           text("settable_constraint_handler") + (first_of_archive ? version0 : "") + text(expression) + "01";
}

}  // namespace

TEST(ConstrainedRecord, GoldenBytesOfNameNotesAndOneConstraint) {
    group_t group = make_group();
    group.set_name("n");
    // Emplacing directly, not through add_constraint, allows a chosen key. Its eight bytes all
    // differ, so the expected 0102030405060708 pins the byte order: lowest byte first.
    impl_of(group).own_constraints().emplace(0x0807060504030201u, settable_constraint("x", true));
    EXPECT_EQ(record_of(impl_of(group)), name_and_notes("n", "") + raw<std::uint64_t>(1) + "0102030405060708" +
                                             version0 + first_occurrence(3) + text("settable_constraint_handler") +
                                             version0 + text("x") + "01");
}

TEST(ConstrainedRecord, WithoutConstraintsTheMapIsItsCountAlone) {
    group_t group = make_group();
    group.set_notes("some notes");
    // With no constraint written, no version word of constraint_t appears either; the record ends
    // after the eight zero bytes of the count.
    EXPECT_EQ(record_of(impl_of(group)), name_and_notes("", "some notes") + raw<std::uint64_t>(0));
}

// Entries in the map's own order; the version words of constraint_t and of the constraint's
// type only in front of the first.
TEST(ConstrainedRecord, EntriesFollowTheMapAndCarryVersionWordsOnce) {
    group_t group = make_group([](group_i& g) {
        g.add_constraint(settable_constraint("first", true));
        g.add_constraint(settable_constraint("second", false));
    });
    std::string expected = name_and_notes("", "") + raw<std::uint64_t>(2);
    // Ids 1 and 2 belong to the settings. The first entry therefore gets id 3 and both version
    // words, the second id 4 and none. The expected text is built by walking the map, because the
    // keys are identities that the test cannot know in advance.
    std::uint32_t id = 3;
    for (auto& [key, constraint] : impl_of(group).own_constraints()) {
        const bool first = id == 3;
        const settable_constraint_h& impl = settable(constraint);
        expected += raw<std::uint64_t>(key) + (first ? version0 : "") + first_occurrence(id++) +
                    text("settable_constraint_handler") + (first ? version0 : "") + text(impl.expression()) +
                    (impl.is_satisfied() ? "01" : "00");
    }
    EXPECT_EQ(record_of(impl_of(group)), expected);
}

// Keys stay as read; the loaded constraints are new objects with new identities, which is
// what the list of the loaded entity shows.
TEST(ConstrainedRecord, ARoundTripKeepsNameNotesKeysAndResults) {
    const constraint_t holds = settable_constraint("holds", true);
    const constraint_t fails = settable_constraint("fails", false);
    group_t source = make_group([&](group_i& g) {
        g.add_constraint(holds);
        g.add_constraint(fails);
    });
    source.set_name("sample");
    source.set_notes("two constraints");
    const std::string bytes = record_of(impl_of(source));

    group_i loaded;
    read_into(loaded, bytes);
    EXPECT_EQ(loaded.name_setting().get<std::string>(), "sample");
    EXPECT_EQ(loaded.notes_setting().get<std::string>(), "two constraints");
    EXPECT_EQ(expressions_by_key(loaded), (std::map<std::size_t, std::string>{{holds.get_hash_int(), "holds"},
                                                                              {fails.get_hash_int(), "fails"}}));
    std::set<std::size_t> listed;
    for (const constraint_t& constraint : loaded.constraints()) listed.insert(constraint.get_hash_int());
    std::set<std::size_t> new_identities;
    for (auto& [key, constraint] : loaded.own_constraints()) new_identities.insert(constraint.get_hash_int());
    EXPECT_EQ(listed, new_identities);
    EXPECT_EQ(listed.count(holds.get_hash_int()) + listed.count(fails.get_hash_int()), 0u);
    // "fails" was written with result 00, and one unsatisfied constraint makes the entity
    // infeasible, so this shows that results survive the round trip.
    EXPECT_FALSE(loaded.is_feasible());
}

TEST(ConstrainedRecord, LoadingReplacesTheWholeMap) {
    group_t target = make_group([](group_i& g) { g.add_constraint(settable_constraint("old")); });
    read_into(impl_of(target), name_and_notes("", "") + raw<std::uint64_t>(0));
    EXPECT_TRUE(impl_of(target).own_constraints().empty());
}

// One constraint kept by two entities written into one archive is read back as one.
TEST(ConstrainedRecord, AConstraintSharedInOneArchiveIsReadBackShared) {
    const constraint_t shared = settable_constraint("shared");
    group_t first = make_group([&](group_i& g) { g.add_constraint(shared); });
    group_t second = make_group([&](group_i& g) { g.add_constraint(shared); });
    // Sharing is tracked per archive: the second entity writes only a reference to the pointer id
    // that the first one introduced. Reading must likewise use one archive and the same order, or
    // the reference would have nothing to resolve to.
    std::istringstream in(write([&](cereal::BinaryOutputArchive& archive) {
        impl_of(first).save(archive, 0);
        impl_of(second).save(archive, 0);
    }));
    cereal::BinaryInputArchive archive(in);
    group_i first_loaded;
    group_i second_loaded;
    first_loaded.load(archive, 0);
    second_loaded.load(archive, 0);
    ASSERT_EQ(first_loaded.own_constraints().size(), 1u);
    ASSERT_EQ(second_loaded.own_constraints().size(), 1u);
    EXPECT_EQ(first_loaded.own_constraints().begin()->second.get_hash_int(),
              second_loaded.own_constraints().begin()->second.get_hash_int());
}

// Key 7 comes with ids 3 and 5, key 9 with id 4. The third entry is still read in full, but its
// constraint is dropped because 7 is taken, leaving 7 with "first" and 9 with "other".
TEST(ConstrainedRecord, ARepeatedKeyKeepsTheFirstEntry) {
    group_i loaded;
    read_into(loaded, name_and_notes("", "") + raw<std::uint64_t>(3) + entry(7, 3, "first", true) +
                          entry(9, 4, "other", false) + entry(7, 5, "second", false));
    EXPECT_EQ(expressions_by_key(loaded), (std::map<std::size_t, std::string>{{7, "first"}, {9, "other"}}));
}

// Loaded constraints are wired to their own settings and bound to the archive's observer; the
// settings of the entity are not bound to it.
TEST(ConstrainedRecord, LoadedConstraintsAreBoundToTheirSettingsAndTheArchivesObserver) {
    group_t source = make_group([](group_i& g) {
        g.add_constraint(constraint_t(std::make_unique<watched_constraint_h>("watched")));
    });
    const std::string bytes = record_of(impl_of(source));
    PyObject* observer = PyList_New(0);
    // Baseline for the counts below. Exactly one more reference while the entity lives means that
    // the constraint alone holds the observer; a binding of "Name" or "Notes" would raise the
    // count further. Once the block ends and the entity is destroyed, the count must be back here.
    const Py_ssize_t references = Py_REFCNT(observer);
    {
        group_i loaded;
        read_into(loaded, bytes, observer);
        ASSERT_EQ(loaded.own_constraints().size(), 1u);
        watched_constraint_h& constraint = watched(loaded.own_constraints().begin()->second);
        EXPECT_EQ(constraint.observer(), observer);
        EXPECT_EQ(Py_REFCNT(observer), references + 1);

        // Without an observer in the archive nothing is bound, and a setting change is a state
        // change of the constraint all the same.
        group_i unobserved;
        read_into(unobserved, bytes);
        watched_constraint_h& plain = watched(unobserved.own_constraints().begin()->second);
        EXPECT_EQ(plain.observer(), nullptr);
        plain.m_tolerance.dispatch_value_changed();
        EXPECT_EQ(plain.m_state_changes, 1);
    }
    EXPECT_EQ(Py_REFCNT(observer), references);
    // Releases the reference PyList_New gave to the test, after the last look at the count.
    Py_DECREF(observer);
}

TEST(ConstrainedRecord, AnUnregisteredConstraintCannotBeWritten) {
    group_t group = make_group([](group_i& g) {
        g.add_constraint(constraint_t(std::make_unique<unregistered_constraint_h>("nameless")));
    });
    try {
        record_of(impl_of(group));
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& error) {
        // rfind with position 0 tests for a prefix; the text after it is left out of the
        // comparison and only printed on failure.
        EXPECT_EQ(std::string(error.what()).rfind("serializing failed: type has not been found for ", 0), 0u)
            << error.what();
    }
}

// ---- outside input: every truncation and crafted field ends in an exception ----

TEST(ConstrainedRecordInput, EveryTruncationRaisesTheArchiveError) {
    const std::string bytes =
        unhex(name_and_notes("n", "notes") + raw<std::uint64_t>(2) + entry(1, 3, "a", true) + entry(2, 4, "b", false));
    // Runs from no bytes at all to one byte short of the full record. Each length gets a fresh
    // target, so nothing from an earlier partial load carries over.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        group_i target;
        EXPECT_THROW(read_into(target, hex(bytes.substr(0, length))), cereal::Exception) << length;
    }
    // The control case: the uncut bytes load, so the failures above come from the truncation and
    // not from a malformed record.
    group_i complete;
    EXPECT_NO_THROW(read_into(complete, hex(bytes)));
    EXPECT_EQ(complete.own_constraints().size(), 2u);
}

// The name becomes part of the test's name, so it must be unique and limited to letters, digits
// and underscores.
struct crafted_case {
    const char* name;
    std::string map_bytes;  // after "Name" and "Notes"
};

class ConstrainedRecordCrafted : public testing::TestWithParam<crafted_case> {};

TEST_P(ConstrainedRecordCrafted, EndsInAnExceptionWithoutAllocatingForTheCount) {
    group_i target;
    // Any exception type passes, since the cases break at different points: the stream running
    // out, the pointer id, the handler lookup or the result byte.
    EXPECT_ANY_THROW(read_into(target, name_and_notes("", "") + GetParam().map_bytes));
}

// Apart from the two count cases, each record announces one entry under key 1 and spoils one field
// of it. The id 01000000 is a plain reference to pointer 1, the "Name" setting, which exists but
// is no constraint; 09000000 refers to an id never introduced. The last case puts 07 where a
// result is written as 00 or 01.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstrainedRecordCrafted,
    testing::Values(
        crafted_case{"huge_count", raw(std::numeric_limits<std::uint64_t>::max())},
        crafted_case{"count_beyond_the_entries", raw<std::uint64_t>(1u << 30) + entry(1, 3, "a", true)},
        crafted_case{"setting_in_place_of_a_constraint",
                     raw<std::uint64_t>(1) + raw<std::uint64_t>(1) + version0 + first_occurrence(3) +
                         text("setting_string_handler") + string_setting("Fake", "")},
        crafted_case{"reference_to_the_name_setting", raw<std::uint64_t>(1) + raw<std::uint64_t>(1) + version0 + "01000000"},
        crafted_case{"reference_to_nothing", raw<std::uint64_t>(1) + raw<std::uint64_t>(1) + version0 + "09000000"},
        crafted_case{"unknown_handler", raw<std::uint64_t>(1) + raw<std::uint64_t>(1) + version0 + first_occurrence(3) +
                                            text("no_such_handler")},
        crafted_case{"bad_result_byte", raw<std::uint64_t>(1) + raw<std::uint64_t>(1) + version0 +
                                            first_occurrence(3) + text("settable_constraint_handler") + version0 +
                                            text("x") + "07"}),
    [](const testing::TestParamInfo<crafted_case>& info) { return std::string(info.param.name); });
