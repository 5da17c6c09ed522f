// Deleting one second in the middle of a generated 1 GiB 16-bit file (VX_BENCH_EDIT_MB to change
// the size): the data mover shifts the tail of half a gigabyte inside the mapped view. Each
// iteration's delete is undone outside the timing, so every delete moves the same tail.

#include "bench/big_wave.h"
#include "engine/document_window.h"
#include "engine/file_speech_edit.h"
#include "engine/sample_undo.h"
#include "engine/wave_format.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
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
    std::mt19937 gen(2);
    for (auto& s : block)
        s = std::int16_t(gen());
    return block;
}

constexpr std::uint32_t kRate = vxbench::kBigWaveRate;

// A source window with a one-record undo list and no questions.
class BenchWindow : public vx::IDocumentWindow {
public:
    int ModifiedCount() const override { return modified; }
    void SetModifiedCount(int count) override { modified = count; }
    void UpdateStatusBar() override {}
    void RedrawGraph() override {}
    vx::tSpeechBlock* ShownDocument() const override { return nullptr; }
    vx::IDocumentWindow* OwnerWindow() const override { return nullptr; }
    void GetLinkedRange(vx::SampleIndex& start, vx::SampleIndex& length) override
    {
        start = 0xFFFFFFFF;
        length = 0;
    }
    std::uint8_t* AddUndoRecord(vx::SampleIndex size) override
    {
        record.assign(std::size_t(size), 0);
        has = true;
        return record.data();
    }
    std::uint8_t* NewestUndoRecord() const override { return has ? const_cast<std::uint8_t*>(record.data()) : nullptr; }
    vx::SampleIndex NewestUndoRecordSize() const override { return has ? vx::SampleIndex(record.size()) : 0; }
    void DeleteLastUndoRecord() override
    {
        has = false;
        --modified;
    }
    std::vector<std::uint8_t> record;
    bool has = false;
    int modified = 0;
};

void BM_DeleteOneSecondInTheMiddle(benchmark::State& state)
{
    static vxbench::BigWave wave("vx_edit_bench", "VX_BENCH_EDIT_MB", NoiseBlock());
    BenchWindow window;
    vx::tFileSpeechEdit doc(wave.path());
    doc.Owner = &window;
    const vx::SampleIndex middle = doc.FrameCount / 2;
    const auto deleteOnce = [&] {
        doc.SelStart = middle;
        doc.SelLength = kRate;
        doc.ReplaceSelection(doc.Data + middle * 2, 0);
    };
    // The first touch makes the private copies of the tail's pages: no part of the figure.
    deleteOnce();
    vx::ReplayNewestSampleUndo(doc);
    const vx::SampleIndex tail = doc.DataSize - (middle + kRate) * 2;
    for (auto _ : state) {
        deleteOnce();
        state.PauseTiming();
        vx::ReplayNewestSampleUndo(doc);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * tail);
    state.counters["tail_MiB"] = double(tail) / (1 << 20);
}
BENCHMARK(BM_DeleteOneSecondInTheMiddle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
