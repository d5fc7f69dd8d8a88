/*
 * Pins the byte layout of pointer, handle and array records and checks that they read back.
 * Typically a test builds mock objects, saves them through `written` into one fresh in-memory
 * archive, compares the bytes as hex and loads them through a new input archive. Object ids and
 * class versions are state of the archive, so records written together must be read by one
 * archive, in the order they were written. The expected hex is spelled out by hand, so a changed
 * format fails here even where writer and reader still agree with each other.
 */
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "support/hex_bytes.hpp"
#include "serialization/mock_entities.hpp"
#include "unseekable_stream.hpp"
#include "tavrel/serialization/array_records.hpp"

namespace {

using tavrel_test::from_hex;
using tavrel_test::to_hex;

using tavrel::core::array_t;
using tavrel::serialization::load_polymorphic;
using tavrel::serialization::save_polymorphic;

std::string text_hex(const std::string& text) { return to_hex(text); }

// The bytes written by `write` into one fresh archive.
std::string written(const std::function<void(cereal::BinaryOutputArchive&)>& write) {
    // A new archive per call means that ids start again at 1 and version words are written again.
    // Records that shall share ids or versions must therefore be saved inside one `write`
    // callback.
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        write(archive);
    }
    return out.str();
}

// Returns the concrete type so that a test can still set `children`. Tests then hold the node as
// an abc_node_i pointer, so that the writer has to find the real type itself.
std::shared_ptr<mock::node_h> make_node(double value, bool flag, std::string name) {
    auto node = std::make_shared<mock::node_h>();
    node->value = value;
    node->flag = flag;
    node->name = std::move(name);
    return node;
}

// The pointer must not be null. An object of another type throws std::bad_cast, which fails the
// test instead of reading foreign memory.
mock::node_h& as_node(const std::shared_ptr<mock::abc_node_i>& pointer) {
    return dynamic_cast<mock::node_h&>(*pointer);
}

// A string is a little-endian 64-bit length and then its characters without a terminator: 0c is
// 12, the length of "node_handler".
const std::string node_name_hex = "0c 00 00 00 00 00 00 00 " + text_hex("node_handler");
// value 1.5, flag true, name "ab", no children
const std::string node_payload_hex =
    "00 00 00 00 00 00 f8 3f 01 02 00 00 00 00 00 00 00 61 62 00 00 00 00 00 00 00 00";

// ---------------------------------------------------------------------------------------------
// Pointer records

TEST(pointer_record, null_pointer_is_four_zero_bytes_and_reads_back_into_a_full_target) {
    std::shared_ptr<mock::abc_node_i> null;
    const std::string bytes = written([&](auto& archive) { save_polymorphic(archive, null); });
    EXPECT_EQ(to_hex(bytes), "00 00 00 00");

    // Starts out full, so that the null at the end shows that the load cleared the target rather
    // than left it alone.
    std::shared_ptr<mock::abc_node_i> target = make_node(1, false, "");
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    load_polymorphic(archive, target);
    EXPECT_EQ(target, nullptr);
}

// The top bit of the 32-bit id marks a first occurrence: object 1 is 0x80000001, in bytes 01 00 00
// 80, and is followed by its name and payload. The later reference to it is the plain id 1, in
// bytes 01 00 00 00, with nothing after it.
TEST(pointer_record, first_occurrence_carries_name_version_and_payload_then_references_only_the_id) {
    std::shared_ptr<mock::abc_node_i> first = make_node(1.5, true, "ab");
    std::shared_ptr<mock::abc_node_i> second = make_node(1.5, true, "ab");
    const std::string bytes = written([&](auto& archive) {
        save_polymorphic(archive, first);
        save_polymorphic(archive, second);
        save_polymorphic(archive, first);
    });
    // the second node of the same type goes straight from its name to its payload
    EXPECT_EQ(to_hex(bytes), "01 00 00 80 " + node_name_hex + " 00 00 00 00 " + node_payload_hex + " 02 00 00 80 " +
                                 node_name_hex + " " + node_payload_hex + " 01 00 00 00");

    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    std::shared_ptr<mock::abc_node_i> a, b, c;
    load_polymorphic(archive, a);
    load_polymorphic(archive, b);
    load_polymorphic(archive, c);
    EXPECT_EQ(as_node(a).name, "ab");
    EXPECT_EQ(as_node(b).value, 1.5);
    EXPECT_TRUE(as_node(b).flag);
    // Equal contents do not make two nodes one: sharing goes by the object's identity, so `first`
    // and `second` get the ids 1 and 2.
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c) << "a reference reads back as the object read before";
}

// The second record has no version word, so the 7 that `y` reports can come only from what the
// input archive kept after reading `x`. A node's `loaded_version` starts at 99, which tells a load
// that ran with 7 from one that never ran.
TEST(pointer_record, the_reader_uses_the_version_it_kept_for_later_objects_of_a_type) {
    auto first = std::make_shared<mock::versioned_node_h>();
    auto second = std::make_shared<mock::versioned_node_h>();
    std::shared_ptr<mock::abc_node_i> a = first, b = second;
    const std::string bytes = written([&](auto& archive) {
        save_polymorphic(archive, a);
        save_polymorphic(archive, b);
    });
    const std::string version_word = from_hex("07 00 00 00");
    EXPECT_EQ(bytes.find(version_word), bytes.rfind(version_word)) << "version 7 is written once";

    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    std::shared_ptr<mock::abc_node_i> x, y;
    load_polymorphic(archive, x);
    load_polymorphic(archive, y);
    EXPECT_EQ(x->loaded_version, 7u);
    EXPECT_EQ(y->loaded_version, 7u);
}

TEST(pointer_record, shared_children_and_cycles_keep_their_sharing) {
    auto root = make_node(1, false, "root");
    auto shared = make_node(2, false, "shared");
    // Root takes id 1 and `shared` id 2, so the three children are written as a full record, a
    // reference to 2 and a reference to 1. The reader meets that last reference while root's own
    // load is still running, so an object has to be entered under its id before its payload is
    // read.
    root->children = {shared, shared, root};  // the last child is the root itself
    std::shared_ptr<mock::abc_node_i> pointer = root;
    const std::string bytes = written([&](auto& archive) { save_polymorphic(archive, pointer); });

    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    std::shared_ptr<mock::abc_node_i> loaded;
    load_polymorphic(archive, loaded);
    const auto& children = as_node(loaded).children;
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0], children[1]);
    EXPECT_EQ(as_node(children[0]).name, "shared");
    EXPECT_EQ(children[2], loaded) << "the object was in the table before its own load ran";
    as_node(loaded).children.clear();  // break the cycles so the objects are freed
    root->children.clear();
}

// A crafted chain of records inside one another must end in an error, not in a stack overflow;
// a chain of ordinary depth reads.
TEST(pointer_record, nesting_deeper_than_any_object_tree_is_refused) {
    // The reader's limit lies between these two depths; the test does not fix the exact value. The
    // save stands outside EXPECT_THROW, so the writer must manage all 300 levels and the refusal
    // is the reader's alone.
    for (const auto& [depth, refused] : {std::pair<int, bool>{200, false}, std::pair<int, bool>{300, true}}) {
        std::shared_ptr<mock::abc_node_i> top = make_node(0, false, "leaf");
        // Counts from 1 because the leaf is already the first level: a depth of 200 gives the leaf
        // and 199 parents, with `top` the outermost.
        for (int level = 1; level < depth; ++level) {
            auto parent = make_node(level, false, "");
            parent->children = {top};
            top = parent;
        }
        const std::string bytes = written([&](auto& archive) { save_polymorphic(archive, top); });
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in);
        std::shared_ptr<mock::abc_node_i> loaded;
        if (refused) {
            EXPECT_THROW(load_polymorphic(archive, loaded), cereal::Exception) << depth;
            // The outermost record had already begun when the error came from deep inside, yet the
            // caller's pointer must not be left on a half-read object.
            EXPECT_EQ(loaded, nullptr);
        } else {
            EXPECT_NO_THROW(load_polymorphic(archive, loaded)) << depth;
        }
    }
}

// The two interface pointers hold different addresses, since abc_node_i is the second base. The
// writer must compare the address of the whole object, or the second save would write it again as
// object 2.
TEST(pointer_record, an_object_behind_a_non_primary_interface_reads_back_at_the_right_address) {
    auto object = std::make_shared<mock::two_faced_h>();
    object->number = 41;
    std::shared_ptr<mock::abc_node_i> as_node_pointer = object;
    std::shared_ptr<mock::abc_other_i> as_other_pointer = object;
    const std::string bytes = written([&](auto& archive) {
        save_polymorphic(archive, as_node_pointer);
        save_polymorphic(archive, as_other_pointer);
    });
    EXPECT_EQ(to_hex(bytes.substr(bytes.size() - 4)), "01 00 00 00")
        << "one object reached through two interfaces is written once";

    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    std::shared_ptr<mock::abc_node_i> node;
    std::shared_ptr<mock::abc_other_i> other;
    load_polymorphic(archive, node);
    load_polymorphic(archive, other);
    // Casting both pointers down to the full type undoes their offsets, so equal results prove
    // that each interface pointer was adjusted properly. Handing the object's plain address to the
    // node interface would break the calls made through it.
    auto* loaded = dynamic_cast<mock::two_faced_h*>(node.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->number, 41);
    EXPECT_EQ(dynamic_cast<mock::two_faced_h*>(other.get()), loaded);
}

// The bytes come from `save_polymorphic`, so the wrapper's path must read the same layout, and it
// must fill `target` itself rather than a copy.
TEST(pointer_record, wrapped_target_is_read_through_the_archive_call) {
    std::shared_ptr<mock::abc_node_i> node = make_node(3, false, "w");
    const std::string bytes = written([&](auto& archive) { save_polymorphic(archive, node); });
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    std::shared_ptr<mock::abc_node_i> target;
    archive(cereal::memory_detail::make_handler_ptr_wrapper(target));
    EXPECT_EQ(as_node(target).name, "w");
}

// Registration is not inherited: unregistered_h derives from the registered node_h but is looked
// up under its own type.
TEST(pointer_record, writing_a_type_without_handler_name_fails_after_the_id) {
    for (std::shared_ptr<mock::abc_node_i> object :
         {std::shared_ptr<mock::abc_node_i>(std::make_shared<mock::unregistered_h>()),
          std::shared_ptr<mock::abc_node_i>(std::make_shared<mock::nameless_h>())}) {
        std::ostringstream out;
        cereal::BinaryOutputArchive archive(out);
        // Dereferencing a polymorphic object gives the name of its real type, not of the
        // interface; the error message has to carry that one.
        const std::string mangled = typeid(*object).name();
        try {
            save_polymorphic(archive, object);
            ADD_FAILURE() << "no error for " << mangled;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "serializing failed: type has not been found for " + mangled);
        }
        // The id goes out before the name is looked up, so a failed save leaves these four bytes
        // in the stream. Whoever catches the error must discard the output, as a reader would
        // expect a name next.
        EXPECT_EQ(to_hex(out.str()), "01 00 00 80");
    }
}

TEST(archive, carries_base_directory_and_observer_and_defaults_to_none) {
    std::istringstream in;
    cereal::BinaryInputArchive plain(in);
    EXPECT_EQ(plain.base_directory, "");
    EXPECT_EQ(plain.bind_object, nullptr);
    // An arbitrary address, used just for comparison; it points to no Python object and must never
    // be dereferenced.
    PyObject* observer = reinterpret_cast<PyObject*>(&in);
    cereal::BinaryInputArchive full(in, "/data/sessions", observer);
    EXPECT_EQ(full.base_directory, "/data/sessions");
    EXPECT_EQ(full.bind_object, observer);
}

// Were ids shared between archives, the second string would shrink to the four bytes of a
// back-reference.
TEST(archive, two_archives_number_objects_and_write_versions_independently) {
    std::shared_ptr<mock::abc_node_i> node = make_node(1.5, true, "ab");
    const auto write = [&](auto& archive) { save_polymorphic(archive, node); };
    EXPECT_EQ(written(write), written(write));
}

// ---------------------------------------------------------------------------------------------
// Handle records

// The record that creates the implementation binds it to its children and settings; a
// back-reference leaves those bindings as they stand and binds only the observer again.
TEST(handle_record, first_record_of_a_handle_type_carries_its_version_and_binds_what_it_creates) {
    mock::node_t handle(make_node(1.5, true, "ab"));
    mock::node_t empty;
    const std::string bytes = written([&](auto& archive) {
        tavrel::serialization::save_handle(archive, handle);
        tavrel::serialization::save_handle(archive, handle);
        tavrel::serialization::save_handle(archive, empty);
    });
    // The handle type's own version word comes first, then the pointer record with the version of
    // the node type. The second handle adds just the reference to id 1, and the empty one just the
    // null record; neither repeats the handle version.
    EXPECT_EQ(to_hex(bytes), "00 00 00 00 01 00 00 80 " + node_name_hex + " 00 00 00 00 " + node_payload_hex +
                                 " 01 00 00 00 00 00 00 00");

    PyObject* observer = reinterpret_cast<PyObject*>(&handle);
    // Runs once with an observer and once without, as a null observer must not be bound at all.
    for (PyObject* bind_object : {observer, static_cast<PyObject*>(nullptr)}) {
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in, "", bind_object);
        mock::node_t first, second, third(make_node(0, false, "replaced"));
        tavrel::serialization::load_entity_handle(archive, first);
        tavrel::serialization::load_entity_handle(archive, second);
        tavrel::serialization::load_entity_handle(archive, third);
        ASSERT_EQ(first.impl(), second.impl());
        // The mock counts a call only when `also_values` is true, so the 1 also shows that the
        // reader passes true.
        EXPECT_EQ(first.impl()->children_binds, 1) << "not bound again through the back-reference";
        EXPECT_EQ(first.impl()->settings_binds, 1);
        // Both handles share one implementation, and each of the two reads binds the observer to
        // it: two entries, or none without an observer.
        const std::size_t binds = bind_object ? 2 : 0;
        EXPECT_EQ(first.impl()->observer_binds.size(), binds);
        for (PyObject* bound : first.impl()->observer_binds) EXPECT_EQ(bound, observer);
        EXPECT_EQ(third.impl(), nullptr) << "an empty handle reads back empty";
    }
}

TEST(handle_record, setting_shaped_handles_are_never_rebound) {
    mock::label_t label(make_node(2, false, "label"));
    const std::string bytes = written([&](auto& archive) { tavrel::serialization::save_handle(archive, label); });
    std::istringstream in(bytes);
    // An observer is supplied on purpose: without one, the empty bind list below would prove
    // nothing.
    PyObject* observer = reinterpret_cast<PyObject*>(&label);
    cereal::BinaryInputArchive archive(in, "", observer);
    mock::label_t loaded;
    tavrel::serialization::load_handle(archive, loaded);
    EXPECT_EQ(as_node(loaded.impl()).name, "label");
    EXPECT_TRUE(loaded.impl()->observer_binds.empty());
}

// ---------------------------------------------------------------------------------------------
// Array records

template <class E>
array_t<E> make_array(std::initializer_list<E> values) {
    // An array made from a count alone has one row, so two values give the shape 1 x 2 that
    // `header_1x2` describes.
    array_t<E> array(values.size());
    std::size_t i = 0;
    for (const E& value : values) array.at(i++) = value;
    return array;
}

// Three 64-bit numbers: the element count 2, then 1 row and 2 columns.
const std::string header_1x2 = "02 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00";

TEST(array_record, layouts_of_the_three_element_types) {
    const auto doubles = make_array<double>({1.5, 2.5});
    const auto bools = make_array<bool>({true, false});
    const auto complexes = make_array<std::complex<double>>({{1.5, 2.5}, {0.0, -2.0}});
    const std::string bytes = written([&](auto& archive) {
        tavrel::save_double_array(archive, doubles);
        tavrel::save_double_array(archive, doubles);
        tavrel::save_bool_array(archive, bools);
        tavrel::serialization::save_array(archive, complexes);
    });
    const std::string double_elements = "00 00 00 00 00 00 f8 3f 00 00 00 00 00 00 04 40";
    // The middle literal spans two records: 01 00 are the two bools, and the next four bytes are
    // the version word of the complex array. Each element type has a version word of its own, so
    // the second double array goes without one. A complex number is its real part and then its
    // imaginary part, which lets the first one reuse the bytes of the doubles 1.5 and 2.5.
    EXPECT_EQ(to_hex(bytes), "00 00 00 00 " + header_1x2 + " " + double_elements + " " + header_1x2 + " " +
                                 double_elements + " 00 00 00 00 " + header_1x2 + " 01 00 00 00 00 00 " +
                                 header_1x2 + " " + double_elements +
                                 " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 c0");
    // Version word, header and elements: 4 + 24 + 16 = 44, then 24 + 16 = 40 without the version,
    // 4 + 24 + 2 = 30 at one byte per bool, and 4 + 24 + 32 = 60.
    EXPECT_EQ(bytes.size(), 44u + 40u + 30u + 60u);

    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    array_t<double> d1, d2;
    array_t<bool> b;
    array_t<std::complex<double>> c;
    tavrel::load_double_array(archive, d1);
    tavrel::load_double_array(archive, d2);
    tavrel::load_bool_array(archive, b);
    tavrel::serialization::load_array(archive, c);
    EXPECT_EQ(d2.at(1), 2.5);
    EXPECT_EQ(d1.cols(), 2u);
    EXPECT_FALSE(b.at(1));
    EXPECT_EQ(c.at(1), std::complex<double>(0.0, -2.0));
}

TEST(array_record, shape_round_trips_and_a_read_gives_the_array_a_new_buffer) {
    auto source = make_array<double>({1, 2, 3, 4, 5, 6});
    source.reshape(2, 3);
    const std::string bytes = written([&](auto& archive) { tavrel::save_double_array(archive, source); });

    // Differs from the source in size and shape, so the checks below cannot pass on what the
    // target held before.
    auto target = make_array<double>({9, 9});
    const array_t<double> earlier_copy = target;
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    tavrel::load_double_array(archive, target);
    EXPECT_EQ(target.rows(), 2u);
    EXPECT_EQ(target.cols(), 3u);
    EXPECT_EQ(target.at(5), 6.0);
    EXPECT_EQ(earlier_copy.size(), 2u);
    EXPECT_EQ(earlier_copy.at(0), 9.0) << "copies made before keep the old elements";
    // Loading into the old buffer would change any copy that shares it, so the loaded elements
    // must lie at another address.
    EXPECT_NE(earlier_copy.data(), target.data());
}

TEST(array_record, an_empty_record_is_its_header_and_keeps_the_targets_buffer) {
    array_t<double> empty;
    // The column count survives without any rows: the record is 28 bytes, a version word and a
    // header of 0 elements, 0 rows and 4 columns.
    empty.reshape(0, 4);
    const std::string bytes = written([&](auto& archive) { tavrel::save_double_array(archive, empty); });
    EXPECT_EQ(to_hex(bytes),
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00");

    auto target = make_array<double>({1, 2, 3});
    const double* buffer = target.data();
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    tavrel::load_double_array(archive, target);
    EXPECT_EQ(target.size(), 0u);
    EXPECT_EQ(target.rows(), 0u);
    EXPECT_EQ(target.cols(), 4u);
    // Unlike a read with elements, this one allocates nothing. The pointer stays as it was while
    // the size is 0, so callers must go by `size()` and not by `data()` to tell whether there are
    // elements.
    EXPECT_EQ(target.data(), buffer);
}

TEST(array_record, strings_and_complex_arrays_read_from_an_unseekable_stream) {
    // 3 << 20 is 3,145,728 characters. Without seeking, the reader cannot find the end of the
    // stream first to compare it with the length the record claims.
    const std::string long_name(3 << 20, 'x');  // several growth steps
    std::shared_ptr<mock::abc_node_i> node = make_node(1, false, long_name);
    const auto complexes = make_array<std::complex<double>>({{1, 2}, {3, 4}, {5, 6}});
    const std::string bytes = written([&](auto& archive) {
        save_polymorphic(archive, node);
        tavrel::serialization::save_array(archive, complexes);
    });
    // The stream does not own its buffer, so the buffer is declared first and outlives both the
    // stream and the archive.
    tavrel_fuzz::unseekable_buffer buffer(bytes);
    std::istream in(&buffer);
    cereal::BinaryInputArchive archive(in);
    // Guards the test itself: if the archive took the stream for a seekable one, the reads below
    // would not cover the intended path.
    EXPECT_FALSE(archive.stream_is_seekable());
    std::shared_ptr<mock::abc_node_i> loaded;
    array_t<std::complex<double>> array;
    load_polymorphic(archive, loaded);
    tavrel::serialization::load_array(archive, array);
    EXPECT_EQ(as_node(loaded).name, long_name);
    // The last element is right only if the long string before it was consumed to the exact byte.
    EXPECT_EQ(array.at(2), std::complex<double>(5, 6));
}

}  // namespace
