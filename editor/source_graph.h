#pragma once
// The waveform graph of a source window: a time-axis graph over a source document that draws,
// per plot column, a vertical line from the column's smallest to its largest sample, joined to
// its neighbours. Zoomed out far enough it takes the extremes from the document's envelope
// table (3 ms blocks) instead of the samples, with the same picture.

#include "editor/bookm_sp_graph.h"
#include "engine/envelope.h"

#include <cstdint>

namespace vx {

class tFileSpeechEdit;

// The samples of a source document as the waveform reads them: 8-bit unsigned or 16-bit signed
// frames and the envelope entries of blocks of `EnvelopeBlock` data bytes. Every read stays
// inside the frames and inside the entries of blocks that hold samples.
struct WaveColumnReader {
    const std::uint8_t* Data = nullptr;
    SampleIndex Frames = 0;
    int BlockAlign = 2; // 1 or 2
    const EnvelopeTable* Envelope = nullptr;
    SampleIndex EnvelopeBlock = 0;

    bool EightBit() const { return BlockAlign == 1; }
    int Sample(SampleIndex frame) const;
    // The block whose bytes hold the first byte of `frame`, and the frames that start in block b.
    SampleIndex BlockOf(SampleIndex frame) const { return frame * BlockAlign / EnvelopeBlock; }
    SampleIndex FirstOfBlock(SampleIndex b) const;
    SampleIndex LastOfBlock(SampleIndex b) const { return FirstOfBlock(b + 1) - 1; }
    // Starting values of the extremes: (32767, -32767), or (255, 0) for 8-bit data.
    void InitialExtremes(int& lo, int& hi) const;
    // The smallest and largest sample of the frames after `after` up to and including `upTo`,
    // folded into lo and hi. With `envelope`, the whole blocks between the two ends come from the
    // envelope table. Frames past the data are left out.
    void Extremes(SampleIndex after, SampleIndex upTo, bool envelope, int& lo, int& hi) const;
    bool EnvelopeUsable() const;

private:
    void SampleExtremes(SampleIndex from, SampleIndex to, int& lo, int& hi) const;
};

// Where the column extremes come from: the rule (Auto), or one source forced for comparison.
enum class TWaveSource { Auto, Envelope, Samples };

class tSourceGraph : public tBookmSpGraph {
    Q_OBJECT
public:
    tSourceGraph(QWidget* AOwner, ISpGraphWindow* Window);

    void DrawData(int FromX, int ToX) override;
    // View commands do not apply to a waveform.
    void SetViewMode(std::uint8_t) override {}

    // True when the view draws from the envelope: at least two entries fall on a column.
    bool EnvelopeMode() const;
    TWaveSource WaveSource = TWaveSource::Auto;

    tFileSpeechEdit* SourceDocument() const;
    WaveColumnReader Reader() const;
    // Row of sample value s (16-bit signed, or the 8-bit byte) on the current y range.
    int RowOf(int s) const;
};

} // namespace vx
