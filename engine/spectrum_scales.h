#pragma once
// Frequency and amplitude scales of the spectral views: kHz and Bark, the hearing threshold in
// quiet, decibels and sone, the maps between the model's natural-log amplitudes and the three
// amplitude scales, and the display fractions (0 .. 1) that colours and heights are drawn from.
// Decibels are re 1/65535 of full scale (full scale is 96.329466 dB). Plain arithmetic, no Qt.

#include <cstddef>

namespace vx {

// Amplitude scales and their full values (the top of their axis).
inline constexpr double kFullScaleLin = 1.0;
inline constexpr double kFullScaleDB = 96.329466;
inline constexpr double kFullScaleSone = 49.623328411;
// HearingThreshold(1.0): with it, phon equals dB.
inline constexpr double kThreshold1kHz = 8.3523135259;
inline constexpr double kAmplFloor = 1.0 / 65535.0;

double KHzToBark(double F);
double BarkToKHz(double B);
// Threshold in quiet in dB at F kHz (F > 0), 0 dB at its minimum near 3.324 kHz.
double HearingThreshold(double F);
double DBToSone(double DB, double Threshold);
double SoneToDB(double Sone, double Threshold);

// Log amplitude (natural log, full scale 0) to an amplitude scale and back; the linear and dB
// maps ignore the frequency.
double LnAmpToLin(double Value, double FreqKHz = 0);
double LinToLnAmp(double Value, double FreqKHz = 0);
double LnAmpToDB(double Value, double FreqKHz = 0);
double DBToLnAmp(double Value, double FreqKHz = 0);
double LnAmpToSone(double Value, double FreqKHz);
double SoneToLnAmp(double Value, double FreqKHz);

// Display fractions of a linear amplitude. Linear and dB are not capped above 1; sone is.
float LinDisplayValue(float Value);
float DBDisplayValue(float Value);
float SoneDisplayValue(float Value, float RowThreshold);

// The full value of amplitude scale 6 (linear), 7 (dB) or 8 (sone).
double AmplScaleFullValue(int Scale);

// Hearing threshold of each display row: rowBins are fractional bins of a spectrum of numBins
// bins up to maxFreq kHz. A row at bin 0 takes the threshold of the row above it.
void BuildThresholdTable(const float* rowBins, std::size_t rowCount, double maxFreq, int numBins, float* out);

} // namespace vx
