// The random device behind connection ids and perturbation seeds: which token it is built with,
// the fallback when the library does not know the preferred one, and that every call builds its
// device afresh with the token named at that time.
#include "tavrel/core/entities/detail/random_seed.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "entity_tree.hpp"
#include "tavrel/core/entities/event_dispatcher_i.hpp"

namespace {

namespace detail = tavrel::core::entities::detail;

bool library_accepts(const char* token) {
    try {
        std::random_device device(token);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Names another token for the length of a test.
class scoped_token {
public:
    explicit scoped_token(std::string token) : m_saved(detail::random_device_token()) {
        detail::random_device_token() = std::move(token);
    }
    scoped_token(const scoped_token&) = delete;
    scoped_token& operator=(const scoped_token&) = delete;
    ~scoped_token() { detail::random_device_token() = m_saved; }

private:
    std::string m_saved;
};

TEST(RandomSeed, TheProcessTakesGetentropyWhereTheLibraryOffersIt) {
    const std::string expected = library_accepts("getentropy") ? "getentropy" : "default";
    EXPECT_EQ(detail::random_device_token(), expected);
}

TEST(RandomSeed, ATokenTheLibraryDoesNotKnowFallsBack) {
    EXPECT_STREQ(detail::accepted_random_device_token("no-such-token", "default"), "default");
    EXPECT_STREQ(detail::accepted_random_device_token("default", "no-such-token"), "default");
}

// The token is read at every call: no device outlives its call.
TEST(RandomSeed, ConnectionIdsAndPerturbationsBuildTheirDeviceWithTheNamedToken) {
    tavrel_test::node_t node = tavrel_test::make_node("node", [](tavrel_test::node_i& n) {
        n.m_parameters = {tavrel_test::make_parameter()};
    });
    {
        const scoped_token unknown("no-such-token");
        EXPECT_THROW(tavrel::core::entities::genuid(), std::runtime_error);
        EXPECT_THROW(node.shake(), std::runtime_error);
    }
    {
        const scoped_token fallback("default");
        EXPECT_NO_THROW(tavrel::core::entities::genuid());
        EXPECT_NO_THROW(node.shake());
    }
    EXPECT_NO_THROW(tavrel::core::entities::genuid());
}

}  // namespace
