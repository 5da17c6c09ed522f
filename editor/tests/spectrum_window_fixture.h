#pragma once
// Pieces the spectrum-window tests share: 16-bit mono recordings of a two-tone voice and a frame
// editor that only locks a range of a spectrum window's document.

#include "editor/child_form.h"
#include "editor/spectrum_form.h"
#include "engine/tests/spectrum_fixture.h"
#include "engine/wave_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vxtest {

inline vx::TPcmWaveFormat Mono16Format(std::uint32_t rate)
{
    vx::TPcmWaveFormat f;
    f.SamplesPerSec = rate;
    f.BlockAlign = 2;
    f.BitsPerSample = 16;
    f.AvgBytesPerSec = rate * 2;
    return f;
}

// 140 Hz with its third harmonic; `swelling` lets the loudness rise and fall 1.3 times a second.
inline std::vector<std::uint8_t> TwoToneVoice(int count, std::uint32_t rate, bool swelling)
{
    std::vector<std::uint8_t> b(std::size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        const double s = 0.5 * std::sin(2 * M_PI * 140 * t) + 0.25 * std::sin(2 * M_PI * 420 * t);
        const double loudness = swelling ? 0.6 + 0.4 * std::sin(2 * M_PI * 1.3 * t) : 1.0;
        const auto v = std::int16_t(std::lround(20000 * loudness * s));
        std::memcpy(&b[std::size_t(i) * 2], &v, 2);
    }
    return b;
}

// A frame editor as the locking walks see it: owned by the spectrum window, locking a range of
// the spectrum document.
class FakeFrameEditor : public vx::TChildForm, public vx::IFrameEditorLink {
public:
    FakeFrameEditor(vx::TSpectrumForm* owner, vx::SampleIndex start, vx::SampleIndex length)
        : TChildForm(owner, owner->Document), start_(start), length_(length)
    {
    }
    ~FakeFrameEditor() override { finishDestroying(); }
    void Undo() override {}
    void Save() override {}
    void GetLinkedRange(vx::SampleIndex& start, vx::SampleIndex& length) override
    {
        start = start_;
        length = length_;
    }
    void UpdateCaption() override { ++captions; }
    void LanguageChanged() override {}
    void UpdateStatusTexts() override {}
    vx::FrameEditOutcome ApplyFrameEdits() override { return vx::FrameEditOutcome::Cancelled; }
    int captions = 0;

private:
    vx::SampleIndex start_, length_;
};

} // namespace vxtest
