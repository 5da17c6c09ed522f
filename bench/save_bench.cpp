// The price of a safe save, on a generated 1 GiB 16-bit file (VX_BENCH_SAVE_MB to change the
// size): the document's Save, which leaves the file wholly old or wholly new and flushed (a
// rollback journal, or the whole file written beside and renamed over it), beside a plain write
// of the same changed pages in place with neither journal nor flush. Two edits: one second
// deleted in the middle (just under half the file changes, so it still goes under the journal,
// the cut tail kept in it) and one second overwritten near the end (a few pages: the journal).
// Every iteration saves a fresh copy of the file.

#include "bench/big_wave.h"
#include "engine/file_speech_edit.h"
#include "platform/file_mapping.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::int16_t> NoiseBlock()
{
    std::vector<std::int16_t> block(1 << 20);
    std::mt19937 gen(3);
    for (auto& s : block)
        s = std::int16_t(gen());
    return block;
}

constexpr std::uint32_t kRate = vxbench::kBigWaveRate;

const vxbench::BigWave& Wave()
{
    static vxbench::BigWave wave("vx_save_bench", "VX_BENCH_SAVE_MB", NoiseBlock());
    return wave;
}

enum class Edit { DeleteMiddle, OverwriteNearEnd };

std::unique_ptr<vx::tFileSpeechEdit> EditedCopy(const std::string& copy, Edit edit)
{
    std::filesystem::copy_file(Wave().path(), copy, std::filesystem::copy_options::overwrite_existing);
    auto doc = std::make_unique<vx::tFileSpeechEdit>(copy);
    if (edit == Edit::DeleteMiddle) {
        doc->SelStart = doc->FrameCount / 2;
        doc->SelLength = kRate;
        doc->ReplaceSelection(doc->Data, 0);
    } else {
        static const std::vector<std::uint8_t> noise(2 * kRate, 0x5A);
        doc->SelStart = doc->FrameCount - 2 * kRate;
        doc->SelLength = kRate;
        doc->ReplaceSelection(noise.data(), kRate);
    }
    return doc;
}

// The page saver as it was: the written runs straight into the file.
std::int64_t PlainInPlaceSave(vx::tFileSpeechEdit& doc)
{
    const std::int64_t end = (doc.Data - doc.ViewBase) + doc.DataSize;
    std::int64_t written = 0;
    for (std::int64_t cursor = 0; cursor < end;) {
        const plat::FileMapping::Region r = doc.View().region(cursor);
        if (r.size == 0)
            break;
        const std::int64_t regionEnd = std::min(r.base + r.size, end);
        if (r.written) {
            doc.FileHandle.writeAt(cursor, doc.ViewBase + cursor, regionEnd - cursor);
            written += regionEnd - cursor;
        }
        cursor = regionEnd;
    }
    return written;
}

void BM_Save(benchmark::State& state, Edit edit, bool safe)
{
    const std::string copy = Wave().path() + ".work.wav";
    std::int64_t written = 0;
    bool beside = false;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<vx::tFileSpeechEdit> doc = EditedCopy(copy, edit);
        state.ResumeTiming();
        if (safe) {
            doc->Save();
            beside = doc->LastSaveWroteBeside();
        } else {
            written = PlainInPlaceSave(*doc);
        }
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(copy);
    if (!safe)
        state.counters["written_MiB"] = double(written) / (1 << 20);
    else
        state.SetLabel(beside ? "beside and rename" : "journal");
}

BENCHMARK_CAPTURE(BM_Save, delete_middle_plain, Edit::DeleteMiddle, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Save, delete_middle_safe, Edit::DeleteMiddle, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Save, overwrite_near_end_plain, Edit::OverwriteNearEnd, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Save, overwrite_near_end_safe, Edit::OverwriteNearEnd, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
