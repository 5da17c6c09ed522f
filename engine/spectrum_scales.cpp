/*
 * Implements the frequency and amplitude scales declared with it. Sone goes through phon:
 * phonToSone maps phon to sone, and SoneToDB and SoneToLnAmp invert it with the same two branches.
 * The log-amplitude sone maps use thresholdCurve without its offset, which kPhonOffset takes in.
 */
#include "engine/spectrum_scales.h"

#include "engine/spectrum_speech_edit.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {
constexpr double kBarkFactor = 13.418184598554314;
constexpr double kBarkInvFactor = 0.07452572981502587;
constexpr double kBarkFreqFactor = 4.37246963562753;
constexpr double kBarkFreqInvFactor = 0.22870370370370371;
constexpr double kThresholdOffset = 4.983247;
constexpr double kSoneExponent = 2.642;
constexpr double kSoneInvExponent = 0.378501135503406510;
constexpr double kLnToDB = 8.685889638065;
constexpr double kDBToLn = 0.115129254649702768705;
constexpr double kPhonOffset = 99.6985325259; // full scale dB + threshold at 1 kHz - threshold offset
constexpr double kDBDisplayFactor = 0.2076207917523388;
constexpr double kLog65535 = 4.81647330376525;
constexpr double kLowestThresholdFreq = 0.001;

// The threshold curve without its constant offset.
double thresholdCurve(double F)
{
    const double d = F - 3.3;
    return 3.64 * std::pow(F, -0.8) - 6.5 * std::exp(-0.6 * d * d) + F * F * F * F / 1000.0;
}

double phonToSone(double P)
{
    // Above 40 phon, sone doubles every 10 phon (40 gives 1, 50 gives 2); below, a power law also
    // reaching 1 at 40, so P = 20 gives about 0.16; 0 phon or less gives 0.
    if (P >= 40)
        return std::exp2((P - 40) / 10);
    if (P > 0)
        return std::pow(P / 40, kSoneExponent);
    return 0;
}
} // namespace

double KHzToBark(double F) { return kBarkFactor * std::log10(kBarkFreqFactor * F + 1); }

double BarkToKHz(double B) { return (std::pow(10.0, B * kBarkInvFactor) - 1) * kBarkFreqInvFactor; }

double HearingThreshold(double F) { return thresholdCurve(F) + kThresholdOffset; }

double DBToSone(double DB, double Threshold) { return phonToSone(DB - Threshold + kThreshold1kHz); }

double SoneToDB(double Sone, double Threshold)
{
    // Inverts phonToSone's branches, the exponent being 1/2.642: 2 sone give 50 phon, 1 sone gives
    // 40.
    const double P = Sone > 1 ? 10 * std::log2(Sone) + 40 : std::pow(Sone, kSoneInvExponent) * 40;
    return P + Threshold - kThreshold1kHz;
}

double LnAmpToLin(double Value, double)
{
    const double a = std::exp(Value);
    return a <= kAmplFloor ? 0 : a;
}

// Clamping to kAmplFloor keeps zero and negative amplitudes out of the logarithm.
double LinToLnAmp(double Value, double) { return std::log(std::max(Value, kAmplFloor)); }

double LnAmpToDB(double Value, double) { return Value * kLnToDB + kFullScaleDB; }

double DBToLnAmp(double Value, double) { return (Value - kFullScaleDB) * kDBToLn; }

double LnAmpToSone(double Value, double FreqKHz)
{
    // A value exactly at the floor in single precision reads as silence. Frequencies below 0.001
    // kHz are raised so pow(F, -0.8) stays finite.
    if (float(Value) == LogAmpFloor)
        return 0;
    const double P = Value * kLnToDB - thresholdCurve(std::max(FreqKHz, kLowestThresholdFreq)) + kPhonOffset;
    return phonToSone(P);
}

double SoneToLnAmp(double Value, double FreqKHz)
{
    const double P = Value > 1 ? 10 * std::log2(Value) + 40 : std::pow(Value, kSoneInvExponent) * 40;
    return (P + thresholdCurve(std::max(FreqKHz, kLowestThresholdFreq)) - kPhonOffset) / kLnToDB;
}

float LinDisplayValue(float Value) { return Value; }

float DBDisplayValue(float Value)
{
    // NaN also gives 0. Just above the floor the result is about 0, and full scale (1) gives 1.
    if (!(Value > kAmplFloor))
        return 0;
    return float(1 + std::log10(double(Value)) * kDBDisplayFactor);
}

float SoneDisplayValue(float Value, float RowThreshold)
{
    if (!(Value > 0))
        return 0;
    // Value 1 gives about 96.33 dB; the cap at kFullScaleSone keeps the fraction at most 1.
    const double P = 20 * (std::log10(double(Value)) + kLog65535) - double(RowThreshold) + kThreshold1kHz;
    double S;
    if (P >= 40)
        S = std::min(std::exp2((P - 40) / 10), kFullScaleSone);
    else if (P > 0)
        S = std::pow(P / 40, kSoneExponent);
    else
        S = 0;
    return float(S / kFullScaleSone);
}

double AmplScaleFullValue(int Scale)
{
    // Every scale other than 6 and 8 gets the dB full value.
    switch (Scale) {
    case 6:
        return kFullScaleLin;
    case 8:
        return kFullScaleSone;
    default:
        return kFullScaleDB;
    }
}

void BuildThresholdTable(const float* rowBins, std::size_t rowCount, double maxFreq, int numBins, float* out)
{
    if (rowCount == 0 || numBins < 2)
        return;
    // maxFreq 8 with 257 bins gives 1/32 kHz per bin. Rows from 1 up are filled first, because row
    // 0 at bin 0 copies row 1.
    const double kHzPerBin = maxFreq / (numBins - 1);
    for (std::size_t i = 1; i < rowCount; ++i)
        out[i] = float(HearingThreshold(std::max(double(rowBins[i]) * kHzPerBin, kLowestThresholdFreq)));
    if (rowBins[0] == 0)
        out[0] = rowCount > 1 ? out[1] : float(HearingThreshold(kLowestThresholdFreq));
    else
        out[0] = float(HearingThreshold(double(rowBins[0]) * kHzPerBin));
}

} // namespace vx
