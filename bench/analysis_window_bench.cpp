// From the Analysis command to a shown spectrum window: a 10 s selection of a 12 s voice-like
// recording at 44100 and at 8000 samples per second is analysed under the wait indicator, the
// window is created, shown and its graph painted once. Each iteration closes the window again.

#include "bench/widget_bench_main.h"
#include "editor/source_form.h"
#include "editor/spectrum_form.h"
#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "engine/wave_format.h"
#include "platform/mdi.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times the way from starting an analysis on a source window to a painted spectrum window.
// AreaMainWindow lets the engine find the MDI area's children as document windows. WriteVoice
// writes a 12 s synthetic 16-bit wave to a temporary file, which the benchmark opens, scans and
// shows in a source form. Each iteration selects 10 s, runs StartAnalysis, processes events and
// repaints the graph. The closing and deletion of the new window happen with the timing paused.
class AreaMainWindow : public vx::PlainMainWindow {
public:
    explicit AreaMainWindow(plat::MdiArea& area) : area_(area) {}
    // The cast yields null when the active subwindow is not a TChildForm.
    vx::IDocumentWindow* ActiveChild() const override { return dynamic_cast<vx::TChildForm*>(area_.activeChild()); }
    int ChildCount() const override { return int(area_.children().size()); }
    vx::IDocumentWindow* Child(int index) const override
    {
        return dynamic_cast<vx::TChildForm*>(area_.children().value(index));
    }

private:
    plat::MdiArea& area_;
};

std::string WriteVoice(std::uint32_t rate, int seconds)
{
    // The process id and the rate in the name keep the two runs and concurrent processes apart.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("vx_analysis_bench_" + std::to_string(getpid()) + "_" + std::to_string(rate) + ".wav"))
                                 .string();
    // The fixed seed makes the noise the same on every run.
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> noise(-400, 400);
    const std::size_t n = std::size_t(rate) * std::size_t(seconds);
    std::vector<std::int16_t> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The pitch glides between 90 and 150 Hz, with a third harmonic at 0.2.
        const double f0 = 120 + 30 * std::sin(2 * M_PI * 0.7 * t);
        const double s = 0.5 * std::sin(2 * M_PI * f0 * t) + 0.2 * std::sin(2 * M_PI * 3 * f0 * t);
        // The peak is 22000 × 1.0 × 0.7 = 15400, plus at most 400 of noise, which stays within the
        // int16 range.
        samples[i] = std::int16_t(std::lround(22000 * (0.6 + 0.4 * std::sin(2 * M_PI * 1.1 * t)) * s) + noise(gen));
    }
    vx::TPcmWaveFormat f;
    f.SamplesPerSec = rate;
    f.BlockAlign = 2;
    f.BitsPerSample = 16;
    f.AvgBytesPerSec = rate * 2;
    // The data size is n × 2 bytes, for example 12 × 44100 × 2 = 1058400.
    const auto header = vx::MakeWaveFileHeader(f, std::uint32_t(n * 2));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(n * 2));
    return path;
}

void BM_AnalysisToShownWindow(benchmark::State& state)
{
    const auto rate = std::uint32_t(state.range(0));
    const std::string path = WriteVoice(rate, 12);
    plat::MdiArea area;
    area.resize(1200, 800);
    area.show();
    AreaMainWindow main(area);
    vx::SetMainWindow(&main);
    auto* doc = new vx::tFileSpeechEdit(path);
    doc->StartScan(0, doc->DataSize, false);
    auto* source = new vx::TSourceForm(doc);
    area.addChild(source);
    QApplication::processEvents();

    for (auto _ : state) {
        // The selection runs from 1 s to 11 s. It is set anew each iteration so that every
        // analysis covers the same range.
        doc->SelStart = rate;
        doc->SetSelLength(vx::SampleIndex(rate) * 10);
        vx::TSpectrumForm* form = source->StartAnalysis();
        QApplication::processEvents();
        form->Graph->Repaint();
        state.PauseTiming();
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The source form is made the active child again before the next StartAnalysis.
        area.setActiveSubWindow(source);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    delete source;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Clears the link to the local main window before it goes out of scope.
    vx::SetMainWindow(nullptr);
    std::filesystem::remove(path);
}

BENCHMARK(BM_AnalysisToShownWindow)->Arg(44100)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return vxbench::RunWidgetBenchmarks(argc, argv); }
