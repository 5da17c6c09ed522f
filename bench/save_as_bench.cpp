// Save As of a whole document on a generated 1 GiB 16-bit file (VX_BENCH_SAVEAS_MB to change the
// size): the document's SaveAllToFile (a new file beside the target, plain writes in pieces, on
// disk, read back to make sure no other program changed it, renamed into place), beside the same
// bytes written once and flushed with nothing read back. The target is removed between
// iterations.

#include "bench/big_wave.h"
#include "engine/file_speech_edit.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::vector<std::int16_t> NoiseBlock()
{
    std::vector<std::int16_t> block(1 << 20);
    std::mt19937 gen(5);
    for (auto& s : block)
        s = std::int16_t(gen());
    return block;
}

vx::tFileSpeechEdit& Document()
{
    static vxbench::BigWave wave("vx_save_as_bench", "VX_BENCH_SAVEAS_MB", NoiseBlock());
    static std::unique_ptr<vx::tFileSpeechEdit> doc = std::make_unique<vx::tFileSpeechEdit>(wave.path());
    return *doc;
}

// The bytes of the document's file written once into a new file and flushed.
void PlainWrite(vx::tFileSpeechEdit& doc, const std::string& target)
{
    const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::int64_t total = (doc.Data - doc.ViewBase) + doc.DataSize;
    const std::int64_t piece = std::max<std::int64_t>(total / 200, 65536);
    for (std::int64_t at = 0; at < total; at += piece)
        if (::pwrite(fd, doc.ViewBase + at, std::size_t(std::min(piece, total - at)), at) < 0)
            break;
    ::fsync(fd);
    ::close(fd);
}

void BM_SaveAs(benchmark::State& state, bool plain)
{
    vx::tFileSpeechEdit& doc = Document();
    const std::string target = std::filesystem::path(doc.FileName).replace_extension(".copy.wav").string();
    for (auto _ : state) {
        if (plain)
            PlainWrite(doc, target);
        else
            doc.SaveAllToFile(target);
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * doc.DataSize);
}

BENCHMARK_CAPTURE(BM_SaveAs, save_all_to_file, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_SaveAs, plain_write_baseline, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
