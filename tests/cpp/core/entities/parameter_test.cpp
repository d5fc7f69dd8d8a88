// The parameter handle: its own walk, membership, cloning, perturbation and the bulk array
// operations of the fitting objects.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "entity_tree.hpp"
#include "tavrel/core/data/array.hpp"

using namespace tavrel_test;
using tavrel::tavrel_exc;
using tavrel::core::array_t;
using parameter_interface = tavrel::core::entities::abc_parameter_i<parameter_t>;

namespace {

// Fixes how a parameter handle behaves in its walk, membership test, cloning, shaking, bulk array
// operations and replacement. Where the calls themselves matter, a recording implementation notes
// them in a journal that the test owns; elsewhere helpers build listed, unlisted and dependent
// parameters. Identity is judged by the hash integer: handles with the same one share an
// implementation. Empty handles are tried in each group, since some operations refuse them and
// others, such as the walk, do nothing.
const std::string empty_implementation = "attempt to call method of class with empty implementation";

// Notes every call of the interface that the handle makes, and fails where told to.
class recording_parameter_h : public parameter_interface {
public:
    recording_parameter_h(std::vector<std::string>& journal, double value, double lower, double upper,
                          bool fixed = false)
        : m_journal(journal), m_value(value), m_lower(lower), m_upper(upper), m_fixed(fixed) {}
    recording_parameter_h* do_clone() const override { return new recording_parameter_h(*this); }
    void save(cereal::BinaryOutputArchive&, unsigned int) const override {}
    void load(cereal::BinaryInputArchive&, unsigned int) override {}

    double value() const override {
        note("value");
        // The note is made first, so a call that fails still appears in the journal.
        if (m_fail) tavrel::tavrel_throw("value failed");
        return m_value;
    }
    void set_value(double value, bool first, bool second) override {
        // The two flags are written as digits, so false, false becomes "set_value 00".
        note("set_value " + std::to_string(first) + std::to_string(second));
        m_value = value;
    }
    void set_error(double error) override {
        note("set_error");
        // Throws before storing, so m_error keeps what it held.
        if (m_fail) tavrel::tavrel_throw("set_error failed");
        m_error = error;
    }
    bool is_fixed() const override {
        note("is_fixed");
        return m_fixed;
    }
    double min_value(bool flag) const override {
        note("min_value " + std::to_string(flag));
        return m_lower;
    }
    double max_value(bool flag) const override {
        note("max_value " + std::to_string(flag));
        return m_upper;
    }
    // Left out of the journal, so the exact call lists below say nothing about how often the
    // handle asks this.
    bool is_independent() const override { return true; }

    // A reference, so the test's vector must outlive the handles, and a copy made by do_clone
    // writes to the same journal.
    std::vector<std::string>& m_journal;
    double m_value;
    double m_lower;
    double m_upper;
    bool m_fixed;
    // No test sets an error of -1.0, so finding it means that set_error never stored anything.
    double m_error = -1.0;
    bool m_fail = false;

private:
    // Const like the getters that call it; it can still push, because constness does not reach
    // through a reference member.
    void note(const std::string& call) const { m_journal.push_back(call); }
};

recording_parameter_h& recorded(const parameter_t& parameter) {
    // The static_cast is unchecked, so pass only handles built on recording_parameter_h. An empty
    // handle throws in get_hash_int before the cast.
    return static_cast<recording_parameter_h&>(*reinterpret_cast<parameter_interface*>(parameter.get_hash_int()));
}

// The handles in the vector are copies that share their implementations with the caller's, so a
// test can dispatch through its own handle and be heard by the dependent parameter.
parameter_t dependent_on(std::vector<parameter_t> defining) {
    return parameter_t(std::make_unique<test_parameter_h>(std::move(defining)));
}

// Keeps order and repeats, so an expected vector states the walk exactly, including a parameter
// handed out several times.
std::vector<std::size_t> walked(parameter_t& parameter, bool all) {
    std::vector<std::size_t> identities;
    parameter.iterate_parameters([&](parameter_t& p) { identities.push_back(p.get_hash_int()); }, all);
    return identities;
}

void expect_empty_implementation_error(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const tavrel_exc& error) {
        // Looks for the text anywhere in the message, so the message may carry more around it.
        EXPECT_NE(std::string(error.what()).find(empty_implementation), std::string::npos) << error.what();
    }
}

// ---- the parameter walk ----

struct listing_case {
    bool listed;
    bool all;
    bool visited;
};

class independent_walk : public testing::TestWithParam<listing_case> {};

TEST_P(independent_walk, HandsOutTheHandleItselfUnlessUnlistedAndNotAll) {
    const listing_case c = GetParam();
    parameter_t p = make_parameter(0.5, false, c.listed);
    std::vector<parameter_t*> handed_out;
    p.iterate_parameters([&](parameter_t& visited) { handed_out.push_back(&visited); }, c.all);
    if (c.visited) {
        // ASSERT, not EXPECT, because the next line indexes the vector and must not run when it is
        // empty.
        ASSERT_EQ(handed_out.size(), 1u);
        EXPECT_EQ(handed_out[0], &p);  // the handle itself, so that a replacement reaches its owner
    } else {
        EXPECT_TRUE(handed_out.empty());
    }
}

// The four combinations of listed and all: only an unlisted parameter with all false stays hidden.
INSTANTIATE_TEST_SUITE_P(Parameter, independent_walk,
                         testing::Values(listing_case{true, false, true}, listing_case{true, true, true},
                                         listing_case{false, false, false}, listing_case{false, true, true}));

// base and hidden define inner, inner and base define outer. The dependent parameters never
// appear; the default walk of an implementation reaches children and their children, so a
// parameter two levels down is handed out once more.
TEST(ParameterWalk, ADependentParameterHandsOutThoseDefiningIt) {
    parameter_t base = make_parameter();
    parameter_t hidden = make_parameter(0.5, false, false);
    parameter_t inner = dependent_on({base, hidden});
    parameter_t outer = dependent_on({inner, base});
    const std::size_t b = base.get_hash_int();
    const std::size_t h = hidden.get_hash_int();

    EXPECT_EQ(walked(inner, false), std::vector<std::size_t>{b});
    EXPECT_EQ(walked(inner, true), (std::vector<std::size_t>{b, h}));
    EXPECT_EQ(walked(outer, false), (std::vector<std::size_t>{b, b, b}));
    // inner accounts for b, h twice, once through its own walk and once through the walk to
    // children of children; the last b is base as a direct term of outer. With all false, h drops
    // out of both pairs and three b remain.
    EXPECT_EQ(walked(outer, true), (std::vector<std::size_t>{b, h, b, h, b}));
}

TEST(ParameterWalk, AnEmptyHandleOrVisitor) {
    parameter_t empty;
    int calls = 0;
    empty.iterate_parameters([&](parameter_t&) { ++calls; }, true);
    EXPECT_EQ(calls, 0);

    parameter_t p = make_parameter();
    // p is listed, so there is something to hand out, and calling the empty std::function throws.
    EXPECT_THROW(p.iterate_parameters(nullptr, false), std::bad_function_call);
    parameter_t unlisted = make_parameter(0.5, false, false);
    EXPECT_NO_THROW(unlisted.iterate_parameters(nullptr, false));  // nothing to hand out
}

// ---- membership ----

TEST(ParameterHas, ItselfAndTheListedParametersDefiningIt) {
    parameter_t base = make_parameter();
    parameter_t hidden = make_parameter(0.5, false, false);
    parameter_t inner = dependent_on({base, hidden});
    parameter_t outer = dependent_on({inner});
    parameter_t stranger = make_parameter();

    EXPECT_TRUE(base.has(base));
    // A copied handle is found too: membership goes by the implementation, not by the handle
    // object.
    EXPECT_TRUE(base.has(parameter_t(base)));
    EXPECT_FALSE(base.has(stranger));
    // outer counts as its own member although its walk does not hand it out, so has must compare
    // the handle itself apart from the walk.
    EXPECT_TRUE(outer.has(outer));
    EXPECT_TRUE(outer.has(base));
    EXPECT_FALSE(outer.has(inner));  // a dependent parameter is never walked
    EXPECT_FALSE(outer.has(hidden));
    EXPECT_FALSE(outer.has(stranger));
}

// Unlike other handles, an empty parameter is an error on either side.
TEST(ParameterHas, AnEmptyHandleOnEitherSideIsAnError) {
    parameter_t p = make_parameter();
    expect_empty_implementation_error([&] { parameter_t().has(p); });
    expect_empty_implementation_error([&] { p.has(parameter_t()); });
    expect_empty_implementation_error([&] { parameter_t().has(parameter_t()); });
    // Through the entity protocol the same override answers.
    const tavrel::core::entity_interface& protocol = p;
    EXPECT_TRUE(protocol.has(p));
    expect_empty_implementation_error([&] { protocol.has(parameter_t()); });
}

// ---- cloning ----

TEST(ParameterClone, AnIndependentParameterIsShared) {
    parameter_t p = make_parameter(0.25);
    EXPECT_EQ(parameter_t::clone(p).get_hash_int(), p.get_hash_int());
    // The member clone returns a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<parameter_t> heap(p.clone());
    EXPECT_EQ(heap->get_hash_int(), p.get_hash_int());
    // Through the event-dispatcher protocol the new object is a parameter handle as well.
    const tavrel::core::event_dispatcher_interface_t& protocol = p;
    std::unique_ptr<tavrel::core::event_dispatcher_interface_t> through(protocol.clone());
    // The pointer form of dynamic_cast gives null for another type, which the ASSERT catches
    // before the pointer is used.
    auto* as_parameter = dynamic_cast<parameter_t*>(through.get());
    ASSERT_NE(as_parameter, nullptr);
    EXPECT_EQ(as_parameter->get_hash_int(), p.get_hash_int());
}

TEST(ParameterClone, ADependentParameterIsCopiedAndWiredToItsChildren) {
    parameter_t base = make_parameter();
    parameter_t derived = dependent_on({base});
    // Both ways of cloning go through the same checks. The list holds handle copies, which keep
    // the implementation alive after the temporary unique_ptr is gone.
    for (const parameter_t& copy : {parameter_t::clone(derived), *std::unique_ptr<parameter_t>(derived.clone())}) {
        EXPECT_NE(copy.get_hash_int(), derived.get_hash_int());
        EXPECT_TRUE(copy.has(base));

        int copy_changes = 0;
        const auto heard = const_cast<parameter_t&>(copy).bind(tavrel::core::entities::state_changed_event,
                                                                [&] { ++copy_changes; });
        // The change is sent from base, so hearing it through the copy shows that the clone has
        // subscriptions of its own. The counter is new in each round, so the 1 belongs to this
        // copy alone.
        base.dispatch_state_changed();
        EXPECT_EQ(copy_changes, 1);
    }
}

TEST(ParameterClone, AnEmptyParameterGivesAnEmptyParameter) {
    const parameter_t empty;
    expect_empty_implementation_error([&] { parameter_t::clone(empty).get_hash_int(); });
    std::unique_ptr<parameter_t> heap(empty.clone());
    // Even here clone returns an object: an empty handle on the heap, not a null pointer.
    ASSERT_NE(heap, nullptr);
    expect_empty_implementation_error([&] { heap->get_hash_int(); });
}

// ---- perturbation ----

TEST(ParameterShake, AsksFixedThenTheBoundsThenSetsWithBothFlagsFalse) {
    std::vector<std::string> journal;
    parameter_t p(std::make_unique<recording_parameter_h>(journal, 0.5, 0.0, 1.0));
    p.shake(5489);
    // The old value is never asked for, since the new one depends only on the seed and the bounds.
    EXPECT_EQ(journal, (std::vector<std::string>{"is_fixed", "min_value 0", "max_value 0", "set_value 00"}));
    // With bounds 0 and 1 the scaling changes nothing, so this is the unit draw for seed 5489
    // itself.
    EXPECT_EQ(recorded(p).m_value, 0.1354770042967805);
}

TEST(ParameterShake, AFixedOrEmptyParameterIsLeftAlone) {
    std::vector<std::string> journal;
    parameter_t fixed(std::make_unique<recording_parameter_h>(journal, 0.5, 0.0, 1.0, true));
    fixed.shake(5489);
    // The journal ends after is_fixed: a fixed parameter is not even asked for its bounds.
    EXPECT_EQ(journal, std::vector<std::string>{"is_fixed"});
    EXPECT_EQ(recorded(fixed).m_value, 0.5);
    EXPECT_NO_THROW(parameter_t().shake(1));
}

// ---- bulk array operations ----

class ParameterArrays : public testing::Test {
protected:
    parameter_t make(double value, double lower, double upper) {
        return parameter_t(std::make_unique<recording_parameter_h>(journal, value, lower, upper));
    }
    // Shared by all parameters of a test, so it shows the order of calls across them. gtest builds
    // a new fixture for each test, so it starts empty.
    std::vector<std::string> journal;
};

TEST_F(ParameterArrays, ValuesInVectorOrder) {
    std::vector<parameter_t> params{make(1.5, 0.0, 2.0), make(-4.0, -5.0, 0.0)};
    array_t<double> values(2, 0.0);
    parameter_t::get_parameter_values(params, values);
    EXPECT_EQ(values.at(0), 1.5);
    EXPECT_EQ(values.at(1), -4.0);
}

TEST_F(ParameterArrays, ScaledValuesAskTheBoundsThenTheValue) {
    std::vector<parameter_t> params{make(2.0, 2.0, 6.0), make(6.0, 2.0, 6.0), make(3.0, 2.0, 6.0)};
    array_t<double> values(3, -1.0);
    parameter_t::get_scaled_parameter_values(params, values);
    // Scaling is (value - min) / (max - min): (2 - 2) / 4 = 0, (6 - 2) / 4 = 1 and (3 - 2) / 4 =
    // 0.25.
    EXPECT_EQ(values.at(0), 0.0);
    EXPECT_EQ(values.at(1), 1.0);
    EXPECT_EQ(values.at(2), 0.25);
    // Each element takes three calls, so the first three entries belong to params[0].
    EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 3),
              (std::vector<std::string>{"min_value 0", "max_value 0", "value"}));
}

TEST_F(ParameterArrays, EqualBoundsAreNotGuarded) {
    std::vector<parameter_t> params{make(4.0, 3.0, 3.0), make(3.0, 3.0, 3.0)};
    array_t<double> values(2, 0.0);
    parameter_t::get_scaled_parameter_values(params, values);
    // (4 - 3) / 0 gives infinity and (3 - 3) / 0 gives NaN. Neither throws, so a caller passing
    // equal bounds must be ready for values that are not finite. NaN is unequal even to itself,
    // hence the isnan below.
    EXPECT_EQ(values.at(0), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(values.at(1)));
}

TEST_F(ParameterArrays, ErrorsAreSetFromTheArray) {
    std::vector<parameter_t> params{make(0.0, 0.0, 1.0), make(0.0, 0.0, 1.0)};
    array_t<double> errors(2);
    errors.at(0) = 0.125;
    errors.at(1) = 0.5;
    parameter_t::set_parameter_errors(params, errors);
    EXPECT_EQ(recorded(params[0]).m_error, 0.125);
    EXPECT_EQ(recorded(params[1]).m_error, 0.5);
}

// Each operation refuses a size difference before it reads or writes anything.
TEST_F(ParameterArrays, ASizeDifferenceChangesNothing) {
    std::vector<parameter_t> params{make(1.0, 0.0, 2.0), make(1.0, 0.0, 2.0)};
    // One element too few and one too many for the two parameters.
    for (std::size_t size : {1u, 3u}) {
        array_t<double> values(size, 7.0);
        // Both operations share a signature once array_t<double> is named as their argument, so
        // pointers to them fit one loop.
        for (auto operation : {&parameter_t::get_parameter_values<array_t<double>>,
                               &parameter_t::get_scaled_parameter_values<array_t<double>>}) {
            try {
                operation(params, values);
                ADD_FAILURE() << "no error";
            } catch (const tavrel_exc& error) {
                EXPECT_STREQ(error.what(), "values size mismatch");
            }
            // 7.0 is the fill value, so finding it everywhere shows that the size is checked
            // before the first write.
            for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(values.at(i), 7.0);
        }
        EXPECT_THROW(parameter_t::set_parameter_errors(params, values), tavrel_exc);
    }
    // Empty after all the refused calls: no parameter was asked for anything, and no error was
    // set.
    EXPECT_TRUE(journal.empty());
}

TEST_F(ParameterArrays, NoParametersAndAnEmptyArrayDoNothing) {
    std::vector<parameter_t> params;
    // A default array has size 0, which matches the empty vector, so the size check lets it pass.
    array_t<double> values;
    EXPECT_NO_THROW(parameter_t::get_parameter_values(params, values));
    EXPECT_NO_THROW(parameter_t::get_scaled_parameter_values(params, values));
    EXPECT_NO_THROW(parameter_t::set_parameter_errors(params, values));
}

// A parameter without implementation is refused as any use of an empty handle is, where it
// stands: the elements before it are written.
TEST_F(ParameterArrays, AnEmptyParameterIsAnEmptyImplementationError) {
    std::vector<parameter_t> params{make(1.0, 0.0, 2.0), parameter_t()};
    array_t<double> values(2, 7.0);
    expect_empty_implementation_error([&] { parameter_t::get_parameter_values(params, values); });
    // Index 0 was written before the empty handle at index 1 threw, and index 1 keeps its fill
    // value.
    EXPECT_EQ(values.at(0), 1.0);
    EXPECT_EQ(values.at(1), 7.0);
    expect_empty_implementation_error([&] { parameter_t::get_scaled_parameter_values(params, values); });
    // (1 - 0) / (2 - 0) replaces the 1.0 left by the call before.
    EXPECT_EQ(values.at(0), 0.5);
    expect_empty_implementation_error([&] { parameter_t::set_parameter_errors(params, values); });
    // values now serves as the errors, and its first element is the 0.5 just scaled, which
    // params[0] received before the throw.
    EXPECT_EQ(recorded(params[0]).m_error, 0.5);
}

TEST_F(ParameterArrays, AnImplementationsErrorPassesAndKeepsWhatWasWritten) {
    std::vector<parameter_t> params{make(1.0, 0.0, 2.0), make(2.0, 0.0, 2.0), make(3.0, 0.0, 4.0)};
    // Makes both value and set_error throw for the middle parameter, leaving one neighbour before
    // it and one after.
    recorded(params[1]).m_fail = true;
    array_t<double> values(3, 0.0);
    EXPECT_THROW(parameter_t::get_parameter_values(params, values), tavrel_exc);
    EXPECT_EQ(values.at(0), 1.0);
    // Still the fill value: the loop ended at index 1 and did not reach the last parameter, whose
    // value is 3.0.
    EXPECT_EQ(values.at(2), 0.0);
    array_t<double> errors(3, 0.5);
    EXPECT_THROW(parameter_t::set_parameter_errors(params, errors), tavrel_exc);
    EXPECT_EQ(recorded(params[0]).m_error, 0.5);
    EXPECT_EQ(recorded(params[2]).m_error, -1.0);
}

// ---- replacement through a parameter handle ----

TEST(ParameterReset, AnIndependentParameterThatIsOldReplacesItself) {
    parameter_t old_parameter = make_parameter(0.1);
    parameter_t new_parameter = make_parameter(0.9);
    parameter_t holder = old_parameter;
    // reset is called on a second handle to the old implementation. Only that handle is
    // re-pointed; old_parameter keeps the implementation it had.
    holder.reset(old_parameter, new_parameter);
    EXPECT_EQ(holder.get_hash_int(), new_parameter.get_hash_int());
    EXPECT_NE(old_parameter.get_hash_int(), new_parameter.get_hash_int());  // the caller's old is a copy

    // Unlisted ones too: the replacement walks all parameters.
    parameter_t hidden = make_parameter(0.5, false, false);
    parameter_t hidden_holder = hidden;
    hidden_holder.reset(hidden, new_parameter);
    EXPECT_EQ(hidden_holder.get_hash_int(), new_parameter.get_hash_int());
}

// The dependent parameter re-points its defining handle and moves its subscriptions with it.
TEST(ParameterReset, ADependentParameterReplacesAmongThoseDefiningIt) {
    parameter_t old_parameter = make_parameter(0.1);
    parameter_t kept = make_parameter(0.2);
    parameter_t new_parameter = make_parameter(0.9);
    parameter_t derived = dependent_on({old_parameter, kept});
    int changes = 0;
    // Bound before the reset, so the test also shows that a handler on derived survives the
    // replacement.
    const auto heard = derived.bind(tavrel::core::entities::value_changed_event, [&] { ++changes; });

    derived.reset(old_parameter, new_parameter);
    const auto& defining = impl_of(derived).m_defining;
    // The new parameter takes the old one's place in the vector, so positions, and with them the
    // order of the terms, are kept.
    EXPECT_EQ(defining[0].get_hash_int(), new_parameter.get_hash_int());
    EXPECT_EQ(defining[1].get_hash_int(), kept.get_hash_int());
    // Re-pointing by itself dispatches no value change.
    EXPECT_EQ(changes, 0);
    old_parameter.dispatch_value_changed();
    // old_parameter is still alive and still dispatches, but derived no longer listens to it.
    EXPECT_EQ(changes, 0);
    new_parameter.dispatch_value_changed();
    EXPECT_EQ(changes, 1);
    kept.dispatch_value_changed();
    EXPECT_EQ(changes, 2);
}

// Asked of a dependent parameter that is old itself, the replacement finds nothing to re-point,
// and the parameter keeps its own default handlers: its counts still follow its state changes.
TEST(ParameterReset, ADependentParameterThatIsOldKeepsItsOwnHandlers) {
    parameter_t base = make_parameter();
    parameter_t derived = dependent_on({base});
    parameter_t new_parameter = make_parameter();
    // Fills the cached count with 1, so the 2 at the end needs a state change that drops it.
    EXPECT_EQ(derived.num_of_parameters(), 1u);

    derived.reset(derived, new_parameter);
    EXPECT_EQ(impl_of(derived).m_defining[0].get_hash_int(), base.get_hash_int());
    // Added directly to the vector, with no event and no subscription, so the cached count stays
    // out of date until base dispatches.
    impl_of(derived).m_defining.push_back(make_parameter());
    base.dispatch_state_changed();  // climbs into derived and reaches its default handler
    EXPECT_EQ(derived.num_of_parameters(), 2u);
}

TEST(ParameterReset, AnEmptyParameterHandle) {
    parameter_t empty;
    parameter_t p = make_parameter();
    EXPECT_NO_THROW(empty.reset(p, make_parameter()));
    // Without an implementation there is nothing to replace in, so the arguments may even be
    // variables.
    EXPECT_NO_THROW(empty.reset(variable_t("x"), variable_t("y")));
    // A filled handle needs an implementation on both sides: an empty old or an empty new
    // parameter is refused alike.
    expect_empty_implementation_error([&] { p.reset(parameter_t(), make_parameter()); });
    expect_empty_implementation_error([&] { p.reset(make_parameter(), parameter_t()); });
}

}  // namespace
