/*
 * Reads a source document's 8-bit or 16-bit samples and its envelope table, and draws them as a
 * waveform with one vertical line per plot column. Reader builds a WaveColumnReader from the shown
 * document, and EnvelopeMode decides whether whole blocks come from the envelope table. DrawData
 * walks the columns from left to right and asks Extremes for each column's smallest and largest
 * value. It turns them into rows with the same mapping RowOf uses, joining neighbouring columns so
 * the trace has no gaps.
 */
#include "editor/source_graph.h"

#include "editor/pixel_kit.h"
#include "engine/document_window.h"
#include "engine/file_speech_edit.h"
#include "engine/text_lookup.h"
#include "platform/line_dda.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

// ---- reading the samples -------------------------------------------------------------------------

int WaveColumnReader::Sample(SampleIndex frame) const
{
    if (EightBit())
        return Data[frame];
    // The two bytes are copied through memcpy so a frame at any byte offset can be read; they are
    // taken in the machine's byte order.
    std::int16_t s;
    std::memcpy(&s, Data + 2 * frame, 2);
    return s;
}

// Example: with EnvelopeBlock 5 and BlockAlign 2, block 1 starts at byte 5, so the result is (5 +
// 1) / 2 = 3. Frame 3 begins at byte 6, while frame 2, at byte 4, still belongs to block 0.
SampleIndex WaveColumnReader::FirstOfBlock(SampleIndex b) const
{
    // The first frame whose first byte lies at or after the block's first byte.
    return (b * EnvelopeBlock + BlockAlign - 1) / BlockAlign;
}

void WaveColumnReader::InitialExtremes(int& lo, int& hi) const
{
    if (EightBit()) {
        lo = 255;
        hi = 0;
    } else {
        lo = 32767;
        hi = -32767;
    }
}

bool WaveColumnReader::EnvelopeUsable() const { return Envelope && EnvelopeBlock > 0 && Envelope->size() > 0; }

void WaveColumnReader::SampleExtremes(SampleIndex from, SampleIndex to, int& lo, int& hi) const
{
    // The range is clipped to the frames, and a range left empty after clipping leaves lo and hi
    // untouched.
    from = std::max<SampleIndex>(from, 0);
    to = std::min(to, Frames - 1);
    if (EightBit()) {
        for (SampleIndex i = from; i <= to; ++i) {
            const int s = Data[i];
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        return;
    }
    for (SampleIndex i = from; i <= to; ++i) {
        std::int16_t s;
        std::memcpy(&s, Data + 2 * i, 2);
        lo = std::min<int>(lo, s);
        hi = std::max<int>(hi, s);
    }
}

void WaveColumnReader::Extremes(SampleIndex after, SampleIndex upTo, bool envelope, int& lo, int& hi) const
{
    upTo = std::min(upTo, Frames - 1);
    // An empty or reversed span leaves lo and hi as they came in.
    if (upTo <= after)
        return;
    if (!envelope || !EnvelopeUsable()) {
        SampleExtremes(after + 1, upTo, lo, hi);
        return;
    }
    // Example: with EnvelopeBlock 6 and 16-bit data (three frames a block), after 1 and upTo 10
    // give blocks 0 and 3. Frame 2 is read as a sample, blocks 1 and 2 (frames 3 to 8) come from
    // the table, and frames 9 and 10 are read as samples.
    const SampleIndex first = BlockOf(after);
    const SampleIndex last = BlockOf(upTo);
    // The rest of the block of `after`, the whole blocks between, the start of the block of `upTo`.
    SampleExtremes(after + 1, std::min(LastOfBlock(first), upTo), lo, hi);
    // Blocks at or past the table's size are not read.
    const SampleIndex entries = std::min(last, Envelope->size());
    for (SampleIndex b = first + 1; b < entries; ++b) {
        const EnvelopeEntry e = Envelope->get(b);
        lo = std::min<int>(lo, e.Min);
        hi = std::max<int>(hi, e.Max);
    }
    // When both ends lie in one block, the head read above has already covered them.
    if (last > first)
        SampleExtremes(std::max(FirstOfBlock(last), after + 1), upTo, lo, hi);
}

// ---- the graph -----------------------------------------------------------------------------------

namespace {

// Sample value to row: [Min * k + PlotBottom] - [s * k / 32767] for 16-bit data, the zero of
// 8-bit data lying at 128.
struct RowMapping {
    double k = 0;
    double zero = 0;
    double full = 32767;
    // Rounding the zero row and the scaled sample separately gives every sample the same
    // whole-pixel offset from the zero row.
    int operator()(int s) const
    {
        return static_cast<int>(std::nearbyint(zero)) - static_cast<int>(std::nearbyint(s * k / full));
    }
};

// Example: with PlotTop 0, PlotBottom 200 and a y range of -1 to 1, k is 100 and zero is 100, so
// the 16-bit value 32767 lands on row 0 and -32767 on row 200. A range whose max is not above its
// min gives k = 0, which puts every sample on the zero row.
RowMapping rowMapping(const tSourceGraph& g, bool eightBit)
{
    RowMapping m;
    const double min = g.YAxis().Min(), max = g.YAxis().Max();
    m.k = max > min ? (g.PlotBottom - g.PlotTop) / (max - min) : 0;
    if (eightBit) {
        m.zero = (min + 128.0 / 127.0) * m.k + g.PlotBottom;
        m.full = 127;
    } else {
        m.zero = min * m.k + g.PlotBottom;
    }
    return m;
}

} // namespace

tSourceGraph::tSourceGraph(QWidget* AOwner, ISpGraphWindow* Window) : tBookmSpGraph(AOwner, Window)
{
    XAxis().SetTitle(LngText("SourceGrXLabel"));
    YLimitMin = -1;
    YLimitMax = 1;
    YAxis().SetTitle(LngText("SourceGrYLabel"));
    YAxis().SetMin(-1);
    YAxis().SetMax(1);
    LayoutPlot();
}

tFileSpeechEdit* tSourceGraph::SourceDocument() const
{
    if (Detached || !Window())
        return nullptr;
    IDocumentWindow* w = Window()->DocumentWindow();
    return w ? dynamic_cast<tFileSpeechEdit*>(w->ShownDocument()) : nullptr;
}

WaveColumnReader tSourceGraph::Reader() const
{
    WaveColumnReader r;
    const tFileSpeechEdit* doc = SourceDocument();
    if (!doc || !doc->Data || !doc->Format)
        return r;
    r.Data = doc->Data;
    r.Frames = doc->FrameCount;
    // Any block alignment other than 1 is read as 16-bit frames.
    r.BlockAlign = doc->Format->BlockAlign == 1 ? 1 : 2;
    r.Envelope = &doc->Envelope;
    r.EnvelopeBlock = doc->EnvelopeBlock;
    return r;
}

bool tSourceGraph::EnvelopeMode() const
{
    if (WaveSource != TWaveSource::Auto)
        return WaveSource == TWaveSource::Envelope;
    const WaveColumnReader r = Reader();
    if (!r.Data || !r.EnvelopeUsable())
        return false;
    // The number of envelope entries the visible frames span. Example: 10000 visible 16-bit frames
    // with EnvelopeBlock 100 span 200 entries, so a plot 100 columns wide or narrower draws from
    // the envelope.
    const double entriesShown = double(VisibleCount) * r.BlockAlign / double(r.EnvelopeBlock);
    return PlotRight - PlotLeft <= entriesShown / 2;
}

int tSourceGraph::RowOf(int s) const { return rowMapping(*this, Reader().EightBit())(s); }

void tSourceGraph::DrawData(int FromX, int ToX)
{
    const WaveColumnReader r = Reader();
    if (!r.Data || r.Frames <= 0 || !PlotPixelProc)
        return;
    PlotColorIndex = palWindowText;
    const bool envelope = EnvelopeMode() && r.EnvelopeUsable();
    const RowMapping row = rowMapping(*this, r.EightBit());
    const SampleIndex S = std::max<SampleIndex>(SamplesPerPixel, 1);
    const SampleIndex lastFrame = r.Frames - 1;
    auto plot = [](int x, int y) { PlotPixelProc(x, y, nullptr); };

    FromX = std::max(FromX, PlotLeft - 1);
    // Column x stands for frame FirstVisible + (x - PlotLeft + 1) * S. Column PlotLeft - 1
    // therefore holds FirstVisible, and each column covers the S frames after its left neighbour's
    // frame.
    SampleIndex p = FirstVisible + SampleIndex(FromX - PlotLeft + 1) * S;
    if (p < 0 || p > lastFrame)
        return;
    int prevTop = row(r.Sample(p));
    int prevBottom = prevTop;
    int x = FromX + 1;
    for (; x <= ToX && p < lastFrame; ++x) {
        // The samples after p(x - 1) up to and including p(x), within the data.
        const SampleIndex q = std::min(p + S, lastFrame);
        int lo, hi;
        r.InitialExtremes(lo, hi);
        r.Extremes(p, q, envelope, lo, hi);
        const int top = row(hi), bottom = row(lo);
        // Rows grow downward. When this column reaches up to the previous bottom or higher, the
        // two lines already touch. Otherwise a slanted line joins the previous bottom to this
        // column's top.
        if (top <= prevBottom)
            plot(x - 1, prevBottom); // completes the previous column's line
        else
            plat::lineDDA(x - 1, prevBottom, x, top, plot);
        plat::lineDDA(x, top, x, bottom, plot);
        // A column lying wholly above the previous one is stretched down to the previous top, so
        // the trace stays connected.
        if (bottom < prevTop)
            plat::lineDDA(x, prevTop, x, bottom, plot);
        prevTop = top;
        prevBottom = bottom;
        p = q;
    }
    plot(x - 1, prevBottom);
}

} // namespace vx
