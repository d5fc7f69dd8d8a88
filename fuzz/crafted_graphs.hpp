// Archives of few bytes and many paths: a member held through many back-references, and chains
// of entities each over the one below, spelled through back-references inside one record or
// through separate session entries. Multilayers are built through the factories and written by
// their writers; functor chains are spelled out with the record writer, since building a deep
// chain through the factories walks it once per level. Kept apart from crafted_records.hpp, so
// that the harnesses need not compile the sample model: the program's unit includes the
// start-up list first (tavrel/core/workspace/module_startup.hpp), which the multilayer uses.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "crafted_records.hpp"

#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/functor/functor.hpp"
#include "tavrel/framework/layer.hpp"
#include "tavrel/framework/layerstack.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/framework/sample_model_handlers.hpp"
#include "tavrel/scattering/multilayer/multilayer.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel_fuzz::crafted {

// A multilayer of `stacks` occurrences of one layer stack, which holds `layers` occurrences of
// one layer; a foreground and a background layer of its own. Written, every occurrence after
// the first is a back-reference: the record takes four bytes per occurrence.
inline tavrel::scattering::multilayer_t multilayer_of_shared_stacks(std::size_t stacks, std::size_t layers) {
    namespace framework = tavrel::framework;
    const tavrel::scattering::layer_t layer = framework::layer(framework::parameter(1.0, 0.0, 10.0));
    const tavrel::scattering::layerstack_t stack =
        framework::layerstack(1, std::vector<tavrel::scattering::layer_t>(layers, layer));
    tavrel::scattering::multilayer_t sample = tavrel::multilayer(framework::layer(framework::parameter(0.0, 0.0, 1.0)),
                                                                 framework::layer(framework::parameter(0.0, 0.0, 1.0)));
    auto& impl = *tavrel::core::entities::implementation_access::get(sample);
    for (std::size_t i = 0; i < stacks; ++i) impl.add(tavrel::scattering::layerstack_t(stack));
    return sample;
}

template <class Handle>
std::string handle_record(const Handle& handle) {
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        tavrel::serialization::save_handle(archive, handle);
    }
    return out.str();
}

inline std::string shared_stacks(std::size_t stacks, std::size_t layers) {
    return handle_record(multilayer_of_shared_stacks(stacks, layers));
}

// A session file (a project record at class version 1) of `count` entries of real sum
// functors, each over the entry before it through a back-reference, the first over none; no
// values.
inline std::string functor_chain_session(std::uint64_t count) {
    return write([count](record_writer& w) {
        w.string_setting("Author", 0);
        w.string_setting("Notes", 0);
        w.values(count);
        pointer_id previous = 0;
        for (std::uint64_t index = 0; index < count; ++index) {
            w.values("f" + std::to_string(index),
                     static_cast<std::uint64_t>(typeid(tavrel::core::functor_t<double>).hash_code()));
            w.version<tavrel::core::functor_t<double>>();
            previous = w.sum_functor(index == 0 ? 0 : 1, [&](std::uint64_t) { w.reference(previous); });
        }
        for (int map = 0; map < 4; ++map) w.values(std::uint64_t(0));
    });
}

// Refused by the walks' bounds: each parameter walk from the multilayer of 1,000 by 1,000 (9 KB)
// would visit 5.0 * 10^6 entities, from that of 10,000 by 10,000 (80 KB) 5.0 * 10^8; the 1 MB
// multilayers hold 250,000 occurrences of one member, and their walks would visit 1.5 and
// 1.25 * 10^6 entities. The 40 functor entries and the functor over a chain of 40 nest 40
// levels and more (their walks would visit 2.7 * 10^8 and 1.1 * 10^9 entities).
inline std::vector<crafted_case> refused_graph_cases() {
    return {
        {"multilayer", "shared_stacks_1000x1000", [] { return shared_stacks(1000, 1000); }},
        {"multilayer", "shared_stacks_10000x10000", [] { return shared_stacks(10000, 10000); }},
        {"multilayer", "shared_stacks_250000x1", [] { return shared_stacks(250000, 1); }},
        {"multilayer", "shared_stacks_1x250000", [] { return shared_stacks(1, 250000); }},
        {"project", "functor_chain_of_40_entries", [] { return functor_chain_session(40); }},
        {"functor_real", "chain_of_40", [] { return functor_chain(40); }},
    };
}

}  // namespace tavrel_fuzz::crafted
