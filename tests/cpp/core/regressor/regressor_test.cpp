// The regressor: training-set generation (its shapes, its order, stops and errors), storing
// sample rows, setting parameter values, application to measured data, and the regressor as an
// entity (its child, its settings, its shake, its copy).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/regressor/regressor_fixtures.hpp"
#include "support/vtable_index.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::regressor::abc_regressor_i;
using tavrel::core::entities::implementation_access;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Compared as a whole with the text of the caught error, so the path, the number after it and the
// operation name all belong to the expectation.
const std::string empty_modelstack_error =
    "tavrel/core/regressor/regressor.hpp:0: modelstack: attempt to call method of class with empty implementation";

// An empty vector gives true. The callers depend on this: when every sample is completed, the
// range of rows left over is empty and must still pass.
bool all_nan(const std::vector<double>& values) {
    for (double value : values)
        if (!std::isnan(value)) return false;
    return true;
}

// Also true for an empty vector, which is the result wanted when no row of a matrix was completed.
// For an empty range both helpers hold at once, so neither shows that rows exist; the row counts
// are asserted separately.
bool none_nan(const std::vector<double>& values) {
    for (double value : values)
        if (std::isnan(value)) return false;
    return true;
}

// Dereferences the implementation behind the handle, so the regressor must have one. The tests
// keep the handle in a local variable for as long as they use the reference.
abc_regressor_i& regressor_of(const regressor_t& regressor) { return *implementation_access::get(regressor); }

// ---- the interface ----

TEST(regressor_interface, operations_stand_at_their_fixed_places) {
    using tavrel::core::entities::constrained_entity_i;
    // Places are measured from the last operation before the regressor's own, not from the start
    // of the table. A change further up shifts both sides alike and passes; inserting, removing or
    // reordering an operation of abc_regressor_i changes a difference and fails.
    const std::ptrdiff_t base = vtable_index(&constrained_entity_i::iterate_constraints);
    EXPECT_EQ(vtable_index(&abc_regressor_i::train) - base, 1);
    EXPECT_EQ(vtable_index(&abc_regressor_i::stop) - base, 2);
    EXPECT_EQ(vtable_index(&abc_regressor_i::is_stopped) - base, 3);
    EXPECT_EQ(vtable_index(&abc_regressor_i::operator()) - base, 4);
    EXPECT_EQ(vtable_index(&abc_regressor_i::reset_models) - base, 5);
    EXPECT_EQ(vtable_index(&abc_regressor_i::modelstack) - base, 6);
    EXPECT_EQ(vtable_index(&abc_regressor_i::nsamples) - base, 7);
    EXPECT_EQ(vtable_index(&abc_regressor_i::ntests) - base, 8);
    EXPECT_EQ(vtable_index(&abc_regressor_i::num_train_params) - base, 9);
    EXPECT_EQ(vtable_index(&abc_regressor_i::data_length) - base, 10);
    EXPECT_EQ(vtable_index(&abc_regressor_i::c_train) - base, 11);
    EXPECT_EQ(vtable_index(&abc_regressor_i::x_train) - base, 12);
    EXPECT_EQ(vtable_index(&abc_regressor_i::y_train) - base, 13);
    EXPECT_EQ(vtable_index(&abc_regressor_i::c_test) - base, 14);
    EXPECT_EQ(vtable_index(&abc_regressor_i::x_test) - base, 15);
    EXPECT_EQ(vtable_index(&abc_regressor_i::y_test) - base, 16);
    EXPECT_EQ(vtable_index(&abc_regressor_i::save_train_data) - base, 17);
    EXPECT_EQ(vtable_index(&abc_regressor_i::load_train_data) - base, 18);
    EXPECT_EQ(vtable_index(&abc_regressor_i::fit) - base, 19);
    EXPECT_EQ(vtable_index(&abc_regressor_i::predict) - base, 20);
    EXPECT_EQ(vtable_index(&abc_regressor_i::score) - base, 21);
}

// ---- generation ----

// Each target row, unscaled, gives the values that make the input row: the first model's
// columns are a0 + a1·c, the second's b0 + 0.25·c - c², at the reference coordinates.
void expect_rows_recomputed(const array_t<double>& x, const array_t<double>& y, const std::vector<double>& c) {
    // A target row has 3 values and an input row 5, stored row after row, so row 1 starts at
    // target index 3 and input index 5.
    for (std::size_t row = 0; row < x.rows(); ++row) {
        const double* target = y.data() + row * 3;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_GE(target[k], 0.0);
            EXPECT_LE(target[k], 1.0);
        }
        // Undoes the scaling to 0..1 with the bounds of each parameter: a0 lies in -2..2, a1 in
        // 0..1 and b0 in 2..5. A target row of 0.25, 0.5, 1.0 stands for a0 = -1, a1 = 0.5 and b0
        // = 5.
        const double a0 = -2.0 + 4.0 * target[0], a1 = target[1], b0 = 2.0 + 3.0 * target[2];
        const double* input = x.data() + row * 5;
        // The first three inputs belong to the first model. With a0 = -1 and a1 = 0.5 the
        // coordinate 2.0 must give 0.
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(input[k], a0 + a1 * c[k], 1e-12) << "row " << row;
        // The last two inputs come from the second model, but k still indexes the joined
        // coordinate row: c[3] is that model's first coordinate. With b0 = 5 and c = 3 the
        // expected value is 5 + 0.75 - 9 = -3.25.
        for (std::size_t k = 3; k < 5; ++k)
            EXPECT_NEAR(input[k], b0 + 0.25 * c[k] - c[k] * c[k], 1e-12) << "row " << row;
    }
}

// Only the targets are random, so the test does not fix a seed; it recomputes every input from the
// target stored beside it. This ties the row order of both matrices together: a target stored in
// another row than its input would fail.
TEST(regressor_training, each_sample_is_the_models_curve_at_the_reference_for_its_scaled_draw) {
    two_models models;
    // Four training samples and two tests, the sizes that the row counts below are checked
    // against.
    regressor_t regressor = models.regressor(4, 2);
    abc_regressor_i& impl = regressor_of(regressor);
    EXPECT_EQ(impl.num_train_params(), 3u);
    EXPECT_EQ(impl.data_length(), 5u);

    // Neither flag is set, yet a set is generated because none exists. Without a fit there is no
    // score, and the result is 0.
    EXPECT_EQ(impl.train(false, false), 0.0);
    const array_t<double> x_train = impl.x_train(), y_train = impl.y_train();
    const array_t<double> x_test = impl.x_test(), y_test = impl.y_test();
    EXPECT_EQ(x_train.rows(), 4u);
    EXPECT_EQ(x_train.cols(), 5u);
    EXPECT_EQ(y_train.rows(), 4u);
    EXPECT_EQ(y_train.cols(), 3u);
    EXPECT_EQ(x_test.rows(), 2u);
    EXPECT_EQ(x_test.cols(), 5u);
    EXPECT_EQ(y_test.rows(), 2u);
    EXPECT_EQ(y_test.cols(), 3u);
    // The coordinates of both reference data sets joined in the order of the models: three points
    // for the first and two for the second.
    const std::vector<double> reference{0.5, 1.0, 2.0, 3.0, 4.0};
    EXPECT_EQ(elements(impl.c_train()), reference);
    EXPECT_EQ(impl.c_train().rows(), 1u);
    EXPECT_EQ(impl.c_train().data(), impl.c_test().data()) << "one buffer without a coordinate transform";

    expect_rows_recomputed(x_train, y_train, reference);
    expect_rows_recomputed(x_test, y_test, reference);
    EXPECT_NE(rows_of(y_train, 0, 1), rows_of(y_train, 1, 2)) << "every sample is a draw of its own";
    EXPECT_EQ(models.trained_values(), (std::vector<double>{1.0, 0.5, 3.0})) << "the values are back";
    // The two parameters outside the targets must keep their values during generation, since the
    // recomputation above uses 0.25 and -1 as constants.
    EXPECT_EQ(value_of(models.b1), 0.25);
    EXPECT_EQ(value_of(models.b2), -1.0);
}

// train(regenerate, fit) with or without a training set, with a stop or an error raised from
// the first model's evaluation number stop_at or fail_at (6 evaluations in all: 4 samples,
// then 2 tests). The counts are those of the call itself.
struct train_case {
    const char* name;
    // Generates a set before the measured call, so that regenerate decides whether generation runs
    // at all.
    bool with_data;
    bool stopped_before;
    bool regenerate;
    bool fit;
    // Evaluations are numbered from 0, and -1 matches none. A stop at 1 therefore falls into the
    // second training sample, and one at 4 into the first test sample.
    int stop_at;
    int fail_at;
    // Counts the evaluation that raised an error too: with fail_at 2 the numbers 0, 1 and 2 have
    // been started, which makes 3.
    std::size_t evaluations;
    // Training samples are counted first, then tests. A stop lets the current sample finish, an
    // error does not: a stop at 1 leaves 2 completed after 2 evaluations, an error at 2 leaves 2
    // completed after 3.
    std::size_t completed_samples;
    // Two for a generation that runs to its end, one call for each set; zero when generation is
    // skipped, stopped or failed.
    int x_transforms;
    std::string calls;
    // Compared only if no error is expected, because a call that throws returns nothing.
    double result;
    std::string error;
};

// Runs each train_case as a test of its own with fresh models and a fresh regressor, so no stop
// flag or recorded call carries over between cases.
class regressor_train : public ::testing::TestWithParam<train_case> {};

// The steps before the measured call must keep their order: make the earlier set, reset the
// counters, install the callback, then raise the early stop. Otherwise the preparation would be
// counted or interrupted.
TEST_P(regressor_train, runs_what_is_asked_and_gives_the_values_back) {
    const train_case& c = GetParam();
    two_models models;
    int x_transforms = 0;
    // The empty braces leave out the coordinate transform; only the input transform is given, and
    // it hands its argument back so that it counts calls without changing values.
    regressor_t regressor = models.regressor(4, 2, {}, [&x_transforms](const array_t<double>& x, bool) {
        ++x_transforms;
        return x;
    });
    abc_regressor_i& impl = regressor_of(regressor);
    // A score other than 0 makes a returned score distinguishable from the 0 returned when nothing
    // is fitted.
    recording_of(regressor).set_score(0.75);
    scripted_model_h& first = scripted_of(models.first);
    // The second argument is false so that the recorded estimator calls are still empty when the
    // measured call starts.
    if (c.with_data) impl.train(true, false);
    // Holding this copy keeps the earlier buffer alive. Its address then cannot be reused for a
    // new array, and comparing pointers reliably tells whether the arrays were replaced.
    const array_t<double> x_before = impl.x_train();
    first.evaluations = 0;
    x_transforms = 0;
    // Runs inside the first model's evaluation, so a stop or an error arrives in the middle of a
    // sample and not between two samples.
    first.on_evaluate = [&](std::size_t evaluation) {
        if (static_cast<int>(evaluation) == c.stop_at) impl.stop();
        if (static_cast<int>(evaluation) == c.fail_at) tavrel::tavrel_throw("model failed");
    };
    // train() has to clear this flag on entry; if it did not, the case would generate nothing and
    // return 0 where 0.75 is expected.
    if (c.stopped_before) impl.stop();

    // Starts at a value that no case expects, so a result that was never assigned cannot pass for
    // a returned 0.
    double result = -1.0;
    const std::string error = message_of([&] { result = impl.train(c.regenerate, c.fit); });
    EXPECT_EQ(error, c.error.empty() ? "no error" : c.error);
    if (c.error.empty()) {
        EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(first.evaluations, c.evaluations);
    EXPECT_EQ(x_transforms, c.x_transforms);
    EXPECT_EQ(recording_of(regressor).call_names(), c.calls);
    // Asserted in every case, including stops and errors: the draws overwrite the train
    // parameters, and each way out of train() has to put the earlier values back.
    EXPECT_EQ(models.trained_values(), (std::vector<double>{1.0, 0.5, 3.0}));

    const bool generated = c.evaluations != 0;
    // The arrays are replaced exactly when samples were evaluated. A call that only fits must go
    // on using the buffers that are already there.
    EXPECT_EQ(impl.x_train().data() == x_before.data(), !generated);
    if (!generated) return;
    // Full shapes; the rows of samples that were not completed hold NaN.
    const std::size_t train_rows = std::min<std::size_t>(c.completed_samples, 4);
    // With 5 completed samples, min(5, 4) = 4 rows belong to the training set and the remaining 1
    // to the test set; with 2 completed, the test set has none.
    const std::size_t test_rows = c.completed_samples - train_rows;
    // Inputs and targets of one set share their count of completed rows, because a sample counts
    // as done only with both. A half-stored sample would show up as numbers in a row expected to
    // hold NaN.
    for (const auto& [matrix, rows, done] :
         {std::tuple{impl.x_train(), 4u, train_rows}, std::tuple{impl.y_train(), 4u, train_rows},
          std::tuple{impl.x_test(), 2u, test_rows}, std::tuple{impl.y_test(), 2u, test_rows}}) {
        ASSERT_EQ(matrix.rows(), rows);
        EXPECT_TRUE(none_nan(rows_of(matrix, 0, done)));
        EXPECT_TRUE(all_nan(rows_of(matrix, done, rows)));
    }
    // A stop returns before the estimator is used, and an error leaves train() earlier still, so
    // only the undisturbed cases with fit have calls to look at.
    if (c.fit && c.error.empty() && c.stop_at < 0) {
        const auto& calls = recording_of(regressor).calls();
        ASSERT_EQ(calls.size(), 2u);
        // Comparing addresses shows that the estimator gets the regressor's own buffers: the
        // training set for fit, then the test set for score.
        EXPECT_EQ(calls[0].x.data(), impl.x_train().data());
        EXPECT_EQ(calls[0].y.data(), impl.y_train().data());
        EXPECT_EQ(calls[1].x.data(), impl.x_test().data());
        EXPECT_EQ(calls[1].y.data(), impl.y_test().data());
    }
}

// The stop in the last sample is the narrow case: all 6 samples are complete and no row is NaN,
// yet the transforms and the fit are still skipped. The stop is thus honoured after the last
// sample too, not only before a next one.
INSTANTIATE_TEST_SUITE_P(
    regressor_training, regressor_train,
    ::testing::Values(
        //        name                                data   stop0  regen  fit    stop fail evals done xt calls        result error
        train_case{"no_data_generates_without_fit", false, false, false, false, -1, -1, 6, 6, 2, "", 0.0, ""},
        train_case{"no_data_generates_then_fits", false, false, false, true, -1, -1, 6, 6, 2, "fit,score", 0.75, ""},
        train_case{"data_present_nothing_to_do", true, false, false, false, -1, -1, 0, 6, 0, "", 0.0, ""},
        train_case{"data_present_fits_what_is_there", true, false, false, true, -1, -1, 0, 6, 0, "fit,score", 0.75, ""},
        train_case{"data_present_regenerates", true, false, true, true, -1, -1, 6, 6, 2, "fit,score", 0.75, ""},
        train_case{"a_stop_before_train_is_cleared", false, true, false, true, -1, -1, 6, 6, 2, "fit,score", 0.75,
                   ""},
        train_case{"a_stop_in_a_training_sample", false, false, false, true, 1, -1, 2, 2, 0, "", 0.0, ""},
        train_case{"a_stop_in_a_test_sample", false, false, false, true, 4, -1, 5, 5, 0, "", 0.0, ""},
        train_case{"a_stop_in_the_last_sample", false, false, true, true, 5, -1, 6, 6, 0, "", 0.0, ""},
        train_case{"an_error_in_a_training_sample", false, false, false, true, -1, 2, 3, 2, 0, "", 0.0,
                   "model failed"},
        train_case{"an_error_in_a_test_sample", true, false, true, true, -1, 5, 6, 5, 0, "", 0.0, "model failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two promises fix the moment of the stop. Without them it could come before train() clears
// the flag and be lost, or after the last sample and have no effect on the rows.
TEST(regressor_training, a_stop_from_another_thread_ends_generation_between_samples) {
    two_models models;
    regressor_t regressor = models.regressor(4, 2);
    abc_regressor_i& impl = regressor_of(regressor);
    // The first promise reports that generation has reached the chosen evaluation; the second
    // holds it there until the flag is set.
    std::promise<void> reached, stopped;
    std::future<void> reached_future = reached.get_future(), stopped_future = stopped.get_future();
    scripted_of(models.first).on_evaluate = [&](std::size_t evaluation) {
        // Only evaluation 2 takes part in the handshake. Setting the same promise a second time
        // would throw.
        if (evaluation != 2) return;
        reached.set_value();
        // Blocks the generating thread within the sample, so the flag is certain to be set before
        // the next check for a stop.
        stopped_future.wait();
    };
    std::thread stopper([&] {
        reached_future.wait();
        impl.stop();
        stopped.set_value();
    });
    // Generation runs on the test's own thread and only the stop comes from the other one. The
    // call asks for a fit to show that the stop prevents it.
    const double result = impl.train(false, true);
    stopper.join();

    EXPECT_EQ(result, 0.0);
    EXPECT_TRUE(impl.is_stopped()) << "the flag stays set until the next train()";
    // Evaluations 0, 1 and 2. The sample in which the stop came is finished, which is why rows 0
    // to 2 are filled and row 3 is not.
    EXPECT_EQ(scripted_of(models.first).evaluations, 3u);
    EXPECT_EQ(recording_of(regressor).call_names(), "");
    EXPECT_EQ(impl.x_train().rows(), 4u);
    EXPECT_TRUE(none_nan(rows_of(impl.x_train(), 0, 3)));
    EXPECT_TRUE(all_nan(rows_of(impl.x_train(), 3, 4)));
    // No test sample was reached, but the test arrays already have their full shape, filled with
    // NaN.
    EXPECT_TRUE(all_nan(rows_of(impl.y_test(), 0, 2)));
    EXPECT_EQ(models.trained_values(), (std::vector<double>{1.0, 0.5, 3.0}));
}

// The three transforms and the first model write to one log, so the order between transforms and
// samples is checked along with the order of the transforms themselves.
TEST(regressor_training, transforms_run_in_their_order_on_the_arrays_they_are_given) {
    two_models models;
    std::vector<std::string> log;
    // Takes the buffer addresses given to the last transform, two for each call: inputs then
    // coordinates for the training set, followed by the same pair for the test set.
    std::vector<const double*> seen;
    scripted_of(models.first).on_evaluate = [&](std::size_t) { log.push_back("sample"); };
    // Each coordinate row is shifted by 0.5 (1.5 for the test set); the inputs are doubled, then
    // the coordinates are added to them.
    auto c_transform = [&](const array_t<double>& c, bool train) {
        log.push_back(train ? "c:train" : "c:test");
        // The coordinates arrive already repeated, one row of 5 for each sample of the set, so a
        // transform can give every sample coordinates of its own.
        EXPECT_EQ(c.rows(), train ? 4u : 2u);
        EXPECT_EQ(c.cols(), 5u);
        array_t<double> shifted(c.size());
        // The two sets are shifted by different amounts, so mixing up their coordinates would
        // change the numbers.
        for (std::size_t i = 0; i < c.size(); ++i) shifted.data()[i] = c.data()[i] + (train ? 0.5 : 1.5);
        shifted.reshape(c.rows(), c.cols());
        return shifted;
    };
    auto x_transform = [&](const array_t<double>& x, bool train) {
        log.push_back(train ? "x:train" : "x:test");
        array_t<double> doubled(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) doubled.data()[i] = 2.0 * x.data()[i];
        doubled.reshape(x.rows(), x.cols());
        return doubled;
    };
    auto xc_transform = [&](const array_t<double>& x, const array_t<double>& c, bool train) {
        log.push_back(train ? "xc:train" : "xc:test");
        // Stored as addresses because the last transform should get the coordinate arrays that the
        // regressor keeps, not just equal values.
        seen.push_back(x.data());
        seen.push_back(c.data());
        array_t<double> sum(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) sum.data()[i] = x.data()[i] + c.data()[i];
        sum.reshape(x.rows(), x.cols());
        return sum;
    };
    regressor_t regressor = models.regressor(4, 2, c_transform, x_transform, xc_transform);
    abc_regressor_i& impl = regressor_of(regressor);
    impl.train(false, false);

    // Both coordinate sets are transformed before the first sample, since the models compute at
    // the transformed coordinates. The input transforms wait for all 6 samples, tests included.
    std::vector<std::string> expected{"c:train", "c:test"};
    for (int sample = 0; sample < 6; ++sample) expected.push_back("sample");
    for (const char* step : {"x:train", "x:test", "xc:train", "xc:test"}) expected.push_back(step);
    EXPECT_EQ(log, expected);
    ASSERT_EQ(seen.size(), 4u);
    // Positions 1 and 3 are the coordinate arguments of the training and the test call.
    EXPECT_EQ(seen[1], impl.c_train().data());
    EXPECT_EQ(seen[3], impl.c_test().data());

    // Sample i was computed at row i of the transformed coordinates.
    EXPECT_EQ(impl.c_train().rows(), 4u);
    EXPECT_EQ(impl.c_test().rows(), 2u);
    const array_t<double> c_train = impl.c_train(), x_train = impl.x_train(), y_train = impl.y_train();
    for (std::size_t row = 0; row < 4; ++row) {
        const double* target = y_train.data() + row * 3;
        const double a0 = -2.0 + 4.0 * target[0], a1 = target[1];
        // The first coordinate of the row is 0.5 + 0.5 = 1.
        const double c = c_train.data()[row * 5];
        EXPECT_DOUBLE_EQ(c, 1.0);
        // Follows one input through all steps: the model's value at the shifted coordinate,
        // doubled, plus that coordinate. For a0 = 0, a1 = 0.5 and c = 1 this is 2 · 0.5 + 1 = 2.
        // Using the unshifted coordinate or the other order of transforms would give another
        // number.
        EXPECT_NEAR(x_train.data()[row * 5], 2.0 * (a0 + a1 * c) + c, 1e-12);
    }
    // For the test set the first coordinate is 0.5 + 1.5.
    EXPECT_DOUBLE_EQ(impl.c_test().data()[0], 2.0);
}

TEST(regressor_training, a_coordinate_transform_must_give_a_row_per_sample) {
    two_models models;
    // Correct for the training set and a single row for the test set, so the error has to come
    // from the second call. Two test samples of 5 coordinates need 10 values.
    auto one_row = [](const array_t<double>& c, bool train) {
        return train ? c : make_array<double>({0.5, 1.0, 2.0, 3.0, 4.0});
    };
    regressor_t regressor = models.regressor(4, 2, one_row);
    abc_regressor_i& impl = regressor_of(regressor);
    EXPECT_EQ(message_of([&] { impl.train(false, false); }),
              "Regressor: the coordinate transform gives 5 values for the test set, 10 expected");
    // Both sets of coordinates are checked before the first sample, so no model is evaluated on a
    // mixture of accepted and refused coordinates.
    EXPECT_EQ(scripted_of(models.first).evaluations, 0u);
    EXPECT_TRUE(all_nan(elements(impl.x_train()))) << "rows that no sample reached";
    EXPECT_EQ(impl.c_test().size(), 10u) << "the test coordinates are not replaced by the refused result";
}

// Faults of the models or the reference data that would make generation read or write past its
// arrays, and the counts it refuses, each a clear error; the arrays of a training set generated
// before stay unless they had been replaced already.
struct generation_case {
    const char* name;
    // Applied to the models after a first successful generation, so the fault meets a regressor
    // that already has a training set.
    std::function<void(two_models&)> spoil;
    // True when the fault can be noticed only while samples are computed, by which time new arrays
    // are in place; false when the counts already disagree beforehand and the earlier arrays stay.
    bool replaced;
    std::string error;
};

class regressor_generation_faults : public ::testing::TestWithParam<generation_case> {};

// The second train() must ask for regeneration, as it would otherwise fit the existing set and
// never meet the fault. Asking for a fit as well shows that the estimator is not reached.
TEST_P(regressor_generation_faults, are_refused_with_a_clear_error) {
    two_models models;
    regressor_t regressor = models.regressor(4, 2);
    abc_regressor_i& impl = regressor_of(regressor);
    impl.train(false, false);
    // Kept alive for the address comparison: a freed buffer might be handed out again at the same
    // place.
    const array_t<double> x_before = impl.x_train();
    GetParam().spoil(models);
    EXPECT_EQ(message_of([&] { impl.train(true, true); }), GetParam().error);
    EXPECT_EQ(impl.x_train().data() != x_before.data(), GetParam().replaced);
    EXPECT_EQ(recording_of(regressor).call_names(), "");
    EXPECT_EQ(models.trained_values(), (std::vector<double>{1.0, 0.5, 3.0}));
}

// The models normally have 3 + 2 = 5 points and as many intensities. A second model claiming 3
// needs 3 + 3 = 6, past the end; one giving a single intensity fills only 3 + 1 = 4, which would
// leave an input unwritten in every row.
INSTANTIATE_TEST_SUITE_P(
    regressor_training, regressor_generation_faults,
    ::testing::Values(
        generation_case{"reference_with_fewer_coordinates_than_model_points",
                        [](two_models& m) { scripted_of(m.second).point_count = 3; }, false,
                        "Regressor: the reference data have 5 coordinates for 6 model points"},
        generation_case{"reference_with_two_coordinates_per_point",
                        [](two_models& m) {
                            // Two points with two coordinates each: the reference then has 3 + 4 =
                            // 7 coordinates, while the models still count 5 points.
                            impl_of(m.reference).set(1, tavrel::data(make_array<double>({3, 0, 4, 0}),
                                                                     make_array<double>({1, 2}), "", ""));
                        },
                        false, "Regressor: the reference data have 7 coordinates for 5 model points"},
        generation_case{"a_model_view_past_the_coordinates",
                        [](two_models& m) {
                            // Counted at 5 points before the first sample, the second model
                            // claims 3 once the first has computed.
                            scripted_of(m.first).on_evaluate = [&m](std::size_t) {
                                // Changing the count during the first model's evaluation gets past
                                // the check made before generation, so the check for each model
                                // within a sample has to catch it: 3 points from coordinate 3
                                // would end at 6 of 5.
                                scripted_of(m.second).point_count = 3;
                            };
                        },
                        true, "Regressor: model 1 computes 3 points from coordinate 3 of 5"},
        generation_case{"intensities_past_the_inputs",
                        [](two_models& m) { scripted_of(m.second).intensity_count = 3; }, true,
                        "Regressor: model 1 gives 3 intensities from input 3 of 5"},
        generation_case{"models_that_leave_inputs_unwritten",
                        [](two_models& m) { scripted_of(m.second).intensity_count = 1; }, true,
                        "Regressor: the models give 4 of 5 inputs"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no train parameter every target row is empty. The error is the same text that
// store_sample_rows gives for an empty row in the cases further down.
TEST(regressor_training, without_train_parameters_the_first_sample_is_refused) {
    model_t model = scripted_model({tavrel::framework::parameter(1.0, 0.0, 2.0, false, false)});
    const datastack_t reference = stack_of({data_at({0.0, 1.0})});
    regressor_t regressor = tavrel::framework::recording_regressor(new_modelstack("", {model}), reference, 2, 1);
    abc_regressor_i& impl = regressor_of(regressor);
    EXPECT_EQ(impl.num_train_params(), 0u);
    EXPECT_EQ(message_of([&] { impl.train(false, true); }), "range error: start cannot be greater than end");
    EXPECT_EQ(impl.y_train().rows(), 2u);
    // The target matrix is still made with its two rows, each without columns.
    EXPECT_EQ(impl.y_train().cols(), 0u);
    EXPECT_TRUE(all_nan(elements(impl.x_train()))) << "the first input row was stored, its sample not completed";
}

TEST(regressor_training, counts_of_zero_are_refused_before_anything_changes) {
    two_models models;
    regressor_t regressor = models.regressor(4, 2);
    // generate_train_data is called on the implementation class directly, because train() takes
    // its counts from the settings and clears the stop flag first.
    auto& impl = dynamic_cast<tavrel::core::regressor::abc_regressor_h<regressor_t>&>(regressor_of(regressor));
    EXPECT_EQ(message_of([&] { impl.generate_train_data(0, 2); }), "Number of samples must be greater than 0");
    EXPECT_EQ(message_of([&] { impl.generate_train_data(4, 0); }), "Number of tests must be greater than 0");
    EXPECT_EQ(impl.x_train().size(), 0u);
    // Through the usual constructor a count of 0 already fails at the setting's lower bound, so
    // the checks above are reached only by calling with explicit counts.
    EXPECT_EQ(message_of([] { two_models().regressor(0, 2); }),
              "Setting Number of Samples: Initial value is out of boundaries");
    // Unlike train(), generate_train_data does not clear the flag. With the flag set even two zero
    // counts return quietly, and an exception here would fail the test.
    impl.stop();
    impl.generate_train_data(0, 0);
    EXPECT_EQ(impl.x_train().size(), 0u) << "a set stop flag returns before the checks";
}

TEST(regressor_training, the_draw_repeats_until_the_constraints_hold) {
    two_models models;
    int answers = 0;
    // Refuses two draws and accepts the third. The count of 18 also shows that the constraint is
    // asked once per draw and not again when the values are put back.
    scripted_of(models.first).add_constraint(asking_constraint([&answers] { return ++answers % 3 == 0; }));
    regressor_t regressor = models.regressor(4, 2);
    regressor_of(regressor).train(false, false);
    EXPECT_EQ(answers, 18) << "three draws for each of the six samples";
    EXPECT_TRUE(none_nan(elements(regressor_of(regressor).x_test())));
}

// Here the stop comes while a sample is still looking for acceptable values, not during an
// evaluation. That sample has no values to finish with, so it is dropped and its row stays NaN.
TEST(regressor_training, a_stop_between_draws_ends_generation_without_the_interrupted_sample) {
    two_models models;
    regressor_t regressor = models.regressor(4, 2);
    abc_regressor_i& impl = regressor_of(regressor);
    int answers = 0;
    // Sample 0 is drawn at once; sample 1 is refused twice and stopped on the second refusal.
    scripted_of(models.first).add_constraint(asking_constraint([&] {
        ++answers;
        if (answers == 3) impl.stop();
        return answers == 1;
    }));
    EXPECT_EQ(impl.train(false, true), 0.0);
    // No further draw follows the stop. The third answer is a refusal, so going on would have
    // asked the constraint a fourth time.
    EXPECT_EQ(answers, 3);
    EXPECT_EQ(scripted_of(models.first).evaluations, 1u);
    EXPECT_TRUE(none_nan(rows_of(impl.x_train(), 0, 1)));
    EXPECT_TRUE(all_nan(rows_of(impl.x_train(), 1, 4)));
    EXPECT_EQ(recording_of(regressor).call_names(), "");
    EXPECT_EQ(models.trained_values(), (std::vector<double>{1.0, 0.5, 3.0}));
}

// The limit on draws is what ends the loop when no draw can succeed. It ends in an error before
// any model is evaluated, and the drawn values are still replaced by the earlier ones.
TEST(regressor_training, constraints_that_never_hold_end_the_draws_with_an_error) {
    two_models models;
    scripted_of(models.first).add_constraint(tavrel::framework::settable_constraint("never", false));
    regressor_t regressor = models.regressor(4, 2);
    EXPECT_EQ(message_of([&] { regressor_of(regressor).train(false, false); }),
              "Regressor: no parameter values satisfying the constraints in 100000 draws");
    EXPECT_EQ(scripted_of(models.first).evaluations, 0u);
    EXPECT_EQ(models.trained_values(), (std::vector<double>{1.0, 0.5, 3.0}));
}

TEST(regressor_training, a_failed_generation_gives_every_train_parameter_its_value_back) {
    two_models models;
    regressor_t regressor = models.regressor(4, 2);
    // a0's observer fails from the second draw on, its restore included; a1 and b0 come after it.
    int a0_changes = 0;
    // The connection is scoped and declared after the counter it refers to, so it is cut before
    // the counter goes away.
    boost::signals2::scoped_connection failing = models.a0.bind(tavrel::core::entities::value_changed_event, [&] {
        // Change 1 is the draw of sample 0, change 2 the failing draw of sample 1, and change 3
        // the restore, which fails as well.
        if (++a0_changes >= 2) tavrel::tavrel_throw("observer failed");
    });
    EXPECT_EQ(message_of([&] { regressor_of(regressor).train(false, false); }), "observer failed");
    EXPECT_EQ(a0_changes, 3);
    // a0 is back although its observer threw during the restore, and a1 and b0 are back too: a
    // failure at one parameter must not end the restoring of the others.
    EXPECT_EQ(models.trained_values(), (std::vector<double>{1.0, 0.5, 3.0}));
    // Sample 0 was complete before the failure, so its row is kept.
    EXPECT_TRUE(none_nan(rows_of(regressor_of(regressor).x_train(), 0, 1)));
    EXPECT_TRUE(all_nan(rows_of(regressor_of(regressor).x_train(), 1, 4)));
}

TEST(regressor_training, errors_of_the_estimator_propagate_after_the_values_are_back) {
    two_models models;
    regressor_t regressor = models.regressor(4, 2);
    // Only score fails, so the fit goes through first. The log names both, since the call is
    // recorded even when it fails.
    recording_of(regressor).set_failure("score", "score failed");
    EXPECT_EQ(message_of([&] { regressor_of(regressor).train(false, true); }), "score failed");
    EXPECT_EQ(recording_of(regressor).call_names(), "fit,score");
    EXPECT_EQ(models.trained_values(), (std::vector<double>{1.0, 0.5, 3.0}));
}

// ---- storing sample rows ----

struct rows_case {
    const char* name;
    array_t<double> x_row;
    array_t<double> y_row;
    // An index into the flat matrix, not a row number: offset 3 in a matrix with 3 columns is the
    // start of its second row.
    std::size_t x_offset;
    std::size_t y_offset;
    // The whole matrix as expected after the call, so a write outside the addressed row would be
    // seen as well.
    std::vector<double> x_matrix;
    std::vector<double> y_matrix;
    std::string error;
};

class store_sample_rows : public ::testing::TestWithParam<rows_case> {};

TEST_P(store_sample_rows, copies_both_rows_or_stops_at_the_first_refused) {
    const rows_case& c = GetParam();
    // Zeros mark what was not written. The input matrix becomes 2 by 3 and the target matrix 2 by
    // 2.
    array_t<double> x_matrix(6, 0.0), y_matrix(4, 0.0);
    x_matrix.reshape(2, 3);
    y_matrix.reshape(2, 2);
    // These copies share the buffers, and the results are read through them. If the function
    // replaced a buffer instead of writing into it, the copies would still show zeros.
    const array_t<double> x_shared = x_matrix, y_shared = y_matrix;
    const std::string error = message_of([&] {
        tavrel::core::regressor::store_sample_rows(c.x_row, c.y_row, x_matrix, y_matrix, c.x_offset, c.y_offset);
    });
    EXPECT_EQ(error, c.error.empty() ? "no error" : c.error);
    EXPECT_EQ(elements(x_shared), c.x_matrix) << "written into the buffer the matrix shares";
    EXPECT_EQ(elements(y_shared), c.y_matrix);
}

// Expected for empty rows and for an end that wraps around, whereas a row that merely reaches past
// its matrix gets a message with its numbers.
const std::string range_error = "range error: start cannot be greater than end";

// The input row is stored first, so a refused target row leaves it written, while a refused input
// row leaves both matrices untouched. An input row of 3 at offset 4 ends at 7 of 6, a target row
// of 2 at offset 3 at 5 of 4. For the wrapping case, the largest offset plus 2 minus 1 is 0, below
// the start.
INSTANTIATE_TEST_SUITE_P(
    regressor, store_sample_rows,
    ::testing::Values(
        rows_case{"rows_at_their_offsets", make_array<double>({1, 2, 3}), make_array<double>({4, 5}), 3, 2,
                  {0, 0, 0, 1, 2, 3}, {0, 0, 4, 5}, ""},
        rows_case{"an_empty_input_row", array_t<double>(), make_array<double>({4, 5}), 0, 0, {0, 0, 0, 0, 0, 0},
                  {0, 0, 0, 0}, range_error},
        rows_case{"an_empty_input_row_further_on", array_t<double>(), make_array<double>({4, 5}), 4, 0,
                  {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, range_error},
        rows_case{"an_empty_target_row_after_the_input_row", make_array<double>({1, 2, 3}), array_t<double>(), 0, 0,
                  {1, 2, 3, 0, 0, 0}, {0, 0, 0, 0}, range_error},
        rows_case{"a_row_whose_last_index_wraps", make_array<double>({1, 2}), make_array<double>({4, 5}),
                  std::numeric_limits<std::size_t>::max(), 0, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, range_error},
        rows_case{"an_input_row_past_its_matrix", make_array<double>({1, 2, 3}), make_array<double>({4, 5}), 4, 0,
                  {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0},
                  "store_sample_rows: a row of 3 values at offset 4 ends past the 6 values of its matrix"},
        rows_case{"a_target_row_past_its_matrix", make_array<double>({1, 2, 3}), make_array<double>({4, 5}), 0, 3,
                  {1, 2, 3, 0, 0, 0}, {0, 0, 0, 0},
                  "store_sample_rows: a row of 2 values at offset 3 ends past the 4 values of its matrix"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- setting parameter values ----

TEST(set_parameter_values, sets_each_value_with_the_flag_after_comparing_the_sizes) {
    two_models models;
    // Values are matched to parameters by position, in the same order as the columns of the
    // targets.
    const std::vector<parameter_t> parameters{models.a0, models.a1, models.b0};
    // Two values for three parameters. The sizes are compared before the first value is set, so
    // nothing has changed afterwards.
    EXPECT_EQ(message_of([&] {
                  tavrel::core::regressor::set_parameter_values(parameters, make_array<double>({0, 0}), false);
              }),
              "values size mismatch");
    EXPECT_EQ(models.trained_values(), (std::vector<double>{1.0, 0.5, 3.0}));

    tavrel::core::regressor::set_parameter_values(parameters, make_array<double>({-1.5, 0.75, 9.0}), false);
    EXPECT_EQ(models.trained_values(), (std::vector<double>{-1.5, 0.75, 9.0})) << "unchecked: 9 is out of bounds";
    // The stand-in parameter takes the flag as a bounds check: the walk stops at the refused value.
    EXPECT_EQ(message_of([&] {
                  // 0 is accepted for a0, then 2 is above the upper bound 1 of a1, and 4 is never
                  // tried.
                  tavrel::core::regressor::set_parameter_values(parameters, make_array<double>({0.0, 2.0, 4.0}),
                                                                true);
              }),
              "Parameter value is out of boundaries");
    // There is no way back from a partial walk: a0 keeps its new value, while a1 and b0 still have
    // those of the call before.
    EXPECT_EQ(models.trained_values(), (std::vector<double>{0.0, 0.75, 9.0}));
}

// ---- application to measured data ----

TEST(regressor_application, sets_the_predicted_values_and_hands_the_models_the_measured_data) {
    two_models models;
    regressor_t regressor = models.regressor(4, 2);
    abc_regressor_i& impl = regressor_of(regressor);
    // Predictions are on the 0..1 scale of the targets. They become -2 + 4 · 0.25 = -1 for a0, 0 +
    // 1 · 0.5 = 0.5 for a1 and 2 + 3 · 1 = 5 for b0.
    recording_of(regressor).set_prediction(make_array<double>({0.25, 0.5, 1.0}));
    // b1 is given an error too, although it is not a train parameter, to show that the application
    // clears only the errors of the parameters it sets.
    for (const parameter_t& parameter : {models.a0, models.a1, models.b0, models.b1})
        implementation_access::get(parameter)->set_error(0.5);
    // The coordinates have to equal those of the reference data, because the estimator was trained
    // on curves at exactly these points.
    const datastack_t measured = stack_of({data_at({0.5, 1.0, 2.0}, "m1"), data_at({3.0, 4.0}, "m2")});

    impl(datastack_t(measured), 0.0);
    EXPECT_EQ(models.trained_values(), (std::vector<double>{-1.0, 0.5, 5.0})) << "lo + (hi - lo) · p";
    EXPECT_EQ(value_of(models.b1), 0.25);
    for (const parameter_t& parameter : {models.a0, models.a1, models.b0})
        EXPECT_EQ(dynamic_cast<tavrel::framework::independent_parameter_h&>(*implementation_access::get(parameter)).error(),
                  0.0);
    EXPECT_EQ(dynamic_cast<tavrel::framework::independent_parameter_h&>(*implementation_access::get(models.b1)).error(),
              0.5)
        << "only the train parameters' errors";
    const auto& calls = recording_of(regressor).calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "predict");
    // The estimator's input is the intensities of both measured data sets, one after the other in
    // the order of the models: three values, then two.
    EXPECT_EQ(elements(calls[0].x), (std::vector<double>{10, 11, 12, 10, 11}));
    // Equal hashes mean that the model holds the very data object of the measured stack, not
    // another one with equal contents.
    EXPECT_EQ(polynomial_of(models.first).data().get_hash_int(), impl_of(measured).data(0).get_hash_int());
    EXPECT_EQ(polynomial_of(models.second).data().get_hash_int(), impl_of(measured).data(1).get_hash_int());
    EXPECT_EQ(scripted_of(models.first).computations, 1u);
    EXPECT_EQ(scripted_of(models.second).computations, 1u);

    // Takes back both effects of the application: the parameter values from before it and the
    // reference data in the models.
    impl.reset_models();
    EXPECT_EQ(models.trained_values(), (std::vector<double>{1.0, 0.5, 3.0}));
    EXPECT_EQ(polynomial_of(models.first).data().get_hash_int(), impl_of(models.reference).data(0).get_hash_int());
}

// When all three transforms are present, measured data pass only through the one taking inputs and
// coordinates. The other two stay out of the log, unlike in generation, where all of them run.
TEST(regressor_application, only_the_transform_that_sees_the_coordinates_is_applied) {
    two_models models;
    std::vector<std::string> log;
    auto c_transform = [&](const array_t<double>& c, bool) {
        log.push_back("c");
        return c;
    };
    auto x_transform = [&](const array_t<double>& x, bool) {
        log.push_back("x");
        return x;
    };
    auto xc_transform = [&](const array_t<double>& x, const array_t<double>& c, bool train) {
        // Measured data are announced with the flag false, like a test set.
        log.push_back(train ? "xc:train" : "xc:test");
        // The coordinates are the plain ones, as the coordinate transform is not applied here.
        EXPECT_EQ(elements(c), (std::vector<double>{0.5, 1.0, 2.0, 3.0, 4.0}));
        array_t<double> sum(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) sum.data()[i] = x.data()[i] + c.data()[i];
        return sum;
    };
    regressor_t regressor = models.regressor(4, 2, c_transform, x_transform, xc_transform);
    recording_of(regressor).set_prediction(make_array<double>({0.5, 0.5, 0.5}));
    regressor_of(regressor)(stack_of({data_at({0.5, 1.0, 2.0}), data_at({3.0, 4.0})}), 0.0);
    EXPECT_EQ(log, (std::vector<std::string>{"xc:test"}));
    // Intensities plus coordinates: 10 + 0.5, 11 + 1, 12 + 2, then 10 + 3 and 11 + 4 for the
    // second data set.
    EXPECT_EQ(elements(recording_of(regressor).calls().at(0).x), (std::vector<double>{10.5, 12, 14, 13, 15}));
}

// Each failure of an application, in the order of the checks: what it raises, whether the
// estimator was asked and whether the models hold the measured data by then. Parameter values
// never change.
struct application_case {
    const char* name;
    // Spoils the models or the regressor where the case needs it, and returns the measured data
    // for the application.
    std::function<datastack_t(two_models&, regressor_t&)> prepare;
    std::string error;
    bool predicted;
    // The measured data are handed over after the prediction and before the values are set, so
    // this is true only when the prediction succeeded and setting its values failed.
    bool measured_data_held;
};

class regressor_application_failures : public ::testing::TestWithParam<application_case> {};

TEST_P(regressor_application_failures, come_in_order_and_change_no_value) {
    two_models models;
    regressor_t regressor = models.regressor(4, 2);
    recording_of(regressor).set_prediction(make_array<double>({0.25, 0.5, 1.0}));
    datastack_t measured = GetParam().prepare(models, regressor);
    // Taken after the preparation, so that only a change made by the application itself counts.
    const std::size_t first_data = polynomial_of(models.first).data().get_hash_int();
    EXPECT_EQ(message_of([&] { regressor_of(regressor)(datastack_t(measured), 0.0); }), GetParam().error);
    EXPECT_EQ(recording_of(regressor).call_names(), GetParam().predicted ? "predict" : "");
    EXPECT_EQ(polynomial_of(models.first).data().get_hash_int() != first_data, GetParam().measured_data_held);
    // a1 is a train parameter whose predicted value equals its present one, and b2 is not a train
    // parameter.
    EXPECT_EQ(value_of(models.a1), 0.5);
    EXPECT_EQ(value_of(models.b2), -1.0);
}

// Data that pass all comparisons with the reference, for the cases whose fault lies elsewhere.
datastack_t matching(two_models&, regressor_t&) { return stack_of({data_at({0.5, 1.0, 2.0}), data_at({3.0, 4.0})}); }

INSTANTIATE_TEST_SUITE_P(
    regressor_application, regressor_application_failures,
    ::testing::Values(
        application_case{"no_train_parameters",
                         [](two_models& m, regressor_t& r) {
                             // a0, a1 and b0 are the only train parameters, so none is left and
                             // there is nothing to predict. This is refused before the measured
                             // data are looked at.
                             for (const parameter_t& p : {m.a0, m.a1, m.b0})
                                 dynamic_cast<tavrel::framework::independent_parameter_h&>(*implementation_access::get(p))
                                     .set_trainable(false);
                             return matching(m, r);
                         },
                         "operation is not allowed on zero size array", false, false},
        application_case{"an_empty_measured_data_stack", [](two_models&, regressor_t&) { return datastack_t(); },
                         "tavrel/core/regressor/regressor.hpp:0: measured datastack: attempt to call method of class "
                         "with empty implementation",
                         false, false},
        application_case{"one_data_set_more_than_models",
                         [](two_models&, regressor_t&) {
                             // Three data sets for two models.
                             return stack_of({data_at({0.5, 1.0, 2.0}), data_at({3.0, 4.0}), data_at({5.0})});
                         },
                         "mismatch between number of data objects and number of models", false, false},
        application_case{"another_data_length",
                         [](two_models&, regressor_t&) {
                             // The number of data sets fits, but 3 + 3 = 6 values stand against
                             // the models' 5.
                             return stack_of({data_at({0.5, 1.0, 2.0}), data_at({3.0, 4.0, 5.0})});
                         },
                         "mismatch between data length and model data length", false, false},
        application_case{"other_coordinates",
                         [](two_models&, regressor_t&) {
                             // All counts agree and a single coordinate differs, 4.5 instead of 4,
                             // so only the comparison of the coordinates themselves can refuse it.
                             return stack_of({data_at({0.5, 1.0, 2.0}), data_at({3.0, 4.5})});
                         },
                         "mismatch between input data coordinates and model coordinates", false, false},
        application_case{"two_coordinates_per_point",
                         [](two_models& m, regressor_t&) {
                             // Reference and measured data alike: the coordinate check passes.
                             const auto pairs = [] {
                                 return tavrel::data(make_array<double>({3, 0, 4, 0}), make_array<double>({1, 2}), "",
                                                     "");
                             };
                             // The reference must be changed as well: against the usual reference,
                             // these data would be refused for other coordinates before their
                             // number per intensity is looked at.
                             impl_of(m.reference).set(1, pairs());
                             return stack_of({data_at({0.5, 1.0, 2.0}), pairs()});
                         },
                         "Regressor: data[1] has 4 coordinates for 2 intensities", false, false},
        application_case{"a_prediction_of_another_size",
                         [](two_models& m, regressor_t& r) {
                             // One value for three parameters. This is noticed only when the
                             // values are set, after the models have been given the measured data.
                             recording_of(r).set_prediction(make_array<double>({0.5}));
                             return matching(m, r);
                         },
                         "values size mismatch", true, true},
        application_case{"a_failing_estimator",
                         [](two_models& m, regressor_t& r) {
                             // Fails within predict, so the models still hold the data they had
                             // before.
                             recording_of(r).set_failure("predict", "predict failed");
                             return matching(m, r);
                         },
                         "predict failed", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the regressor as an entity ----

TEST(regressor_entity, its_one_child_is_the_model_stack) {
    two_models models;
    regressor_t regressor = models.regressor(4, 2);
    std::vector<std::size_t> visited;
    // The walk reports the regressor first and its stack second. Hashes are compared since they
    // identify the entities without regard to the type each is passed as.
    regressor.iterate_entities([&](auto* entity) {
        visited.push_back(dynamic_cast<tavrel::core::event_dispatcher_interface_t&>(*entity).get_hash_int());
    }, 1);
    EXPECT_EQ(visited, (std::vector<std::size_t>{regressor.get_hash_int(), models.stack.get_hash_int()}));
    // All parameters of both models, trainable or not: a0, a1, b0, b1 and b2.
    EXPECT_EQ(regressor.parameters().size(), 5u);

    event_counter events(regressor);
    // A change in a model travels up through the stack and reaches the regressor as one state
    // event.
    models.first.set_name("renamed");
    EXPECT_EQ(events.states, 1);
    impl_of(models.reference).data(0).set_name("renamed");
    models.reference.set_name("renamed");
    EXPECT_EQ(events.states, 1) << "the reference data are not the regressor's";
}

TEST(regressor_entity, its_count_settings_are_outside_its_setting_walk) {
    two_models models;
    regressor_t regressor = models.regressor(4, 2);
    std::vector<std::string> labels;
    // The walk gives the name and the notes only. The two counts have to be fetched from the
    // regressor by their own accessors.
    for (const tavrel::core::setting_t& setting : regressor.settings(0))
        labels.push_back(implementation_access::get(setting)->label());
    EXPECT_EQ(labels, (std::vector<std::string>{"Name", "Notes"}));

    event_counter events(regressor);
    tavrel::core::setting_t nsamples = recording_of(regressor).nsamples_setting();
    // The type is named explicitly so that the value holds an int, whatever other types it could
    // take.
    implementation_access::get(nsamples)->set(tavrel::core::setting_t::value_t(std::in_place_type<int>, 7), false);
    EXPECT_EQ(regressor_of(regressor).nsamples(), 7u);
    // The new count takes effect at once, but the regressor reports no change of state for it.
    EXPECT_EQ(events.states, 0);
    EXPECT_EQ(implementation_access::get(nsamples)->label(), "Number of Samples");
    EXPECT_EQ(implementation_access::get(recording_of(regressor).ntests_setting())->label(), "Number of Tests");
}

TEST(regressor_entity, its_shake_draws_the_train_parameters_only) {
    two_models models;
    regressor_t regressor = models.regressor(4, 2);
    regressor.shake();
    // Compares all three values together, so one parameter may by chance draw its old value
    // without failing the test.
    EXPECT_NE(models.trained_values(), (std::vector<double>{1.0, 0.5, 3.0}));
    EXPECT_EQ(value_of(models.b1), 0.25);
    EXPECT_EQ(value_of(models.b2), -1.0) << "not trainable, though not fixed";
    // Shaking a regressor without an implementation must do nothing; an exception would fail the
    // test.
    regressor_t().shake();
}

TEST(regressor_entity, a_clone_shares_its_stack_settings_and_arrays_and_copies_transforms_and_the_flag) {
    two_models models;
    int x_transforms = 0;
    regressor_t regressor = models.regressor(4, 2, {}, [&x_transforms](const array_t<double>& x, bool) {
        ++x_transforms;
        return x;
    });
    abc_regressor_i& impl = regressor_of(regressor);
    // The clone is made from a regressor that has a training set and a set stop flag, so both can
    // be looked for in the copy.
    impl.train(false, false);
    impl.stop();
    std::unique_ptr<regressor_t> clone(regressor.clone());
    abc_regressor_i& copy = regressor_of(*clone);
    EXPECT_NE(clone->get_hash_int(), regressor.get_hash_int());
    EXPECT_TRUE(copy.is_stopped());
    EXPECT_EQ(copy.modelstack().get_hash_int(), models.stack.get_hash_int());
    EXPECT_EQ(copy.x_train().data(), impl.x_train().data());
    EXPECT_EQ(copy.c_test().data(), impl.c_test().data());
    EXPECT_EQ(copy.num_train_params(), 3u);
    // Both use the same setting object, so a count changed through one applies to the other.
    EXPECT_EQ(recording_of(*clone).nsamples_setting().get_hash_int(),
              recording_of(regressor).nsamples_setting().get_hash_int());

    // The clone's transform has a copied closure, but that closure still refers to this counter,
    // so calls made through the clone are counted here.
    x_transforms = 0;
    copy.train(true, false);
    EXPECT_EQ(x_transforms, 2);
    // train() clears the flag of the clone alone: the flag was copied as a value and is not
    // shared.
    EXPECT_FALSE(copy.is_stopped());
    EXPECT_TRUE(impl.is_stopped());
    EXPECT_NE(copy.x_train().data(), impl.x_train().data()) << "a new training set replaces the clone's arrays only";

    event_counter events(*clone);
    models.first.set_name("renamed");
    EXPECT_EQ(events.states, 1) << "bound to the shared stack like a new regressor";
}

TEST(regressor_entity, a_regressor_without_model_stack_reports_the_empty_implementation) {
    // Built around a bare implementation, with no model stack, reference data or counts given.
    regressor_t regressor(std::make_unique<recording_regressor_h>());
    abc_regressor_i& impl = regressor_of(regressor);
    EXPECT_EQ(message_of([&] { impl.train(false, false); }), empty_modelstack_error);
    EXPECT_EQ(message_of([&] { impl.data_length(); }), empty_modelstack_error);
    EXPECT_EQ(message_of([&] { impl(tavrel::datastack("", ""), 0.0); }), empty_modelstack_error);
    // This message comes from the stack's own set_data, not from the regressor's check, hence the
    // other file name. It differs from the last one in this test only by the number after the file
    // name.
    EXPECT_EQ(message_of([&] { impl.reset_models(); }),
              "tavrel/core/model/modelstack.hpp:229: set_data: attempt to call method of class with empty "
              "implementation");
    // Without a stack the number of train parameters is 0 and the number of samples 1; neither
    // query throws.
    EXPECT_EQ(impl.num_train_params(), 0u);
    EXPECT_EQ(impl.nsamples(), 1u);
    // Here the models exist and the reference data are empty. The constructor already fails,
    // because it hands the reference to the models.
    EXPECT_EQ(message_of([] { two_models m; tavrel::framework::recording_regressor(m.stack, datastack_t(), 1, 1); }),
              "tavrel/core/model/modelstack.hpp:231: set_data: attempt to call method of class with empty "
              "implementation");
}

TEST(regressor_entity, a_new_regressor_hands_its_models_the_reference_data) {
    two_models models;
    // Before a regressor is built the model has no data, so the data found below can only come
    // from the constructor.
    EXPECT_EQ(implementation_access::get(polynomial_of(models.first).data()), nullptr);
    regressor_t regressor = models.regressor(4, 2);
    EXPECT_EQ(polynomial_of(models.first).data().get_hash_int(), impl_of(models.reference).data(0).get_hash_int());
    EXPECT_EQ(polynomial_of(models.second).data().get_hash_int(), impl_of(models.reference).data(1).get_hash_int());
    // One data set for two models: the constructor refuses the pair, so such a regressor never
    // comes into being.
    EXPECT_EQ(message_of([&] {
                  tavrel::framework::recording_regressor(models.stack, stack_of({data_at({0.5, 1.0, 2.0})}), 4, 2);
              }),
              "Size mismatch between modelstack and datastack");
}

}  // namespace
