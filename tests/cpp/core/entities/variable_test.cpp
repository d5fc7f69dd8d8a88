/*
 * Checks that a variable_t is a handle on a shared value cell: copying and assigning pass on the
 * m_value pointer, while the name and the listed flag belong to each handle. Both is_same and
 * get_hash_int are expected to follow the cell and not the name. Several tests reach into the
 * public members m_value, m_name and m_listed to inspect that sharing or to break it, and none
 * depends on another having run.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tavrel/core/entities/variable.hpp"

using tavrel::core::variable_t;

namespace {

TEST(Variable, DefaultHoldsZeroUnderAnEmptyNameAndIsListed) {
    const variable_t v;
    EXPECT_EQ(v.value(), 0.0);
    EXPECT_EQ(v.name(), "");
    EXPECT_TRUE(v.is_listed());
    ASSERT_NE(v.m_value, nullptr);
    EXPECT_FALSE(v.is_same(variable_t()));  // every default variable has its own cell
}

TEST(Variable, CopiesShareTheCellWhereverTheyAreHeld) {
    variable_t x("x", 1.5);
    const variable_t copy = x;
    // The vector holds copies of copies, so the write through x below must reach handles that were
    // made before it.
    const std::vector<variable_t> held{x, copy};
    x.set_value(4.0);
    EXPECT_EQ(copy.value(), 4.0);
    for (const variable_t& v : held) {
        EXPECT_EQ(v.value(), 4.0);
        EXPECT_TRUE(v.is_same(x));
        EXPECT_EQ(v.get_hash_int(), x.get_hash_int());
    }
}

TEST(Variable, SameNameWithSeparateCellsIsAnotherVariable) {
    const variable_t a("q", 1.0);
    const variable_t b("q", 1.0);
    EXPECT_FALSE(a.is_same(b));
    EXPECT_NE(a.get_hash_int(), b.get_hash_int());
}

TEST(Variable, IdentityIsTheCellNotTheNameOrFlag) {
    variable_t a("a", 2.0);
    variable_t renamed = a;
    renamed.m_name = "b";
    renamed.m_listed = false;
    EXPECT_TRUE(renamed.is_same(a));
    EXPECT_TRUE(a.is_listed());
    EXPECT_EQ(a.name(), "a");
}

TEST(Variable, AssignmentMakesTheTargetTheSourceAndLeavesTheOldCellToItsCopies) {
    variable_t target("t", 1.0);
    const variable_t old_copy = target;
    const variable_t source("s", 2.0, false);
    target = source;
    EXPECT_TRUE(target.is_same(source));
    EXPECT_EQ(target.name(), "s");
    EXPECT_FALSE(target.is_listed());
    EXPECT_EQ(target.value(), 2.0);
    EXPECT_EQ(old_copy.value(), 1.0);
    // Assignment dropped target's hold on the first cell, which leaves old_copy as its sole owner,
    // still reading 1.0.
    EXPECT_EQ(old_copy.m_value.use_count(), 1);
}

TEST(Variable, AMovedFromVariableKeepsItsCell) {
    variable_t a("a", 3.0);
    const variable_t b = std::move(a);
    ASSERT_NE(a.m_value, nullptr);  // NOLINT(bugprone-use-after-move): that is the point
    EXPECT_TRUE(a.is_same(b));
    EXPECT_EQ(a.value(), 3.0);
}

// The cell is a public member: a variable whose cell was taken away refuses to be read or
// written instead of dereferencing nothing.
TEST(Variable, AVariableWithoutCellRefusesValueAccess) {
    variable_t x("x", 1.0);
    x.m_value.reset();
    EXPECT_THROW(x.value(), tavrel::tavrel_exc);
    EXPECT_THROW(x.set_value(2.0), tavrel::tavrel_exc);
}

}  // namespace
