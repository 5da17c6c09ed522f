// The scale conversions of the spectral views: exact points, round trips and both sone branches.

#include "engine/spectrum_scales.h"
#include "engine/spectrum_speech_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vx;

namespace {

// Checks the scale conversions used by the spectral views against exact points, inverse round
// trips and monotony: kHz to bark, the hearing threshold curve, dB to sone on both sides of 40
// phon, the log-amplitude axis maps, the display fractions, a per-bin threshold table and the
// harmonic count. Each conversion is tested against its inverse or against a formula built from
// the other functions, so the functions are expected to agree with one another as well as with the
// listed numbers.
TEST(SpectrumScales, BarkIsTheInverseOfKHz)
{
    EXPECT_EQ(KHzToBark(0), 0);
    for (double f : {0.001, 0.1, 0.5, 1.0, 3.324, 8.0, 11.025, 22.05}) {
        SCOPED_TRACE(f);
        // The tolerance is absolute below 1 kHz and relative above it, so 22.05 kHz may differ by
        // about 2.2e-11.
        EXPECT_NEAR(BarkToKHz(KHzToBark(f)), f, 1e-12 * std::max(1.0, f));
        // A 1% higher frequency must give a higher bark value, so the map rises over the whole
        // tested range and its inverse is unique.
        EXPECT_GT(KHzToBark(f * 1.01), KHzToBark(f));
    }
}

TEST(SpectrumScales, HearingThresholdPoints)
{
    EXPECT_NEAR(HearingThreshold(1.0), kThreshold1kHz, 1e-10);
    // The minimum near 3.324 kHz lies at 0 dB.
    double lowest = 1e9, at = 0;
    // Scans 3.0 to 3.6 kHz in steps of 1e-4 kHz, which is 0.1 Hz, and keeps the frequency of the
    // smallest threshold.
    for (double f = 3.0; f < 3.6; f += 1e-4)
        if (HearingThreshold(f) < lowest) {
            lowest = HearingThreshold(f);
            at = f;
        }
    EXPECT_NEAR(lowest, 0, 3e-7);
    EXPECT_NEAR(at, 3.324, 2e-3);
}

struct SoneCase {
    double db, threshold, sone;
};

TEST(SpectrumScales, DBToSoneTable)
{
    // With the 1 kHz threshold as reference, a level in dB at 1 kHz equals its level in phon.
    const double T = kThreshold1kHz;
    // The last case uses threshold 10: P = (50 - T) - 10 + T = 40 phon, which is 1 sone.
    const std::vector<SoneCase> cases = {
        {96.329466, T, 49.623328411}, // full scale at 1 kHz
        {40, T, 1}, // exactly 40 phon
        {50, T, 2}, // 10 phon per doubling
        {20, T, std::pow(0.5, 2.642)}, // lower branch
        {0, T, 0}, // 0 phon
        {-10, T, 0}, // below 0 phon
        {40 + 10 - T, 10, 1}, // another threshold: P = DB - 10 + T
    };
    for (const SoneCase& c : cases) {
        SCOPED_TRACE(c.db);
        EXPECT_NEAR(DBToSone(c.db, c.threshold), c.sone, 1e-8);
    }
}

TEST(SpectrumScales, SoneToDBInvertsBothBranches)
{
    const double T = 12.5;
    // 1 sone is 40 phon, so with threshold T the level is 40 - kThreshold1kHz + T dB.
    EXPECT_NEAR(SoneToDB(1, T), 40 - kThreshold1kHz + T, 1e-12);
    // The points lie below, exactly at and above the 40-phon branch point, so both branches of the
    // inverse are exercised.
    for (double db : {5.0, 20.0, 39.0, 40.0 + T - kThreshold1kHz, 41.0, 70.0, 96.0}) {
        SCOPED_TRACE(db);
        EXPECT_NEAR(SoneToDB(DBToSone(db, T), T), db, 1e-9);
    }
}

TEST(SpectrumScales, AxisMapsAndInverses)
{
    EXPECT_EQ(LnAmpToLin(LogAmpFloor), 0);
    EXPECT_NEAR(LnAmpToLin(0), 1, 1e-15);
    // Linear 0 maps to ln(1/65535), about -11.09, rather than to minus infinity.
    EXPECT_EQ(LinToLnAmp(0), std::log(1.0 / 65535.0));
    EXPECT_NEAR(LinToLnAmp(0), -11.090339630053647, 1e-15);
    EXPECT_EQ(LnAmpToDB(0), 96.329466);
    EXPECT_EQ(DBToLnAmp(96.329466), 0);
    for (double F : {0.0, 0.05, 1.0, 4.0, 10.0})
        EXPECT_EQ(LnAmpToSone(LogAmpFloor, F), 0) << F;
    // Frequency 0 takes the threshold at 0.001 kHz.
    EXPECT_DOUBLE_EQ(LnAmpToSone(-1, 0), DBToSone(LnAmpToDB(-1), HearingThreshold(0.001)));
    // Round trips over the usable range.
    for (double v : {-10.0, -6.0, -2.5, -0.5, 0.0}) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(LinToLnAmp(LnAmpToLin(v)), v, 1e-12);
        EXPECT_NEAR(DBToLnAmp(LnAmpToDB(v)), v, 1e-9);
        for (double F : {0.2, 1.0, 3.0}) {
            EXPECT_NEAR(LnAmpToSone(v, F), DBToSone(LnAmpToDB(v), HearingThreshold(F)), 1e-9);
            // Only a positive sone value is inverted, because every level at or below 0 phon maps
            // to 0 sone and cannot be recovered.
            if (LnAmpToSone(v, F) > 0) {
                EXPECT_NEAR(SoneToLnAmp(LnAmpToSone(v, F), F), v, 1e-8);
            }
        }
    }
}

TEST(SpectrumScales, DisplayFractions)
{
    // The display fraction is 1 + dB/96.329466 of the linear value: 1/65535 is -96.33 dB and gives
    // 0, 1 gives 1, and 2 (+6.02 dB) gives 1.0625.
    EXPECT_EQ(DBDisplayValue(float(1.0 / 65535.0)), 0);
    EXPECT_EQ(DBDisplayValue(0), 0);
    EXPECT_NEAR(DBDisplayValue(1), 1, 1e-7);
    EXPECT_NEAR(DBDisplayValue(2), 1.0625, 1e-4);
    EXPECT_EQ(DBDisplayValue(std::nanf("")), 0);
    EXPECT_EQ(LinDisplayValue(1.5f), 1.5f);
    const float T = float(kThreshold1kHz);
    EXPECT_NEAR(SoneDisplayValue(1, T), 1, 1e-6);
    // Above full scale the sone fraction stops at 1, while zero, negative and NaN inputs give 0.
    EXPECT_EQ(SoneDisplayValue(4, T), 1);
    EXPECT_EQ(SoneDisplayValue(0, T), 0);
    EXPECT_EQ(SoneDisplayValue(-1, T), 0);
    EXPECT_EQ(SoneDisplayValue(std::nanf(""), T), 0);
    // 40 phon is 1 sone.
    const float at40 = float(std::pow(10.0, (40 - 96.329466) / 20));
    // at40 is the linear amplitude 40 dB above the bottom of the 96.329466 dB range; its fraction
    // times the full-scale sone is 1 sone.
    EXPECT_NEAR(SoneDisplayValue(at40, T) * kFullScaleSone, 1, 1e-4);
    // Scale indices 6, 7 and 8 give the full values 1, 96.329466 dB and 49.623328411 sone.
    EXPECT_EQ(AmplScaleFullValue(6), 1);
    EXPECT_EQ(AmplScaleFullValue(7), 96.329466);
    EXPECT_EQ(AmplScaleFullValue(8), 49.623328411);
}

TEST(SpectrumScales, ThresholdTable)
{
    // 513 bins up to 8 kHz: bin 64 is 1 kHz.
    const std::vector<float> bins = {0, 64, 128};
    std::vector<float> t(3);
    // 512 intervals over 8 kHz make 15.625 Hz per bin, so bins 64 and 128 are 1 and 2 kHz; the
    // entry for bin 0 equals that of the next bin.
    BuildThresholdTable(bins.data(), bins.size(), 8.0, 513, t.data());
    EXPECT_EQ(t[0], t[1]);
    EXPECT_NEAR(t[1], kThreshold1kHz, 1e-5);
    EXPECT_NEAR(t[2], HearingThreshold(2.0), 1e-5);
    const std::vector<float> above = {32, 64};
    BuildThresholdTable(above.data(), above.size(), 8.0, 513, t.data());
    // Here bin 32 (0.5 kHz) comes first and gets its own threshold.
    EXPECT_NEAR(t[0], HearingThreshold(0.5), 1e-5);
}

TEST(HarmonicCount, NeverAboveMaxHarm)
{
    // A pitch that is zero, negative or NaN gives no harmonics; a pitch of 100 bins gives
    // trunc(512 / 100) = 5.
    EXPECT_EQ(HarmonicCountFor(513, 0, 40), 0);
    EXPECT_EQ(HarmonicCountFor(513, -3, 40), 0);
    EXPECT_EQ(HarmonicCountFor(513, std::nanf(""), 40), 0);
    EXPECT_EQ(HarmonicCountFor(513, 100, 40), 5);
    // Every rate from 6000 to 44100 Hz at the lowest pitch: never more than MaxHarm.
    int over = 0;
    for (std::uint32_t rate = 6000; rate <= 44100; ++rate) {
        const SpectrumSizes z = SpectrumSizesFor(rate);
        // minF0 is 53 Hz in bins: at 8000 Hz, 53 × 512 / 4000 = 6.784 bins, and trunc(512 / 6.784)
        // = 75.
        const float minF0 = 53.0f * (float(z.NumBins - 1) / (z.MaxFreq * 1000.0f));
        const double raw = std::trunc(double(z.NumBins - 1) / double(minF0));
        if (raw > z.MaxHarm)
            ++over;
        ASSERT_LE(HarmonicCountFor(z.NumBins, minF0, z.MaxHarm), z.MaxHarm) << rate;
    }
    // At least one rate gives an unclamped count above MaxHarm, so the limit inside
    // HarmonicCountFor takes effect.
    EXPECT_GT(over, 0); // the clamp is needed
}

} // namespace
