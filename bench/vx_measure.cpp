// vx_measure FILE.wav [--from S --to S] [--pitch-scale X] [--time-scale X] [--out OUT.wav] [--f0 F0.csv]
//
// Analyses a stretch of a wave file as the Analysis command does, optionally sets the pitch-scale
// or time-scale contour to a constant, resynthesises every frame, and reports the timings, the
// real-time factors and (for an unedited model) the round-trip signal-to-noise ratio. Writes the
// resynthesised stretch and the pitch track when asked, so the engine can be compared with other
// tools on the same file. The track gives each frame's pitch, whether it has a harmonic part, and
// the recording's correlation at that pitch's period (the absolute side of the voicing decision).

#include "engine/file_speech_edit.h"
#include "engine/periodicity.h"
#include "engine/signal_helpers.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/wave_format.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Command-line settings as parsed. An unset optional means the option was not given. An empty out
// or f0 string means that file is not written.
struct Options {
    std::string input;
    std::optional<double> from;
    std::optional<double> to;
    std::optional<double> pitchScale;
    std::optional<double> timeScale;
    std::string out;
    std::string f0;
};

// Every parse error and every unsupported input file ends here with exit status 2, so callers
// never see a return. Run returns the same status for an over-long stretch.
[[noreturn]] void Usage(const char* why)
{
    std::fprintf(stderr,
                 "vx_measure: %s\n"
                 "usage: vx_measure FILE.wav [--from S --to S] [--pitch-scale X] [--time-scale X] "
                 "[--out OUT.wav] [--f0 F0.csv]\n",
                 why);
    std::exit(2);
}

double Number(const char* text, const char* option)
{
    char* end = nullptr;
    // strtod sets end to the first character it did not use.
    const double v = std::strtod(text, &end);
    // This rejects text with no number at all (end == text), trailing characters such as "1.5s",
    // and inf or nan, which strtod accepts but later arithmetic cannot use.
    if (end == text || *end != 0 || !std::isfinite(v))
        Usage((std::string("bad number for ") + option).c_str());
    return v;
}

// Options may come in any order, and a repeated option keeps its last value. Any argument not
// starting with '-' is the input file, and only one is allowed.
Options Parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The lambda advances i past the consumed value so the loop does not read it again as a
        // file name. It also lets a negative number such as "-1" serve as a value, because the
        // value is taken before the '-' test.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                Usage((a + " needs a value").c_str());
            return argv[++i];
        };
        if (a == "--from")
            o.from = Number(value(), "--from");
        else if (a == "--to")
            o.to = Number(value(), "--to");
        else if (a == "--pitch-scale")
            o.pitchScale = Number(value(), "--pitch-scale");
        else if (a == "--time-scale")
            o.timeScale = Number(value(), "--time-scale");
        else if (a == "--out")
            o.out = value();
        else if (a == "--f0")
            o.f0 = value();
        else if (!a.empty() && a[0] == '-')
            Usage(("unknown option " + a).c_str());
        else if (o.input.empty())
            o.input = a;
        else
            Usage("more than one input file");
    }
    // Without an input there is nothing to analyse, so this is a usage error rather than an empty
    // run.
    if (o.input.empty())
        Usage("no input file");
    return o;
}

// These write the value's bytes in the host's byte order.
void PutU16(std::ofstream& f, std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); }
void PutU32(std::ofstream& f, std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); }

// Writes a 44-byte PCM header, then the samples. The RIFF size is 36 + bytes: the "WAVE" tag (4),
// the fmt chunk header (8), the fmt body (16) and the data chunk header (8). For example, 88200
// data bytes give 88236. Format tag 1 and one channel are written as fixed values, matching the
// mono-only check in Run. The byte rate is rate × BlockAlign, for example 44100 × 2 = 88200.
void WriteWave(const std::string& path, const vx::TPcmWaveFormat& format, const std::uint8_t* data, std::size_t bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        throw std::runtime_error("cannot write " + path);
    f.write("RIFF", 4);
    PutU32(f, std::uint32_t(36 + bytes));
    f.write("WAVEfmt ", 8);
    PutU32(f, 16);
    PutU16(f, 1);
    PutU16(f, 1);
    PutU32(f, format.SamplesPerSec);
    PutU32(f, format.SamplesPerSec * format.BlockAlign);
    PutU16(f, format.BlockAlign);
    PutU16(f, format.BitsPerSample);
    f.write("data", 4);
    PutU32(f, std::uint32_t(bytes));
    f.write(reinterpret_cast<const char*>(data), std::streamsize(bytes));
    // Testing the stream once after all the writes catches a failure in any of them.
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Every knot value becomes the constant. Update runs afterwards so the contour's derived state
// follows the new values.
void SetConstant(vx::tBSpline2Func& contour, double value)
{
    std::fill(contour.Values.begin(), contour.Values.end(), float(value));
    contour.Update();
}

// The order is: validate, analyse (timed), optionally edit, invalidate the output, synthesise
// (timed), write the files, then report. The two timings cover only the constructor and
// StartSynthesis.
int Run(const Options& o)
{
    vx::tFileSpeechEdit source(o.input);
    const vx::TPcmWaveFormat& format = *source.Format;
    if (format.Channels != 1 || (format.BitsPerSample != 8 && format.BitsPerSample != 16) ||
        format.SamplesPerSec < 8000 || format.SamplesPerSec > 44100)
        Usage("the file must be mono, 8 or 16 bit, 8000 to 44100 samples per second");
    const double rate = format.SamplesPerSec;
    // Rounds seconds to the nearest sample and clamps the result to [0, FrameCount]. For example,
    // 1.5 s at 16000 Hz gives 24000. A --to past the end gives FrameCount.
    auto toSample = [&](double s) {
        return std::clamp<vx::SampleIndex>(vx::SampleIndex(std::llround(s * rate)), 0, source.FrameCount);
    };
    const vx::SampleIndex start = o.from ? toSample(*o.from) : 0;
    const vx::SampleIndex end = o.to ? toSample(*o.to) : source.FrameCount;
    // This also catches --from after --to, and both bounds clamping to the same sample.
    if (end <= start)
        Usage("empty stretch");
    const vx::SampleIndex length = end - start;
    // Longer stretches would fail only after allocating gigabytes, on the contours' knot limit.
    const vx::SampleIndex longest = vx::LongestAnalysisSegment(format.SamplesPerSec);
    // Returns the same status as Usage, but with a message that gives the limit in seconds and
    // samples.
    if (length > longest) {
        std::fprintf(stderr,
                     "vx_measure: the stretch is %.1f s long; at most %.1f s (%lld samples) can be analysed at "
                     "%u samples per second: choose a shorter one with --from and --to\n",
                     double(length) / rate, double(longest) / rate, static_cast<long long>(longest),
                     unsigned(format.SamplesPerSec));
        return 2;
    }
    const double audioSeconds = double(length) / rate;

    const auto t0 = std::chrono::steady_clock::now();
    vx::tSpectrumSpeechEdit doc(&source, start, length);
    const auto t1 = std::chrono::steady_clock::now();

    const bool edited = o.pitchScale || o.timeScale;
    if (o.pitchScale)
        SetConstant(doc.PitchScale, *o.pitchScale);
    if (o.timeScale) {
        // The time scale is clamped to [0.1, 10]. The time map is rebuilt afterwards so frame
        // positions follow the new contour.
        SetConstant(doc.TimeScale, std::clamp(*o.timeScale, 0.1, 10.0));
        doc.RebuildTimeMap();
    }
    // Clearing every frame's output flag and OutputValid makes StartSynthesis resynthesise all
    // frames, so the timing covers the whole stretch.
    for (auto& f : doc.FrameFlags)
        f = std::uint8_t(f & ~vx::FrameOutputValid);
    doc.OutputValid = 0;
    const auto t2 = std::chrono::steady_clock::now();
    doc.StartSynthesis();
    const auto t3 = std::chrono::steady_clock::now();

    const int blockAlign = int(doc.blockAlign());
    // The output is written with the source's format and FrameCount × blockAlign bytes, which may
    // differ from the stretch length when time-scaled.
    if (!o.out.empty())
        WriteWave(o.out, format, doc.Data, std::size_t(doc.FrameCount * blockAlign));
    if (!o.f0.empty()) {
        std::ofstream csv(o.f0, std::ios::trunc);
        csv << "time_s,f0_hz,voiced,periodicity\n";
        vx::FramePeriodicity periodicity({source.Data, std::size_t(source.DataSize)}, blockAlign, format.SamplesPerSec,
                                         start + doc.FrameSize / 2, doc.Hop, doc.FrameSize, 1);
        for (int i = 0; i < doc.AnalysisFrames; ++i) {
            // This is the frame centre in seconds. For example, start 0, Hop 256, FrameSize 1024,
            // rate 16000 and i = 10 give (2560 + 512) / 16000 = 0.192 s.
            const double t = (double(start) + double(i) * doc.Hop + doc.FrameSize / 2) / rate;
            const float f0 = doc.F0[std::size_t(i)];
            // F0 is held in units of rate / FrameSize. For example, 8 at 16000 Hz with FrameSize
            // 1024 gives 125 Hz.
            const double hz = f0 * rate / doc.FrameSize;
            csv << t << ',' << hz << ',' << ((doc.FrameFlags[std::size_t(i)] & vx::FrameVoiced) ? 1 : 0) << ','
                << periodicity.At(0, i, f0) << '\n';
        }
        if (!csv)
            throw std::runtime_error("cannot write " + o.f0);
    }

    const double analysis = Seconds(t1 - t0);
    const double synthesis = Seconds(t3 - t2);
    std::printf("analysis seconds: %.4f\n", analysis);
    std::printf("synthesis seconds: %.4f\n", synthesis);
    std::printf("real-time factors: analysis %.5f, synthesis %.5f (%.3f s of audio, %d frames)\n",
                analysis / audioSeconds, synthesis / audioSeconds, audioSeconds, doc.AnalysisFrames);
    // The half frame before the first frame centre and the one after the last keep their length.
    const vx::SampleIndex centres = vx::SampleIndex(doc.AnalysisFrames - 1) * doc.Hop;
    std::printf("output length: %lld samples, %.4f x the stretch; between the first and last frame centres "
                "%.4f x\n",
                static_cast<long long>(doc.FrameCount), double(doc.FrameCount) / double(length),
                double(doc.FramePos[std::size_t(doc.AnalysisFrames) - 1] - doc.FramePos[0]) / double(centres));
    int voiced = 0;
    for (int i = 0; i < doc.AnalysisFrames; ++i)
        voiced += (doc.FrameFlags[std::size_t(i)] & vx::FrameVoiced) != 0;
    // The max with 1 avoids dividing by zero when there are no frames.
    std::printf("voiced frames: %.1f %%\n", 100.0 * voiced / std::max(doc.AnalysisFrames, 1));
    if (edited) {
        std::printf("round-trip SNR dB: n/a (edited model)\n");
    } else {
        // A block at a time, so that the measurement adds no arrays of the stretch's size.
        const vx::SampleIndex count = std::min(doc.FrameCount, length);
        const std::span<const std::uint8_t> in(source.Data, std::size_t(source.DataSize));
        const std::span<const std::uint8_t> out(doc.Data, std::size_t(count * blockAlign));
        std::vector<float> reference(4096);
        std::vector<float> output(reference.size());
        double signal = 0;
        double noise = 0;
        // Blocks of 4096 samples, with a shorter last block. For example, count 10000 gives blocks
        // of 4096, 4096 and 1808.
        for (vx::SampleIndex at = 0; at < count; at += vx::SampleIndex(reference.size())) {
            const vx::SampleIndex n = std::min<vx::SampleIndex>(vx::SampleIndex(reference.size()), count - at);
            vx::SampleToFloat(in, blockAlign, start + at, n, reference);
            vx::SampleToFloat(out, blockAlign, at, n, output);
            for (std::size_t i = 0; i < std::size_t(n); ++i) {
                signal += double(reference[i]) * reference[i];
                const double d = double(output[i]) - reference[i];
                noise += d * d;
            }
        }
        // The 1e-30 floor turns an exact round trip into a large finite figure instead of a
        // division by zero.
        std::printf("round-trip SNR dB: %.2f\n", 10 * std::log10(signal / std::max(noise, 1e-30)));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Parse runs outside the try block: its errors exit through Usage with status 2. Exceptions
    // from Run, such as failed writes, give status 1.
    const Options options = Parse(argc, argv);
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_measure: %s\n", e.what());
        return 1;
    }
}
