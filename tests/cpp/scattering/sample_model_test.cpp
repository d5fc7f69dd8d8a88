// The start-up list first: it defines this program's multilayer index error.
#include "support/startup_list.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/data/data_fixtures.hpp"
#include "core/data/record_fixtures.hpp"
#include "support/vtable_index.hpp"
#include "tavrel/framework/sample_model_handlers.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace {

namespace framework = tavrel::framework;
namespace scattering = tavrel::scattering;
using tavrel::core::parameter_t;
using tavrel::core::variable_t;
using tavrel::core::entities::constrained_entity_i;
using tavrel::core::entities::implementation_access;
using tavrel_test::event_counter;
using tavrel_test::handle_bytes;
using tavrel_test::impl_of;
using tavrel_test::message_of;
using tavrel_test::read_handle;

constexpr const char* empty_implementation = "attempt to call method of class with empty implementation";

double value_of(const parameter_t& parameter) { return implementation_access::get(parameter)->value(); }

void set_value(const parameter_t& parameter, double value) {
    implementation_access::get(parameter)->set_value(value, false, false);
}

// Used where parameters must be the very same objects, as after a clone. A loaded handle has new
// parameters, so those are compared by value instead.
std::vector<std::size_t> identities(const std::vector<parameter_t>& parameters) {
    std::vector<std::size_t> result;
    for (const parameter_t& parameter : parameters) result.push_back(parameter.get_hash_int());
    return result;
}

std::vector<double> values(const std::vector<parameter_t>& parameters) {
    std::vector<double> result;
    for (const parameter_t& parameter : parameters) result.push_back(value_of(parameter));
    return result;
}

// What the typed cases need of each stand-in: a handle with content to recognise, the
// parameters below it whose changes must reach it, and its own fields compared.

template <class Handle, class Standin>
struct single_parameter_kind {
    using handle = Handle;
    // The value 2.5 leaves room in the range 0 to 10 for the later step of +1, which gives 3.5.
    static handle make() { return framework::single_parameter_entity<Handle>(framework::parameter(2.5, 0, 10)); }
    // Casting to a reference makes a wrong implementation class throw std::bad_cast at once, where
    // a pointer cast would give null.
    static const Standin& standin(handle& h) { return dynamic_cast<const Standin&>(impl_of(h)); }
    static std::vector<parameter_t> children(handle& h) { return {standin(h).parameter()}; }
    // Empty on purpose: the one parameter is already compared through children(), by identity for
    // a clone and by value for a loaded handle.
    static void expect_same_fields(handle&, handle&) {}
};

using material_kind = single_parameter_kind<scattering::material_t, framework::material_h>;
using unitcell_kind = single_parameter_kind<scattering::unitcell_t, framework::unitcell_h>;
using geometry_kind = single_parameter_kind<scattering::geometry_t, framework::geometry_h>;
using shape_kind = single_parameter_kind<scattering::shape_t, framework::shape_h>;

struct source_kind {
    using handle = scattering::source_t;
    static handle make() { return framework::source(0.154, "nm", 1); }
    // With no parameters below it, a source expects zero value events, and the loops over children
    // in the typed tests do nothing.
    static std::vector<parameter_t> children(handle&) { return {}; }
    static void expect_same_fields(handle& a, handle& b) {
        EXPECT_EQ(impl_of(b).wavelength(), impl_of(a).wavelength());
        EXPECT_EQ(b.units(), a.units());
        EXPECT_EQ(impl_of(b).type(), impl_of(a).type());
    }
};

struct layer_kind {
    using handle = scattering::layer_t;
    static handle make() { return framework::layer(framework::parameter(12.5, 0, 100)); }
    static std::vector<parameter_t> children(handle& h) {
        return {dynamic_cast<const framework::layer_h&>(impl_of(h)).thickness_parameter()};
    }
    // Compares the computed thickness, which comes from the layer's parameter, so equal results
    // also show that the copy's parameter is in place.
    static void expect_same_fields(handle& a, handle& b) { EXPECT_EQ(impl_of(b).thickness(), impl_of(a).thickness()); }
};

struct layerstack_kind {
    using handle = scattering::layerstack_t;
    static handle make() {
        // Two layers of different thickness, 12.5 and 4, so a swapped order would show in the list
        // of values. Repeated 3 times they total 3 * 16.5 = 49.5.
        return framework::layerstack(3, {layer_kind::make(), framework::layer(framework::parameter(4, 0, 100))});
    }
    static const framework::layerstack_h& standin(handle& h) {
        return dynamic_cast<const framework::layerstack_h&>(impl_of(h));
    }
    // Returns the thickness parameters of the layers and not the layers themselves. They lie two
    // levels below the stack, so a change has to pass through the layer before the stack hears of
    // it.
    static std::vector<parameter_t> children(handle& h) {
        std::vector<parameter_t> result;
        for (const scattering::layer_t& layer : standin(h).layers())
            result.push_back(dynamic_cast<const framework::layer_h&>(*implementation_access::get(layer)).thickness_parameter());
        return result;
    }
    static void expect_same_fields(handle& a, handle& b) {
        EXPECT_EQ(standin(b).repeat_count_setting().get<int>(), standin(a).repeat_count_setting().get<int>());
        // The total depends on the repeat count and on every layer, so it also catches a layer
        // that was lost or doubled.
        EXPECT_EQ(impl_of(b).total_thickness(), impl_of(a).total_thickness());
    }
};

// The fixture holds no state; everything comes from the kind. A new kind needs the type handle and
// the static functions make, children and expect_same_fields, and has to be added to the type list
// to run.
template <class Kind>
class sample_handle : public ::testing::Test {};

using sample_kinds =
    ::testing::Types<source_kind, material_kind, unitcell_kind, layer_kind, layerstack_kind, geometry_kind, shape_kind>;
TYPED_TEST_SUITE(sample_handle, sample_kinds);

// Same class, a new implementation of the same class made by do_clone, sharing what the copy
// shares, and wired like a new handle: bound to its children, its inherited parameters collected.
TYPED_TEST(sample_handle, clone_is_a_new_handle_around_the_copy) {
    using handle = typename TypeParam::handle;
    handle original = TypeParam::make();
    // Named before cloning, so the copy must carry the name over; an unnamed original could not
    // show that.
    original.set_name("original");
    std::unique_ptr<handle> clone(original.clone());

    EXPECT_EQ(typeid(*clone), typeid(handle));
    EXPECT_NE(clone->get_hash_int(), original.get_hash_int());
    // Applied to a reference to a polymorphic object, typeid gives the dynamic class, so a copy
    // cut down to a base class would be found here.
    EXPECT_EQ(typeid(impl_of(*clone)), typeid(impl_of(original)));
    EXPECT_EQ(clone->name(), "original");
    TypeParam::expect_same_fields(original, *clone);
    const std::vector<parameter_t> children = TypeParam::children(original);
    // Equal identities mean that the clone shares its parameters. The next check asks for the same
    // list from the clone's own collected parameters: two entries for the stack and none for the
    // source.
    EXPECT_EQ(identities(TypeParam::children(*clone)), identities(children));
    EXPECT_EQ(identities(clone->parameters()), identities(children));

    event_counter events(*clone);
    // The original's parameters are changed while the counter listens to the clone, which works
    // only because they are shared and the clone is bound to them. Each change must arrive exactly
    // once: 2 events for the stack, 1 for a single-parameter kind.
    for (const parameter_t& child : children) set_value(child, value_of(child) + 1);
    EXPECT_EQ(events.values, static_cast<int>(children.size()));
}

TYPED_TEST(sample_handle, clone_of_an_empty_handle_raises) {
    using handle = typename TypeParam::handle;
    // The unique_ptr would own the result if clone() returned one, so the test leaks nothing even
    // when the expected error is not raised.
    EXPECT_EQ(message_of([] { std::unique_ptr<handle>(handle().clone()); }),
              std::string("tavrel/core/entities/eventdispatchert.hpp:0: clone: ") + empty_implementation);
}

// Read back as a new implementation with the same fields, bound as every loaded handle is.
TYPED_TEST(sample_handle, record_round_trips_through_the_handle_record) {
    using handle = typename TypeParam::handle;
    handle original = TypeParam::make();
    original.set_name("stored");
    original.set_notes("a note");
    handle loaded = read_handle<handle>(handle_bytes(original));

    EXPECT_EQ(typeid(impl_of(loaded)), typeid(impl_of(original)));
    EXPECT_NE(loaded.get_hash_int(), original.get_hash_int());
    EXPECT_EQ(loaded.name(), "stored");
    EXPECT_EQ(loaded.notes(), "a note");
    TypeParam::expect_same_fields(original, loaded);
    // Taken from the loaded handle, because loading creates new parameters: changing the
    // original's would never reach it. For the same reason the next line compares values and not
    // identities.
    const std::vector<parameter_t> children = TypeParam::children(loaded);
    EXPECT_EQ(values(children), values(TypeParam::children(original)));

    event_counter events(loaded);
    for (const parameter_t& child : children) set_value(child, value_of(child) + 1);
    // The only state change made while the counter listens, hence exactly one state event. The
    // name and notes set at the top came earlier and on another handle.
    loaded.set_name("renamed");
    EXPECT_EQ(events.values, static_cast<int>(children.size()));
    EXPECT_EQ(events.states, 1);
}

// A stack record as its fields are written by hand into a fresh archive: the handle's version,
// the pointer record's id, handler name and version, then the stack's own fields.
std::string layerstack_record(const tavrel::core::setting_t& count, std::uint64_t layer_count) {
    // Both arguments are free, so a test can spoil one field and leave the others as a genuine
    // record has them.
    return tavrel_test::written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::serialization::save_class_version<scattering::layerstack_t>(archive);
        // The stack is the archive's first object: it takes the first number.
        const std::uint32_t id = archive.registerSharedPointer(std::make_shared<const int>(0));
        archive(id, std::string("layerstack_handler"), std::uint32_t{0});
        // The base fields come from a default-built stack, so the result matches a real record
        // only if that stack's name and notes were left alone.
        tavrel::core::entities::save_base_record<scattering::layer::abc_layerstack_i>(archive,
                                                                                           framework::layerstack_h());
        tavrel::save_setting_handle(archive, count);
        // The count is written as eight bytes and no layer follows. Only a count of 0 therefore
        // makes a complete record; a higher one promises data that is not there.
        archive(layer_count);
    });
}

// A layer held twice is written once and comes back shared; a crafted layer count meets the end
// of the record before anything is allocated for it; a record without count setting is refused.
TEST(layerstack_record, keeps_sharing_and_refuses_crafted_records) {
    // Checks the hand-written layout against the real writer first. Otherwise the two refusals
    // below could come from a wrong layout and not from the field they spoil.
    EXPECT_EQ(handle_bytes(framework::layerstack(1, {})), layerstack_record(framework::repeat_count(1), 0));

    scattering::layer_t layer = layer_kind::make();
    scattering::layerstack_t loaded =
        read_handle<scattering::layerstack_t>(handle_bytes(framework::layerstack(2, {layer, layer})));
    const auto& layers = layerstack_kind::standin(loaded).layers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].get_hash_int(), layers[1].get_hash_int());
    // The layer of 12.5 stands twice in a stack repeated twice: 2 * (12.5 + 12.5) = 50. Sharing
    // must not make it count once.
    EXPECT_EQ(impl_of(loaded).total_thickness(), 50);

    // 1ull << 40 announces about 1.1 million million layers. The expected error is cereal's own
    // for missing data, so an allocation failure such as std::bad_alloc would fail the test.
    EXPECT_THROW(read_handle<scattering::layerstack_t>(layerstack_record(framework::repeat_count(1), 1ull << 40)),
                 cereal::Exception);
    // The layer count is 0 here, so the record is complete and the empty setting is the only thing
    // left to refuse.
    EXPECT_EQ(message_of([] { read_handle<scattering::layerstack_t>(layerstack_record(tavrel::core::setting_t(), 0)); }),
              "A layer stack needs a repeat count setting");
}

TEST(source_handle, units_of_an_empty_handle_raise_the_source_error) {
    const scattering::source_t empty;
    try {
        empty.units();
        FAIL() << "no error";
    } catch (const tavrel::tavrel_exc& error) {
        // The catch clause would also accept a derived error, so the exact class is checked
        // separately.
        EXPECT_EQ(typeid(error), typeid(tavrel::tavrel_exc));
        EXPECT_STREQ(error.what(), "source has not been initialized or provided");
    }
    EXPECT_EQ(framework::source(1.5, "A", 0).units(), "A");
}

// The variable reset reaches the implementation with the arguments as given.
struct reset_spy_h : framework::material_h {
    // Overridden so that a clone of the spy is again a spy; the inherited version could not create
    // this class.
    reset_spy_h* do_clone() const override { return new reset_spy_h(*this); }
    void reset(const variable_t& old_variable, variable_t new_variable) override {
        // Keeps a copy of both arguments, so they can be examined after reset has returned.
        calls.push_back({old_variable, new_variable});
    }
    std::vector<std::pair<variable_t, variable_t>> calls;
};

TEST(material_handle, variable_reset_forwards_to_the_implementation) {
    // The handle takes over the spy, so the test has to reach it again through impl_of and a cast.
    scattering::material_t material(std::make_unique<reset_spy_h>());
    const variable_t old_variable("x", 1.0);
    // Built with false as its third argument so that is_listed() differs from a default; the check
    // below then shows that the flag arrives along with the name.
    const variable_t new_variable("y", 2.0, false);
    material.reset(old_variable, new_variable);
    const auto& calls = dynamic_cast<reset_spy_h&>(impl_of(material)).calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].first.is_same(old_variable));
    EXPECT_TRUE(calls[0].second.is_same(new_variable));
    EXPECT_EQ(calls[0].second.name(), "y");
    EXPECT_FALSE(calls[0].second.is_listed());

    scattering::material_t().reset(old_variable, new_variable);  // nothing to forward to
}

// The framework's implementations are compiled against the same order of operations: each
// operation this system calls stands at its fixed place among those its interface adds after
// the constrained entity's.
TEST(sample_interfaces, operations_stand_at_their_fixed_places) {
    using tavrel_test::vtable_index;
    const std::ptrdiff_t base = vtable_index(&constrained_entity_i::iterate_constraints);
    EXPECT_EQ(vtable_index(&scattering::source::abc_source_i::wavelength) - base, 1);
    EXPECT_EQ(vtable_index(&scattering::source::abc_source_i::units) - base, 2);
    EXPECT_EQ(vtable_index(&scattering::source::abc_source_i::type) - base, 3);
    // Operations between the checked ones have places too: thickness is fifth after the base, so
    // four others stand before it. Adding, removing or moving one of those shifts the number even
    // though it is not named here.
    EXPECT_EQ(vtable_index(&scattering::layer::abc_layer_i::thickness) - base, 5);
    EXPECT_EQ(vtable_index(&scattering::layer::abc_layer_i::export_layer) - base, 8);
    // The stack's interface is counted from the same base but has its own numbering, so its 8 is
    // unrelated to the 8 of export_layer.
    EXPECT_EQ(vtable_index(&scattering::layer::abc_layerstack_i::total_thickness) - base, 8);
    EXPECT_EQ(vtable_index(&scattering::layer::abc_layerstack_i::min_thickness) - base, 9);
    EXPECT_EQ(vtable_index(&scattering::layer::abc_layerstack_i::export_stack) - base, 10);
}

}  // namespace
