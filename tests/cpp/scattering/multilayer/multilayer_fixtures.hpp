// A multilayer sample over named stacks and layers of the framework's stand-ins, for the sample's
// tests: the list as names, and how often a change of each named stack reaches the sample.
#pragma once

#include "tavrel/scattering/multilayer/multilayer.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/data/data_fixtures.hpp"
#include "tavrel/framework/sample_model_handlers.hpp"

namespace tavrel_test {

using tavrel::core::parameter_t;
using tavrel::scattering::layer_t;
using tavrel::scattering::layerstack_t;
using tavrel::scattering::multilayer_t;
using tavrel::scattering::multilayer::abc_multilayer_i;

// The implementation behind a handle the sample hands out; the sample keeps it alive.
template <class Handle>
typename Handle::interface_type& impl_behind(const Handle& handle) {
    return *tavrel::core::entities::implementation_access::get(handle);
}

inline layer_t layer_of(double thickness) {
    return tavrel::framework::layer(tavrel::framework::parameter(thickness, -1000, 1000));
}

inline const parameter_t& thickness_parameter_of(const tavrel::scattering::layer::abc_layer_i& layer) {
    return dynamic_cast<const tavrel::framework::layer_h&>(layer).thickness_parameter();
}

inline layerstack_t stack_of(int count, const std::vector<double>& thicknesses) {
    std::vector<layer_t> layers;
    for (double thickness : thicknesses) layers.push_back(layer_of(thickness));
    return tavrel::framework::layerstack(count, std::move(layers));
}

// Stacks S1 to S4 (S1 three repetitions of 10 and 20, S2 one of 5, S3 two of 1, S4 one of 7),
// a foreground of 1000 and a background of -1000, and a sample of the two layers and the
// stacks named in `initial`.
struct sample_fixture {
    explicit sample_fixture(const std::vector<std::string>& initial = {}) {
        stacks.emplace("S1", stack_of(3, {10, 20}));
        stacks.emplace("S2", stack_of(1, {5}));
        stacks.emplace("S3", stack_of(2, {1}));
        stacks.emplace("S4", stack_of(1, {7}));
        for (const std::string& name : initial) impl().add(stack(name));
    }

    abc_multilayer_i& impl() { return impl_of(sample); }

    // A handle sharing the named stack, to be moved into the sample.
    layerstack_t stack(const std::string& name) const { return stacks.at(name); }

    // The sample's stacks by name, "empty" for an entry without implementation.
    std::vector<std::string> list() {
        std::vector<std::string> names;
        for (unsigned long index = 0; index < impl().size(); ++index) names.push_back(name_of(impl().get(index)));
        return names;
    }

    std::string name_of(const layerstack_t& stack) const {
        if (tavrel::core::entities::implementation_access::get(stack) == nullptr) return "empty";
        for (const auto& entry : stacks)
            if (entry.second.get_hash_int() == stack.get_hash_int()) return entry.first;
        return "unknown";
    }

    // For each named stack, how many value changes reach the sample when the stack dispatches one.
    std::map<std::string, int> reach() {
        std::map<std::string, int> counts;
        event_counter events(sample);
        for (auto& entry : stacks) {
            const int before = events.values;
            entry.second.dispatch_value_changed();
            counts[entry.first] = events.values - before;
        }
        return counts;
    }

    // What reach() gives when the sample is bound exactly once to each entry of `names`.
    std::map<std::string, int> reach_of(const std::vector<std::string>& names) const {
        std::map<std::string, int> counts;
        for (const auto& entry : stacks) counts[entry.first] = 0;
        for (const std::string& name : names) ++counts[name];
        return counts;
    }

    std::map<std::string, layerstack_t> stacks;
    layer_t foreground = layer_of(1000);
    layer_t background = layer_of(-1000);
    multilayer_t sample = tavrel::multilayer(foreground, background);
};

}  // namespace tavrel_test
