// Functor handles and the collection of their children's variables: which variables are taken,
// their order by name (checked against GNU sort as well), the first call counting, clones,
// failures, the order of the handle's construction, reset, and the stand-in's evaluation.
#include "tavrel/core/functor/functor.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/functor/functor_fixtures.hpp"
#include "tavrel/framework/parameters.hpp"

using namespace functor_test;

namespace {

// ---- which variables are collected ----

struct collection_tree {
    // The cases below fill these fields by position, so their order is part of how every case is
    // written.
    std::vector<variable_t> own;
    std::vector<real_functor> functors;
    std::vector<parameter_t> parameters;
    // No value leaves the tree without an exclusion list of its own; a value goes to the concrete
    // constructor together with the children.
    std::optional<std::vector<variable_t>> exclude;
    // Must hold the very variables used in the tree, in name order: entries are compared by name
    // and cell, so a new variable with the same name would not match.
    std::vector<variable_t> expected;
};

// The tree is built by a function, so that each case makes its variables when its test runs and
// can put the same cells into the tree and the expected list.
struct collection_case {
    std::string name;
    std::function<collection_tree()> build;
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const collection_case& c, std::ostream* out) { *out << c.name; }

class Collection : public testing::TestWithParam<collection_case> {};

TEST_P(Collection, TakesEachListedCellOnceLessTheExcludedOnes) {
    collection_tree tree = GetParam().build();
    // Constructing the handle already collects, which is why no test step asks for it.
    const real_functor functor = sum_functor<double>(tree.own, tree.functors, tree.parameters, tree.exclude);
    // The comparison is position by position, so it checks the order by name along with the choice
    // of variables.
    EXPECT_EQ(collected(functor), entries_of(tree.expected));
    EXPECT_TRUE(impl_of(functor).variables_collected());
}

INSTANTIATE_TEST_SUITE_P(
    SmallTrees, Collection,
    testing::Values(
        // The functor's own variables are not its children's.
        collection_case{"no_children_gives_an_empty_list",
                        [] {
                            return collection_tree{{variable_t("own")}, {}, {tavrel::framework::parameter(0.5, 0, 1)},
                                                   std::nullopt, {}};
                        }},
        collection_case{"cell_less_and_unlisted_variables_are_skipped",
                        [] {
                            // The one variable to be taken stands last in the child's list, so the
                            // skipped entries before it must not end the reading of that list.
                            const variable_t listed("listed");
                            variable_t cell_less("cell_less");
                            // Drops the cell but keeps the name, leaving an entry with a null
                            // value pointer.
                            cell_less.m_value.reset();
                            const variable_t unlisted("unlisted", 1.0, false);
                            return collection_tree{{}, {scripted({cell_less, unlisted, listed})}, {}, std::nullopt,
                                                   {listed}};
                        }},
        collection_case{"a_cell_shared_by_two_children_is_taken_once_under_the_first_name",
                        [] {
                            // The cell is met as "zeta" in the first child and as "alpha" in the
                            // second. The first name stays, so sorting gives y, zeta; had the
                            // later name won, the list would read alpha, y.
                            const variable_t shared("zeta"), other("y");
                            return collection_tree{{},
                                                   {sum_functor<double>({shared}),
                                                    sum_functor<double>({renamed(shared, "alpha"), other})},
                                                   {},
                                                   std::nullopt,
                                                   {other, shared}};
                        }},
        // Given to the concrete constructor, before the handle exists; the handle's empty list
        // then changes nothing.
        collection_case{"exclusion_is_by_cell_whatever_the_name",
                        [] {
                            // The exclusion entry has p's cell and q's name. Matching by cell
                            // removes p and leaves q; matching by name would do the reverse.
                            const variable_t p("p"), q("q");
                            return collection_tree{
                                {}, {sum_functor<double>({p, q})}, {}, std::vector<variable_t>{renamed(p, "q")}, {q}};
                        }},
        collection_case{"an_exclusion_entry_without_a_cell_excludes_nothing",
                        [] {
                            // The excluded name equals p's, but with no cell behind it there is
                            // nothing to match, and both variables stay.
                            const variable_t p("p"), q("q");
                            variable_t cell_less("p");
                            cell_less.m_value.reset();
                            return collection_tree{
                                {}, {sum_functor<double>({p, q})}, {}, std::vector<variable_t>{cell_less}, {p, q}};
                        }},
        // The walk hands out the direct child and then its children, each asked for its list.
        collection_case{"the_walk_reaches_the_grandchild_of_a_child_that_hides_its_variables",
                        [] {
                            // The middle child answers with an empty list, so g can only arrive by
                            // asking the grandchild itself.
                            const variable_t g("g");
                            return collection_tree{
                                {}, {scripted({}, {sum_functor<double>({g})})}, {}, std::nullopt, {g}};
                        }}),
    [](const testing::TestParamInfo<collection_case>& info) { return info.param.name; });

// ---- order by name ----

struct sort_case {
    // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    std::string name;
    std::vector<std::string> names;
    std::vector<std::string> sorted;
};

// Puts the names into a child in the order given and reads them back from a parent. The extra
// level is needed because a functor's own variables do not enter its collected list.
std::vector<std::string> collected_names(const std::vector<std::string>& names) {
    std::vector<variable_t> variables;
    for (const std::string& name : names) variables.emplace_back(name);
    const real_functor functor = sum_functor<double>({}, {sum_functor<double>(variables)});
    std::vector<std::string> result;
    for (const variable_t& variable : impl_of(functor).collected_variables()) result.push_back(variable.m_name);
    return result;
}

void PrintTo(const sort_case& c, std::ostream* out) { *out << c.name; }

class SortByName : public testing::TestWithParam<sort_case> {};

// The UTF-8 names show the difference: their first byte 0xc3 is 195 as an unsigned value and
// follows "~" (126), but as a signed char it would be -61 and come before every ASCII name.
TEST_P(SortByName, OrdersByUnsignedBytes) { EXPECT_EQ(collected_names(GetParam().names), GetParam().sorted); }

// GNU sort under the C locale orders lines by their bytes as unsigned values: it must agree.
TEST_P(SortByName, AgreesWithGnuSortInTheCLocale) {
    // popen starts a shell, so a missing sort does not give a null stream here; it shows up as an
    // empty output, since the shell's complaint is discarded.
    std::FILE* version = ::popen("sort --version 2>/dev/null", "r");
    char line[256] = {};
    // The first line is enough, as GNU sort names its package there. The null test must come
    // first, because fgets needs an open stream.
    const bool gnu = version != nullptr && std::fgets(line, sizeof line, version) != nullptr &&
                     std::string(line).find("GNU coreutils") != std::string::npos;
    // Closed before the skip below, which returns from the test at once.
    if (version != nullptr) ::pclose(version);
    if (!gnu) GTEST_SKIP() << "GNU coreutils' sort is not installed";

    // The process id keeps test processes running side by side from sharing a file. Cases within
    // one process reuse the name, and opening the stream truncates what is there.
    const std::filesystem::path input =
        std::filesystem::temp_directory_path() / ("tavrel-functor-sort-" + std::to_string(::getpid()));
    {
        // The block closes the stream, so that all bytes are in the file before sort opens it.
        // Each name is one line: an empty name becomes an empty line, and a name may not contain a
        // line break.
        std::ofstream out(input, std::ios::binary);
        for (const std::string& name : GetParam().names) out << name << '\n';
    }
    std::FILE* sorted = ::popen(("LC_ALL=C sort '" + input.string() + "'").c_str(), "r");
    ASSERT_NE(sorted, nullptr);
    std::string output;
    // The character is kept as an int until it has been compared with EOF; as a char, a byte 0xff
    // could be taken for the end.
    for (int c = std::fgetc(sorted); c != EOF; c = std::fgetc(sorted)) output.push_back(static_cast<char>(c));
    // pclose waits for the command and returns its status, so an output cut short by a failing
    // sort is reported as such.
    EXPECT_EQ(::pclose(sorted), 0);
    std::filesystem::remove(input);

    std::string expected;
    // Each name gets its line break back, the last one too, to match the form in which sort writes
    // its lines.
    for (const std::string& name : collected_names(GetParam().names)) expected += name + '\n';
    EXPECT_EQ(output, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SortByName,
    testing::Values(sort_case{"upper_case_first_and_a_prefix_before_its_extensions",
                              {"b", "B", "a1", "a"},
                              {"B", "a", "a1", "b"}},
                    sort_case{"empty_blank_underscore_and_utf8_after_all_ascii",
                              {"\xc3\xa9", "z", "", "ab", "_", " ", "Z", "a", "\xce\xa9", "~", "\xc3\xa4"},
                              {"", " ", "Z", "_", "a", "ab", "z", "~", "\xc3\xa4", "\xc3\xa9", "\xce\xa9"}}),
    [](const testing::TestParamInfo<sort_case>& info) { return info.param.name; });

// ---- the first call counts ----

TEST(InheritVariables, ALaterCallWithAnExclusionListRemovesNothing) {
    // The handle collected p and q with an empty exclusion when it was built. The list then counts
    // as collected, so the second call, which names both, must leave it whole.
    const variable_t p("p"), q("q");
    const real_functor functor = sum_functor<double>({}, {sum_functor<double>({p, q})});
    implementation_access::get(functor)->inherit_variables({p, q});
    EXPECT_EQ(collected(functor), entries_of({p, q}));
}

// A child's change is heard (its state change reaches the functor) but leaves the list alone.
// A clone whose copy keeps the list shows it as it was, with the exclusion of the original's
// constructor; one whose copy forgets it collects from the children as they are now.
struct clone_case {
    // The expected variables are given by name only, because the variables themselves are made
    // inside the test.
    std::string name;
    bool afresh;
    std::vector<std::string> expected;
};

void PrintTo(const clone_case& c, std::ostream* out) { *out << c.name; }

class Clone : public testing::TestWithParam<clone_case> {};

TEST_P(Clone, KeepsTheCopiedListOrCollectsAfresh) {
    // The original excludes p and so collects q alone. The child gains r only afterwards, which
    // makes three different answers possible: the kept list, a fresh one with the exclusion, and a
    // fresh one without it.
    const variable_t p("p"), q("q"), r("r");
    const real_functor child = sum_functor<double>({p, q});
    real_functor original = sum_functor<double>({}, {child}, {}, std::vector<variable_t>{p});
    mutable_impl_of(child).add_variable(r);
    EXPECT_EQ(collected(original), entries_of({q}));

    // Set on the original before cloning, since the choice is made while the copy is built.
    mutable_impl_of(original).set_clones_collect_afresh(GetParam().afresh);
    // clone hands over a raw pointer that the caller owns.
    const std::unique_ptr<real_functor> copy(original.clone());
    EXPECT_NE(copy->get_hash_int(), original.get_hash_int());
    EXPECT_TRUE(impl_of(*copy).variables_collected());
    std::vector<variable_t> expected;
    // Turns the expected names back into the variables of this test, as the comparison needs their
    // cells. The outer loop runs in name order, so the result is sorted as well.
    for (const variable_t& variable : {p, q, r})
        for (const std::string& name : GetParam().expected)
            if (variable.m_name == name) expected.push_back(variable);
    EXPECT_EQ(collected(*copy), entries_of(expected));
    // The copy is wired like a new functor: it hears the shared child.
    int heard = 0;
    // Bound after the copy is complete, so only the next change is counted. Exactly one event is
    // expected: a copy that is not wired gives 0, and one wired twice to the child would give 2.
    const auto connection = copy->bind(tavrel::core::entities::state_changed_event, [&heard] { ++heard; });
    mutable_impl_of(child).add_variable(variable_t("s"));
    EXPECT_EQ(heard, 1);
}

// The fresh copy lists p again because the exclusion belonged to the original's construction, and
// r because the child has it by now.
INSTANTIATE_TEST_SUITE_P(Copies, Clone,
                         testing::Values(clone_case{"copy_keeps_the_list", false, {"q"}},
                                         clone_case{"copy_collects_afresh", true, {"p", "q", "r"}}),
                         [](const testing::TestParamInfo<clone_case>& info) { return info.param.name; });

// ---- failures ----

TEST(InheritVariables, AFailingChildLeavesWhatCameBeforeAndARetryAddsNoRepeats) {
    // The children are met in the order z1, m, a1, the reverse of the order by name, so the final
    // check can tell sorting from mere appending.
    const variable_t first("z1"), failed("m"), last("a1");
    // Shared with the scripted child, so the test can switch the failure off after the child has
    // been moved into the tree.
    const auto failing = std::make_shared<bool>(true);
    // Collection is called on the bare implementation, because a failure inside the handle's
    // constructor would destroy the object whose list is to be examined.
    auto impl = std::make_unique<real_sum>(std::vector<variable_t>{},
                                           std::vector<real_functor>{sum_functor<double>({first}),
                                                                     scripted({failed}, {}, failing),
                                                                     sum_functor<double>({last})});
    EXPECT_THROW(
        {
            try {
                impl->inherit_variables({});
            } catch (const tavrel::tavrel_exc& error) {
                // The message is checked here and the error thrown on, so that the outer macro can
                // check its type.
                EXPECT_STREQ(error.what(), "child failed");
                throw;
            }
        },
        tavrel::tavrel_exc);
    // Only z1 is there: the second child failed, and a1 in the third was not reached.
    EXPECT_EQ(entries_of(impl->collected_variables()), entries_of({first}));
    // Must stay false after a failure, or the next collection would be taken for a repeated one
    // and do nothing.
    EXPECT_FALSE(impl->variables_collected());

    *failing = false;
    // Building the handle collects again from the first child on. z1 is met a second time, but its
    // cell is already in the list, so it appears once.
    const real_functor functor(std::move(impl));
    EXPECT_EQ(collected(functor), entries_of({last, failed, first}));
    EXPECT_TRUE(impl_of(functor).variables_collected());
}

// The scripted child can be built although it is set to fail, since its own variables are asked
// for only when a parent collects.
TEST(FunctorHandle, AFailingCollectionLeavesNoHandleAndReleasesTheImplementation) {
    const real_functor child = scripted({}, {}, std::make_shared<bool>(true));
    auto impl = std::make_unique<real_sum>(std::vector<variable_t>{}, std::vector<real_functor>{child});
    // Ownership goes to the handle under construction, so the implementation must be destroyed as
    // the exception leaves the constructor.
    EXPECT_THROW(real_functor{std::move(impl)}, tavrel::tavrel_exc);
    // The implementation held the other reference to the child.
    EXPECT_EQ(implementation_access::pointer(child).use_count(), 1);
}

// ---- the handle ----

// Records how the handle asks the implementation to collect, and what the implementation looks
// like by then.
class recording_functor_h : public real_sum {
public:
    using real_sum::real_sum;

    // The size is read before the list is moved on to the base class, which leaves it in an
    // unspecified state.
    void inherit_variables(std::vector<variable_t> exclude) override {
        ++calls;
        excluded = exclude.size();
        real_sum::inherit_variables(std::move(exclude));
    }
    // Takes its snapshot before the base class collects, so the values show what had been done by
    // the time the children are asked.
    void collect_child_variables(std::vector<variable_t>& exclude) override {
        parameters_inherited = m_parameters_inherited;
        inherited_parameters = m_inherited_parameters.size();
        connections = m_connections.size();
        real_sum::collect_child_variables(exclude);
    }

    int calls = 0;
    // Starts at a value the handle does not pass, so that the 0 expected later proves the call was
    // seen.
    std::size_t excluded = 99;
    bool parameters_inherited = false;
    std::size_t inherited_parameters = 0;
    std::size_t connections = 0;
};

TEST(FunctorHandle, CollectsThroughTheInterfaceAfterWiringAndInheritingParameters) {
    const parameter_t parameter = tavrel::framework::parameter(0.5, 0, 1);
    // One functor and one parameter are the two children counted below: 2 * 2 connections, plus 2
    // and 2, make 8.
    auto made = std::make_unique<recording_functor_h>(std::vector<variable_t>{},
                                                      std::vector<real_functor>{sum_functor<double>({})},
                                                      std::vector<parameter_t>{parameter});
    // Taken before the pointer is moved away. It stays valid because the handle keeps the same
    // object alive to the end of the test.
    const recording_functor_h& impl = *made;
    const real_functor functor(std::move(made));
    EXPECT_EQ(impl.calls, 1);
    EXPECT_EQ(impl.excluded, 0u);
    EXPECT_TRUE(impl.parameters_inherited);
    EXPECT_EQ(impl.inherited_parameters, 1u);
    // Two children with state and value each, "Name" and "Notes", and the two default handlers.
    EXPECT_EQ(impl.connections, 8u);
}

TEST(FunctorHandle, AnEmptyPointerGivesAnEmptyHandleThatCannotBeCloned) {
    // A null pointer must be accepted without wiring or collecting anything.
    real_functor functor{std::unique_ptr<real_functor::interface_type>()};
    EXPECT_EQ(implementation_access::get(functor), nullptr);
    // Stands outside the try block: on an empty handle, reset has to pass without an error, unlike
    // clone.
    functor.reset(variable_t("a"), variable_t("b"));
    try {
        // The delete frees the copy should clone return one, before the failure is reported.
        delete functor.clone();
        FAIL() << "clone of an empty handle";
    } catch (const tavrel::tavrel_exc& error) {
        EXPECT_NE(std::string(error.what()).find("attempt to call method of class with empty implementation"),
                  std::string::npos)
            << error.what();
    }
}

TEST(FunctorHandle, ResetReplacesInTheTreeButLeavesTheCollectedList) {
    const variable_t old_variable("a", 1.0), replacement("b", 2.0);
    const parameter_t old_parameter = tavrel::framework::parameter(0.5, 0, 1);
    const real_functor child = sum_functor<double>({old_variable});
    real_functor functor = sum_functor<double>({}, {child}, {old_parameter});
    // The replacement reaches the child's own variables, while the parent's list keeps the old
    // cell, as it is not collected again.
    functor.reset(old_variable, replacement);
    EXPECT_EQ(entries_of(impl_of(child).own_variables()), entries_of({replacement}));
    EXPECT_EQ(collected(functor), entries_of({old_variable}));
    functor.reset(old_parameter, tavrel::framework::parameter(0.25, 0, 1));
    // The child now gives 2.0 and the new parameter 0.25. Before the two resets the sum was 1.0 +
    // 0.5 = 1.5, so a missed replacement of either kind changes the result.
    EXPECT_DOUBLE_EQ(impl_of(functor).evaluate(), 2.25);
}

// ---- the stand-in's evaluation ----

template <class T>
class Evaluation : public testing::Test {};

using result_types = testing::Types<bool, double, std::complex<double>>;
TYPED_TEST_SUITE(Evaluation, result_types);

// Own variables, parameters and child results summed; a child contributes its result (1 for a
// true boolean, the real part of a complex one).
TYPED_TEST(Evaluation, SumsVariablesParametersAndChildResults) {
    // First -1.5 + 1.0 + 0.5 = 0, which is false as a boolean; with x at 0.5 the sum is 2, which
    // is true. These values are exact in binary, so plain equality is enough.
    variable_t x("x", -1.5);
    const functor_t<TypeParam> child = sum_functor<TypeParam>({variable_t("y", 1.0)});
    // The functor gets a copy of x that shares its cell, which is how the later set_value reaches
    // the evaluation.
    const functor_t<TypeParam> functor =
        sum_functor<TypeParam>({x}, {child}, {tavrel::framework::parameter(0.5, 0, 1)});
    // Gives the sum in the functor's result type: whether it is nonzero for bool, otherwise the
    // number itself.
    const auto expected = [](double sum) {
        if constexpr (std::is_same_v<TypeParam, bool>) return sum != 0.0;
        else return TypeParam(sum);
    };
    EXPECT_EQ(impl_of(functor).evaluate(), expected(0.0));
    x.set_value(0.5);
    EXPECT_EQ(impl_of(functor).evaluate(), expected(2.0));
}

}  // namespace
