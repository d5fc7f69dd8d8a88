// The Python-backed regressor's record: the base regressor's class version, the regressor
// record, then the estimator's bytes as a u64 length and the bytes. Written with the estimator's
// dumps, read with the loads of the input archive's observer object, which then becomes the
// loaded regressor's estimator.
#include "support/embedded_interpreter.hpp"

#include "core/data/record_fixtures.hpp"
#include "core/regressor/python_regressor_fixtures.hpp"
#include "support/record_hex.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

namespace {

using namespace tavrel_test;

// A regressor over the two-model stack, with the scripted estimator `scripted` bound, and the
// bytes its record is made of.
class PythonRegressorRecord : public testing::Test {
protected:
    void SetUp() override {
        python.run(scripted_estimator_code);
        python.run("scripted = Scripted(state=b'state')\nreader = Scripted()\nbystander = Scripted()");
        impl().bind_python_object(python["scripted"]);
    }
    void TearDown() override { EXPECT_EQ(PyErr_Occurred(), nullptr) << "a Python error was left set"; }

    python_regressor_h& impl() const { return python_of(regressor); }

    // The implementation's own record (what its pointer record holds after the type's version).
    std::string own_record() const {
        return written([&](cereal::BinaryOutputArchive& archive) { impl().save(archive, 0); });
    }

    // The own record without its estimator bytes, for a tail of `length` bytes.
    std::string without_tail(std::size_t length) const {
        const std::string record = own_record();
        return record.substr(0, record.size() - 8 - length);
    }

    python_namespace python;
    const bridge_scope scope{tavrel::framework::python_regressor_bridge()};
    two_models models;
    const regressor_t regressor = python_regressor(models, 7, 3);
};

TEST_F(PythonRegressorRecord, FrontInAFreshArchive) {
    const std::string front =
        version0 + first_occurrence(1) + text("python_regressor_handler") +  // regressor_t, the pointer record
        version0 +                                                          // python_regressor_h
        version0 +                                                          // abc_regressor_h
        version0 +                                                          // abc_regressor_i
        version0 +                                                          // constrained_entity_i
        // "Name": setting_t, its pointer record, its kind's version, label, value, units,
        // read-only flag and the null record of its source.
        version0 + first_occurrence(2) + text("setting_string_handler") + version0 + text("Name") + text("") +
        text("") + "00" + null_pointer;
    EXPECT_EQ(hex(handle_bytes(regressor)).substr(0, front.size()), front);
}

TEST_F(PythonRegressorRecord, EndsWithTheLengthAndTheEstimatorsBytes) {
    const std::string record = hex(own_record());
    EXPECT_EQ(record.substr(record.size() - 26), raw<std::uint64_t>(5) + hex("state"));
    python.run("scripted.state = b''");
    const std::string empty = hex(own_record());
    EXPECT_EQ(empty, record.substr(0, record.size() - 26) + raw<std::uint64_t>(0)) << "eight zero bytes";
    EXPECT_EQ(python.integer("int(scripted.calls == ['dumps', 'dumps'])"), 1);
}

TEST_F(PythonRegressorRecord, IsNotWrittenWithoutAnEstimator) {
    impl().unbind_python_object();
    std::string bytes = "untouched";
    EXPECT_EQ(message_of([&] { bytes = own_record(); }), "Python object is not set");
    EXPECT_EQ(bytes, "untouched");
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        EXPECT_THROW(impl().save(archive, 0), tavrel::tavrel_exc);
    }
    EXPECT_EQ(out.str(), "") << "nothing of the record";
}

// A failing dumps leaves the version and the regressor record in the archive, and no bytes.
struct dumps_case {
    const char* name;
    const char* estimator;
    const char* error;
};

class failing_dumps : public PythonRegressorRecord, public testing::WithParamInterface<dumps_case> {};

TEST_P(failing_dumps, leaves_the_record_without_its_bytes) {
    const std::string complete = without_tail(5);
    python.run((std::string("failing = ") + GetParam().estimator).c_str());
    impl().bind_python_object(python["failing"]);
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        EXPECT_EQ(message_of([&] { impl().save(archive, 0); }), GetParam().error);
    }
    EXPECT_EQ(hex(out.str()), hex(complete));
}

INSTANTIATE_TEST_SUITE_P(
    python_regressor_record, failing_dumps,
    testing::Values(dumps_case{"raising", "Scripted(fail='dumps')", "Error in 'dumps' method: ValueError: dumps refused"},
                    dumps_case{"giving_text", "Scripted(state='text')",
                               "Error in 'dumps' method: TypeError: dumps() must return bytes, not str"},
                    dumps_case{"without_dumps", "object()",
                               "Error in 'dumps' method: AttributeError: 'object' object has no attribute 'dumps'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The estimator is the archive's observer object: it is given the bytes and becomes the loaded
// regressor's estimator; the object bound before is not asked.
TEST_F(PythonRegressorRecord, LoadsIntoTheArchivesObserverObject) {
    std::istringstream in(handle_bytes(regressor));
    cereal::BinaryInputArchive archive(in, "", python["reader"]);
    regressor_t loaded;
    tavrel::serialization::load_entity_handle(archive, loaded);
    EXPECT_EQ(python.integer("int(reader.calls == ['loads'] and reader.loaded == b'state')"), 1);
    EXPECT_EQ(python_of(loaded).nsamples(), 7u);
    EXPECT_EQ(elements(python_of(loaded).predict(make_array<double>({1.0}))), (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(python.integer("int(reader.calls == ['loads', 'predict'] and scripted.calls == ['dumps'])"), 1);

    python_regressor_h target;
    target.bind_python_object(python["bystander"]);
    python.run("reader.calls = []");
    std::istringstream own(own_record());
    cereal::BinaryInputArchive own_archive(own, "", python["reader"]);
    target.load(own_archive, 0);
    EXPECT_EQ(python.integer("int(reader.calls == ['loads'] and bystander.calls == [])"), 1);
}

TEST_F(PythonRegressorRecord, WithoutAnObserverObjectTheBytesAreNotRead) {
    const std::string record = own_record();
    std::istringstream in(record);
    cereal::BinaryInputArchive archive(in);
    python_regressor_h target;
    target.bind_python_object(python["bystander"]);
    EXPECT_EQ(message_of([&] { target.load(archive, 0); }), "Python object is not set");
    EXPECT_EQ(target.nsamples(), 7u) << "the regressor record is read";
    EXPECT_EQ(static_cast<std::size_t>(in.tellg()), record.size() - 8 - 5);
    EXPECT_EQ(python.integer("int(bystander.calls == [])"), 1);
}

TEST_F(PythonRegressorRecord, AFailingLoadsIsReportedAfterTheWholeRecord) {
    const std::string record = own_record();
    python.run("refusing = Scripted(fail='loads')");
    std::istringstream in(record);
    cereal::BinaryInputArchive archive(in, "", python["refusing"]);
    python_regressor_h target;
    EXPECT_EQ(message_of([&] { target.load(archive, 0); }), "Error in 'loads' method: ValueError: loads refused");
    EXPECT_EQ(target.nsamples(), 7u);
    EXPECT_EQ(static_cast<std::size_t>(in.tellg()), record.size());
}

// Session bytes are outside input: crafted estimator bytes in place of the saved ones, read by
// the stand-in estimator, which refuses them and keeps its state; a stored length beyond the
// end of the stream fails in the archive before anything is allocated for it.
struct crafted_case {
    const char* name;
    std::string tail;
    std::string error;
};

class crafted_estimator_bytes : public PythonRegressorRecord, public testing::WithParamInterface<crafted_case> {};

TEST_P(crafted_estimator_bytes, are_refused_and_leave_the_estimator_as_it_was) {
    python.run("from tavrel.core.estimators import LinearEstimator\nlinear = LinearEstimator()");
    const std::string crafted = without_tail(5) + unhex(GetParam().tail);
    std::istringstream in(crafted);
    cereal::BinaryInputArchive archive(in, "", python["linear"]);
    python_regressor_h target;
    EXPECT_EQ(outcome_of([&] { target.load(archive, 0); }), GetParam().error);
    EXPECT_EQ(python.integer("int(linear.coefficients is None)"), 1);
}

std::string bytes_of(const std::string& hex_bytes) { return raw<std::uint64_t>(hex_bytes.size() / 2) + hex_bytes; }

const std::string loads_error = "tavrel_exc: Error in 'loads' method: ValueError: estimator bytes: ";

INSTANTIATE_TEST_SUITE_P(
    python_regressor_record, crafted_estimator_bytes,
    testing::Values(
        crafted_case{"shorter_than_the_header", bytes_of(hex("abc")),
                     loads_error + "3 bytes, too short for the 16-byte header"},
        crafted_case{"a_header_without_coefficients", bytes_of(raw<std::uint64_t>(2) + raw<std::uint64_t>(1)),
                     loads_error + "16 bytes for 2 inputs and 1 targets, 40 expected"},
        crafted_case{"one_coefficient_too_many",
                     bytes_of(raw<std::uint64_t>(0) + raw<std::uint64_t>(1) + raw<double>(1.0) + raw<double>(2.0)),
                     loads_error + "32 bytes for 0 inputs and 1 targets, 24 expected"},
        crafted_case{"no_targets", bytes_of(raw<std::uint64_t>(3) + raw<std::uint64_t>(0)),
                     loads_error + "16 bytes for 3 inputs and 0 targets, 16 expected"},
        crafted_case{"counts_whose_product_overflows_64_bits",
                     bytes_of(raw<std::uint64_t>(std::numeric_limits<std::uint64_t>::max()) +
                              raw<std::uint64_t>(std::uint64_t(1) << 62)),
                     loads_error +
                         "16 bytes for 18446744073709551615 inputs and 4611686018427387904 targets, "
                         "680564733841876926926749214863536422928 expected"},
        crafted_case{"a_length_beyond_the_stream", raw<std::uint64_t>(std::uint64_t(1) << 40) + hex("abc"),
                     "other: Failed to read 1099511627776 bytes from input stream! Read 3"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
