// The framework's independent and dependent parameters behind the parameter handle: values,
// bounds, flags and their events, linear definitions and deep copies.
#include "tavrel/framework/parameters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tavrel/core/data/array.hpp"

using tavrel::tavrel_exc;
using tavrel::core::parameter_t;
using tavrel::framework::dependent_parameter;
using tavrel::framework::dependent_parameter_h;
using tavrel::framework::independent_parameter_h;
using tavrel::framework::parameter;
using tavrel::framework::parameter_interface;

namespace {

// Checks the framework's parameter implementations through the handles that own them. A test
// builds handles with the factory functions, reaches the object behind one through its hash
// integer, changes it there and reads back values, bounds, flags and counted events. Dependent
// parameters are judged against the parameters defining them: a change made to one of those must
// show in the value and in the events of the dependent one.
template <class Impl>
Impl& impl_of(const parameter_t& p) {
    // The hash integer is the implementation's address as a parameter_interface, so the cast back
    // must name exactly that base. The dynamic_cast then throws std::bad_cast if the handle holds
    // something other than Impl.
    return dynamic_cast<Impl&>(*reinterpret_cast<parameter_interface*>(p.get_hash_int()));
}

double value_of(const parameter_t& p) { return impl_of<parameter_interface>(p).value(); }

// Counts the events that a handle's implementation dispatches.
struct event_counter {
    // Both handlers capture this, so a counter must stay where it was constructed. The scoped
    // connections end the subscriptions when it is destroyed.
    explicit event_counter(parameter_t& p)
        : state(p.bind(tavrel::core::entities::state_changed_event, [this] { ++states; })),
          value(p.bind(tavrel::core::entities::value_changed_event, [this] { ++values; })) {}
    // The counts are declared before the connections, so they are initialised before a handler can
    // run and are still there while the connections close.
    int states = 0;
    int values = 0;
    boost::signals2::scoped_connection state;
    boost::signals2::scoped_connection value;
};

// Compares the whole message. An exception of another type is not caught here and passes on to the
// calling test.
void expect_error(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const tavrel_exc& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

TEST(IndependentParameter, HoldsWhatItWasGiven) {
    parameter_t p = parameter(0.25, -1.0, 2.0, true, true, false);
    const auto& impl = impl_of<independent_parameter_h>(p);
    EXPECT_EQ(impl.value(), 0.25);
    EXPECT_EQ(impl.min_value(false), -1.0);
    EXPECT_EQ(impl.max_value(false), 2.0);
    EXPECT_TRUE(impl.is_fixed());
    EXPECT_TRUE(impl.is_trainable());
    EXPECT_FALSE(impl.m_listed);
    EXPECT_TRUE(impl.is_independent());
    EXPECT_EQ(impl.error(), 0.0);
    const independent_parameter_h blank;
    EXPECT_FALSE(blank.is_trainable());
    EXPECT_TRUE(blank.m_listed);
}

TEST(IndependentParameter, BoundsTheWrongWayRoundOrNaNAreRefused) {
    const std::string message = "Minimum value is larger then maximum";
    expect_error([] { parameter(0.0, 1.0, 0.0); }, message);
    // Comparisons with NaN are false, so a check written only as min > max would let this one
    // through.
    expect_error([] { parameter(0.0, std::nan(""), 1.0); }, message);
    parameter_t p = parameter(0.5, 0.0, 1.0);
    expect_error([&] { impl_of<independent_parameter_h>(p).set_bounds(2.0, 1.0); }, message);
    EXPECT_EQ(impl_of<independent_parameter_h>(p).max_value(false), 1.0);
    // Equal bounds are accepted as a range of a single point.
    EXPECT_NO_THROW(parameter(3.0, 3.0, 3.0));
}

TEST(IndependentParameter, SettingTheValueTellsUnlessSilentAndChecksOnlyWhenAsked) {
    parameter_t p = parameter(0.5, 0.0, 1.0);
    auto& impl = impl_of<independent_parameter_h>(p);
    event_counter events(p);
    impl.set_value(0.75, false, false);
    // The second argument silences the event: the value becomes 0.5 while the count stays at 1
    // from the call before.
    impl.set_value(0.5, true, false);
    EXPECT_EQ(events.values, 1);
    EXPECT_EQ(impl.value(), 0.5);
    impl.set_value(5.0, false, false);  // unchecked: outside the bounds is accepted
    EXPECT_EQ(impl.value(), 5.0);
    // The third argument turns the range check on. -1.0 lies below 0.0, so the call throws before
    // it stores or tells anything: the value stays 5.0 and the count 2.
    expect_error([&] { impl.set_value(-1.0, false, true); }, "Parameter value is out of boundaries");
    EXPECT_EQ(impl.value(), 5.0);
    EXPECT_EQ(events.values, 2);
    impl.set_error(0.125);
    EXPECT_EQ(impl.error(), 0.125);
    // set_error raises neither event, so the sum is still the two value changes.
    EXPECT_EQ(events.states + events.values, 2);
}

// The flags decide the walks and the perturbation, so each change is a state change, which also
// drops the counts cached by the parameter's owners.
TEST(IndependentParameter, EachFlagOrBoundChangeIsAStateChange) {
    parameter_t p = parameter(0.5, 0.0, 1.0);
    parameter_t q = parameter(0.5, 0.0, 1.0);
    parameter_t sum = dependent_parameter({p, q}, {1.0, 1.0});
    // Asking now fills the cached count with 2. The 1 expected after set_listed can appear only if
    // the state change of p reaches sum and drops that cache.
    EXPECT_EQ(sum.num_of_parameters(), 2u);
    auto& impl = impl_of<independent_parameter_h>(p);
    event_counter events(p);
    impl.set_listed(false);
    EXPECT_EQ(sum.num_of_parameters(), 1u);
    impl.set_fixed(true);
    impl.set_trainable(true);
    impl.set_bounds(-1.0, 1.0);
    EXPECT_EQ(events.states, 4);
    EXPECT_TRUE(impl.is_fixed());
    EXPECT_TRUE(impl.is_trainable());
    EXPECT_EQ(impl.min_value(false), -1.0);
}

TEST(DependentParameter, IsALinearCombinationWithTheBoundsItImplies) {
    parameter_t a = parameter(2.0, 1.0, 3.0);
    parameter_t b = parameter(-1.0, -2.0, 4.0);
    parameter_t d = dependent_parameter({a, b}, {2.0, -0.5}, 10.0);
    const auto& impl = impl_of<dependent_parameter_h>(d);
    EXPECT_EQ(impl.value(), 10.0 + 4.0 + 0.5);
    // A negative coefficient swaps the bounds of its term. For b the minimum comes from its
    // maximum, -0.5 * 4 = -2, giving 10 in all, and the maximum from its minimum, -0.5 * -2 = 1,
    // giving 17.
    EXPECT_EQ(impl.min_value(false), 10.0 + 2.0 - 2.0);
    EXPECT_EQ(impl.max_value(false), 10.0 + 6.0 + 1.0);
    EXPECT_FALSE(impl.is_independent());
    EXPECT_TRUE(impl.is_fixed());
    EXPECT_FALSE(impl.is_trainable());

    // The handle's bulk operations read it like any parameter.
    tavrel::core::array_t<double> scaled(1);
    parameter_t::get_scaled_parameter_values({d}, scaled);
    // The value's place between the implied bounds: (14.5 - 10) / (17 - 10).
    EXPECT_EQ(scaled.at(0), 4.5 / 7.0);
}

TEST(DependentParameter, NeverTakesAValueOfItsOwn) {
    parameter_t a = parameter(0.5, 0.0, 1.0);
    parameter_t d = dependent_parameter({a}, {1.0});
    d.shake(5489);
    d.shake();
    // With coefficient 1 and no constant term, d must equal a whatever value the shakes gave a.
    EXPECT_EQ(value_of(d), value_of(a));
    expect_error([&] { impl_of<dependent_parameter_h>(d).set_value(1.0, false, false); },
                 "The value of a dependent parameter cannot be set");
    // The error, unlike the value, is stored in the dependent parameter itself.
    impl_of<dependent_parameter_h>(d).set_error(0.5);
    EXPECT_EQ(impl_of<dependent_parameter_h>(d).error(), 0.5);
}

// Shaking the dependent parameter's handle shakes the parameters that define it.
TEST(DependentParameter, FollowsAndRepeatsTheChangesOfItsParameters) {
    parameter_t a = parameter(0.5, 0.0, 1.0);
    parameter_t d = dependent_parameter({a}, {3.0});
    event_counter events(d);
    impl_of<independent_parameter_h>(a).set_value(0.25, false, false);
    EXPECT_EQ(events.values, 1);
    EXPECT_EQ(value_of(d), 0.75);
    d.shake();
    // No seed is passed, so the test asks only that a has moved and that d still equals three
    // times a.
    EXPECT_NE(value_of(a), 0.25);
    EXPECT_EQ(value_of(d), 3.0 * value_of(a));
    EXPECT_EQ(events.values, 2);
}

TEST(DependentParameter, RefusesAnEmptyParameterOrMismatchedCoefficients) {
    parameter_t a = parameter(0.5, 0.0, 1.0);
    // The sizes agree here, two parameters and two coefficients, so it is the empty handle that is
    // refused.
    expect_error([&] { dependent_parameter({a, parameter_t()}, {1.0, 1.0}); },
                 "A dependent parameter cannot be defined through an empty parameter");
    expect_error([&] { dependent_parameter({a}, {1.0, 2.0}); }, "coefficients size mismatch");
}

// inner is copied deep, a and b are shared; the copies are wired like new entities.
TEST(DependentParameter, ACloneCopiesItsDependentParametersDeep) {
    parameter_t a = parameter(1.0, 0.0, 2.0);
    parameter_t b = parameter(2.0, 0.0, 2.0);
    parameter_t inner = dependent_parameter({a}, {2.0});
    parameter_t outer = dependent_parameter({inner, b}, {1.0, 1.0});
    parameter_t copy = parameter_t::clone(outer);

    EXPECT_NE(copy.get_hash_int(), outer.get_hash_int());
    // A reference into the implementation held by copy, so copy must outlive it.
    const auto& defining = impl_of<dependent_parameter_h>(copy).defining_parameters();
    ASSERT_EQ(defining.size(), 2u);
    EXPECT_NE(defining[0].get_hash_int(), inner.get_hash_int());
    EXPECT_EQ(impl_of<dependent_parameter_h>(defining[0]).defining_parameters()[0].get_hash_int(), a.get_hash_int());
    EXPECT_EQ(defining[1].get_hash_int(), b.get_hash_int());
    // inner gives 2 * 1 = 2 and b adds 2. After a is set to 1.5 the same sum is 3 + 2 = 5.
    EXPECT_EQ(value_of(copy), 4.0);

    event_counter events(copy);
    impl_of<independent_parameter_h>(a).set_value(1.5, false, false);
    EXPECT_EQ(events.values, 1);  // through the copied inner parameter
    EXPECT_EQ(value_of(copy), 5.0);
}

}  // namespace
