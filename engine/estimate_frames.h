#pragma once
// The per-frame harmonic and noise estimation of a spectrum document, the last step of its
// analysis: harmonic envelopes, residues and phases, noise envelopes and the voiced/noise flags.

#include "engine/spectrum_speech_edit.h"

#include <span>

namespace vx {

// Reads F0, Spectra (divided by MaxMagnitude), level and voicing; writes every frame's flags,
// envelopes, residues and phases. The fits run on up to `workers` threads; the phase bookkeeping
// that links each frame to the one before runs afterwards in frame order. Adds 55 per frame to
// WaitProgress.
void EstimateFrames(tSpectrumSpeechEdit& doc, std::span<const float> level, std::span<const float> voicing,
                    int workers);

// Longest pitch period the estimation prepares for, Ceil(N / MinF0) samples: the fit buffers
// hold twice this around the frame centre.
int LongestPeriod(const tSpectrumSpeechEdit& doc);

} // namespace vx
