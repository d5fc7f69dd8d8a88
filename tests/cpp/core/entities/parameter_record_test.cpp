// Parameter handle records of the framework's parameters: golden bytes, back-references, round
// trips that rebuild the wiring and bind the archive's observer, and crafted records that must
// end in a clear error.
#include "tavrel/framework/parameters.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "entity_tree.hpp"
#include "support/embedded_interpreter.hpp"
#include "support/record_hex.hpp"
#include "tavrel/framework/setting_handlers.hpp"

using tavrel::tavrel_exc;
using tavrel::core::parameter_t;
using tavrel::framework::dependent_parameter;
using tavrel::framework::dependent_parameter_h;
using tavrel::framework::independent_parameter_h;
using tavrel::framework::parameter;
using tavrel::framework::parameter_interface;

namespace {

using tavrel_test::hex;
using tavrel_test::raw;
using tavrel_test::text;
using tavrel_test::version0;

// Pins the byte layout of parameter handle records and what reading them must restore. Golden
// tests compare the hex of written records with strings assembled from field helpers, round trips
// pass the bytes of write to read and compare the loaded parameters with the originals, and
// crafted or cut records must throw. Ids for shared implementations belong to one archive, so
// write and read each take several handles through a single archive; with one archive per handle
// no back-reference could arise between them.
const std::string independent_name = text("independent_parameter_handler");
const std::string dependent_name = text("dependent_parameter_handler");

// value, error, min, max, fixed, trainable, listed
std::string independent_fields(double value, double error, double min, double max, bool fixed, bool trainable,
                               bool listed) {
    return raw(value) + raw(error) + raw(min) + raw(max) + raw(fixed) + raw(trainable) + raw(listed);
}

template <class Impl>
Impl& impl_of(const parameter_t& p) {
    // Relies on the hash integer being the address of the parameter_interface base; a handle with
    // another implementation than Impl makes the dynamic_cast throw std::bad_cast.
    return dynamic_cast<Impl&>(*reinterpret_cast<parameter_interface*>(p.get_hash_int()));
}

std::string write(const std::vector<parameter_t>& parameters) {
    std::ostringstream out;
    {
        // The scope ends the archive before the string is taken, so that nothing it does on
        // destruction is missed.
        cereal::BinaryOutputArchive archive(out);
        for (const parameter_t& p : parameters) tavrel::save_parameter_handle(archive, p);
    }
    return out.str();
}

std::vector<parameter_t> read(const std::string& bytes, std::size_t count, PyObject* observer = nullptr) {
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in, std::string(), observer);
    std::vector<parameter_t> parameters(count);
    // Handles are read in the order they were written, since a back-reference can be resolved only
    // after the record it points to has been met.
    for (parameter_t& p : parameters) tavrel::load_parameter_handle(archive, p);
    return parameters;
}

TEST(ParameterRecord, AnIndependentParameterAndItsBackReference) {
    parameter_t p = parameter(0.25, -1.0, 2.0, true, false, true);
    impl_of<independent_parameter_h>(p).set_error(0.5);
    // Ids are little-endian: 01000080 is 1 with the top bit set, which marks a first appearance,
    // so name, version and fields follow. The second p is the bare id 01000000, and the leading
    // version word is not repeated for it.
    EXPECT_EQ(hex(write({p, p})), version0 + "01000080" + independent_name + version0 +
                                      independent_fields(0.25, 0.5, -1.0, 2.0, true, false, true) + "01000000");
}

TEST(ParameterRecord, AnEmptyParameterIsTheNullRecordAndReadsBackEmpty) {
    // Id 0 stands for no implementation, so neither a name nor fields follow.
    EXPECT_EQ(hex(write({parameter_t()})), version0 + "00000000");
    std::vector<parameter_t> loaded = read(write({parameter_t()}), 1);
    // An empty handle has no implementation to identify, so the throw is what shows that the
    // loaded one is empty.
    EXPECT_THROW(loaded[0].get_hash_int(), tavrel_exc);
}

// d = 1 + 2a - b + 0.5a: a is written once and referred back to; the dependent type's version
// word follows its first name only.
TEST(ParameterRecord, ADependentParameterWritesItsTermsAsHandleRecords) {
    parameter_t a = parameter(1.0, 0.0, 2.0);
    parameter_t b = parameter(3.0, 0.0, 4.0, false, true, false);
    parameter_t inner = dependent_parameter({a}, {1.0});
    parameter_t d = dependent_parameter({a, b, a, inner}, {2.0, -1.0, 0.5, 1.0}, 1.0);
    // Ids follow first appearance: d is 1, a is 2, b is 3 and inner is 4. The 1.0 before d's flag
    // is its constant term and the 4 its number of terms; each term is a handle record followed by
    // its coefficient. The last two 1.0 values are the coefficient of a within inner and then that
    // of inner within d.
    const std::string expected =
        version0 + "01000080" + dependent_name + version0 + raw(0.0) + raw(1.0) + raw(true) + raw<std::uint64_t>(4) +
        "02000080" + independent_name + version0 + independent_fields(1.0, 0.0, 0.0, 2.0, false, false, true) +
        raw(2.0) + "03000080" + independent_name + independent_fields(3.0, 0.0, 0.0, 4.0, false, true, false) +
        raw(-1.0) + "02000000" + raw(0.5) + "04000080" + dependent_name + raw(0.0) + raw(0.0) + raw(true) +
        raw<std::uint64_t>(1) + "02000000" + raw(1.0) + raw(1.0);
    EXPECT_EQ(hex(write({d})), expected);
}

// What shared one implementation shares one again, and the loaded parameters are wired: the
// dependent one hears its loaded terms, each once per handle it holds.
TEST(ParameterRecord, ARoundTripRebuildsSharingAndWiring) {
    parameter_t a = parameter(1.0, 0.0, 2.0);
    parameter_t b = parameter(3.0, 0.0, 4.0, true, true, false);
    parameter_t d = dependent_parameter({a, b, a}, {2.0, -1.0, 0.5}, 1.0);
    // d goes first, so b is read as one of its terms and the second record is only a
    // back-reference to it.
    std::vector<parameter_t> loaded = read(write({d, b}), 2);

    const auto& loaded_d = impl_of<dependent_parameter_h>(loaded[0]);
    const auto& terms = loaded_d.defining_parameters();
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms[0].get_hash_int(), terms[2].get_hash_int());
    EXPECT_EQ(terms[1].get_hash_int(), loaded[1].get_hash_int());
    // a is still alive, so its address cannot have been reused: different hashes mean different
    // objects.
    EXPECT_NE(terms[0].get_hash_int(), a.get_hash_int());
    EXPECT_EQ(loaded_d.coefficients(), (std::vector<double>{2.0, -1.0, 0.5}));
    EXPECT_EQ(loaded_d.value(), 1.0 + 2.0 - 3.0 + 0.5);
    const auto& loaded_b = impl_of<independent_parameter_h>(loaded[1]);
    EXPECT_TRUE(loaded_b.is_fixed());
    EXPECT_TRUE(loaded_b.is_trainable());
    EXPECT_FALSE(loaded_b.m_listed);
    EXPECT_EQ(loaded_b.max_value(false), 4.0);

    int heard = 0;
    const auto connection = loaded[0].bind(tavrel::core::entities::value_changed_event, [&] { ++heard; });
    impl_of<independent_parameter_h>(terms[0]).set_value(2.0, false, false);
    // One set_value is heard twice, because terms 0 and 2 are the same parameter and d listens
    // through both handles.
    EXPECT_EQ(heard, 2);
    // The remaining parameter stands in two terms but counts once.
    EXPECT_EQ(loaded[0].num_of_parameters(), 1u);  // b is not listed
}

// Every parameter read takes one reference on the archive's observer, back-references and
// parameters read inside another included; destroying them gives the references back.
TEST(ParameterRecord, EveryParameterReadIsBoundToTheArchivesObserver) {
    // Reference counts may be touched only while the GIL is held, so it is taken before the list
    // is made and released after the last Py_DECREF.
    PyGILState_STATE gil = PyGILState_Ensure();
    PyObject* observer = PyList_New(0);
    const Py_ssize_t references = Py_REFCNT(observer);
    {
        parameter_t a = parameter(1.0, 0.0, 2.0);
        parameter_t d = dependent_parameter({a, a}, {1.0, 1.0});
        std::vector<parameter_t> loaded = read(write({d, a}), 2, observer);
        // Two references for two loaded implementations, d and a. The further handles to a, its
        // second term and the second record, do not raise the count.
        EXPECT_EQ(Py_REFCNT(observer), references + 2);
    }
    EXPECT_EQ(Py_REFCNT(observer), references);
    Py_DECREF(observer);
    PyGILState_Release(gil);
}

TEST(ParameterRecord, AnUnregisteredImplementationIsRefused) {
    parameter_t p = tavrel_test::make_parameter();
    try {
        write({p});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // rfind with position 0 matches only at the start, so what the message says after "for" is
        // left open.
        EXPECT_EQ(std::string(error.what()).rfind("serializing failed: type has not been found for ", 0), 0u)
            << error.what();
    }
}

// ---- crafted and truncated records ----

struct crafted_case {
    // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
    // digits and underscores.
    std::string name;
    std::string bytes;
    std::string message;  // empty: any error of the archive library
};

std::ostream& operator<<(std::ostream& out, const crafted_case& c) { return out << c.name; }

// A dependent parameter's record up to its flag; the cases append the number of terms and the
// terms. It must stay below dependent_name, as constants in one file are initialised in order.
const std::string dependent_head = version0 + "01000080" + dependent_name + version0 + raw(0.0) + raw(0.0) + raw(true);

class crafted_record : public testing::TestWithParam<crafted_case> {};

TEST_P(crafted_record, EndsInAClearError) {
    const crafted_case& c = GetParam();
    parameter_t target = parameter(0.5, 0.0, 1.0);
    // Remembered to show that a failed load leaves the handle with the implementation it had, even
    // when the error comes late in the record.
    const std::size_t before = target.get_hash_int();
    std::istringstream in(tavrel_test::from_hex(c.bytes));
    cereal::BinaryInputArchive archive(in);
    try {
        tavrel::load_parameter_handle(archive, target);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        if (!c.message.empty()) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    EXPECT_EQ(target.get_hash_int(), before);
}

// In DefinedThroughItself the head opens id 1, and the single term 01000000 refers to it before
// its reading has ended. In the cycle, id 2 opens inside id 1 and its own term points back to 1.
// AHugeCount announces 2^63 - 1 terms and supplies none.
INSTANTIATE_TEST_SUITE_P(
    ParameterRecord, crafted_record,
    testing::Values(
        crafted_case{"BoundsTheWrongWayRound",
                     version0 + "01000080" + independent_name + version0 +
                         independent_fields(0.5, 0.0, 2.0, 1.0, false, false, true),
                     "Minimum value is larger then maximum"},
        crafted_case{"DefinedThroughItself", dependent_head + raw<std::uint64_t>(1) + "01000000" + raw(1.0),
                     "Entity record refers to an entity that is still being read: an entity cannot contain itself"},
        // The inner parameter refers back to the outer one, which is still being read.
        crafted_case{"DefinedThroughACycle",
                     dependent_head + raw<std::uint64_t>(1) + "02000080" + dependent_name + raw(0.0) + raw(0.0) +
                         raw(true) + raw<std::uint64_t>(1) + "01000000" + raw(1.0) + raw(1.0),
                     "Entity record refers to an entity that is still being read: an entity cannot contain itself"},
        crafted_case{"DefinedThroughAnEmptyParameter", dependent_head + raw<std::uint64_t>(1) + "00000000" + raw(1.0),
                     "A dependent parameter cannot be defined through an empty parameter"},
        // Nothing is reserved from the count: the stream ends first.
        crafted_case{"AHugeCount", dependent_head + raw<std::uint64_t>(~std::uint64_t(0) >> 1), ""},
        crafted_case{"AnotherKindOfObject", version0 + "01000080" + text("setting_int_handler") + version0, ""}),
    [](const testing::TestParamInfo<crafted_case>& info) { return info.param.name; });

// Cut at every length, a record of a dependent parameter over two terms fails cleanly.
TEST(ParameterRecord, ARecordCutAnywhereFails) {
    parameter_t a = parameter(1.0, 0.0, 2.0);
    parameter_t d = dependent_parameter({a, dependent_parameter({a}, {1.0})}, {1.0, 2.0});
    const std::string bytes = write({d});
    // length stays below the full size, so each prefix lacks at least the last byte; length 0
    // gives an empty stream.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        std::istringstream in(bytes.substr(0, length));
        cereal::BinaryInputArchive archive(in);
        parameter_t loaded;
        EXPECT_ANY_THROW(tavrel::load_parameter_handle(archive, loaded)) << length;
    }
    // The uncut bytes load, which shows that the failures above come from the cutting and not from
    // the record.
    EXPECT_NO_THROW(read(bytes, 1));
}

}  // namespace
