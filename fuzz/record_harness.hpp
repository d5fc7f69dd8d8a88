// The harness of a record kind: the input is an archive of handle records of one handle type,
// read one after another until the bytes end, as a session table reads many records from one
// archive (so back-references across records are reached too). The same bytes are read from a
// seekable and from an unseekable stream, which must agree. What is accepted is then used
// through the queries that must work on any loaded object, and written again: what the writers
// write from loaded objects must read back, and write again to as many bytes.
//
// A record kind of its own is one NAME_fuzz.cpp (see data_stack_fuzz.cpp), in its namespace
// tavrel_fuzz::NAME_harness:
//     TAVREL_FUZZ_RECORDS(NAME, handle type, function returning the seeds)
// with an `exercise` overload below when the kind has queries of its own to try, or, for a
// kind whose queries need headers that the others do not,
//     TAVREL_FUZZ_RECORDS_EXERCISED(NAME, handle type, seeds, function taking a loaded handle)
// with the function in the kind's own file (it runs the entity walks itself: exercise_entity).
// Small kinds of one family share a harness: the first byte of an input picks the handle type,
//     TAVREL_FUZZ_RECORD_KINDS(NAME, seeds, exercise function object or tavrel_fuzz::exercise_any,
//                              handle types...)
// with seeds made by samples::seeds_of_kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"
#include "unseekable_stream.hpp"

#include "tavrel/core/data/data.hpp"
#include "tavrel/core/data/datastack.hpp"
#include "tavrel/core/data/detail/working_arrays.hpp"
#include "tavrel/core/entities/constraint.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel_fuzz {

namespace core = tavrel::core;
using core::entities::implementation_access;

// ---- reading, as each handle record's own reader does ----

inline void load_record(cereal::BinaryInputArchive& archive, core::setting_t& setting) {
    tavrel::load_setting_handle(archive, setting);
}

template <class Handle>
void load_record(cereal::BinaryInputArchive& archive, Handle& handle) {
    tavrel::serialization::load_entity_handle(archive, handle);
}

template <class Handle>
std::vector<Handle> load_records(std::istream& in) {
    std::vector<Handle> handles;
    cereal::BinaryInputArchive archive(in);
    while (in.peek() != std::char_traits<char>::eof()) {
        handles.emplace_back();
        load_record(archive, handles.back());
    }
    return handles;
}

template <class Handle>
std::string write_records(const std::vector<Handle>& handles) {
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        for (const Handle& handle : handles) tavrel::serialization::save_handle(archive, handle);
    }
    return out.str();
}

// ---- the queries that any loaded object answers ----

inline void exercise(core::setting_t& setting) {
    const auto* impl = implementation_access::get(setting);
    if (impl == nullptr) return;
    static_cast<void>(impl->get());
    static_cast<void>(impl->label());
    static_cast<void>(impl->units());
    static_cast<void>(impl->get_boundaries());
    static_cast<void>(impl->get_options());
    std::unique_ptr<core::setting_t> copy(setting.clone());
}

// The walks, the collections built on them and the settings of the whole tree.
template <class Handle>
void exercise_entity(Handle& handle) {
    std::size_t visits = 0;
    handle.iterate_entities([&visits](core::entity_interface*) { ++visits; }, -1);
    static_cast<void>(handle.parameters());
    static_cast<void>(handle.variables());
    static_cast<void>(handle.num_of_parameters());
    static_cast<void>(handle.num_of_variables());
    for (core::setting_t& setting : handle.settings(-1)) exercise(setting);
}

template <class Handle>
void exercise_constrained(Handle& handle) {
    exercise_entity(handle);
    static_cast<void>(handle.name());
    static_cast<void>(handle.notes());
    if (const auto* impl = implementation_access::get(handle)) {
        static_cast<void>(impl->constraints());
        static_cast<void>(impl->is_feasible());
    }
}

// A handle kind without queries of its own: the entity walks.
template <class Handle>
void exercise(Handle& handle) {
    exercise_entity(handle);
}

inline void exercise(core::parameter_t& parameter) {
    exercise_entity(parameter);
    if (const auto* impl = implementation_access::get(parameter)) {
        static_cast<void>(impl->value());
        static_cast<void>(impl->min_value(false));
        static_cast<void>(impl->max_value(false));
    }
    std::unique_ptr<core::parameter_t> copy(parameter.clone());
}

inline void exercise(core::constraint_t& constraint) {
    exercise_entity(constraint);
    if (const auto* impl = implementation_access::get(constraint)) {
        static_cast<void>(impl->expression());
        static_cast<void>(impl->is_satisfied());
    }
}

// The working arrays hold the points the mask keeps; the loaded arrays describe one data set
// whenever the points were read (a text-file data set whose file could not be read keeps its
// stored mask without points).
inline void exercise(core::data_t& data) {
    exercise_constrained(data);
    const auto* impl = implementation_access::get(data);
    if (impl == nullptr) return;
    const std::size_t points = impl->size();
    check(impl->intensities().size() == points, "working intensities and size differ");
    check(impl->errors().size() == points, "working errors and size differ");
    check(impl->coordinates().size() == points * impl->num_of_variables(), "working coordinates and size differ");
    if (impl->last_error().empty())
        check(core::data::detail::sizes_agree(impl->ini_coordinates().size(), impl->ini_intensities().size(),
                                              impl->ini_errors().size(), impl->mask().size(),
                                              impl->num_of_variables()),
              "loaded arrays of different sizes");
    std::unique_ptr<core::data_t> copy(data.clone());
}

inline void exercise(core::datastack_t& stack) {
    exercise_constrained(stack);
    const auto* impl = implementation_access::get(stack);
    if (impl == nullptr) return;
    std::size_t length = 0;
    impl->iterate_data([&length](const core::data_t& member) {
        core::data_t handle = member;
        length += implementation_access::get(handle)->size();
    });
    check(length == impl->data_length(), "the stack's data length is not its members' sizes summed");
    std::unique_ptr<core::datastack_t> copy(stack.clone());
}

// ---- one input ----

template <class Handle>
struct default_exercise {
    void operator()(Handle& handle) const { exercise(handle); }
};

template <class Handle, class Exercise = default_exercise<Handle>>
void fuzz_records(const std::uint8_t* data, std::size_t size, Exercise exercise_one = {}) {
    const std::string bytes = bytes_of(data, size);
    std::vector<Handle> loaded, from_unseekable;
    std::istringstream seekable(bytes);
    const outcome result = outcome_of([&] { loaded = load_records<Handle>(seekable); });
    {
        unseekable_buffer buffer(bytes);
        std::istream unseekable(&buffer);
        check(outcome_of([&] { from_unseekable = load_records<Handle>(unseekable); }) == result,
              "a seekable and an unseekable stream disagree");
    }
    if (result == outcome::refused) throw std::runtime_error("refused");
    for (Handle& handle : loaded) exercise_one(handle);

    const std::string written = write_records(loaded);
    std::vector<Handle> again;
    std::istringstream written_in(written);
    try {
        again = load_records<Handle>(written_in);
    } catch (const std::exception& error) {
        finding(std::string("a record written from loaded objects does not read back: ") + error.what());
    }
    check(again.size() == loaded.size(), "records written from loaded objects read back as another count");
    check(write_records(again).size() == written.size(), "objects read back write to another length");
}

// The default queries of whichever handle type.
struct exercise_any {
    template <class Handle>
    void operator()(Handle& handle) const {
        exercise(handle);
    }
};

// The first byte picks the handle type among Handles; the records follow it.
template <class Exercise, class... Handles>
void fuzz_record_kinds(const std::uint8_t* data, std::size_t size) {
    if (size == 0) throw std::runtime_error("refused: no kind");
    const std::size_t kind = data[0] % sizeof...(Handles);
    std::size_t index = 0;
    static_cast<void>(((index++ == kind ? (fuzz_records<Handles>(data + 1, size - 1, Exercise{}), true) : false) || ...));
}

}  // namespace tavrel_fuzz

// Each used in the harness's own namespace, as TAVREL_FUZZ_HARNESS is (NAME: the harness's name).
#define TAVREL_FUZZ_RECORDS(NAME, HANDLE, SEEDS) TAVREL_FUZZ_HARNESS(NAME, ::tavrel_fuzz::fuzz_records<HANDLE>, SEEDS)

#define TAVREL_FUZZ_RECORDS_EXERCISED(NAME, HANDLE, SEEDS, EXERCISE)                                 \
    void run_records(const std::uint8_t* data, std::size_t size) {                                   \
        ::tavrel_fuzz::fuzz_records<HANDLE>(data, size, [](HANDLE& handle) { EXERCISE(handle); });   \
    }                                                                                                \
    TAVREL_FUZZ_HARNESS(NAME, run_records, SEEDS)

#define TAVREL_FUZZ_RECORD_KINDS(NAME, SEEDS, EXERCISE, ...) \
    TAVREL_FUZZ_HARNESS(NAME, (::tavrel_fuzz::fuzz_record_kinds<EXERCISE, __VA_ARGS__>), SEEDS)
