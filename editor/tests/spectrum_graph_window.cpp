/*
 * Writes the given samples as a 16-bit mono PCM wave file, opens it as a file source and puts a
 * spectrum document over all of its samples, then adds a horizontal scroll bar and the spectrum
 * graph. The scroll bar's handler moves the graph's x range, and resize events lay the graph out
 * between the bar and the status strip. ToneSamples gives the same tone with low noise on every
 * run.
 */
#include "editor/tests/spectrum_graph_window.h"

#include "engine/tests/wave_fixture.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace vx::test {

namespace {

void writeWave(const std::string& path, std::uint32_t rate, const std::vector<double>& samples)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (double v : samples) {
        // Clamping keeps full scale from wrapping: 1.0 gives 32768, which is stored as 32767. The
        // low byte goes first, so the data is little-endian.
        const auto s = std::int16_t(std::clamp(std::nearbyint(v * 32768.0), -32768.0, 32767.0));
        bytes.push_back(std::uint8_t(s & 0xFF));
        bytes.push_back(std::uint8_t((s >> 8) & 0xFF));
    }
    TPcmWaveFormat format{};
    format.FormatTag = 1;
    format.Channels = 1;
    format.SamplesPerSec = rate;
    format.AvgBytesPerSec = rate * 2;
    format.BlockAlign = 2;
    format.BitsPerSample = 16;
    vxtest::WriteFile(path, vxtest::WaveBytes(format, bytes));
}

} // namespace

SpectrumGraphWindow::SpectrumGraphWindow(const std::string& wavePath, std::uint32_t rate,
                                         const std::vector<double>& samples, int width, int height)
{
    resize(width, height);
    writeWave(wavePath, rate, samples);
    source = std::make_unique<tFileSpeechEdit>(wavePath);
    document = std::make_unique<tSpectrumSpeechEdit>(source.get(), 0, SampleIndex(samples.size()));
    document->Owner = this;
    horSB = new plat::ScrollBar(this);
    horSB->setGeometry(51, 0, 206, 15);
    horSB->OnScroll = [this](plat::ScrollCode, int& pos) {
        // The graph is only created after the bar, and an unchanged position needs no redraw.
        if (!graph || pos == horSB->Position())
            return;
        graph->SetXRange(graph->ScrollBarStep() * pos, graph->VisibleCount);
        graph->SetPlotting(true);
    };
    graph = new tSpectrumGraph(this, this);
}

SpectrumGraphWindow::~SpectrumGraphWindow()
{
    delete graph; // before the document it reads
    graph = nullptr;
}

void SpectrumGraphWindow::SetPlotSize(int columns, int rows)
{
    // Each pass adds the gap left between the requested plot size and the current one, so a gap
    // left by one resize is corrected again.
    for (int i = 0; i < 3; ++i)
        resize(width() + columns - (graph->PlotRight - graph->PlotLeft + 1),
               height() + rows - (graph->PlotBottom - graph->PlotTop));
}

void SpectrumGraphWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The height is kept at 1 pixel or more, even when the window is shorter than the bar plus the
    // status strip.
    if (graph)
        graph->setGeometry(0, horSB->height(), width(), std::max(height() - horSB->height() - StatusBarHeight(), 1));
}

std::vector<double> ToneSamples(std::size_t count, std::uint32_t rate, double hz, double level)
{
    std::vector<double> x(count);
    // A fixed seed gives identical noise on every run.
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits are mapped to [-0.5, 0.5), so the noise stays within ±0.001.
        const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.002;
        x[i] = level * std::sin(2 * M_PI * hz * double(i) / rate) + noise;
    }
    return x;
}

} // namespace vx::test
