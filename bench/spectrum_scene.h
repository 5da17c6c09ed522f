#pragma once
// The spectrum window the spectrum benchmarks draw on: a test window over a generated recording,
// linked to a plain main window, shown, in its own temporary folder. A scene is made on first use
// and destroyed by `DropScene` while the application still exists (its caret is a widget).

#include "editor/spectrum_graph.h"
#include "editor/tests/spectrum_graph_window.h"
#include "engine/main_window_link.h"

#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace vxbench {

// A voiced tone gliding around 140 Hz (12 harmonics) over a little noise.
inline std::vector<double> GlidingVoice(std::size_t count, std::uint32_t rate)
{
    std::vector<double> x(count);
    double phase = 0;
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        const double f0 = 140 + 40 * std::sin(2 * M_PI * 0.3 * t);
        phase += 2 * M_PI * f0 / rate;
        double v = 0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin(h * phase) / h;
        seed = seed * 1664525u + 1013904223u;
        x[i] = 0.15 * v + (double(seed >> 8) / double(1u << 24) - 0.5) * 0.02;
    }
    return x;
}

template <class Window = vx::test::SpectrumGraphWindow> struct SpectrumScene {
    vx::PlainMainWindow main;
    vx::ScopedMainWindow mainLink{&main};
    std::filesystem::path dir;
    std::unique_ptr<Window> w;
    double windowSeconds = 0; // making the samples and the window (which analyses them)
    std::chrono::steady_clock::time_point madeAt; // when the window was made

    // `samples()` makes the recording; its time counts in windowSeconds.
    template <class MakeSamples>
    SpectrumScene(const std::string& name, std::uint32_t rate, MakeSamples samples, int width, int height,
                  bool activate = false)
    {
        dir = std::filesystem::temp_directory_path() / ("vx_" + name + "_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const auto t0 = std::chrono::steady_clock::now();
        w = std::make_unique<Window>((dir / "voice.wav").string(), rate, samples(), width, height);
        madeAt = std::chrono::steady_clock::now();
        windowSeconds = std::chrono::duration<double>(madeAt - t0).count();
        main.Children = {w.get()};
        main.Active = w.get();
        w->show();
        if (activate)
            w->activateWindow();
        QApplication::processEvents();
    }
    ~SpectrumScene()
    {
        w.reset();
        std::filesystem::remove_all(dir);
    }
};

// 60 s of GlidingVoice at 44100 samples per second, analysed for display on a 1000 x 700 plot.
struct VoiceMinuteScene : SpectrumScene<> {
    static constexpr std::uint32_t kRate = 44100;

    explicit VoiceMinuteScene(const std::string& name)
        : SpectrumScene(
              name, kRate, [] { return GlidingVoice(std::size_t(60) * kRate, kRate); }, 1200, 850)
    {
        w->SetPlotSize(1000, 700);
        w->document->StartSpectralAnalysis();
        // Showing the window counts: it makes the display spectra too.
        const double display = std::chrono::duration<double>(std::chrono::steady_clock::now() - madeAt).count();
        std::fprintf(stderr, "analysis of 60 s: %.2f s, display spectra: %.2f s, %d frames, plot %d x %d\n",
                     windowSeconds, display, w->document->AnalysisFrames, w->graph->PlotRight - w->graph->PlotLeft + 1,
                     w->graph->PlotBottom - w->graph->PlotTop);
    }
};

template <class Scene> std::unique_ptr<Scene>& HeldScene()
{
    static std::unique_ptr<Scene> s;
    return s;
}

template <class Scene> Scene& TheScene()
{
    std::unique_ptr<Scene>& s = HeldScene<Scene>();
    if (!s)
        s = std::make_unique<Scene>();
    return *s;
}

template <class Scene> void DropScene() { HeldScene<Scene>().reset(); }

} // namespace vxbench
