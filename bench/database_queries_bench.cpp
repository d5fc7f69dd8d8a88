// The database's scattering-factor queries and its elements file. The forward x-ray query for
// iron (python3-periodictable's table of 504 energies) at 4096 random wavelengths between 100 eV
// and 29 keV (through one source whose wavelength each point sets), against the factor evaluation
// alone and against xraylib's Fi + Fii at the same energies; the query at q of Fe2+ against its two evaluations
// (the form factor and the tabulated factor) and against xraylib's FF_Rayl + Fi + Fii. Then
// loading the elements file of all the package's records (92 x-ray tables, 211 form factors)
// against its floor, the implementations the load builds times the cost of one empty
// implementation (whose entity base draws two connection ids from the random device), measured
// in the same run. Prints nanoseconds per point and the ratios.
#include "scattering/mdb/factor_fixtures.hpp"
#include "scattering/mdb/periodictable_tables.hpp"

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "scattering_points.hpp"

#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/detail/random_seed.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/scattering/mdb/mdb.hpp"

#ifdef TAVREL_BENCH_XRAYLIB
#include <xraylib.h>
#endif

namespace {

using tavrel::core::entities::implementation_access;
using tavrel::scattering::mdb_t;
using tavrel::scattering::sf_t;
using tavrel::scattering::sfq_t;
using tavrel::scattering::source_t;
using tavrel::scattering::mdb::element_db_t;
using tavrel::scattering::mdb::element_info_t;
using tavrel::scattering::mdb::element_t;
using tavrel_test::table;
using database = tavrel::scattering::mdb::mdbh_h<mdb_t>;
using element_info = tavrel::scattering::mdb::element_info_h<element_info_t>;

using tavrel_bench::energies_ev;
using tavrel_bench::point_count;
using tavrel_bench::qs;
using tavrel_bench::wavelengths;

constexpr int iron = 26;

// The package's records, or where it is absent records of the same counts: 92 elements with a
// log-spaced x-ray table of 504 energies, 211 form factors spread over them.
const element_db_t& elements() {
    static const element_db_t table_of_elements = [] {
#ifdef TAVREL_BENCH_XSF_DIR
        element_db_t found = tavrel_test::periodictable_elements(TAVREL_BENCH_XSF_DIR);
        if (found.count("Fe") != 0) return found;
#endif
        std::printf("python3-periodictable's tables not found: synthetic ones of the same counts\n");
        element_db_t made;
        table energies, f1, f2;
        for (int i = 0; i < 504; ++i) {
            const double e = 10 * std::pow(3e4 / 10, i / 503.0);
            energies.push_back(e);
            f1.push_back(26 - 10 / std::sqrt(e));
            f2.push_back(1e3 / e);
        }
        const table coefficients = {12.311098, 1.876623, 3.066177, 2.070451, 6.975185, -0.304931,
                                    5.009415,  0.014461, 18.743040, 82.767876, 0.346506};
        for (int Z = 1; Z <= 92; ++Z) {
            const std::string symbol = Z == iron ? "Fe" : "E" + std::to_string(Z);
            auto record = std::make_unique<element_info>(symbol, symbol, Z);
            record->set_xsf(tavrel_test::tabulated_factor(energies, f1, f2));
            for (int charge = 0; charge < (Z <= 27 ? 3 : 2); ++charge)
                record->add_ion(charge, tavrel_test::cromermann_factor(coefficients));
            made.emplace(symbol, element_info_t(std::move(record)));
        }
        return made;
    }();
    return table_of_elements;
}

// One source whose wavelength each point sets: the queries read it through the source
// interface like any other, and what is measured is their own cost, not that of reaching 4096
// sources scattered over memory.
class tuned_source : public tavrel::scattering::source::abc_source_i {
public:
    tuned_source* do_clone() const override { return new tuned_source(*this); }
    double wavelength() override { return m_wavelength; }
    std::string units() override { return "A"; }
    int type() override { return 0; }
    void save(cereal::BinaryOutputArchive& /*archive*/, unsigned int /*version*/) const override {}
    void load(cereal::BinaryInputArchive& /*archive*/, unsigned int /*version*/) override {}

    double m_wavelength = 1;
};

struct source_at {
    source_at() : handle(std::unique_ptr<tuned_source>(impl = new tuned_source)) {}
    const source_t& operator()(double wavelength) const {
        impl->m_wavelength = wavelength;
        return handle;
    }
    tuned_source* impl;
    source_t handle;
};

const mdb_t& filled_database() {
    static const mdb_t db = [] {
        const mdb_t made(std::make_unique<database>());
        for (const auto& [symbol, record] : elements()) implementation_access::get(made)->add_element(symbol, record);
        return made;
    }();
    return db;
}

element_t iron_ion(int charge) {
    element_t e;
    e.name = "Fe";
    e.ion = charge;
    return e;
}

const tavrel::scattering::mdb::abc_element_info_i& iron_record() {
    return *implementation_access::get(elements().at("Fe"));
}

void forward_query(benchmark::State& state) {
    const auto& db = *implementation_access::get(filled_database());
    const element_t e = iron_ion(0);
    const source_at source;
    for (auto _ : state) {
        std::complex<double> sum = 0;
        for (double wavelength : wavelengths()) sum += db.scattering_factor(e, source(wavelength));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * point_count));
}

void factor_alone(benchmark::State& state) {
    const sf_t factor = iron_record().xsf();
    for (auto _ : state) {
        std::complex<double> sum = 0;
        for (double wavelength : wavelengths()) sum += factor(wavelength);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * point_count));
}

void q_query(benchmark::State& state) {
    const auto& db = *implementation_access::get(filled_database());
    const element_t e = iron_ion(2);
    const source_at source;
    for (auto _ : state) {
        std::complex<double> sum = 0;
        for (std::size_t i = 0; i < point_count; ++i)
            sum += db.scattering_factor(e, qs()[i], source(wavelengths()[i]));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * point_count));
}

void two_factors_alone(benchmark::State& state) {
    const sf_t factor = iron_record().xsf();
    const sfq_t form_factor = iron_record().xsfq(2);
    for (auto _ : state) {
        std::complex<double> sum = 0;
        for (std::size_t i = 0; i < point_count; ++i)
            sum += factor(wavelengths()[i]) + form_factor(qs()[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * point_count));
}

#ifdef TAVREL_BENCH_XRAYLIB
// xraylib takes keV, and q as sin(theta) / lambda; its form factors are of neutral atoms.
const table& energies_kev() {
    static const table values = [] {
        table kev;
        for (double e : energies_ev()) kev.push_back(e / 1000);
        return kev;
    }();
    return values;
}

void xraylib_fi_fii(benchmark::State& state) {
    for (auto _ : state) {
        std::complex<double> sum = 0;
        for (double e : energies_kev()) sum += std::complex<double>(Fi(iron, e, nullptr), -Fii(iron, e, nullptr));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * point_count));
}

void xraylib_ff_rayl_fi_fii(benchmark::State& state) {
    table stol;
    for (double q : qs()) stol.push_back(q / (4 * 3.141592653589793));
    for (auto _ : state) {
        std::complex<double> sum = 0;
        for (std::size_t i = 0; i < point_count; ++i) {
            const double e = energies_kev()[i];
            sum += std::complex<double>(FF_Rayl(iron, stol[i], nullptr) + Fi(iron, e, nullptr), -Fii(iron, e, nullptr));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * point_count));
}
#endif

void energies_kev_if_any() {
#ifdef TAVREL_BENCH_XRAYLIB
    energies_kev();
#endif
    wavelengths();
    qs();
}

// ---- the elements file ----

// The file of all the records, written once into a folder of its own.
struct elements_file {
    elements_file() {
        char pattern[] = "/tmp/database_queries_bench_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        dir = pattern;
        implementation_access::get(filled_database())->save_elements_db(dir + "/e.db");
        for (const auto& [symbol, record] : elements()) {
            const auto& info = *implementation_access::get(record);
            ++records;
            if (implementation_access::get(info.xsf()) != nullptr) ++xray_factors;
            for (int charge = -3; charge <= 8; ++charge)
                if (implementation_access::get(info.xsfq(charge)) != nullptr) ++form_factors;
        }
    }
    ~elements_file() {
        ::unlink((dir + "/e.db").c_str());
        ::rmdir(dir.c_str());
    }
    std::size_t implementations() const { return records + xray_factors + form_factors; }

    std::string dir;
    std::size_t records = 0, xray_factors = 0, form_factors = 0;
};

const elements_file& file() {
    static const elements_file written;
    return written;
}

void load_elements_db(benchmark::State& state) {
    const mdb_t db(std::make_unique<database>());
    auto& impl = *implementation_access::get(db);
    for (auto _ : state) impl.load_elements_db("e.db", file().dir);
}

// As many empty implementations as the load builds, of its three kinds, made and released.
void empty_implementations(benchmark::State& state) {
    using tabulated = tavrel::scattering::mdb::xsf_h<sf_t>;
    using cromermann = tavrel::scattering::mdb::cromermann_h<sfq_t>;
    const elements_file& f = file();
    std::vector<std::shared_ptr<void>> made;
    made.reserve(f.implementations());
    for (auto _ : state) {
        for (std::size_t i = 0; i < f.records; ++i) made.push_back(std::make_shared<element_info>());
        for (std::size_t i = 0; i < f.xray_factors; ++i) made.push_back(std::make_shared<tabulated>());
        for (std::size_t i = 0; i < f.form_factors; ++i) made.push_back(std::make_shared<cromermann>());
        made.clear();
    }
}

}  // namespace

int main(int argc, char** argv) {
    tavrel_bench::initialize_interleaved(argc, argv);
    const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
        {"factor_alone", factor_alone},
        {"forward_query", forward_query},
        {"two_factors_alone", two_factors_alone},
        {"q_query", q_query},
#ifdef TAVREL_BENCH_XRAYLIB
        {"xraylib_fi_fii", xraylib_fi_fii},
        {"xraylib_ff_rayl_fi_fii", xraylib_ff_rayl_fi_fii},
#endif
        {"empty_implementations", empty_implementations},
        {"load_elements_db", load_elements_db},
    };
    // On a shared machine the medians of many short repetitions are the figures to compare.
    for (const auto& [name, run] : runs)
        benchmark::RegisterBenchmark(name, run)->MinTime(0.05)->Repetitions(21)->ReportAggregatesOnly(true);
    // What the runs share is made before the first one is timed.
    filled_database();
    file();
    energies_kev_if_any();
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    tavrel_bench::print_per_point(reporter, "forward_query", "factor_alone", "within 1.5");
    tavrel_bench::print_per_point(reporter, "forward_query", "xraylib_fi_fii", nullptr);
    tavrel_bench::print_per_point(reporter, "q_query", "two_factors_alone", "within 1.5");
    tavrel_bench::print_per_point(reporter, "q_query", "xraylib_ff_rayl_fi_fii", nullptr);
    const elements_file& f = file();
    std::printf("the elements file: %zu records, %zu x-ray factors, %zu form factors; connection ids drawn with the "
                "\"%s\" random device\n",
                f.records, f.xray_factors, f.form_factors,
                tavrel::core::entities::detail::random_device_token().c_str());
    const double load = reporter.median_seconds_of("load_elements_db");
    const double floor = reporter.median_seconds_of("empty_implementations");
    if (load > 0 && floor > 0)
        std::printf("load_elements_db %.3f ms, its floor %.3f ms: ratio %.3f (goal: within 1.3)\n", load * 1e3,
                    floor * 1e3, load / floor);
    benchmark::Shutdown();
    return 0;
}
