// Event delivery up an entity tree: a setting change climbing setting -> entity -> container ->
// container, against a bare Boost.Signals2 signal invoking one slot, measured in the same run.
// Prints the cost of each climbed level as a ratio to the bare signal call.
#include "tavrel/core/entities/entityt.hpp"

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "tavrel/core/entities/entity_i.hpp"
#include "tavrel/core/entities/setting.hpp"

namespace {

using tavrel::core::entity_interface;
using tavrel::core::parameter_t;
using tavrel::core::setting_t;
using tavrel::core::variable_t;

class level_t;

// An entity that owns settings and holds child entities.
class level_i : public tavrel::core::entities::entity_i<parameter_t, variable_t, setting_t> {
public:
    level_i* do_clone() const override { return new level_i(*this); }
    void iterate_entities(std::function<void(entity_interface*)> visitor, int depth) override;
    void iterate_settings(std::function<void(setting_t&)> visitor, int depth) override {
        entity_i::iterate_settings(visitor, depth);
        if (depth == 0)
            for (setting_t& setting : m_settings) visitor(setting);
    }
    void on_state_changed() override {
        entity_i::on_state_changed();
        ++m_state_changes;
    }
    void save(cereal::BinaryOutputArchive&, unsigned int) const override {}
    void load(cereal::BinaryInputArchive&, unsigned int) override {}

    std::vector<level_t> m_children;
    std::vector<setting_t> m_settings;
    long m_state_changes = 0;
};

class level_t : public tavrel::core::entity_t<level_i> {
public:
    using entity_t::entity_t;
    long state_changes() const { return m_impl->m_state_changes; }
};

void level_i::iterate_entities(std::function<void(entity_interface*)> visitor, int depth) {
    for (level_t& child : m_children) child.iterate_entities(visitor, depth);
}

// The setting, then the entity that owns it, then levels - 1 containers above that.
struct tree {
    setting_t setting = tavrel::setting<std::string>("Name", std::string(), std::string(), false);
    std::vector<level_t> levels;

    explicit tree(int climbed) {
        auto owner = std::make_unique<level_i>();
        owner->m_settings.push_back(setting);
        levels.emplace_back(std::move(owner));
        for (int level = 1; level < climbed; ++level) {
            auto container = std::make_unique<level_i>();
            container->m_children.push_back(levels.back());
            levels.emplace_back(std::move(container));
        }
    }
};

void bare_signal(benchmark::State& state) {
    boost::signals2::signal<void()> signal;
    long calls = 0;
    signal.connect([&calls] { ++calls; });
    for (auto _ : state) signal();
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(bare_signal);

// The event path of a setting change: the setting's value-changed event, which its owner turns
// into a state change that each container re-dispatches.
void setting_event(benchmark::State& state) {
    tree climb(static_cast<int>(state.range(0)));
    for (auto _ : state) climb.setting.dispatch_value_changed();
    if (climb.levels.back().state_changes() != static_cast<long>(state.iterations())) state.SkipWithError("lost events");
}
BENCHMARK(setting_event)->Arg(1)->Arg(2)->Arg(3);

// The whole change: the setting's checks and store, then the same event path.
void setting_change(benchmark::State& state) {
    tree climb(static_cast<int>(state.range(0)));
    const std::string value = "sample";
    for (auto _ : state) climb.setting.set_string(value, false);
}
BENCHMARK(setting_change)->Arg(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double bare = reporter.time_of("bare_signal");
    const double one = reporter.time_of("setting_event/1"), two = reporter.time_of("setting_event/2"),
                 three = reporter.time_of("setting_event/3");
    if (bare <= 0 || one < 0 || two < 0 || three < 0) return 0;
    std::printf("\nbare signal, one slot: %.1f ns\n", bare);
    std::printf("setting -> entity            (level 1): %.1f ns, %.2fx the bare signal\n", one, one / bare);
    std::printf("entity -> container          (level 2): %.1f ns, %.2fx the bare signal\n", two - one,
                (two - one) / bare);
    std::printf("container -> container       (level 3): %.1f ns, %.2fx the bare signal\n", three - two,
                (three - two) / bare);
    std::printf("mean per climbed level over three levels: %.2fx the bare signal\n", three / 3.0 / bare);
    return 0;
}
