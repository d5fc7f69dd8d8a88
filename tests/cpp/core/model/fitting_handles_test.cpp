// The handles of models, costs, model stacks and optimizers, and the stand-in model that the
// stack and the regressor tests compute with.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/model/model_fixtures.hpp"
#include "support/vtable_index.hpp"
#include "tavrel/core/model/cost.hpp"
#include "tavrel/core/optimizer/optimizer.hpp"
#include "tavrel/framework/basic_cost.hpp"
#include "tavrel/framework/basic_minimizer.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::cost_t;
using tavrel::core::event_dispatcher_interface_t;
using tavrel::core::optimizer_t;
using tavrel::core::parameter_t;
using tavrel::core::entities::implementation_access;

// ---- the places of the interfaces' operations ----

// The framework's other modules implement and call these interfaces: each operation stands at
// its fixed place among those the interface adds after the constrained entity's.
TEST(fitting_interfaces, operations_stand_at_their_fixed_places) {
    using tavrel::core::entities::constrained_entity_i;
    using tavrel::core::model::abc_model_i;
    using tavrel_test::vtable_index;
    // Indices are taken relative to this operation, so the checks keep holding if the base
    // interfaces grow, as long as it stays the last one before the added operations.
    const std::ptrdiff_t base = vtable_index(&constrained_entity_i::iterate_constraints);
    EXPECT_EQ(vtable_index(&abc_model_i::operator()) - base, 1);
    EXPECT_EQ(vtable_index(&abc_model_i::evaluate) - base, 2);
    // Place 3 is not checked here, nor are 6 and 8 to 11; the operations checked after a gap still
    // fail if one is added or removed inside it.
    EXPECT_EQ(vtable_index(&abc_model_i::set_data) - base, 4);
    EXPECT_EQ(vtable_index(&abc_model_i::intensities) - base, 5);
    EXPECT_EQ(vtable_index(&abc_model_i::data_length) - base, 7);
    EXPECT_EQ(vtable_index(&abc_model_i::stop) - base, 12);
    EXPECT_EQ(vtable_index(&abc_model_i::reset_cancellation) - base, 13);
    EXPECT_EQ(vtable_index(&abc_model_i::cache_snapshots) - base, 14);

    // The stack interface counts from the same base but has an order of its own: data_length is at
    // place 7 in both, while stop is at 10 here and at 12 in the model.
    EXPECT_EQ(vtable_index(&abc_modelstack_i::add) - base, 1);
    EXPECT_EQ(vtable_index(&abc_modelstack_i::set) - base, 2);
    EXPECT_EQ(vtable_index(&abc_modelstack_i::size) - base, 3);
    EXPECT_EQ(vtable_index(&abc_modelstack_i::erase) - base, 4);
    EXPECT_EQ(vtable_index(&abc_modelstack_i::erase_all) - base, 5);
    EXPECT_EQ(vtable_index(&abc_modelstack_i::operator()) - base, 6);
    EXPECT_EQ(vtable_index(&abc_modelstack_i::data_length) - base, 7);
    EXPECT_EQ(vtable_index(&abc_modelstack_i::model) - base, 8);
    EXPECT_EQ(vtable_index(&abc_modelstack_i::iterate_models) - base, 9);
    EXPECT_EQ(vtable_index(&abc_modelstack_i::stop) - base, 10);
    EXPECT_EQ(vtable_index(&abc_modelstack_i::reset_cancellation) - base, 11);
    EXPECT_EQ(vtable_index(&abc_modelstack_i::cache_snapshots) - base, 12);
}

// ---- clone() of the four handles ----

struct clone_case {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // The caller owns the new handle. The pointer to the base lets one test body serve handles of
    // different types.
    std::function<event_dispatcher_interface_t*()> make;
    // Makes a default-constructed handle, one without an implementation.
    std::function<event_dispatcher_interface_t*()> make_empty;
};

class fitting_handle_clone : public ::testing::TestWithParam<clone_case> {};

TEST_P(fitting_handle_clone, makes_a_new_implementation_that_shares_name_and_notes) {
    std::unique_ptr<event_dispatcher_interface_t> handle(GetParam().make());
    // The cast to a reference throws if a handle is no constrained entity, which fails the test at
    // once.
    auto& entity = dynamic_cast<tavrel::core::constrained_entity_interface_t&>(*handle);
    entity.set_name("original");
    std::unique_ptr<event_dispatcher_interface_t> clone(handle->clone());
    // The hash tells implementations apart: a clone that merely shared the original's would return
    // the same number.
    EXPECT_NE(clone->get_hash_int(), handle->get_hash_int());
    EXPECT_EQ(typeid(*clone), typeid(*handle)) << "clone() returns the handle's own type";
    auto& cloned = dynamic_cast<tavrel::core::constrained_entity_interface_t&>(*clone);
    EXPECT_EQ(cloned.name(), "original");

    // The clone's handle binds it to its settings as a new handle does.
    event_counter events(*clone);
    // The rename goes through the original while the counter listens to the clone, so a count of 1
    // shows both that the settings are shared and that the clone is bound to them just once.
    entity.set_name("renamed through the original");
    EXPECT_EQ(cloned.name(), "renamed through the original");
    EXPECT_EQ(events.states, 1);
}

TEST_P(fitting_handle_clone, of_an_empty_handle_raises_the_empty_implementation_error) {
    std::unique_ptr<event_dispatcher_interface_t> empty(GetParam().make_empty());
    // Deleting the result keeps the test from leaking should clone() return instead of raising.
    EXPECT_EQ(outcome_of([&] { delete empty->clone(); }),
              "tavrel_exc: tavrel/core/entities/eventdispatchert.hpp:0: clone: attempt to call method of class with "
              "empty implementation");
}

// Four handles run through the two tests above, which makes eight tests.
INSTANTIATE_TEST_SUITE_P(
    fitting_handles, fitting_handle_clone,
    ::testing::Values(
        clone_case{"model", [] { return new model_t(line_model()); }, [] { return new model_t(); }},
        clone_case{"cost", [] { return new cost_t(tavrel::framework::basic_cost()); }, [] { return new cost_t(); }},
        clone_case{"modelstack", [] { return new modelstack_t(new_modelstack("", {line_model()})); },
                   [] { return new modelstack_t(); }},
        clone_case{"optimizer", [] { return new optimizer_t(tavrel::framework::basic_minimizer()); },
                   [] { return new optimizer_t(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(fitting_handles, a_model_clone_shares_its_parameters_and_collects_them) {
    model_t model = line_model(1.0, 2.0);
    std::unique_ptr<model_t> clone(model.clone());
    ASSERT_EQ(clone->parameters().size(), 2u);
    // Equal hashes mean the very same parameter, not a copy with an equal value; only the model
    // around it is new.
    EXPECT_EQ(clone->parameters()[1].get_hash_int(), model.parameters()[1].get_hash_int());

    // Bound to the shared parameters: a change of one reaches both models.
    event_counter original_events(model), clone_events(*clone);
    // Sent through the original's parameter alone. One event at each counter shows that the clone
    // collected the shared parameter and that neither model is bound to it twice.
    model.parameters()[0].dispatch_value_changed();
    EXPECT_EQ(original_events.values, 1);
    EXPECT_EQ(clone_events.values, 1);
}

// ---- optimizer_t's auxiliary pointer ----

TEST(fitting_handles, optimizer_releases_its_aux_pointer_first_and_clones_without_it) {
    EXPECT_EQ(optimizer_t().m_aux, nullptr);
    // Both results live outside the inner scope, because the deleter writes them while the
    // optimizer is being destroyed.
    int released = 0;
    bool implementation_alive_at_release = false;
    {
        optimizer_t optimizer = tavrel::framework::basic_minimizer();
        // A weak pointer watches the implementation without owning it. A shared one would keep it
        // alive and make the check below pass in any order of release.
        const std::weak_ptr<optimizer_t::interface_type> implementation = implementation_access::pointer(optimizer);
        // The weak pointer is captured by value: declared after the optimizer, it is destroyed
        // before it, and a reference would dangle by the time the deleter runs.
        optimizer.m_aux = std::shared_ptr<void>(new int(7), [&, implementation](void* aux) {
            ++released;
            implementation_alive_at_release = !implementation.expired();
            delete static_cast<int*>(aux);
        });
        std::unique_ptr<optimizer_t> clone(optimizer.clone());
        // Had the clone taken over the pointer, it would share ownership of the integer, and the
        // release would no longer depend on the original alone.
        EXPECT_EQ(clone->m_aux, nullptr);
        EXPECT_NE(clone->get_hash_int(), optimizer.get_hash_int());
    }
    EXPECT_EQ(released, 1);
    // Holds only if the optimizer lets go of m_aux before its implementation, so that whatever
    // hangs on m_aux can still use the implementation while it is released.
    EXPECT_TRUE(implementation_alive_at_release);
}

// ---- the stand-in polynomial model ----

TEST(polynomial_model, evaluates_its_polynomial_at_the_given_coordinates) {
    model_t model = tavrel::framework::polynomial_model({1.0, -2.0, 0.5}, -10.0, 10.0);
    polynomial_model_h& impl = polynomial_of(model);
    EXPECT_EQ(impl.data_length(), 0u);
    EXPECT_EQ(impl(false, false), 0.0) << "nothing to compare with without data";

    // The values are irrelevant here, but their number is not: evaluate() expects as many
    // coordinates as there are data points.
    impl.set_data(line_data({0, 0, 0}));
    const array_t<double> coordinates = make_array<double>({0.0, 2.0, -4.0});
    impl.evaluate(coordinates, false, false);
    const array_t<double> first = impl.intensities();
    // 1 - 2x + 0.5x² gives 1 at 0, 1 - 4 + 2 = -1 at 2 and 1 + 8 + 8 = 17 at -4.
    EXPECT_EQ(elements(first), (std::vector<double>{1.0, -1.0, 17.0}));

    // A later evaluation leaves copies of the earlier intensities as they were.
    implementation_access::get(model.parameters()[0])->set_value(0.0, false, false);
    impl.evaluate(coordinates, false, false);
    // The constant went from 1 to 0, so each value drops by 1.
    EXPECT_EQ(elements(impl.intensities()), (std::vector<double>{0.0, -2.0, 16.0}));
    // Would fail if the model wrote its new results into the array it had already handed out.
    EXPECT_EQ(elements(first), (std::vector<double>{1.0, -1.0, 17.0}));

    // One coordinate against three data points is refused with an error instead of evaluated in
    // part.
    EXPECT_EQ(outcome_of([&] { impl.evaluate(make_array<double>({1.0}), false, false); }),
              "tavrel_exc: polynomial model: 3 coordinates expected, 1 given");
}

TEST(polynomial_model, its_value_is_the_sum_of_squared_residuals_over_the_working_points) {
    model_t model = line_model(1.0, 2.0);
    // Coordinates 0, 1, 2, 3: the line gives 1, 3, 5, 7.
    data_t data = line_data({1.0, 4.0, 5.0, 100.0});
    // Masks out the fourth point, whose residual of 100 - 7 = 93 would add 8649 to the sum.
    impl_of(data).set_mask(make_array<bool>({true, true, true, false}));
    polynomial_of(model).set_data(data);
    // Counts the points left by the mask, not the four that were given.
    EXPECT_EQ(polynomial_of(model).data_length(), 3u);
    // The residuals are 0, 1 and 0, so the sum of squares is 1.
    EXPECT_EQ(polynomial_of(model)(false, false), 1.0);
}

TEST(polynomial_model, is_linear_in_its_parameters) {
    // f(a·p + b·q) = a·f(p) + b·f(q) for the intensities as functions of the coefficients.
    const array_t<double> coordinates = make_array<double>({-1.5, 0.0, 2.0, 3.25});
    // Builds a new model for each set of coefficients, so no state carries over; the four zeros
    // only match the number of coordinates.
    auto intensities = [&](const std::vector<double>& coefficients) {
        model_t model = tavrel::framework::polynomial_model(coefficients, -100.0, 100.0);
        polynomial_of(model).set_data(line_data({0, 0, 0, 0}));
        polynomial_of(model).evaluate(coordinates, false, false);
        return elements(polynomial_of(model).intensities());
    };
    const std::vector<double> p = intensities({1.0, 2.0, 3.0}), q = intensities({-4.0, 0.5, 0.25});
    const std::vector<double> combined = intensities({2.0 * 1.0 + 3.0 * -4.0, 2.0 * 2.0 + 3.0 * 0.5, 2.0 * 3.0 + 3.0 * 0.25});
    // At x = 2, p gives 17, q gives -2 and the combination 28 = 2 * 17 + 3 * -2. The comparison
    // allows a few units in the last place, as the two sides round differently.
    for (std::size_t i = 0; i < coordinates.size(); ++i) EXPECT_DOUBLE_EQ(combined[i], 2.0 * p[i] + 3.0 * q[i]);
}

TEST(polynomial_model, counts_the_calls_a_stack_forwards) {
    model_t model = line_model();
    // The same model is entered twice, and both entries lead to one implementation, so its
    // counters add up over the entries.
    modelstack_t stack = new_modelstack("stack", {model, model});
    impl_of(stack).stop();
    impl_of(stack).reset_cancellation();
    impl_of(stack).cache_snapshots();
    impl_of(stack).cache_snapshots();
    EXPECT_EQ(polynomial_of(model).stops(), 2u);
    EXPECT_EQ(polynomial_of(model).cancellation_resets(), 2u);
    // Two calls to the stack times two entries.
    EXPECT_EQ(polynomial_of(model).snapshots(), 4u);
}

}  // namespace
