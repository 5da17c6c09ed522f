// Envelope scan throughput of a mapped wave file against a plain sequential read of the same
// mapping: the scan should run at memory speed.

#include "bench/big_wave.h"
#include "engine/envelope.h"
#include "engine/file_speech_edit.h"
#include "engine/wave_format.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::int16_t> NoiseBlock()
{
    std::vector<std::int16_t> block(1 << 20);
    std::mt19937 gen(1);
    for (auto& s : block)
        s = std::int16_t(gen());
    return block;
}

vx::tFileSpeechEdit& document()
{
    static vxbench::BigWave wave("vx_scan_bench", "VX_BENCH_SCAN_MB", NoiseBlock());
    static vx::tFileSpeechEdit doc(wave.path());
    static const bool faulted = [] {
        // Page faults of the first touch are no part of either figure.
        std::uint64_t sum = 0;
        for (vx::SampleIndex i = 0; i < doc.DataSize; i += 4096)
            sum += doc.Data[i];
        benchmark::DoNotOptimize(sum);
        return true;
    }();
    (void)faulted;
    return doc;
}

void BM_SequentialRead(benchmark::State& state)
{
    auto& doc = document();
    const auto* words = reinterpret_cast<const std::uint64_t*>(doc.Data - 44);
    const std::size_t count = std::size_t(doc.DataSize + 44) / 8;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            sum += words[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * doc.DataSize);
}

void BM_ScanKernel(benchmark::State& state)
{
    auto& doc = document();
    const vx::SampleIndex blocks = doc.DataSize / doc.EnvelopeBlock + 1;
    for (auto _ : state) {
        for (vx::SampleIndex i = 0; i < blocks; ++i) {
            vx::EnvelopeEntry e;
            if (vx::ScanEnvelopeBlock(doc.Data, doc.DataSize, 2, doc.EnvelopeBlock, i, e))
                doc.Envelope.set(i, e);
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * doc.DataSize);
}

// The document's own scan: the scanner thread under the (headless) wait.
void BM_DocumentScan(benchmark::State& state)
{
    auto& doc = document();
    for (auto _ : state)
        doc.StartScan(0, doc.DataSize, false);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * doc.DataSize);
}

} // namespace

BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocumentScan)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
