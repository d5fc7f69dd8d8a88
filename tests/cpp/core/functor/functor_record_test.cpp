// Records of the framework's stand-in functor: its bytes, round trips for the three result
// types (a child held twice comes back shared, the list is left to be collected), and crafted or
// truncated records.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "core/data/record_fixtures.hpp"
#include "core/functor/functor_fixtures.hpp"
#include "support/hex_bytes.hpp"
#include "tavrel/framework/parameters.hpp"

namespace {

using namespace functor_test;
using tavrel_test::from_hex;
using tavrel_test::handle_bytes;
using tavrel_test::read_handle;
using tavrel_test::text_record;
using tavrel_test::u64;

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}
bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The fields behind the base record of a functor with the one own variable x = 1.5 and no
// children: the variable count, its name, value and listed flag, then two empty child lists.
const std::string one_variable_fields =
    u64(1) + text_record("x") + from_hex("000000000000f83f 01") + u64(0) + u64(0);

TEST(FunctorRecord, BytesOfAFunctorWithOneVariable) {
    const std::string bytes = handle_bytes(sum_functor<double>({variable_t("x", 1.5)}));
    // Handle version, first pointer id, handler name, the type's version; then the base record.
    EXPECT_TRUE(starts_with(bytes, from_hex("00000000 01000080") + text_record("sum_functor_double_handler") +
                                       from_hex("00000000")));
    // The empty constraint map ends the base record.
    EXPECT_TRUE(ends_with(bytes, u64(0) + one_variable_fields));
}

template <class T>
class FunctorRoundTrip : public testing::Test {};

using result_types = testing::Types<bool, double, std::complex<double>>;
TYPED_TEST_SUITE(FunctorRoundTrip, result_types);

TYPED_TEST(FunctorRoundTrip, KeepsVariablesChildrenAndSharingAndLeavesTheListToBeCollected) {
    using functor = functor_t<TypeParam>;
    const functor child = sum_functor<TypeParam>({variable_t("z", 0.25)});
    functor original = sum_functor<TypeParam>({variable_t("x", 1.5), variable_t("y", 2.0, false)}, {child, child},
                                              {tavrel::framework::parameter(0.5, 0, 1)});
    original.set_name("f");
    original.set_notes("a sum");

    const functor loaded = read_handle<functor>(handle_bytes(original));
    EXPECT_NE(loaded.get_hash_int(), original.get_hash_int());
    EXPECT_EQ(loaded.name(), "f");
    EXPECT_EQ(loaded.notes(), "a sum");
    const auto& impl = impl_of(loaded);
    ASSERT_EQ(impl.own_variables().size(), 2u);
    EXPECT_EQ(impl.own_variables()[0].m_name, "x");
    EXPECT_EQ(impl.own_variables()[0].value(), 1.5);
    EXPECT_TRUE(impl.own_variables()[0].m_listed);
    EXPECT_EQ(impl.own_variables()[1].m_name, "y");
    EXPECT_FALSE(impl.own_variables()[1].m_listed);
    ASSERT_EQ(impl.child_functors().size(), 2u);
    EXPECT_EQ(impl.child_functors()[0].get_hash_int(), impl.child_functors()[1].get_hash_int());
    EXPECT_EQ(impl.evaluate(), impl_of(original).evaluate());

    // Collected only when asked, from the loaded children.
    EXPECT_FALSE(impl.variables_collected());
    EXPECT_TRUE(impl.collected_variables().empty());
    implementation_access::get(loaded)->inherit_variables({});
    EXPECT_EQ(collected(loaded), entries_of(impl_of(impl.child_functors()[0]).own_variables()));
}

TEST(FunctorRecord, AnEmptyChildIsRefused) {
    std::string bytes = handle_bytes(sum_functor<double>({variable_t("x", 1.5)}));
    // One child functor: a null pointer (the handle type's version was written for the root).
    bytes.replace(bytes.size() - 16, 16, u64(1) + from_hex("00000000") + u64(0));
    try {
        read_handle<real_functor>(bytes);
        FAIL() << "no error";
    } catch (const tavrel::tavrel_exc& error) {
        EXPECT_STREQ(error.what(), "sum functor: empty child is not allowed");
    }
}

TEST(FunctorRecord, AVariableCountBeyondTheRecordFailsWithoutAllocatingIt) {
    std::string bytes = handle_bytes(sum_functor<double>({variable_t("x", 1.5)}));
    bytes.replace(bytes.size() - one_variable_fields.size(), one_variable_fields.size(),
                  u64(std::uint64_t(1) << 62));
    EXPECT_THROW(read_handle<real_functor>(bytes), cereal::Exception);
}

TEST(FunctorRecord, TruncatedRecordsFailCleanlyAtEveryLength) {
    const std::string bytes = handle_bytes(
        sum_functor<double>({variable_t("x", 1.5)}, {sum_functor<double>({variable_t("z")})},
                            {tavrel::framework::parameter(0.5, 0, 1)}));
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_THROW(read_handle<real_functor>(bytes.substr(0, length)), std::exception) << "length " << length;
}

}  // namespace
