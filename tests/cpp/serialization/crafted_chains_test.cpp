// Crafted records that the writers never write, read by the real readers of the setting,
// parameter, data set and data stack records: cycles, back-reference chains and definitions
// whose walks multiply are refused with a clear error just beyond their bound and read at it,
// and so are records whose counts lie beyond the bytes or that lack a "Name" or "Notes".
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "crafted_records.hpp"
#include "record_harness.hpp"

namespace {

namespace crafted = tavrel_fuzz::crafted;
using tavrel::core::data_t;
using tavrel::core::datastack_t;
using tavrel::core::functor_t;
using tavrel::core::parameter_t;
using tavrel::core::setting_t;
using tavrel::core::entities::implementation_access;

// Every record of the bytes, as the handle records' own readers read them.
template <class Handle>
std::vector<Handle> read_all(const std::string& bytes) {
    std::istringstream in(bytes);
    return tavrel_fuzz::load_records<Handle>(in);
}

struct refused_case {
    const char* name;
    std::function<std::string()> bytes;
    std::function<void(const std::string&)> read;
    std::string message;  // the start of what()
};

std::ostream& operator<<(std::ostream& out, const refused_case& c) { return out << c.name; }

const auto settings = [](const std::string& bytes) { read_all<setting_t>(bytes); };
const auto parameters = [](const std::string& bytes) { read_all<parameter_t>(bytes); };
const auto stacks = [](const std::string& bytes) { read_all<datastack_t>(bytes); };
const auto functors = [](const std::string& bytes) { read_all<functor_t<double>>(bytes); };

// Read into a target that holds a data set: it must keep it.
const auto into_a_data_set = [](const std::string& bytes) {
    using tavrel::core::array_t;
    data_t target = tavrel::data(array_t<double>(1, 0.5), array_t<double>(1, 1.0), "kept", "");
    const std::size_t before = target.get_hash_int();
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    try {
        tavrel::serialization::load_entity_handle(archive, target);
    } catch (...) {
        EXPECT_EQ(target.get_hash_int(), before);
        EXPECT_EQ(target.name(), "kept");
        throw;
    }
};

// What the walks' bounds refuse, whichever record makes the graph.
const std::string too_deep = "A loaded entity nests more than 24 levels of entities";
const std::string costly_walk = "A loaded entity's parameter or variable walk would visit more than 1048576 entities";

const std::string follows_itself =
    "Setting record refers to a setting that is still being read: a setting cannot follow itself";
const std::string chain_too_long = "Setting record follows a chain of more than 128 settings";

class refused_record : public testing::TestWithParam<refused_case> {};

TEST_P(refused_record, ends_in_a_clear_error) {
    const refused_case& c = GetParam();
    try {
        c.read(c.bytes());
        ADD_FAILURE() << "read without error";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    crafted, refused_record,
    testing::Values(
        refused_case{"setting_following_itself", crafted::setting_following_itself, settings, follows_itself},
        refused_case{"settings_following_in_a_loop", [] { return crafted::settings_following_in_a_loop(3); },
                     settings, follows_itself},
        // The 130th follows 129 settings.
        refused_case{"setting_chain_beyond_the_bound", [] { return crafted::setting_chain(130); }, settings,
                     chain_too_long},
        refused_case{"stack_of_names_following_beyond_the_bound",
                     [] { return crafted::stack_of_following_names(130); }, stacks, chain_too_long},
        // The outer parameter is the 25th level, the independent one the first.
        refused_case{"dependent_chain_beyond_the_bound", [] { return crafted::dependent_chain(23); }, parameters,
                     too_deep},
        // 1,381,170 entities on the parameter walk.
        refused_case{"doubly_defined_beyond_the_bound", [] { return crafted::doubly_defined(12); }, parameters,
                     costly_walk},
        // The same bounds for trees of functors, which nest through back-references alike.
        refused_case{"functor_chain_beyond_the_bound", [] { return crafted::functor_chain(24); }, functors, too_deep},
        refused_case{"functors_doubly_nested_beyond_the_bound", [] { return crafted::functor_doubly_nested(12); },
                     functors, costly_walk},
        refused_case{"data_set_without_name", [] { return crafted::data_set_without("Name"); }, into_a_data_set,
                     "Entity record holds an empty \"Name\" setting"},
        refused_case{"data_set_without_notes", [] { return crafted::data_set_without("Notes"); }, into_a_data_set,
                     "Entity record holds an empty \"Notes\" setting"},
        // 2^35 mask entries claimed by a 500-byte record, refused before anything is allocated.
        refused_case{"stack_member_with_a_mask_beyond_the_file",
                     [] { return crafted::stack_with_mask_beyond_the_file(std::uint64_t(1) << 35); }, stacks,
                     "Failed to read 34359738368 bytes from input stream! Read "}),
    [](const testing::TestParamInfo<refused_case>& info) { return std::string(info.param.name); });

TEST(crafted_chain, settings_may_follow_a_chain_as_long_as_the_bound) {
    const std::vector<setting_t> loaded = read_all<setting_t>(crafted::setting_chain(129));
    ASSERT_EQ(loaded.size(), 129u);
    const std::vector<datastack_t> stacks = read_all<datastack_t>(crafted::stack_of_following_names(129));
    EXPECT_EQ(implementation_access::get(stacks.at(0))->size(), 129u);
}

TEST(crafted_chain, a_definition_nested_as_deep_as_the_bound_is_read) {
    // 24 levels, the independent parameter the first.
    const std::vector<parameter_t> loaded = read_all<parameter_t>(crafted::dependent_chain(22));
    ASSERT_EQ(loaded.size(), 1u);
    // Each of the 22 terms is 0.5.
    EXPECT_DOUBLE_EQ(implementation_access::get(loaded[0])->value(), 22 * 0.5);
    EXPECT_EQ(loaded[0].parameters().size(), 1u);
}

TEST(crafted_chain, functor_trees_at_the_bounds_are_read_and_walked) {
    const std::vector<functor_t<double>> chain = read_all<functor_t<double>>(crafted::functor_chain(23));
    ASSERT_EQ(chain.size(), 1u);
    // The outer functor, and below it the functor k of the chain (from 0) on a path of k + 1.
    std::size_t visits = 0;
    functor_t<double> outer = chain[0];
    outer.iterate_entities([&](tavrel::core::entity_interface*) { ++visits; }, -1);
    EXPECT_EQ(visits, 1u + 23u * 24u / 2u);
    const std::vector<functor_t<double>> doubly = read_all<functor_t<double>>(crafted::functor_doubly_nested(11));
    ASSERT_EQ(doubly.size(), 1u);
    functor_t<double> top = doubly[0];
    visits = 0;
    top.iterate_entities([&](tavrel::core::entity_interface*) { ++visits; }, -1);
    // Every path from the top: 2^12 - 1 functors.
    EXPECT_EQ(visits, 4095u);
}

TEST(crafted_chain, a_definition_whose_walk_stays_within_the_bound_is_read) {
    // 426,802 entities on the parameter walk, all paths ending at one independent parameter.
    const std::vector<parameter_t> loaded = read_all<parameter_t>(crafted::doubly_defined(11));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_DOUBLE_EQ(implementation_access::get(loaded[0])->value(), 1024.0);
    EXPECT_EQ(loaded[0].parameters().size(), 1u);
}

}  // namespace
