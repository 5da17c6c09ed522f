// Envelope scan throughput of a mapped wave file against a plain sequential read of the same
// mapping: the scan should run at memory speed.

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

vx::SampleIndex dataBytes()
{
    const char* mb = std::getenv("VX_BENCH_SCAN_MB");
    return vx::SampleIndex(mb ? std::atoll(mb) : 1024) << 20;
}

// One generated file for the whole run, removed at exit.
class BigWave {
public:
    BigWave()
    {
        path_ = std::filesystem::temp_directory_path() / ("vx_scan_bench_" + std::to_string(::getpid()) + ".wav");
        const vx::SampleIndex bytes = dataBytes();
        const auto header = vx::MakeWaveFileHeader(vx::MakePcmFormat(44100, 2), std::uint32_t(bytes));
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&header), sizeof header);
        std::vector<std::int16_t> block(1 << 20);
        std::mt19937 gen(1);
        for (auto& s : block)
            s = std::int16_t(gen());
        for (vx::SampleIndex done = 0; done < bytes; done += vx::SampleIndex(block.size() * 2)) {
            const auto n = std::min<vx::SampleIndex>(vx::SampleIndex(block.size() * 2), bytes - done);
            out.write(reinterpret_cast<const char*>(block.data()), n);
        }
    }
    ~BigWave() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

vx::tFileSpeechEdit& document()
{
    static BigWave wave;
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
