// Keystream throughput (MB/s and ns per byte) for the built-in parameter set
// and for long registers with table manipulation, and key set-up time against
// key length.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_sets.h"
#include "morvel_cipher.h"

namespace {

using morvel::Dialect;
using morvel::KeyMaterial;
using morvel::MorvelCipher;
using morvel::ParameterSet;
using morvel::bench::keyFor;
using morvel::bench::longRegisters;

// Eight registers of nearly equal, distinct lengths that add up to keyLength
// (at least 64), taps as in the built-in set.
ParameterSet withKeyLength(std::uint32_t keyLength) {
    ParameterSet p = morvel::defaultParameters();
    const std::uint32_t base = keyLength / 8;
    std::uint32_t rest = keyLength;
    for (std::size_t r = 0; r < 8; ++r) {
        p.lengths[r] = r < 7 ? base - 4 + static_cast<std::uint32_t>(r) : rest;
        rest -= p.lengths[r];
        p.taps[r] = {p.lengths[r], (2 * p.lengths[r] + 2) / 3, (p.lengths[r] + 2) / 3};
    }
    return p;
}

void setThroughput(benchmark::State& state, std::size_t bytesPerIteration) {
    const auto bytes = static_cast<double>(state.iterations() * bytesPerIteration);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // Seconds per byte; printed with the prefix n, that is ns per byte.
    state.counters["time_per_byte"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One nextByte() call per byte, as the programs draw the keystream.
void keystreamPerByte(benchmark::State& state, const ParameterSet& params) {
    MorvelCipher cipher(Dialect::Tools, params);
    const KeyMaterial key = keyFor(cipher.keyLength());
    cipher.setKey(key);
    constexpr std::size_t block = 64 * 1024;
    std::vector<std::uint8_t> out(block);
    for (auto _ : state) {
        for (std::uint8_t& b : out) b = cipher.nextByte();
        benchmark::DoNotOptimize(out.data());
    }
    setThroughput(state, block);
}

// Whole blocks combined with the keystream, as a file is encrypted.
void keystreamBlock(benchmark::State& state, const ParameterSet& params) {
    MorvelCipher cipher(Dialect::Tools, params);
    const KeyMaterial key = keyFor(cipher.keyLength());
    cipher.setKey(key);
    constexpr std::size_t block = 64 * 1024;
    std::vector<std::uint8_t> data(block, 0x41);
    for (auto _ : state) {
        cipher.applyKeystream(data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    setThroughput(state, block);
}

void BM_KeystreamDefaultPerByte(benchmark::State& state) {
    keystreamPerByte(state, morvel::defaultParameters());
}
void BM_KeystreamDefaultBlock(benchmark::State& state) {
    keystreamBlock(state, morvel::defaultParameters());
}
void BM_KeystreamLongRegistersPerByte(benchmark::State& state) {
    keystreamPerByte(state, longRegisters());
}
void BM_KeystreamLongRegistersBlock(benchmark::State& state) {
    keystreamBlock(state, longRegisters());
}

// setKey: 2 x prerun + 32 + keyLength steps, plus the allocations.
void BM_KeySetUp(benchmark::State& state) {
    const auto keyLength = static_cast<std::uint32_t>(state.range(0));
    const ParameterSet params = withKeyLength(keyLength);
    MorvelCipher cipher(Dialect::Tools, params);
    const KeyMaterial key = keyFor(cipher.keyLength());
    for (auto _ : state) {
        cipher.setKey(key);
        benchmark::ClobberMemory();
    }
    state.SetComplexityN(keyLength);
    state.counters["key_length"] = keyLength;
}

// A re-key, as every program runs before each message after the first.
void BM_ReKeyToZero(benchmark::State& state) {
    const auto keyLength = static_cast<std::uint32_t>(state.range(0));
    MorvelCipher cipher(Dialect::Tools, withKeyLength(keyLength));
    const KeyMaterial key = keyFor(cipher.keyLength());
    cipher.setKey(key);
    for (auto _ : state) {
        cipher.nextByte();
        cipher.seek(key, 0);
    }
    state.SetComplexityN(keyLength);
}

BENCHMARK(BM_KeystreamDefaultPerByte);
BENCHMARK(BM_KeystreamDefaultBlock);
BENCHMARK(BM_KeystreamLongRegistersPerByte);
BENCHMARK(BM_KeystreamLongRegistersBlock);
BENCHMARK(BM_KeySetUp)->Arg(256)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(65535)->Complexity();
BENCHMARK(BM_ReKeyToZero)->Arg(304)->Arg(4096)->Arg(65535)->Complexity();

}  // namespace

BENCHMARK_MAIN();
