// Archives that the project's writers never write, built piece by piece: back-reference chains
// far longer than the fuzzer's inputs, cycles, definitions whose walks multiply, counts beyond
// the bytes and empty settings where a record needs one. The crafted-archive generator writes
// the long chains for the harnesses to replay, and the tests read them all at the sizes around
// each bound.
#pragma once

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tavrel/core/data/array.hpp"
#include "tavrel/framework/data_handlers.hpp"
#include "tavrel/framework/functor_handlers.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/framework/settable_constraint.hpp"
#include "tavrel/framework/setting_handlers.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"

namespace tavrel_fuzz::crafted {

using pointer_id = std::uint32_t;

// Writes records through a real output archive, so that class-version words come once per type
// as the writers put them, while the pointer records are spelled out: first occurrences are
// numbered 1, 2, ... in writing order, as the reader numbers them, and references name any id.
class record_writer {
public:
    explicit record_writer(cereal::BinaryOutputArchive& archive) : m_archive(archive) {}

    template <class T>
    void version() {
        tavrel::serialization::save_class_version<T>(m_archive);
    }

    // The head of a pointer record of a new object of the registered type T.
    template <class T>
    pointer_id first_occurrence() {
        const pointer_id id = m_next++;
        m_archive(id | 0x80000000u, std::string(cereal::detail::Handler<T>::name));
        version<T>();
        return id;
    }

    // A pointer record of an object written before; 0 is the null pointer.
    void reference(pointer_id id) { m_archive(id); }

    template <class... Values>
    void values(const Values&... fields) {
        m_archive(fields...);
    }

    // The handle record of a string setting: label, value, no units, writable, then the source's
    // handle record, whose pointer record `source` writes.
    pointer_id string_setting(const std::string& label, const std::string& value,
                              const std::function<void()>& source) {
        version<tavrel::core::setting_t>();
        const pointer_id id = first_occurrence<tavrel::framework::setting_kinds::string>();
        values(label, value, std::string(), false);
        version<tavrel::core::setting_t>();
        source();
        return id;
    }

    pointer_id string_setting(const std::string& label, pointer_id source) {
        return string_setting(label, std::string(), [this, source] { reference(source); });
    }

    // An array record whose header claims `size` elements, followed by `elements`.
    template <class E>
    void array(std::uint64_t size, const std::vector<E>& elements) {
        version<tavrel::core::array_t<E>>();
        values(size, std::uint64_t(1), size);
        for (const E& element : elements) values(element);
    }

    // The pointer record of an in-memory data set of one point, with "Name" and "Notes" written
    // by the two functions, a mask claiming `mask_size` entries and a settable constraint for
    // each expression, keyed 1, 2, ...
    pointer_id data_set(const std::function<void()>& name, const std::function<void()>& notes,
                        std::uint64_t mask_size = 1, const std::vector<std::string>& constraints = {}) {
        const pointer_id id = first_occurrence<tavrel::framework::data_kinds::in_memory>();
        version<tavrel::core::data::abc_data_i>();
        name();
        notes();
        values(std::uint64_t(constraints.size()));
        for (std::size_t i = 0; i < constraints.size(); ++i) {
            values(std::uint64_t(i + 1));
            version<tavrel::core::constraint_t>();
            first_occurrence<tavrel::framework::settable_constraint_h>();
            values(constraints[i], true);
        }
        array<double>(1, {0.5});
        array<double>(1, {2.0});
        array<double>(0, {});
        array<bool>(mask_size, {true});
        values(std::uint64_t(1));  // one coordinate per point
        return id;
    }

    // The handle record of a data stack whose members' pointer records `member` writes.
    void data_stack(std::uint64_t count, const std::function<void(std::uint64_t)>& member) {
        version<tavrel::core::datastack_t>();
        first_occurrence<tavrel::framework::data_kinds::stack>();
        version<tavrel::core::data::abc_datastack_i>();
        string_setting("Name", 0);
        string_setting("Notes", 0);
        values(std::uint64_t(0), count);
        for (std::uint64_t index = 0; index < count; ++index) {
            version<tavrel::core::data_t>();
            member(index);
        }
    }

    pointer_id independent_parameter(double value) {
        const pointer_id id = first_occurrence<tavrel::framework::independent_parameter_h>();
        values(value, 0.0, 0.0, 1.0, false, false, true);
        return id;
    }

    // The pointer record of a dependent parameter with `count` terms of coefficient 1, whose
    // pointer records `term` writes.
    pointer_id dependent_parameter(std::uint64_t count, const std::function<void(std::uint64_t)>& term) {
        const pointer_id id = first_occurrence<tavrel::framework::dependent_parameter_h>();
        values(0.0, 0.0, true, count);
        for (std::uint64_t index = 0; index < count; ++index) {
            version<tavrel::core::parameter_t>();
            term(index);
            values(1.0);
        }
        return id;
    }

    // The pointer record of a sum functor of real results, without variables or parameters,
    // over `count` child functors whose pointer records `child` writes.
    pointer_id sum_functor(std::uint64_t count, const std::function<void(std::uint64_t)>& child) {
        const pointer_id id = first_occurrence<tavrel::framework::functor_kinds::real>();
        string_setting("Name", 0);
        string_setting("Notes", 0);
        values(std::uint64_t(0), std::uint64_t(0), count);  // constraints, variables, children
        for (std::uint64_t index = 0; index < count; ++index) {
            version<tavrel::core::functor_t<double>>();
            child(index);
        }
        values(std::uint64_t(0));  // parameters
        return id;
    }

    // The id the next first occurrence gets.
    pointer_id next_id() const { return m_next; }

private:
    cereal::BinaryOutputArchive& m_archive;
    pointer_id m_next = 1;
};

inline std::string write(const std::function<void(record_writer&)>& records) {
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        record_writer writer(archive);
        records(writer);
    }
    return out.str();
}

// ---- settings: records of the setting harness, one setting handle record after another ----

inline std::string setting_following_itself() {
    return write([](record_writer& w) { w.string_setting("Self", w.next_id()); });
}

// Each setting's source is the next one, nested in its record, and the last follows the first.
inline std::string settings_following_in_a_loop(int length) {
    return write([length](record_writer& w) {
        std::function<void(int)> link = [&](int position) {
            w.string_setting("Loop", std::string(), [&, position] {
                if (position + 1 < length) link(position + 1);
                else w.reference(1);
            });
        };
        link(0);
    });
}

// `count` setting handle records, each following the one before through a back-reference.
inline std::string setting_chain(int count) {
    return write([count](record_writer& w) {
        pointer_id previous = 0;
        for (int i = 0; i < count; ++i) previous = w.string_setting("Link", previous);
    });
}

// ---- data stacks ----

// `count` data sets whose "Name" settings each follow the one before through a back-reference.
inline std::string stack_of_following_names(std::uint64_t count) {
    return write([count](record_writer& w) {
        pointer_id previous_name = 0;
        w.data_stack(count, [&](std::uint64_t) {
            w.data_set([&] { previous_name = w.string_setting("Name", previous_name); },
                       [&] { w.string_setting("Notes", 0); });
        });
    });
}

// One data set and `count` - 1 back-references to it: accepted, the data set bound by its first
// record alone.
inline std::string stack_of_back_references(std::uint64_t count) {
    return write([count](record_writer& w) {
        pointer_id first = 0;
        w.data_stack(count, [&](std::uint64_t index) {
            if (index == 0)
                first = w.data_set([&] { w.string_setting("Name", 0); }, [&] { w.string_setting("Notes", 0); });
            else
                w.reference(first);
        });
    });
}

inline std::string stack_with_mask_beyond_the_file(std::uint64_t claimed) {
    return write([claimed](record_writer& w) {
        w.data_stack(1, [&](std::uint64_t) {
            w.data_set([&] { w.string_setting("Name", 0); }, [&] { w.string_setting("Notes", 0); }, claimed);
        });
    });
}

// ---- data sets ----

// A data set handle record whose "Name" (or else "Notes") is the null record.
inline std::string data_set_without(const std::string& which) {
    return write([which](record_writer& w) {
        const auto setting = [&](const char* label) {
            if (which == label) {
                w.version<tavrel::core::setting_t>();
                w.reference(0);
            } else {
                w.string_setting(label, 0);
            }
        };
        w.version<tavrel::core::data_t>();
        w.data_set([&] { setting("Name"); }, [&] { setting("Notes"); });
    });
}

// ---- parameters: records of the parameter harness ----

// A parameter over `count` dependent parameters, each over the one before through a
// back-reference, the first over an independent one.
inline std::string dependent_chain(std::uint64_t count) {
    return write([count](record_writer& w) {
        w.version<tavrel::core::parameter_t>();
        pointer_id previous = 0;
        w.dependent_parameter(count, [&](std::uint64_t index) {
            previous = w.dependent_parameter(1, [&, index](std::uint64_t) {
                if (index == 0) w.independent_parameter(0.5);
                else w.reference(previous);
            });
        });
    });
}

// `levels` dependent parameters, each defined twice over the one below (the second time through
// a back-reference), down to an independent one: 2^levels paths from the top.
inline std::string doubly_defined(int levels) {
    return write([levels](record_writer& w) {
        w.version<tavrel::core::parameter_t>();
        std::function<pointer_id(int)> level = [&](int remaining) -> pointer_id {
            if (remaining == 0) return w.independent_parameter(0.5);
            pointer_id below = 0;
            return w.dependent_parameter(2, [&](std::uint64_t term) {
                if (term == 0) below = level(remaining - 1);
                else w.reference(below);
            });
        };
        level(levels);
    });
}

// ---- functors: records of the real functor harness ----

// A functor over `count` functors, each over the one before through a back-reference, the
// first over none.
inline std::string functor_chain(std::uint64_t count) {
    return write([count](record_writer& w) {
        w.version<tavrel::core::functor_t<double>>();
        pointer_id previous = 0;
        w.sum_functor(count, [&](std::uint64_t index) {
            previous = w.sum_functor(index == 0 ? 0 : 1, [&](std::uint64_t) { w.reference(previous); });
        });
    });
}

// `levels` functors, each over the one below twice (the second time through a back-reference),
// down to one over none: 2^levels paths from the top.
inline std::string functor_doubly_nested(int levels) {
    return write([levels](record_writer& w) {
        w.version<tavrel::core::functor_t<double>>();
        std::function<pointer_id(int)> level = [&](int remaining) -> pointer_id {
            pointer_id below = 0;
            return w.sum_functor(remaining == 0 ? 0 : 2, [&](std::uint64_t child) {
                if (child == 0) below = level(remaining - 1);
                else w.reference(below);
            });
        };
        level(levels);
    });
}

// ---- arrays ----

// An array record claiming `claimed` elements of which one is there.
template <class E>
std::string array_beyond_the_file(std::uint64_t claimed, E element) {
    return write([&](record_writer& w) { w.array<E>(claimed, {element}); });
}

// ---- the cases the generator writes ----

struct crafted_case {
    const char* harness;
    const char* name;
    std::function<std::string()> bytes;
};

// The chains too long for the fuzzer's inputs; every one must be refused by its harness. The
// small crafted records are regression inputs of their harnesses (fuzz/regressions/).
inline std::vector<crafted_case> refused_cases() {
    return {
        {"setting", "chain_of_30000", [] { return setting_chain(30000); }},
        {"data_stack", "names_following_30000", [] { return stack_of_following_names(30000); }},
        {"parameter", "dependent_chain_100000", [] { return dependent_chain(100000); }},
        {"functor_real", "chain_100000", [] { return functor_chain(100000); }},
    };
}

}  // namespace tavrel_fuzz::crafted
