// The start-up list first: it defines this program's multilayer index error.
#include "support/startup_list.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/data/data_fixtures.hpp"
#include "core/data/record_fixtures.hpp"
#include "support/entity_walks.hpp"
#include "support/record_hex.hpp"
#include "support/vtable_index.hpp"
#include "tavrel/framework/sample_model_handlers.hpp"
#include "tavrel/scattering/roughness/roughness.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::entity_interface;
using tavrel::core::parameter_t;
using tavrel::core::setting_t;
using tavrel::core::entities::implementation_access;
using tavrel::scattering::roughness_t;
using tavrel::scattering::roughness::abc_roughness_i;

// Closing text of the error raised through an empty handle. Tests join it to a source location and
// a method name and compare the whole message, so the wording, spaces and colons have to match
// exactly.
constexpr const char* empty_implementation = "attempt to call method of class with empty implementation";

double value_of(const parameter_t& parameter) { return implementation_access::get(parameter)->value(); }
// Writes through the parameter's implementation, so a const handle is enough, and a roughness
// built earlier from the same parameter reads the new value.
void set_value(const parameter_t& parameter, double value) {
    implementation_access::get(parameter)->set_value(value, false, false);
}

// An independent rms and hurst, a lateral length defined as twice a base length, and an
// integer setting.
struct roughness_fixture {
    // The member order matters: members are initialised from top to bottom, lateral is built from
    // base_length, and roughness from the four handles above it.
    parameter_t rms = tavrel::framework::parameter(0.5, 0, 10);
    parameter_t base_length = tavrel::framework::parameter(100, 0, 1000);
    // One factor per parameter in the list: with the base at 100 this reads 2.0 * 100 = 200, and
    // it follows the base from then on.
    parameter_t lateral = tavrel::framework::dependent_parameter({base_length}, {2.0});
    parameter_t hurst = tavrel::framework::parameter(0.7, 0, 1);
    setting_t setting = tavrel::setting<int>("Model", 1, "", false);
    roughness_t roughness = tavrel::roughness(rms, lateral, hurst, setting);

    // The reference does not keep the implementation alive, so use it only while the fixture
    // exists.
    abc_roughness_i& impl() { return impl_of(roughness); }
};

// Labels come back in the order the walk visits them, which lets a test check order as well as
// content. The depth is passed on unchanged.
std::vector<std::string> setting_labels(abc_roughness_i& roughness, int depth) {
    std::vector<std::string> labels;
    roughness.iterate_settings([&labels](setting_t& s) { labels.push_back(implementation_access::get(s)->label()); },
                               depth);
    return labels;
}

TEST(roughness, accessors_read_the_parameters_current_values) {
    roughness_fixture fixture;
    EXPECT_EQ(fixture.impl().rms(), 0.5);
    EXPECT_EQ(fixture.impl().lateral(), 200);
    EXPECT_EQ(fixture.impl().hurst(), 0.7);
    set_value(fixture.rms, 1.5);
    // The lateral length is never set directly. Moving its base to 30 has to show as 2 * 30 = 60
    // below, which proves that the accessor computes on each read and returns no value stored at
    // construction.
    set_value(fixture.base_length, 30);
    set_value(fixture.hurst, 0.2);
    EXPECT_EQ(fixture.impl().rms(), 1.5);
    EXPECT_EQ(fixture.impl().lateral(), 60);
    EXPECT_EQ(fixture.impl().hurst(), 0.2);
}

// Each accessor reports its own empty parameter; the walk leaves it out.
TEST(roughness, accessor_of_an_empty_parameter_raises) {
    // Three empty parameters are accepted at construction, and the error comes only when an
    // accessor is called. The setting must be a real one, because an empty setting already fails
    // while the roughness is built.
    roughness_t roughness = tavrel::roughness(parameter_t(), parameter_t(), parameter_t(),
                                              tavrel::setting<int>("Model", 0, "", false));
    abc_roughness_i& impl = impl_of(roughness);
    const std::string prefix = "tavrel/scattering/roughness/roughness.hpp:0: ";
    EXPECT_EQ(message_of([&] { impl.rms(); }), prefix + "rms: " + empty_implementation);
    EXPECT_EQ(message_of([&] { impl.lateral(); }), prefix + "lateral: " + empty_implementation);
    EXPECT_EQ(message_of([&] { impl.hurst(); }), prefix + "hurst: " + empty_implementation);
    EXPECT_TRUE(walked_identities(impl, -1).empty());
}

TEST(roughness, a_roughness_without_setting_cannot_be_wired) {
    roughness_fixture fixture;
    // The message names bind, not an accessor: building a roughness binds it to its setting, so an
    // empty setting is refused before there is any object to ask.
    EXPECT_EQ(message_of([&] { tavrel::roughness(fixture.rms, fixture.lateral, fixture.hurst, setting_t()); }),
              std::string("tavrel/core/entities/eventdispatchert.hpp:198: bind: ") + empty_implementation);
}

TEST(roughness, walks_hand_the_three_parameters_and_every_setting) {
    roughness_fixture fixture;
    // Depth 0 stops at the direct children, so the base length is missing here although the
    // lateral length depends on it. The order is rms, lateral, hurst, and other tests index the
    // children by it.
    const std::vector<std::size_t> three{fixture.rms.get_hash_int(), fixture.lateral.get_hash_int(),
                                         fixture.hurst.get_hash_int()};
    EXPECT_EQ(walked_identities(fixture.impl(), 0), three);
    // Depth -1 also goes below the children. The base length stands right after the lateral length
    // and before hurst, so a child's own parameters are visited before its next sibling.
    const std::vector<std::size_t> whole{fixture.rms.get_hash_int(), fixture.lateral.get_hash_int(),
                                         fixture.base_length.get_hash_int(), fixture.hurst.get_hash_int()};
    EXPECT_EQ(walked_identities(fixture.impl(), -1), whole);

    // The depth makes no difference to the settings. "Name" and "Notes" come ahead of the
    // roughness's own setting, which is why later tests find "Model" at index 2.
    for (int depth : {0, 1, -1})
        EXPECT_EQ(setting_labels(fixture.impl(), depth), (std::vector<std::string>{"Name", "Notes", "Model"}))
            << "depth " << depth;

    // The fit parameters: the lateral length stands for the base length it is defined through.
    std::vector<double> values;
    // The middle value is 100, the base length, and not the 200 that the lateral accessor returns.
    for (const parameter_t& parameter : fixture.roughness.parameters()) values.push_back(value_of(parameter));
    EXPECT_EQ(values, (std::vector<double>{0.5, 100, 0.7}));
}

// Parameter changes are re-dispatched with their ids; the setting, "Name" and "Notes" are
// state changes.
TEST(roughness, changes_of_parameters_and_settings_reach_the_roughness) {
    roughness_fixture fixture;
    // The counter has to be attached before the first change, since it counts only what is
    // dispatched while it listens.
    event_counter events(fixture.roughness);
    set_value(fixture.rms, 2);
    // This change travels from the base length through the lateral length to the roughness and
    // must count once: one event for rms and one for the base give 2.
    set_value(fixture.base_length, 5);
    EXPECT_EQ(events.values, 2);
    EXPECT_EQ(events.states, 0);
    implementation_access::get(fixture.setting)->set(2, false);
    fixture.roughness.set_name("rough");
    fixture.roughness.set_notes("notes");
    EXPECT_EQ(events.states, 3);
    // Checked again after the three state changes, to show that none of them was also reported as
    // a value change.
    EXPECT_EQ(events.values, 2);
}

// Independent parameters and the setting are shared with the source, a dependent parameter is
// a copy; the clone is bound to what it holds.
TEST(roughness, clone_shares_independent_parameters_and_copies_dependent_ones) {
    roughness_fixture fixture;
    fixture.roughness.set_name("rough");
    // The unique_ptr takes ownership of the raw pointer that clone() returns.
    std::unique_ptr<roughness_t> clone(fixture.roughness.clone());
    abc_roughness_i& copy = impl_of(*clone);

    EXPECT_EQ(typeid(*clone), typeid(roughness_t));
    EXPECT_NE(clone->get_hash_int(), fixture.roughness.get_hash_int());
    EXPECT_EQ(clone->name(), "rough");
    const std::vector<std::size_t> children = walked_identities(copy, 0);
    // A fatal check, because the lines below index the vector and would read past its end if a
    // child were missing.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0], fixture.rms.get_hash_int());
    EXPECT_NE(children[1], fixture.lateral.get_hash_int());
    EXPECT_EQ(children[2], fixture.hurst.get_hash_int());
    // The copied lateral length has a new identity but keeps its definition, so it still gives 2 *
    // 100 = 200.
    EXPECT_EQ(copy.lateral(), 200);
    const std::vector<setting_t> settings = clone->settings(0);
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_EQ(settings[2].get_hash_int(), fixture.setting.get_hash_int());

    // Set through the source's handle and read through the clone: equal identities above say the
    // rms is shared, and this shows it in use.
    set_value(fixture.rms, 3);
    EXPECT_EQ(copy.rms(), 3) << "the rms is shared";

    // Attached after the rms change, so both counts start at zero and each of the two changes
    // below accounts for exactly one event.
    event_counter events(*clone);
    set_value(fixture.hurst, 0.1);
    EXPECT_EQ(events.values, 1);
    implementation_access::get(fixture.setting)->set(5, false);
    EXPECT_EQ(events.states, 1);
}

TEST(roughness_interface, accessors_stand_at_their_fixed_places) {
    // Slots are measured from the last operation of the base interface, so the test holds however
    // many virtual functions come before it. A virtual function inserted ahead of rms, or a swap
    // of two accessors, changes the differences 1, 2, 3 and fails here.
    const std::ptrdiff_t base = vtable_index(&tavrel::core::entities::constrained_entity_i::iterate_constraints);
    EXPECT_EQ(vtable_index(&abc_roughness_i::rms) - base, 1);
    EXPECT_EQ(vtable_index(&abc_roughness_i::lateral) - base, 2);
    EXPECT_EQ(vtable_index(&abc_roughness_i::hurst) - base, 3);
}

// ---- records ----

// The record as its fields are written by hand into a fresh archive: the handle's version, the
// pointer record's id, handler name and version, then the base, three parameter handle records
// and the setting's.
std::string roughness_record(abc_roughness_i& roughness, const roughness_fixture& fields) {
    return written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::serialization::save_class_version<roughness_t>(archive);
        // Registering a throwaway pointer uses up the archive's first pointer number, as the
        // roughness does in a real record. Without it the parameters and the setting written below
        // would get lower numbers and the bytes would differ. For a new pointer cereal also sets
        // the top bit of the id, so this one is 0x80000001.
        const std::uint32_t id = archive.registerSharedPointer(std::make_shared<const int>(0));
        // The explicit std::uint32_t fixes the version at four bytes in the binary archive; a
        // wider integer type would shift everything after it.
        archive(id, std::string("roughness_handler"), std::uint32_t{0});
        tavrel::core::entities::save_base_record<abc_roughness_i>(archive, roughness);
        // The order rms, lateral, hurst, setting is part of the format: the archive stores no
        // field names, so a reader can tell the fields apart only by position.
        tavrel::save_parameter_handle(archive, fields.rms);
        tavrel::save_parameter_handle(archive, fields.lateral);
        tavrel::save_parameter_handle(archive, fields.hurst);
        tavrel::save_setting_handle(archive, fields.setting);
    });
}

TEST(roughness_record, holds_base_three_parameters_and_the_setting) {
    roughness_fixture fixture;
    fixture.roughness.set_notes("notes");
    // Both sides are written from the same object, notes included, so a difference can only come
    // from the layout. Comparing hex text keeps a mismatch readable.
    EXPECT_EQ(hex(handle_bytes(fixture.roughness)), hex(roughness_record(fixture.impl(), fixture)));
}

TEST(roughness_record, round_trips_and_the_loaded_roughness_is_bound) {
    roughness_fixture fixture;
    fixture.roughness.set_name("rough");
    roughness_t loaded = read_handle<roughness_t>(handle_bytes(fixture.roughness));
    abc_roughness_i& impl = impl_of(loaded);
    EXPECT_EQ(loaded.name(), "rough");
    EXPECT_EQ(impl.rms(), 0.5);
    // Getting 200 back needs the dependent definition and its base to be restored, not just a
    // number.
    EXPECT_EQ(impl.lateral(), 200);
    EXPECT_EQ(impl.hurst(), 0.7);
    const std::vector<setting_t> settings = loaded.settings(0);
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_EQ(settings[2].get<int>(), 1);
    // Unlike a clone, a loaded roughness holds a setting of its own, so its value is equal while
    // its identity differs.
    EXPECT_NE(settings[2].get_hash_int(), fixture.setting.get_hash_int());

    event_counter events(loaded);
    // These are the fit parameters rms, base length and hurst, in that order, so index 1 is the
    // base. Setting it to 50 makes the lateral length 2 * 50 = 100 and must raise a single value
    // event.
    const std::vector<parameter_t> parameters = loaded.parameters();
    ASSERT_EQ(parameters.size(), 3u);
    set_value(parameters[1], 50);  // the lateral length's base
    EXPECT_EQ(events.values, 1);
    EXPECT_EQ(impl.lateral(), 100);
    implementation_access::get(settings[2])->set(3, false);
    EXPECT_EQ(events.states, 1);
}

// Two roughness objects sharing their rms in one archive: written once, read back shared.
TEST(roughness_record, a_shared_parameter_is_written_once) {
    roughness_fixture first;
    // The second roughness shares only rms and the setting. Its lateral length of 1 and hurst of 2
    // are its own, so a mix-up with the first one's 200 would show.
    roughness_t second = tavrel::roughness(first.rms, tavrel::framework::parameter(1, 0, 10),
                                           tavrel::framework::parameter(2, 0, 10), first.setting);
    // Both handles go into one archive because cereal tracks shared pointers per archive; with two
    // archives each would hold a full copy of the rms.
    const std::string bytes = written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::serialization::save_handle(archive, first.roughness);
        tavrel::serialization::save_handle(archive, second);
    });
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    roughness_t first_loaded, second_loaded;
    // Loaded in the order of saving and from the same input archive, since the second record's
    // back references resolve only to pointers that this archive has already read.
    tavrel::serialization::load_entity_handle(archive, first_loaded);
    tavrel::serialization::load_entity_handle(archive, second_loaded);
    // The walk starts with the rms, so the front element is the one that has to be shared.
    EXPECT_EQ(walked_identities(impl_of(first_loaded), 0).front(), walked_identities(impl_of(second_loaded), 0).front());
    EXPECT_EQ(second_loaded.settings(0)[2].get_hash_int(), first_loaded.settings(0)[2].get_hash_int());
    EXPECT_EQ(impl_of(second_loaded).lateral(), 1);

    const std::string once = written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::serialization::save_handle(archive, first.roughness);
    });
    // The second roughness on its own, with rms and setting written out in full. The joint size
    // less the first record's size is what the second one took after the first, and that has to be
    // smaller.
    const std::string alone = written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::serialization::save_handle(archive, second);
    });
    // The second record refers back to the rms and the setting (a pointer id each) instead of
    // writing them again, and carries no version word that the first one wrote.
    EXPECT_LT(bytes.size() - once.size(), alone.size());
}

TEST(roughness_record, load_binds_and_dispatches_nothing) {
    roughness_fixture source;
    // Calling save directly leaves out the handle's version, pointer id and handler name, so these
    // bytes fit a direct call of load on an implementation and not read_handle.
    const std::string payload =
        written([&](cereal::BinaryOutputArchive& archive) { source.impl().save(archive, 0); });
    tavrel::scattering::roughness::roughness_h<roughness_t> target;
    int heard = 0;
    // The connections need names: a scoped_connection disconnects when destroyed, so an unnamed
    // one would stop listening at once and the zero counts below would prove nothing.
    const boost::signals2::scoped_connection states = target.bind(100, [&heard] { ++heard; });
    const boost::signals2::scoped_connection values = target.bind(101, [&heard] { ++heard; });
    std::istringstream in(payload);
    cereal::BinaryInputArchive archive(in);
    target.load(archive, 0);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(target.rms(), 0.5);
    std::vector<parameter_t> children;
    // The walk hands out plain entity pointers. The cast to a reference throws std::bad_cast if a
    // child is not a parameter, and copying the handle keeps access to it after the walk.
    target.iterate_entities([&](entity_interface* entity) { children.push_back(dynamic_cast<parameter_t&>(*entity)); },
                            0);
    ASSERT_EQ(children.size(), 3u);
    // The target reads the new value 4 because it holds this parameter, yet nothing is heard: load
    // itself makes no bindings. A roughness read through its handle does react, as the round trip
    // test shows.
    set_value(children[0], 4);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(target.rms(), 4);
}

TEST(roughness_record, truncated_records_fail_cleanly) {
    roughness_fixture fixture;
    const std::string whole = handle_bytes(fixture.roughness);
    // Tries each proper prefix, from zero bytes to one byte short of the whole. Every cut must
    // raise cereal's exception, so another exception type or a partly filled roughness counts as a
    // failure.
    for (std::size_t length = 0; length < whole.size(); ++length)
        EXPECT_THROW(read_handle<roughness_t>(whole.substr(0, length)), cereal::Exception) << "cut at " << length;
}

}  // namespace
