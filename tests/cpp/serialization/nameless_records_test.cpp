// Every constrained record starts with its "Name" and "Notes" setting records, read by the one
// base record reader: a record of any kind whose "Name" or "Notes" is the null pointer record is
// refused there with a clear error, and the handle read into keeps what it held. The records are
// written by the writers, and the one setting record cut out to the null pointer; a setting
// record written before them carries the class-version words, so that the cut takes nothing else.
// The start-up list, once per program: the database types' registrations, the constants.
#include "support/startup_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "samples_fitting.hpp"
#include "samples_scattering.hpp"

namespace {

namespace samples = tavrel_fuzz::samples;
using tavrel::core::entities::implementation_access;

const std::string dummy_label = "Dummy";

// The text-file data sets of the samples read the fixture files of the harnesses' working
// directory.
const bool in_working_directory = (tavrel_fuzz::enter_working_directory(), true);

// The handle record of `handle` after a string setting's record, in one archive.
template <class Handle>
std::string record_after_a_setting(const Handle& handle) {
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        tavrel::save_setting_handle(archive, tavrel::setting<std::string>(dummy_label, "", "", false));
        tavrel::serialization::save_handle(archive, handle);
    }
    return out.str();
}

std::string text(const std::string& s) {
    std::string bytes(sizeof(std::uint64_t), '\0');
    const std::uint64_t size = s.size();
    std::memcpy(bytes.data(), &size, sizeof size);
    return bytes + s;
}

// The record with the string setting of this label and value replaced by the null pointer
// record: its pointer id, handler name, label, value, units, read-only flag and the null record
// of its source.
std::string with_null_setting(const std::string& record, const std::string& label, const std::string& value) {
    const std::string handler = text("setting_string_handler");
    const std::size_t at = record.find(handler + text(label) + text(value));
    if (at == std::string::npos || at < sizeof(std::uint32_t)) throw std::logic_error("no setting " + label);
    const std::size_t start = at - sizeof(std::uint32_t);
    std::size_t end = at + handler.size() + text(label).size();
    for (int field = 0; field < 2; ++field) {  // value, units
        std::uint64_t size = 0;
        std::memcpy(&size, record.data() + end, sizeof size);
        end += sizeof size + size;
    }
    end += 1;  // read-only flag
    if (record.compare(end, 4, std::string(4, '\0')) != 0) throw std::logic_error(label + " has a source");
    end += 4;
    return record.substr(0, start) + std::string(4, '\0') + record.substr(end);
}

struct kind_case {
    const char* name;
    // Writes the crafted record of a new object into `bytes` and reads it into a handle of the
    // same kind holding another object; returns the error.
    std::function<std::string(const std::string& label)> read_crafted;
};

std::ostream& operator<<(std::ostream& out, const kind_case& c) { return out << c.name; }

// `make` builds an object of the kind with "Name" and "Notes" set.
template <class Handle>
kind_case kind(const char* name, std::function<Handle()> make) {
    return {name, [make](const std::string& label) {
                Handle source = make();
                const std::string crafted = with_null_setting(record_after_a_setting(source), label,
                                                              label == "Name" ? "outer" : "outer notes");
                Handle target = make();
                target.set_name("kept");
                const std::size_t identity = target.get_hash_int();
                std::istringstream in(crafted);
                cereal::BinaryInputArchive archive(in);
                tavrel::core::setting_t dummy;
                tavrel::load_setting_handle(archive, dummy);
                std::string error = "read without error";
                try {
                    tavrel::serialization::load_entity_handle(archive, target);
                } catch (const std::exception& e) {
                    error = e.what();
                }
                EXPECT_EQ(target.get_hash_int(), identity);
                EXPECT_EQ(target.name(), "kept");
                return error;
            }};
}

// A data set, a stack, a functor ... each named and noted.
template <class Handle>
Handle named(Handle handle) {
    handle.set_name("outer");
    handle.set_notes("outer notes");
    return handle;
}

class nameless_record : public testing::TestWithParam<kind_case> {};

TEST_P(nameless_record, without_name_or_notes_is_refused_and_the_target_kept) {
    EXPECT_EQ(GetParam().read_crafted("Name"), "Entity record holds an empty \"Name\" setting");
    EXPECT_EQ(GetParam().read_crafted("Notes"), "Entity record holds an empty \"Notes\" setting");
}

using namespace tavrel;

INSTANTIATE_TEST_SUITE_P(
    every_constrained_kind, nameless_record,
    testing::Values(
        kind<core::data_t>("data_set", [] { return named(samples::data_sets()[0]); }),
        kind<core::data_t>("text_file_data_set", [] { return named(samples::text_data_sets()[0]); }),
        kind<core::datastack_t>("data_stack", [] { return named(samples::data_stacks()[1]); }),
        kind<core::modelstack_t>("model_stack", [] { return named(samples::modelstacks()[1]); }),
        kind<core::regressor_t>("regressor", [] { return named(samples::regressors()[0]); }),
        kind<core::functor_t<double>>("functor", [] { return named(samples::functors<double>()[2]); }),
        kind<scattering::multilayer_t>("multilayer", [] { return named(samples::multilayers()[0]); }),
        kind<scattering::roughness_t>("roughness", [] { return named(samples::roughnesses()[0]); }),
        kind<scattering::layerstack_t>("layer_stack", [] { return named(samples::layerstacks()[0]); }),
        kind<scattering::source_t>("source", [] { return named(framework::source(1.54, "A", 0)); }),
        kind<scattering::material_t>("material",
                                     [] { return named(framework::material(framework::parameter(1, 0, 2))); })),
    [](const testing::TestParamInfo<kind_case>& info) { return std::string(info.param.name); });

}  // namespace
