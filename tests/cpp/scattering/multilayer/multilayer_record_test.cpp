// The start-up list first: it defines this program's multilayer index error.
#include "support/startup_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/data/record_fixtures.hpp"
#include "scattering/multilayer/multilayer_fixtures.hpp"
#include "support/record_hex.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::entities::implementation_access;
using multilayer_impl = tavrel::scattering::multilayer::multilayer_h<multilayer_t>;

// The sample's record as its fields are written by hand into a fresh archive: the handle's
// version, the pointer record's id, handler name and version, then the sample's own fields.
// The count is given apart from the stacks, so that a crafted count can be written.
std::string sample_record(abc_multilayer_i& sample, std::uint64_t count, const std::vector<layerstack_t>& stacks) {
    return written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::serialization::save_class_version<multilayer_t>(archive);
        // The sample is the archive's first object: it takes the first number.
        const std::uint32_t id = archive.registerSharedPointer(std::make_shared<const int>(0));
        archive(id, std::string("multilayer_handler"), std::uint32_t{0});
        tavrel::core::entities::save_base_record<abc_multilayer_i>(archive, sample);
        tavrel::serialization::save_handle(archive, sample.get_frgr());
        tavrel::serialization::save_handle(archive, sample.get_bkgr());
        archive(count);
        for (const layerstack_t& stack : stacks) tavrel::serialization::save_handle(archive, stack);
    });
}

TEST(multilayer_record, holds_base_layers_count_and_stacks_in_order) {
    sample_fixture fixture({"S1", "S2", "S1"});
    fixture.sample.set_name("sample");
    fixture.sample.set_notes("notes");
    EXPECT_EQ(hex(handle_bytes(fixture.sample)),
              hex(sample_record(fixture.impl(), 3,
                                {fixture.stack("S1"), fixture.stack("S2"), fixture.stack("S1")})));

    // After the base: the layer handle's version once, two empty layers and no stacks.
    multilayer_t bare = tavrel::multilayer(layer_t(), layer_t());
    const std::string bytes = handle_bytes(bare);
    const std::string base = written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::serialization::save_class_version<multilayer_t>(archive);
        const std::uint32_t id = archive.registerSharedPointer(std::make_shared<const int>(0));
        archive(id, std::string("multilayer_handler"), std::uint32_t{0});
        tavrel::core::entities::save_base_record<abc_multilayer_i>(archive, impl_of(bare));
    });
    ASSERT_EQ(bytes.substr(0, base.size()), base);
    EXPECT_EQ(hex(bytes.substr(base.size())), version0 + null_pointer + null_pointer + raw<std::uint64_t>(0));
}

// Read back with its foreground, background, stack order and sharing, and bound as every
// loaded handle is.
TEST(multilayer_record, round_trips_and_the_loaded_sample_is_bound) {
    sample_fixture fixture({"S1", "S2", "S1"});
    fixture.sample.set_name("sample");
    multilayer_t loaded = read_handle<multilayer_t>(handle_bytes(fixture.sample));
    abc_multilayer_i& ml = impl_of(loaded);

    EXPECT_EQ(loaded.name(), "sample");
    ASSERT_EQ(ml.size(), 3u);
    EXPECT_EQ(ml.get(0).get_hash_int(), ml.get(2).get_hash_int());
    EXPECT_NE(ml.get(0).get_hash_int(), fixture.stacks.at("S1").get_hash_int());
    EXPECT_EQ(impl_behind(ml.get(0)).total_thickness(), 90);
    EXPECT_EQ(impl_behind(ml.get(1)).total_thickness(), 5);
    EXPECT_EQ(impl_behind(ml.get_frgr()).thickness(), 1000);
    EXPECT_EQ(impl_behind(ml.get_bkgr()).thickness(), -1000);
    EXPECT_EQ(ml.total_thickness(), 185);

    event_counter events(loaded);
    ml.get(0).dispatch_value_changed();
    EXPECT_EQ(events.values, 2) << "a stack held twice is bound twice";
    ml.get_frgr().dispatch_value_changed();
    EXPECT_EQ(events.values, 3);
}

TEST(multilayer_record, empty_children_round_trip_empty) {
    multilayer_t sample = tavrel::multilayer(layer_t(), layer_t());
    EXPECT_THROW(impl_of(sample).add(layerstack_t()), tavrel::tavrel_exc);
    multilayer_t loaded = read_handle<multilayer_t>(handle_bytes(sample));
    abc_multilayer_i& ml = impl_of(loaded);
    EXPECT_EQ(implementation_access::get(ml.get_frgr()), nullptr);
    EXPECT_EQ(implementation_access::get(ml.get_bkgr()), nullptr);
    ASSERT_EQ(ml.size(), 1u);
    EXPECT_EQ(implementation_access::get(ml.get(0)), nullptr);
    ml.erase(0);
    EXPECT_EQ(ml.size(), 0u);
}

// The implementation's own load reads into its fields in place (surplus stacks dropped),
// binds the multilayer to nothing and dispatches nothing: the handle's reader binds it.
TEST(multilayer_record, load_binds_and_dispatches_nothing) {
    sample_fixture source({"S2"});
    const std::string payload =
        written([&](cereal::BinaryOutputArchive& archive) { source.impl().save(archive, 0); });

    sample_fixture target({"S1", "S3", "S4"});
    abc_multilayer_i& ml = target.impl();
    event_counter events(target.sample);
    std::istringstream in(payload);
    cereal::BinaryInputArchive archive(in);
    ml.load(archive, 0);

    EXPECT_EQ(events.states + events.values, 0);
    ASSERT_EQ(ml.size(), 1u);
    EXPECT_EQ(impl_behind(ml.get(0)).total_thickness(), 5);
    ml.get(0).dispatch_value_changed();
    ml.get_frgr().dispatch_value_changed();
    EXPECT_EQ(events.values, 0);
    EXPECT_EQ(impl_behind(ml.get_frgr()).thickness(), 1000) << "the foreground was read too";
    EXPECT_NE(ml.get_frgr().get_hash_int(), target.foreground.get_hash_int());
}

// A count far beyond the record meets the end of the stream before it sizes anything; every
// cut of a whole record fails with the archive's short-read error.
TEST(multilayer_record, crafted_and_truncated_records_fail_cleanly) {
    sample_fixture fixture({"S1", "S2"});
    try {
        read_handle<multilayer_t>(sample_record(fixture.impl(), 1ull << 40, {}));
        FAIL() << "no error";
    } catch (const cereal::Exception& error) {
        EXPECT_NE(std::string(error.what()).find("Failed to read"), std::string::npos) << error.what();
    }

    const std::string whole = handle_bytes(fixture.sample);
    for (std::size_t length = 0; length < whole.size(); ++length)
        EXPECT_THROW(read_handle<multilayer_t>(whole.substr(0, length)), cereal::Exception) << "cut at " << length;
}

}  // namespace
