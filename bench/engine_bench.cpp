// Analysis and resynthesis of speech-like input (a voice of gliding pitch and changing formants in
// syllables, with hiss between them) at 44.1 kHz: seconds of work per second of audio on one
// thread and on all of them, for 60 s, 600 s and (analysis) 1800 s.
//
//   engine_bench --write FILE SECONDS   writes the input as a wave file instead (for vx_measure and
//                                       other tools)

#include "bench/big_wave.h"
#include "engine/file_speech_edit.h"
#include "engine/parallel_frames.h"
#include "engine/spectrum_speech_edit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Lengths here are seconds times this rate in frames, and twice that in bytes: the files hold two
// bytes per frame, as Input and WriteInput both size them.
constexpr std::uint32_t kRate = vxbench::kBigWaveRate;

// Ten seconds, repeated: 200 ms syllables of 160 ms voice and 40 ms hiss.
std::vector<std::int16_t> SpeechBlock()
{
    const std::size_t count = kRate * 10;
    std::vector<std::int16_t> block(count);
    std::mt19937 random(7);
    std::normal_distribution<double> hiss(0, 1);
    const double syllable = 0.2;
    // Phase is the running sum of f0 over samples, so the pitch can glide without jumps in the
    // waveform.
    double theta = 0;
    double hissPrev = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = double(n) / kRate;
        // Syllable number and time inside it: at t = 0.53 s, index 2 and within 0.13 s, so voiced;
        // at t = 0.57 s, within 0.17 s, so hiss.
        const int index = int(t / syllable);
        const double within = t - index * syllable;
        const double f0 =
            135 + 35 * std::sin(2 * std::numbers::pi * 0.37 * t) + 10 * std::sin(2 * std::numbers::pi * 2.1 * t);
        theta += 2 * std::numbers::pi * f0 / kRate;
        double x = 0;
        if (within < 0.16) {
            const double f1 = 500 + 250 * std::sin(index * 1.7);
            const double f2 = 1500 + 600 * std::sin(index * 2.3);
            const double env = std::sin(std::numbers::pi * within / 0.16);
            for (int m = 1; m * f0 < 7600; ++m) {
                const double hz = m * f0;
                // Each peak term is 1 at its formant and half that 120 Hz (f1) or 200 Hz (f2)
                // away; 0.02 keeps a floor under harmonics far from both.
                const double shape =
                    1 / (1 + std::pow((hz - f1) / 120, 2)) + 0.5 / (1 + std::pow((hz - f2) / 200, 2)) + 0.02;
                x += env * shape * std::cos(m * theta + 0.3 * m * m);
            }
            x *= 0.25;
        } else {
            const double h = hiss(random);
            // The difference of successive Gaussian draws tilts the hiss toward high frequencies,
            // faded in and out by a half sine over the 40 ms gap.
            x = 0.05 * (h - hissPrev) * std::sin(std::numbers::pi * (within - 0.16) / 0.04);
            hissPrev = h;
        }
        block[n] = std::int16_t(std::lround(std::clamp(x, -1.0, 1.0) * 20000));
    }
    return block;
}

const std::vector<std::int16_t>& Block()
{
    static const std::vector<std::int16_t> block = SpeechBlock();
    return block;
}

// wave is declared before source, so the file exists before the document opens it and is destroyed
// only after the document.
struct Input {
    vxbench::BigWave wave;
    std::unique_ptr<vx::tFileSpeechEdit> source;
    explicit Input(int seconds)
        : wave("vx_engine_bench_" + std::to_string(seconds), vx::SampleIndex(seconds) * kRate * 2, Block()),
          source(std::make_unique<vx::tFileSpeechEdit>(wave.path()))
    {
    }
};

Input& InputOf(int seconds)
{
    static std::unique_ptr<Input> current;
    // One input is cached and rebuilt only when the length changes; it is reset first so the old
    // document and file go before the next file is written.
    if (!current || current->source->FrameCount != vx::SampleIndex(seconds) * kRate) {
        current.reset();
        current = std::make_unique<Input>(seconds);
    }
    return *current;
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

int ThreadsOf(benchmark::State& state) { return state.range(1) == 0 ? vx::UsableCpus() : int(state.range(1)); }

// Wall and process CPU seconds per second of audio (the work runs on worker threads).
void Report(benchmark::State& state, int seconds, double cpu)
{
    const double audio = double(state.iterations()) * seconds;
    state.counters["threads"] = ThreadsOf(state);
    // kIsRate divides by elapsed real time and kInvert flips it: 60 s of audio in 3 s of wall time
    // gives 0.05.
    state.counters["wall_s_per_audio_s"] =
        benchmark::Counter(audio, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_s_per_audio_s"] = cpu / audio;
}

void BM_Analysis(benchmark::State& state)
{
    const int seconds = int(state.range(0));
    Input& in = InputOf(seconds);
    // Held for the whole function, so every analysis in the loop runs with this thread count.
    const vx::ScopedAnalysisThreads count(ThreadsOf(state));
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        // Constructing the document over all frames is the measured analysis; DoNotOptimize on F0
        // keeps its result live.
        vx::tSpectrumSpeechEdit doc(in.source.get(), 0, in.source->FrameCount);
        benchmark::DoNotOptimize(doc.F0.data());
        cpu += ProcessCpuSeconds() - before;
    }
    Report(state, seconds, cpu);
}

void BM_Synthesis(benchmark::State& state)
{
    const int seconds = int(state.range(0));
    Input& in = InputOf(seconds);
    // Analysis runs once here, before the thread count is set and outside the timing; only
    // synthesis is measured.
    vx::tSpectrumSpeechEdit doc(in.source.get(), 0, in.source->FrameCount);
    const vx::ScopedAnalysisThreads count(ThreadsOf(state));
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Clearing each frame's output-valid flag and OutputValid, untimed, gives StartSynthesis
        // the whole document to do again every iteration.
        for (auto& f : doc.FrameFlags)
            f = std::uint8_t(f & ~vx::FrameOutputValid);
        doc.OutputValid = 0;
        state.ResumeTiming();
        const double before = ProcessCpuSeconds();
        doc.StartSynthesis();
        cpu += ProcessCpuSeconds() - before;
    }
    Report(state, seconds, cpu);
}

// Arguments: seconds of audio, threads (0: every CPU the process may use).
BENCHMARK(BM_Analysis)
    ->Args({60, 1})
    ->Args({60, 0})
    ->Args({600, 1})
    ->Args({600, 0})
    ->Args({1800, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Synthesis)
    ->Args({60, 1})
    ->Args({60, 0})
    ->Args({600, 1})
    ->Args({600, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int WriteInput(const char* path, const char* secondsText)
{
    const long seconds = std::atol(secondsText);
    if (seconds <= 0) {
        std::fprintf(stderr, "engine_bench: bad length %s\n", secondsText);
        return 2;
    }
    const vx::SampleIndex bytes = vx::SampleIndex(seconds) * kRate * 2;
    const auto header = vx::MakeWaveFileHeader(vx::MakePcmFormat(kRate, 2), std::uint32_t(bytes));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    const auto& block = Block();
    // The block is written whole until the last piece, cut to what is left: 25 s is 2,205,000
    // bytes, two blocks of 882,000 then 441,000.
    for (vx::SampleIndex done = 0; done < bytes; done += vx::SampleIndex(block.size() * 2))
        out.write(reinterpret_cast<const char*>(block.data()),
                  std::streamsize(std::min<vx::SampleIndex>(vx::SampleIndex(block.size() * 2), bytes - done)));
    out.close();
    if (!out) {
        std::fprintf(stderr, "engine_bench: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Only exactly --write FILE SECONDS takes this path; any other arguments go to the benchmark
    // library.
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0)
        return WriteInput(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
