// The keystream on every path this processor has, side by side in one run:
// step by step through the primitives, and the fast generator's portable and
// AVX2 paths. For each parameter set it measures a 64 KiB buffer combined with
// the keystream, nextByte() called once per byte, key set-up again on one cipher
// state and on a new one, and ends with
// a table of throughput, cycles per byte and the ratio to the step-by-step path.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench_sets.h"
#include "morvel_cipher.h"

namespace {

using morvel::KeyMaterial;
using morvel::KeystreamPath;
using morvel::MorvelCipher;
using morvel::ParameterSet;
using morvel::bench::keyFor;
using morvel::bench::longRegisters;

struct NamedSet {
    const char* name;
    ParameterSet params;
};

// Short registers with taps 0, 1, 2 and equal taps: the generator's general
// step, which corrects for inputs of the byte being made.
ParameterSet shortTaps() {
    ParameterSet p;
    p.lengths = {3, 5, 7, 11, 13, 17, 19, 23};
    p.taps = {{{0, 1, 2},
               {5, 5, 1},
               {7, 0, 3},
               {1, 2, 3},
               {13, 13, 13},
               {17, 0, 17},
               {2, 10, 19},
               {23, 1, 12}}};
    for (std::size_t t = 0; t < 11; ++t) {
        for (std::size_t k = 0; k < 6; ++k) {
            p.tableParams[t][k] = static_cast<std::uint8_t>(t * 53 + k * 29 + 5);
        }
    }
    p.tabManip = 1;
    p.prerun = 64;
    return p;
}

const std::vector<NamedSet>& parameterSets() {
    static const std::vector<NamedSet> sets = {
        {"defaults", morvel::defaultParameters()},
        {"long-registers", longRegisters()},
        {"short-taps", shortTaps()},
    };
    return sets;
}

std::vector<KeystreamPath> paths() {
    std::vector<KeystreamPath> result;
    for (KeystreamPath path : morvel::allKeystreamPaths) {
        if (morvel::keystreamPathAvailable(path)) result.push_back(path);
    }
    return result;
}

std::uint64_t setUpSteps(const ParameterSet& p) {
    return 2ull * p.prerun + p.keyLength() + (p.tabManip == 1 ? 32 : 0);
}

constexpr std::size_t blockBytes = 64 * 1024;

void applyBlock(benchmark::State& state, const ParameterSet& params, KeystreamPath path) {
    MorvelCipher cipher(morvel::Dialect::Window, params);
    cipher.setKeystreamPath(path);
    cipher.setKey(keyFor(cipher.keyLength()));
    std::vector<std::uint8_t> data(blockBytes, 0x41);
    for (auto _ : state) {
        cipher.applyKeystream(data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blockBytes));
}

void perByte(benchmark::State& state, const ParameterSet& params, KeystreamPath path) {
    MorvelCipher cipher(morvel::Dialect::Window, params);
    cipher.setKeystreamPath(path);
    cipher.setKey(keyFor(cipher.keyLength()));
    std::vector<std::uint8_t> out(blockBytes);
    for (auto _ : state) {
        for (std::uint8_t& b : out) b = cipher.nextByte();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blockBytes));
}

// Bytes processed counts the set-up's steps, so the rate compares with the keystream's.
// setKey keys one cipher state again and again, as a re-key does; firstKey keys
// a new state each time (construction included), as a program does once at start.
void keySetUp(benchmark::State& state, const ParameterSet& params, KeystreamPath path) {
    MorvelCipher cipher(morvel::Dialect::Window, params);
    cipher.setKeystreamPath(path);
    const KeyMaterial key = keyFor(cipher.keyLength());
    for (auto _ : state) {
        cipher.setKey(key);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setUpSteps(params)));
}

void firstKeySetUp(benchmark::State& state, const ParameterSet& params, KeystreamPath path) {
    const KeyMaterial key = keyFor(params.keyLength());
    for (auto _ : state) {
        MorvelCipher cipher(morvel::Dialect::Window, params);
        cipher.setKeystreamPath(path);
        cipher.setKey(key);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setUpSteps(params)));
}

// Keeps the console output and adds the side-by-side table at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the table takes each median: the machine
        // may be shared, and a median is steadier than any single run.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const std::string& name = run.run_name.function_name;
            if (!median && medians_.count(name) != 0) continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            rates_[name] = it->second.value;
            if (median) medians_.insert(name);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const double hertz = benchmark::CPUInfo::Get().cycles_per_second;
        std::printf("\n%-10s %-15s %-9s %10s %10s %8s\n", "measure", "parameters", "path", "MB/s",
                    "cycles/B", "ratio");
        for (const char* measure : {"apply", "nextByte", "setKey", "firstKey"}) {
            for (const NamedSet& set : parameterSets()) {
                const double stepwise = rate(measure, set.name, KeystreamPath::Stepwise);
                for (KeystreamPath path : paths()) {
                    const double r = rate(measure, set.name, path);
                    if (r <= 0) continue;
                    std::printf("%-10s %-15s %-9s %10.1f %10.1f %7.2fx\n", measure, set.name,
                                morvel::keystreamPathName(path), r / 1e6, hertz / r,
                                stepwise > 0 ? r / stepwise : 0.0);
                }
            }
        }
        std::printf(
            "(setKey: one cipher state keyed again and again; firstKey: a new state each time.\n"
            " Both count set-up steps in MB/s and cycles/B: 2 x prerun + key length + 32;\n"
            " %s)\n",
            medians_.empty() ? "single runs: --benchmark_repetitions=5 gives medians"
                             : "medians of the repetitions");
    }

  private:
    double rate(const char* measure, const char* set, KeystreamPath path) const {
        const auto it = rates_.find(name(measure, set, path));
        return it == rates_.end() ? 0.0 : it->second;
    }

  public:
    static std::string name(const char* measure, const char* set, KeystreamPath path) {
        return std::string(measure) + "/" + set + "/" + morvel::keystreamPathName(path);
    }

  private:
    std::map<std::string, double> rates_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const NamedSet& set : parameterSets()) {
        for (KeystreamPath path : paths()) {
            const ParameterSet& params = set.params;
            benchmark::RegisterBenchmark(
                SummaryReporter::name("apply", set.name, path).c_str(),
                [params, path](benchmark::State& s) { applyBlock(s, params, path); })
                ->MinTime(0.3);
            benchmark::RegisterBenchmark(
                SummaryReporter::name("nextByte", set.name, path).c_str(),
                [params, path](benchmark::State& s) { perByte(s, params, path); })
                ->MinTime(0.3);
            benchmark::RegisterBenchmark(
                SummaryReporter::name("setKey", set.name, path).c_str(),
                [params, path](benchmark::State& s) { keySetUp(s, params, path); })
                ->MinTime(0.3);
            benchmark::RegisterBenchmark(
                SummaryReporter::name("firstKey", set.name, path).c_str(),
                [params, path](benchmark::State& s) { firstKeySetUp(s, params, path); })
                ->MinTime(0.3);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
