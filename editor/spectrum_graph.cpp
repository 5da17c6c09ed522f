/*
 * Draws the analysed document of a spectrum window one content at a time: spectrogram or noise
 * part as 3×3 colour cells (time-frequency plane) or as one amplitude line per row, the harmonic
 * part as shaded traces, and the gain, pitch or time-scale contour as a curve with its control
 * polygon and knot marks. SetViewMode switches content, plane and scales, restoring each one's Y
 * range and enabling main-window commands. Display rows map to fractional spectrum bins in
 * RowBins, rebuilt when the plot size, frequency range or scale changes. The column sources read
 * frames through ColumnWalk, which steps fixed sample counts across a strip and tracks the frame
 * index. Paint runs synthesis and spectral analysis on demand, and ClippedLineDDA draws every
 * line, starting its integer stepping at the first visible step.
 */
#include "editor/spectrum_graph.h"

#include "editor/pixel_kit.h"
#include "engine/document_window.h"
#include "engine/main_window_link.h"
#include "engine/spectrum_scales.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/text_lookup.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace vx {

// Namespace-scope row-step state, written by UpdateRowStep and read by HarmonicRow; every graph
// shares it, so it holds the values of whichever graph last drew harmonic traces.
TRowStep RowStepValues;

namespace {

// Enabled together on entering a 3-D plane, disabled on leaving it, and unchecked by a Ctrl double
// click.
constexpr const char* kStandpointButtons[] = {"ButStandpointAT",  "ButStandpointFT",  "ButStandpointAF",
                                              "ButStandpointIZO", "ButStandpointDIM", "ButStandpointTRI"};
// Starting view angles of the 3-D box; the constructor sets them and a Ctrl double click restores
// them.
constexpr float kInitialAzimuth = 0.5235988f;
constexpr float kInitialElevation = 0.87266463f;

// Nearest integer, halves to even, kept inside what the pixel arithmetic can add to.
int nearest(double v)
{
    // Only NaN compares unequal to itself, so NaN gives 0; the clamp keeps the conversion to int
    // in range, and nearbyint under the default rounding mode sends halves to even (2.5 gives 2,
    // 3.5 gives 4).
    if (!(v == v))
        return 0;
    return int(std::nearbyint(std::clamp(v, -1.0e9, 1.0e9)));
}

// Division rounded toward minus infinity, where plain C++ division truncates toward zero: -7 / 2
// gives -3 with remainder -1, the signs differ, so q becomes -4. ColumnWalk needs this to align
// positions before zero down to a whole step.
SampleIndex floorDiv(SampleIndex a, SampleIndex b)
{
    SampleIndex q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0))
        --q;
    return q;
}

// The bin reading of one display row: row 0 reads bin Lo; a band row the maximum over Lo..Hi,
// or, when the band lies inside one bin interval, the interpolation between Hi and Lo at Frac.
struct RowBand {
    int Lo = 0, Hi = 0;
    float Frac = 0;
    bool Interpolate = false;
    // In the interpolating case Lo is the upper bin and Hi the lower one (with rising row bins Lo
    // = Hi + 1), so the result is the spectrum at bin Hi + Frac.
    float Read(const float* s) const
    {
        if (Interpolate)
            return s[Hi] + (s[Lo] - s[Hi]) * Frac;
        float m = s[Lo];
        for (int b = Lo + 1; b <= Hi; ++b)
            m = std::max(m, s[b]);
        return m;
    }
};

// Row r reads the bins strictly above row r-1 up to and including row r: ceil of the previous bin
// position to floor of its own. Example: rows at bins 2.3 and 5.7 give u = 3, w = 5, so the row
// takes the maximum of bins 3..5; rows at 2.3 and 2.8 give u = 3 > w = 2, so it interpolates
// between bins 2 and 3 with Frac = 0.3, at the previous row's position. Every index is clamped to
// 0..numBins-1, and an empty row list yields no bands.
std::vector<RowBand> rowBands(const std::vector<float>& rowBins, int numBins)
{
    std::vector<RowBand> bands(rowBins.size());
    const int top = numBins - 1;
    if (bands.empty())
        return bands;
    bands[0].Lo = bands[0].Hi = std::clamp(int(rowBins[0]), 0, top);
    for (std::size_t r = 1; r < bands.size(); ++r) {
        const int u = std::clamp(int(std::ceil(rowBins[r - 1])), 0, top);
        const int w = std::clamp(int(rowBins[r]), 0, top);
        RowBand& b = bands[r];
        if (u <= w) {
            b.Lo = u;
            b.Hi = w;
        } else {
            b.Interpolate = true;
            b.Lo = u;
            b.Hi = w;
            b.Frac = rowBins[r - 1] - float(w);
        }
    }
    return bands;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

tSpectrumGraph::tSpectrumGraph(QWidget* AOwner, ISpGraphWindow* Window) : tBookmSpGraph(AOwner, Window)
{
    // doc_ is set only when the window shows a spectrum document; without one the frequency
    // defaults below use 1.0 and the edit width is zero.
    if (IDocumentWindow* w = Window ? Window->DocumentWindow() : nullptr)
        doc_ = dynamic_cast<tSpectrumSpeechEdit*>(w->ShownDocument());
    XAxis().SetTitle(LngText("SourceGrXLabel"));
    Plane = vmTimeFreq;
    FreqScale = vmFreqKHz;
    AmplScale = vmAmplDB;
    AmplToDisplay = &tSpectrumGraph::DBDisplayValue;
    const double maxFreq = doc_ ? doc_->MaxFreq : 1.0;
    YAxis().SetMin(0);
    YAxis().SetMax(maxFreq);
    for (TRange& r : ContourRanges)
        r = {0.1, 2.0};
    FreqMin = 0;
    FreqMax = YAxis().Max();
    AmplMinDB = 0;
    AmplMaxDB = kFullScaleDB;
    Azimuth = kInitialAzimuth;
    Elevation = kInitialElevation;
    ContourKnots.assign(1, TContourPoint{});
    // A contour before: entering the spectrogram enables the spectral commands and the limits.
    Content = vmTimeScale;
    SetContent(vmSpectrogram);
    EditWidth = doc_ ? 16 * doc_->Hop : 0;
    EditSkew = 0.5f;
    // Counts rows and builds row bins for the spectrogram on the time-frequency plane at the
    // widget's starting size, after SetContent has chosen the content.
    UpdateRowCount();
}

tSpectrumGraph::~tSpectrumGraph() = default;

// After Detached every path that goes through Document() draws nothing or returns early;
// FramePosition and ColumnWalk read doc_ directly and rely on their callers having checked
// Document() first.
tSpectrumSpeechEdit* tSpectrumGraph::Document() const { return Detached ? nullptr : doc_; }

// Null when the window does not implement ISpectrumGraphHost; each caller checks before using it.
ISpectrumGraphHost* tSpectrumGraph::host() const { return dynamic_cast<ISpectrumGraphHost*>(Window()); }

// With slow play checked, positions past the first frame are mapped so the analysed span plays at
// a third of its speed, and later positions are shifted back by the span. Example: first = 1000,
// span = 900, p = 1900 gives d = 900 ≤ 2700, so 1000 + 300 = 1300; p = 4000 gives d = 3000 > 2700,
// so 1000 + 900 + 300 = 2200. Positions at or before the first frame, or with no frames, come back
// unchanged.
SampleIndex tSpectrumGraph::PlayedSample(SampleIndex p)
{
    const tSpectrumSpeechEdit* doc = Document();
    if (!doc || doc->AnalysisFrames <= 0 || !MainWindow().CommandChecked("ItemPlaySlow"))
        return p;
    const SampleIndex first = doc->FramePos[0];
    const SampleIndex span = doc->FramePos[std::size_t(doc->AnalysisFrames) - 1] - first;
    const SampleIndex d = p - first;
    if (d <= 0)
        return p;
    return d <= 3 * span ? first + d / 3 : first + span + (d - 3 * span);
}

// ---------------------------------------------------------------------------------------------
// View modes

void tSpectrumGraph::SetViewMode(std::uint8_t Mode)
{
    // The range checks below rely on the mode codes being grouped in rising order: contours up to
    // vmGainScale, then the other contents, amplitude scales, frequency scales and planes up to
    // vm3D.
    if (Mode > vm3D)
        return;
    // With plotting off, SetYRange below sets the axis but skips storing the range back into
    // ContourRanges or the frequency and dB limits, and skips the row recount. Clearing
    // paintFailed_ lets Paint try the analysis again after this view change.
    SetPlotting(false);
    paintFailed_ = false;
    const bool was3D = Is3D;
    double lo = 0, hi = 1;
    // A contour restores the range it last had; a spectral mode rebuilds its range from the stored
    // kHz or dB limits for the new plane and scale.
    if (Mode <= vmGainScale) {
        SetContent(Mode);
        lo = ContourRanges[Mode].Min;
        hi = ContourRanges[Mode].Max;
    } else {
        if (Mode <= vmHarmonicPart)
            SetContent(Mode);
        else if (Mode <= vmAmplSone)
            SetAmplScale(Mode);
        else if (Mode <= vmFreqBark)
            SetFreqScale(Mode);
        else
            SetPlane(Mode);
        RestoreYRange(lo, hi);
    }
    SetYRange(lo, hi);
    RedrawKind = rkAll;
    SetPlotting(true);

    IMainWindow& main = MainWindow();
    // On leaving 3-D the plot height and caret are recreated and the rotate, standpoint and
    // torsion commands are switched off; when rotate was checked, the status tag is shifted right
    // by eight so its second byte becomes the low byte, where panel 0's display mode is read.
    if (was3D && !Is3D) {
        PlotHeight = PlotBottom - PlotTop;
        CreateCursorCaret();
        main.SetCommandEnabled("ButRotate", false);
        if (main.CommandChecked("ButRotate")) {
            main.SetCommandChecked("ButRotate", false);
            if (ISpectrumGraphHost* h = host())
                h->SetStatusTag(h->StatusTag() >> 8); // shown by the update below
        }
        for (const char* b : kStandpointButtons)
            main.SetCommandEnabled(b, false);
        main.SetCommandChecked("ButTorsion", false);
        main.SetCommandEnabled("ButTorsion", false);
    } else if (Is3D && !was3D) {
        main.SetCommandEnabled("ButRotate", true);
        for (const char* b : kStandpointButtons)
            main.SetCommandEnabled(b, true);
        main.SetCommandEnabled("ButTorsion", true);
    }
    // Also a read-out of the view left (the 3-D position) must not stay in the status bar.
    if (IDocumentWindow* w = Window() ? Window()->DocumentWindow() : nullptr)
        w->UpdateStatusBar();
}

// Converts the stored limits into axis units for the current plane and scale, then recounts rows,
// since a new plane or scale changes the row layout.
void tSpectrumGraph::RestoreYRange(double& Min, double& Max)
{
    if (Plane == vmTimeAmpl || Plane == vm3D) {
        switch (AmplScale) {
        case vmAmplLinear:
            // A 0 dB lower limit maps to exactly 0, not 1/65535; SetYRange stores 0 dB for any
            // linear value at or below kAmplFloor, so the pair converts back and forth. Example:
            // 20 dB gives 10 / 65535 on the linear axis.
            Min = AmplMinDB == 0 ? 0 : std::pow(10.0, AmplMinDB / 20) / 65535;
            Max = std::pow(10.0, AmplMaxDB / 20) / 65535;
            break;
        case vmAmplSone:
            Min = DBToSone(AmplMinDB, kThreshold1kHz);
            Max = DBToSone(AmplMaxDB, kThreshold1kHz);
            break;
        default:
            Min = AmplMinDB;
            Max = AmplMaxDB;
            break;
        }
    } else if (FreqScale == vmFreqBark) {
        Min = KHzToBark(FreqMin);
        Max = KHzToBark(FreqMax);
    } else {
        Min = FreqMin;
        Max = FreqMax;
    }
    UpdateRowCount();
}

// Contours turn 3-D off, disable the plane, scale and amplitude-edit commands, enable the vertex
// commands, attach the spline and limit Y to 0.1..10. Spectral contents set the column source for
// spectrogram or noise part; the harmonic part keeps the previous ColumnSource, because
// drawHarmonicTraces reads HarmonicPartColumn directly.
void tSpectrumGraph::SetContent(std::uint8_t New)
{
    const std::uint8_t old = Content;
    Content = New;
    IMainWindow& main = MainWindow();
    if (New <= vmGainScale) {
        Is3D = false;
        for (const char* c :
             {"ItemViewAmplScale", "ItemViewFreqScale", "ActViewTimeFreq", "ActViewTimeAmpl", "ActView3D"})
            main.SetCommandEnabled(c, false);
        main.SetCommandEnabled("ButEditAmpl", false);
        main.SetCommandChecked("ButEditAmpl", false);
        main.SetCommandTag("ButEditAmpl", 0);
        for (const char* c : {"ActEditSelectAllVertexs", "ButDrawSpline", "ActResetSpline"})
            main.SetCommandEnabled(c, true);
        AttachContour();
        YAxis().SetTitle("");
        YLimitMin = 0.1;
        YLimitMax = 10;
        return;
    }
    // Only on a change from a contour, because EnableSpectralCommands resets the graph cursor and
    // reapplies the plane's axis title and limits.
    if (old <= vmGainScale)
        EnableSpectralCommands();
    if (New == vmSpectrogram)
        ColumnSource = &tSpectrumGraph::SpectrogramColumn;
    else if (New == vmNoisePart)
        ColumnSource = &tSpectrumGraph::NoisePartColumn;
    main.SetCommandEnabled("ButEditAmpl", true);
}

// SetPlane reapplies the title and YLimitMax of the current plane and scale; YLimitMin drops from
// the contour's 0.1 back to 0.
void tSpectrumGraph::EnableSpectralCommands()
{
    IMainWindow& main = MainWindow();
    main.SetCommandEnabled("ActEditSelectAllVertexs", false);
    for (const char* c : {"ItemViewAmplScale", "ItemViewFreqScale", "ActViewTimeFreq", "ActViewTimeAmpl", "ActView3D"})
        main.SetCommandEnabled(c, true);
    SetPlane(Plane);
    YLimitMin = 0;
    SetGraphCursor(0);
    main.SetCommandChecked("ButDrawSpline", false);
    main.SetCommandEnabled("ButDrawSpline", false);
    main.SetCommandEnabled("ActResetSpline", false);
}

// AmplToDisplay is used by every column source; the axis title and limit change only on the
// amplitude and 3-D planes, where the Y axis carries amplitude. The title index is 0 for linear, 2
// for sone and 1 for anything else.
void tSpectrumGraph::SetAmplScale(std::uint8_t Scale)
{
    AmplScale = Scale;
    switch (Scale) {
    case vmAmplLinear:
        AmplToDisplay = &tSpectrumGraph::LinDisplayValue;
        break;
    case vmAmplSone:
        AmplToDisplay = &tSpectrumGraph::SoneDisplayValue;
        break;
    default:
        AmplToDisplay = &tSpectrumGraph::DBDisplayValue;
        break;
    }
    if (Plane == vmTimeAmpl || Plane == vm3D) {
        static const char* const titles[] = {"SpectrumGrYLabelLin", "SpectrumGrYLabelDB", "SpectrumGrYLabelSone"};
        const int i = Scale == vmAmplLinear ? 0 : Scale == vmAmplSone ? 2 : 1;
        YAxis().SetTitle(LngText(titles[i]));
        YLimitMax = AmplScaleFullValue(Scale);
    }
}

void tSpectrumGraph::SetFreqScale(std::uint8_t Scale)
{
    FreqScale = Scale;
    // Only the time-frequency plane shows frequency on Y; elsewhere the scale is stored and used
    // for the row bins alone.
    if (Plane == vmTimeFreq) {
        const double maxFreq = doc_ ? doc_->MaxFreq : 1.0;
        YAxis().SetTitle(LngText(Scale == vmFreqBark ? "SpectrumGrYLabelBark" : "SpectrumGrYLabelKHz"));
        YLimitMax = Scale == vmFreqBark ? KHzToBark(maxFreq) : maxFreq;
    }
}

void tSpectrumGraph::SetPlane(std::uint8_t P)
{
    Plane = P;
    if (P == vmTimeFreq)
        SetFreqScale(FreqScale);
    else
        SetAmplScale(AmplScale);
}

// Points Contour at one of the document's three splines; the pitch scale is cast to tBSpline2Func*
// so the conditional operator has one pointer type. There is one vertex entry per control value
// and KnotCount-1 knot entries (at least one), and the selection counts start from zero.
void tSpectrumGraph::AttachContour()
{
    tSpectrumSpeechEdit* d = Document();
    if (!d || Content > vmGainScale)
        return;
    Contour = Content == vmTimeScale    ? &d->TimeScale
              : Content == vmPitchScale ? static_cast<tBSpline2Func*>(&d->PitchScale)
                                        : &d->Gain;
    ContourVertices.assign(std::size_t(std::max(Contour->ValueCount, 0)), TContourPoint{});
    ContourKnots.assign(std::size_t(std::max(Contour->KnotCount - 1, 1)), TContourPoint{});
    SelVertexCount = 0;
    SelKnotCount = 0;
    HotVertex = 0xFFFF;
    HotKnot = 0xFFFF;
}

// ---------------------------------------------------------------------------------------------
// Display fractions and rows

float tSpectrumGraph::LinDisplayValue(std::uint16_t, float Value) const { return vx::LinDisplayValue(Value); }

float tSpectrumGraph::DBDisplayValue(std::uint16_t, float Value) const { return vx::DBDisplayValue(Value); }

// The row is clamped to the last table entry, and an empty table uses the 1 kHz threshold.
float tSpectrumGraph::SoneDisplayValue(std::uint16_t Row, float Value) const
{
    // A harmonic above the top row asks for a row past the table.
    float t = float(kThreshold1kHz);
    if (!RowThreshold.empty())
        t = RowThreshold[std::min<std::size_t>(Row, RowThreshold.size() - 1)];
    return vx::SoneDisplayValue(Value, t);
}

// NaN and non-positive values give 0 and values from 1 upward give 255; otherwise the value is
// scaled and rounded, so 0.5 gives 127.5 and then 128, with halves going to even.
int tSpectrumGraph::ColorIndex(float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return std::min(255, int(std::nearbyint(255.0f * v)));
}

// One threshold per row, first filled with the 1 kHz value, then computed from the row bins only
// when RowBins covers every row.
void tSpectrumGraph::BuildThresholdTable()
{
    tSpectrumSpeechEdit* d = Document();
    RowThreshold.assign(RowCount, float(kThreshold1kHz));
    if (d && RowBins.size() >= RowCount)
        vx::BuildThresholdTable(RowBins.data(), RowCount, d->MaxFreq, d->NumBins, RowThreshold.data());
}

// Is3D is cleared first and set again only for a 3-D plane; contours keep their rows. rowsForSize_
// remembers the device size, so Paint recounts after a resize.
void tSpectrumGraph::UpdateRowCount()
{
    Is3D = false;
    if (Content <= vmGainScale)
        return;
    rowsForSize_ = deviceSize();
    const TDimensions& d = Dimensions();
    // Signed: a plot squeezed below its margins has no height, not 65535 of it.
    const int h = deviceHeight() - int(d.TopMargin()) - int(d.BottomMargin()) + 1;
    const int w = deviceWidth() - BoxMarginLeft - BoxMarginRight + 1;
    int count = 2;
    if (Content == vmHarmonicPart) {
        if (Plane == vm3D) {
            count = std::max(h + 1, w + 1);
            Is3D = true;
        } else {
            count = h + 1;
        }
    } else if (Plane == vmTimeFreq) {
        count = std::max(h, 0) / 3 + 2;
    } else if (Plane == vmTimeAmpl) {
        count = 32;
    } else {
        count = std::max(h, w) / 10 + 2;
        Is3D = true;
    }
    // Clamped so that there are at least two rows and the count fits the 16-bit RowCount.
    RowCount = std::uint16_t(std::clamp(count, 2, 65535));
    BuildRowBins();
}

// Spreads rows evenly over FreqMin..FreqMax, in kHz or in Bark for the Bark scale, and turns each
// into a fractional bin, with bin NumBins-1 at MaxFreq. Example: NumBins 513, MaxFreq 8, range
// 0..4, five rows give 64 bins per kHz and row bins 0, 64, 128, 192, 256. Without a document or
// with fewer than two bins every row reads bin 0. The sone thresholds are rebuilt because they
// depend on the row bins.
void tSpectrumGraph::BuildRowBins()
{
    tSpectrumSpeechEdit* d = Document();
    RowBins.assign(RowCount, 0.0f);
    if (!d || d->NumBins < 2 || !(d->MaxFreq > 0))
        return;
    const double top = d->NumBins - 1;
    const double binsPerKHz = top / d->MaxFreq;
    const int last = RowCount - 1;
    if (FreqScale == vmFreqBark) {
        const double b0 = KHzToBark(FreqMin), step = (KHzToBark(FreqMax) - b0) / last;
        for (int r = 0; r <= last; ++r)
            RowBins[std::size_t(r)] = float(std::clamp(BarkToKHz(b0 + r * step) * binsPerKHz, 0.0, top));
    } else {
        const double step = (FreqMax - FreqMin) / last;
        for (int r = 0; r <= last; ++r)
            RowBins[std::size_t(r)] = float(std::clamp((FreqMin + r * step) * binsPerKHz, 0.0, top));
    }
    if (AmplScale == vmAmplSone)
        BuildThresholdTable();
}

// Fills RowStepValues for HarmonicRow: on a linear scale bins per row, on Bark the bin width in
// kHz, the Bark value of row 0 and Bark per row. With the example row bins 0..256 over four steps
// the step is 64 bins per row. Without data the previous values stay.
void tSpectrumGraph::UpdateRowStep()
{
    tSpectrumSpeechEdit* d = Document();
    const int last = std::max(int(RowCount) - 1, 1);
    if (!d || RowBins.size() < 2 || d->NumBins < 2)
        return;
    const double lo = RowBins.front(), hi = RowBins[std::size_t(last)];
    if (FreqScale == vmFreqBark) {
        RowStepValues.RowBinWidthKHz = d->MaxFreq / (d->NumBins - 1);
        RowStepValues.RowFirstBark = KHzToBark(lo * RowStepValues.RowBinWidthKHz);
        RowStepValues.RowStep = (KHzToBark(hi * RowStepValues.RowBinWidthKHz) - RowStepValues.RowFirstBark) / last;
    } else {
        RowStepValues.RowStep = (hi - lo) / last;
    }
    // A range of no height still divides.
    if (!(std::abs(RowStepValues.RowStep) > 1e-12))
        RowStepValues.RowStep = 1e-12;
}

// ---------------------------------------------------------------------------------------------
// Column sources

float tSpectrumGraph::FramePosition(SampleIndex s, int index) const
{
    // Turns sample s into a fractional frame, given that index is the frame at or before s: index
    // plus the fraction of the way to the next frame. Example: FramePos[3] = 3000, FramePos[4] =
    // 3200, s = 3050 gives 3.25. Results are 0 at or before frame 0 and capped at the last frame;
    // a gap of at least 1 guards frames at the same position.
    const tSpectrumSpeechEdit* d = doc_;
    const int n = d->AnalysisFrames;
    if (s <= d->FramePos[0])
        return 0;
    if (index >= n - 1)
        return float(n - 1);
    const SampleIndex a = d->FramePos[std::size_t(index)], b = d->FramePos[std::size_t(index) + 1];
    const double p = index + double(s - a) / double(std::max<SampleIndex>(b - a, 1));
    return float(std::min(p, double(n - 1)));
}

namespace {

// The frames a column covers: whole frames lo..hi, or the interpolation between frames hi and
// lo = hi + 1 at t.
struct FrameSpan {
    // A and B are the frame positions of the previous and current column. Example: A = 2.4, B =
    // 5.1 gives whole frames 3..5, whose maximum is taken; A = 2.4, B = 2.9 gives lo = 3 > hi = 2,
    // so the column interpolates between frames 2 and 3 at t = 0.4, the position of A.
    int lo = 0, hi = 0;
    float t = 0;
    bool whole = true;
    FrameSpan(float A, float B, int n)
    {
        lo = int(std::ceil(A));
        hi = int(B);
        lo = std::clamp(lo, 0, n - 1);
        hi = std::clamp(hi, 0, n - 1);
        whole = lo <= hi;
        if (!whole)
            t = A - float(hi);
    }
};

} // namespace

// Fills one display fraction per row for the column between frame positions A and B. It gives
// zeros when there are no frames or when the spectra hold fewer than frames × bins values. Whole
// spans take each row's maximum band reading over the frames; a span inside one frame interval
// first interpolates the two spectra bin by bin, then reads the bands. Each row is then converted
// through AmplToDisplay, which gets the row for its sone threshold.
void tSpectrumGraph::SpectrogramColumn(float* Values, float A, float B)
{
    tSpectrumSpeechEdit* d = Document();
    const int rows = RowCount;
    if (!d || d->AnalysisFrames < 1 || int(RowBins.size()) < rows ||
        d->Spectra.size() < std::size_t(d->AnalysisFrames) * std::size_t(d->NumBins)) {
        std::fill(Values, Values + rows, 0.0f);
        return;
    }
    const std::vector<RowBand> bands = rowBands(RowBins, d->NumBins);
    const FrameSpan span(A, B, d->AnalysisFrames);
    columnRaw_.assign(std::size_t(rows), 0.0f);
    if (span.whole) {
        for (int f = span.lo; f <= span.hi; ++f) {
            const float* s = d->SpectrumRow(f).data();
            for (int r = 0; r < rows; ++r)
                columnRaw_[std::size_t(r)] = std::max(columnRaw_[std::size_t(r)], bands[std::size_t(r)].Read(s));
        }
    } else {
        const float* s0 = d->SpectrumRow(span.hi).data();
        const float* s1 = d->SpectrumRow(span.lo).data();
        const int from = bands.front().Lo;
        // An interpolating band has its upper bin in Lo and a whole band in Hi; the maximum covers
        // both, so every bin the bands read is interpolated.
        const int to = std::max(bands.back().Lo, bands.back().Hi);
        // resize keeps values from earlier calls in bins outside from..to, but no band reads those
        // bins.
        columnTmp_.resize(std::size_t(d->NumBins));
        for (int b = from; b <= to; ++b)
            columnTmp_[std::size_t(b)] = s0[b] + (s1[b] - s0[b]) * span.t;
        for (int r = 0; r < rows; ++r)
            columnRaw_[std::size_t(r)] = bands[std::size_t(r)].Read(columnTmp_.data());
    }
    for (int r = 0; r < rows; ++r)
        Values[r] = (this->*AmplToDisplay)(std::uint16_t(r), columnRaw_[std::size_t(r)]);
}

// Same column shape as the spectrogram, from the noise envelopes: each frame gives exp of its
// envelope times the frame's gain, row 0 read at its bin and every other row at the envelope's
// maximum between the previous row's bin and its own. Between frames the interpolation runs on
// these linear amplitudes, row by row.
void tSpectrumGraph::NoisePartColumn(float* Values, float A, float B)
{
    tSpectrumSpeechEdit* d = Document();
    const int rows = RowCount;
    if (!d || d->AnalysisFrames < 1 || int(RowBins.size()) < rows ||
        int(d->NoiseEnvelopes.size()) < d->AnalysisFrames) {
        std::fill(Values, Values + rows, 0.0f);
        return;
    }
    const FrameSpan span(A, B, d->AnalysisFrames);
    auto frameValues = [&](int f, float* out) {
        tBSpline2Func& e = d->NoiseEnvelopes[std::size_t(f)];
        const double g = d->Gain.Value(float(f));
        out[0] = float(std::exp(e.Value(RowBins[0])) * g);
        for (int r = 1; r < rows; ++r)
            out[r] = float(std::exp(double(e.MaxValue(RowBins[std::size_t(r) - 1], RowBins[std::size_t(r)]))) * g);
    };
    columnRaw_.assign(std::size_t(rows), 0.0f);
    columnTmp_.resize(static_cast<std::size_t>(rows));
    if (span.whole) {
        for (int f = span.lo; f <= span.hi; ++f) {
            frameValues(f, columnTmp_.data());
            for (int r = 0; r < rows; ++r)
                columnRaw_[std::size_t(r)] = std::max(columnRaw_[std::size_t(r)], columnTmp_[std::size_t(r)]);
        }
    } else {
        frameValues(span.hi, columnRaw_.data());
        frameValues(span.lo, columnTmp_.data());
        for (int r = 0; r < rows; ++r)
            columnRaw_[std::size_t(r)] += (columnTmp_[std::size_t(r)] - columnRaw_[std::size_t(r)]) * span.t;
    }
    for (int r = 0; r < rows; ++r)
        Values[r] = (this->*AmplToDisplay)(std::uint16_t(r), columnRaw_[std::size_t(r)]);
}

// Harmonic n of a pitch p given in bins, as a fractional row: (n·p - RowBins[0]) / RowStep.
// Example: RowBins[0] = 0, RowStep 64, p = 20, n = 5 gives 100 / 64 ≈ 1.56. On Bark the bin
// position goes through kHz to Bark first. It needs UpdateRowStep to have run for this graph's
// rows.
double tSpectrumGraph::HarmonicRow(int n, double p) const
{
    if (FreqScale == vmFreqBark)
        return (KHzToBark(n * p * RowStepValues.RowBinWidthKHz) - RowStepValues.RowFirstBark) / RowStepValues.RowStep;
    return (n * p - (RowBins.empty() ? 0.0 : double(RowBins[0]))) / RowStepValues.RowStep;
}

// Index k stands for harmonic k + 1. Pitch and scale are taken at the middle of the column;
// ScaledPitch is read right after GetScale at that position, and lastPitch_ keeps it for
// drawHarmonicTraces. First..Last are the harmonics inside FreqMin..FreqMax. Example: 64 bins per
// kHz, range 0..4 kHz, p = 20 gives First 0 and Last int(256 / 20) - 1 = 11, plus one harmonic
// above the top on the time-frequency plane, so 12.
void tSpectrumGraph::HarmonicPartColumn(float* Rows, float* Values, float A, float B, int& First, int& Last)
{
    First = 0;
    Last = -1;
    tSpectrumSpeechEdit* d = Document();
    if (!d || d->AnalysisFrames < 1 || d->MaxHarm <= 0 || d->NumBins < 2 || !(d->MaxFreq > 0))
        return;
    const double s = d->PitchScale.GetScale((A + B) / 2);
    const double p = d->PitchScale.ScaledPitch;
    lastPitch_ = p;
    if (!(p > 0) || !std::isfinite(s))
        return;
    const double binsPerKHz = (d->NumBins - 1) / double(d->MaxFreq);
    First = std::max(0, int(std::ceil(FreqMin * binsPerKHz / p)) - 1);
    Last = int(FreqMax * binsPerKHz / p) - 1 + (Plane == vmTimeFreq ? 1 : 0);
    // The arrays end at MaxHarm: at the lowest pitch the top harmonic would be one past it.
    Last = std::min(Last, d->MaxHarm);
    if (First > Last)
        return;
    for (int k = First; k <= Last; ++k)
        Rows[k] = float(HarmonicRow(k + 1, p));

    const FrameSpan span(A, B, d->AnalysisFrames);
    // The residue is taken at the scaled harmonic position x = n·s: below 1 the first residue, at
    // or past the frame's harmonic count the last, otherwise a linear blend of residues i-1 and i.
    // Example: s = 1.5, n = 3 gives x = 4.5, halfway between res[3] and res[4]. The amplitude is
    // exp(envelope at n·p + residue) times the frame's gain; each frame's residues start at f ·
    // MaxHarm.
    auto amplitude = [&](int f, int n) {
        const double x = n * s;
        const int i = int(x);
        const int m = d->HarmonicCount(f);
        const float* res = d->HarmResidues.data() + std::size_t(f) * std::size_t(d->MaxHarm);
        double residue = 0;
        if (m > 0) {
            if (i <= 0)
                residue = res[0];
            else if (i >= m)
                residue = res[m - 1];
            else
                residue = res[i - 1] + (res[i] - res[i - 1]) * (x - i);
        }
        return std::exp(d->HarmEnvelopes[std::size_t(f)].Value(float(n * p)) + residue) * d->Gain.Value(float(f));
    };
    // Without envelopes for every frame the harmonics in range show as zero, but their rows stay
    // set.
    if (int(d->HarmEnvelopes.size()) < d->AnalysisFrames) {
        std::fill(Values + First, Values + Last + 1, 0.0f);
        return;
    }
    for (int k = First; k <= Last; ++k) {
        double a;
        if (span.whole) {
            a = 0;
            for (int f = span.lo; f <= span.hi; ++f)
                a = std::max(a, amplitude(f, k + 1));
        } else {
            const double a0 = amplitude(span.hi, k + 1), a1 = amplitude(span.lo, k + 1);
            a = a0 + (a1 - a0) * span.t;
        }
        // Converted with the nearest row, clamped to the table, so the sone threshold matches the
        // harmonic's frequency.
        const int row = std::clamp(nearest(Rows[k]), 0, int(RowCount) - 1);
        Values[k] = (this->*AmplToDisplay)(std::uint16_t(row), float(a));
    }
}

// ---------------------------------------------------------------------------------------------
// Mapping and ranges

int tSpectrumGraph::XOfSample(double s) const { return nearest(s * PixelsPerSample + XOffset); }

// YScale is negative (set in SetYRange), so larger values go up from PlotBottom.
int tSpectrumGraph::YOfValue(double v) const { return nearest(v * YScale + YOffset); }

void tSpectrumGraph::SetXRange(SampleIndex First, SampleIndex Count)
{
    tBookmSpGraph::SetXRange(First, Count);
    // The mapping follows the plot even when the range stays (a first layout).
    const double oldPPS = PixelsPerSample;
    // Pixels per sample are columns per axis second divided by the sample rate, and XOffset puts
    // the axis minimum at PlotLeft - 1. Example: 800 columns, axis 0..2 s, 8000 Hz give 0.05
    // pixels per sample, so sample 4000 lies 200 columns from the left edge.
    const double cols = PlotRight - PlotLeft + 1;
    const double span = XAxis().Max() - XAxis().Min();
    if (span > 0 && cols > 0 && SampleRate > 0) {
        PixelsPerSample = cols / span / SampleRate;
        XOffset = PlotLeft - XAxis().Min() * cols / span - 1;
    }
    // During a view change (plotting off) only the mapping is updated.
    if (Plotting())
        return;
    if (IDocumentWindow* w = Window() ? Window()->DocumentWindow() : nullptr)
        if (auto* link = dynamic_cast<ISpectrumWindowLink*>(w))
            link->UpdateTimeScaleButton();
    if (Is3D)
        RequestRefinement();
    // When the view zooms out with knots selected, the count is reset and each selected knot is
    // cleared and passed to SelectKnot again.
    if (Content <= vmGainScale && PixelsPerSample < oldPPS - 1e-6 && SelKnotCount > 0) {
        SelKnotCount = 0;
        for (std::size_t i = 1; i < ContourKnots.size(); ++i)
            if (ContourKnots[i].Selected) {
                ContourKnots[i].Selected = false;
                SelectKnot(int(i));
            }
    }
}

void tSpectrumGraph::SetYRange(double Min, double Max)
{
    // A top within 1% of the span from YLimitMax snaps the range onto the limit, keeping its span.
    // Example: limit 8, range 3.95..7.97 (span 4.02): 0.03 / 4.02 < 0.01, so the range becomes
    // 3.98..8.
    const double span = Max - Min;
    if (span > 0 && std::abs(Max - YLimitMax) / span < 0.01) {
        Max = YLimitMax;
        Min = YLimitMax - span;
    }
    tBookmSpGraph::SetYRange(Min, Max);
    if (Plotting())
        return;
    if (Is3D)
        RequestRefinement();
    const double lo = YAxis().Min(), hi = YAxis().Max();
    const int h = std::max(PlotBottom - PlotTop, 0);
    // Maps lo to PlotBottom and hi to PlotTop; a range of no height gives a scale of zero.
    YScale = hi > lo ? -h / (hi - lo) : 0;
    YOffset = PlotBottom - lo * YScale;
    // The new range is kept per content: per contour, as kHz limits on the time-frequency plane,
    // or as dB limits on the amplitude planes.
    if (Content <= vmGainScale) {
        ContourRanges[Content] = {lo, hi};
    } else if (Plane == vmTimeFreq) {
        FreqMin = FreqScale == vmFreqBark ? BarkToKHz(lo) : lo;
        FreqMax = FreqScale == vmFreqBark ? BarkToKHz(hi) : hi;
    } else {
        switch (AmplScale) {
        case vmAmplLinear:
            // The inverse of RestoreYRange's linear case, 20·log10(v·65535); values at or below
            // kAmplFloor store 0 dB.
            AmplMinDB = lo <= kAmplFloor ? 0 : 20 * std::log10(lo * 65535);
            AmplMaxDB = hi <= kAmplFloor ? 0 : 20 * std::log10(hi * 65535);
            break;
        case vmAmplSone:
            AmplMinDB = SoneToDB(lo, kThreshold1kHz);
            AmplMaxDB = SoneToDB(hi, kThreshold1kHz);
            break;
        default:
            AmplMinDB = lo;
            AmplMaxDB = hi;
            break;
        }
    }
    // The row bins follow the new frequency limits.
    if (SpectralContent() && Plane == vmTimeFreq)
        UpdateRowCount();
}

void tSpectrumGraph::SetFreqRange(double Min, double Max)
{
    tSpectrumSpeechEdit* d = Document();
    if (!d)
        return;
    const bool bark = FreqScale == vmFreqBark;
    const double maxFreq = d->MaxFreq;
    const double top = bark ? KHzToBark(maxFreq) : maxFreq;
    double span = Max - Min;
    if (Min < 0) {
        Min = 0;
        Max = span;
    }
    if (Max > top) {
        Max = top;
        Min = top - span;
    }
    if (Min < 0)
        Min = 0;
    span = Max - Min;
    if (span < top / 1024) {
        const double mid = (Min + Max) / 2;
        Min = mid - top / 2048;
        Max = mid + top / 2048;
        if (Min < 0) {
            Min = 0;
            Max = top / 1024;
        } else if (Max > top) {
            Max = top;
            Min = top - top / 1024;
        }
    }
    if (bark) {
        Min = BarkToKHz(Min);
        Max = BarkToKHz(Max);
    }
    if (Max - Min > 0 && std::abs(Max - maxFreq) / (Max - Min) < 0.01) {
        Min = maxFreq - (Max - Min);
        Max = maxFreq;
    }
    if (Min < 0.0001)
        Min = 0;
    if (Min == FreqMin && Max == FreqMax)
        return;
    RequestRefinement();
    SetPlotting(false);
    FreqMin = Min;
    FreqMax = Max;
    BuildRowBins();
    RedrawKind = rkData;
}

// ---------------------------------------------------------------------------------------------
// Paint and double click

void tSpectrumGraph::Paint()
{
    // Paint is skipped while an analysis runs or during a view change.
    if (Updating() || !Plotting())
        return;
    tSpectrumSpeechEdit* d = Document();
    // The spectrogram needs spectra: synthesis runs first when the output is stale, then the
    // analysis, with Updating set so paints during them return at once. Any exception becomes the
    // error text, and Updating is cleared before it is shown.
    if (d && Content == vmSpectrogram && !d->SpectraValid && !paintFailed_) {
        SetUpdating(true);
        RefinePending = false;
        std::string error;
        try {
            if (!d->OutputValid)
                d->StartSynthesis();
            d->StartSpectralAnalysis();
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "Error";
        }
        SetUpdating(false);
        if (!error.empty()) {
            // Shown once; the view draws what it has and tries again after the next view change.
            paintFailed_ = true;
            if (IDocumentWindow* w = Window() ? Window()->DocumentWindow() : nullptr)
                w->ShowErrorBox(error);
        }
        // State may have changed during the analysis or the error box, so it is checked again
        // before drawing.
        if (Updating() || !Plotting())
            return;
    }
    // The rows follow the plot's size (surfaces re-created after a display change included).
    if (SpectralContent() && rowsForSize_ != deviceSize())
        UpdateRowCount();
    if (!Is3D)
        tBookmSpGraph::Paint();
    else
        paint3D();
}

void tSpectrumGraph::DblClick(Qt::KeyboardModifiers Shift)
{
    // A plain double click selects everything; with Ctrl it restores the starting view angles,
    // refreshes the status bar when panel 0 shows angles (mode 2, sdAngles in the form's header)
    // and unchecks the standpoint and torsion buttons.
    if (!(Shift & Qt::ControlModifier)) {
        MainWindow().ExecuteCommand("ActEditSelectAll");
        return;
    }
    Azimuth = kInitialAzimuth;
    Elevation = kInitialElevation;
    RedrawKind = rkAll;
    Repaint();
    if (ISpectrumGraphHost* h = host(); h && h->StatusTag() == 2)
        if (IDocumentWindow* w = Window()->DocumentWindow())
            w->UpdateStatusBar();
    IMainWindow& main = MainWindow();
    for (const char* b : kStandpointButtons)
        main.SetCommandChecked(b, false);
    main.SetCommandChecked("ButTorsion", false);
}

void tSpectrumGraph::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        DblClick(event->modifiers());
}

// ---------------------------------------------------------------------------------------------
// Drawing

bool tSpectrumGraph::CellsMode() const
{
    // True when drawing uses colour cells: spectrogram or noise part on the two-dimensional
    // time-frequency plane, with frames.
    return !Is3D && Plane == vmTimeFreq && (Content == vmSpectrogram || Content == vmNoisePart) && Document() &&
           Document()->AnalysisFrames > 0;
}

void tSpectrumGraph::CellsSpan(int& b0, int& b1) const
{
    const tSpectrumSpeechEdit* d = Document();
    b0 = b1 = 0;
    if (!d || d->AnalysisFrames < 1)
        return;
    // From the first frame's column to one past the last frame's.
    b0 = XOfSample(double(d->FramePos[0]));
    b1 = XOfSample(double(d->FramePos[std::size_t(d->AnalysisFrames) - 1])) + 1;
}

// The walk over drawing columns: a fixed step of samples, the frame index and position of each.
struct tSpectrumGraph::ColumnWalk {
    // Starts at the sample under pixel fromX, aligned down to a multiple of step (cells × samples
    // per pixel). Every strip therefore samples the same columns: with 10 samples per pixel and
    // three-pixel cells, step is 30 and sample 95 starts at 90. Before the first frame it starts
    // at frame 0 aligned down; otherwise the index hint walks back until its frame begins at or
    // before s.
    const tSpectrumSpeechEdit& d;
    SampleIndex step = 1;
    int pixelStep = 1;
    SampleIndex s = 0;
    int x = 0;
    int index = 0;
    float pos = 0;
    bool stop = false;
    int toX = 0;

    ColumnWalk(const tSpectrumGraph& g, int fromX, int toX_, int cells, int frameIndex) : d(*g.doc_), toX(toX_)
    {
        const SampleIndex S = std::max<SampleIndex>(g.SamplesPerPixel, 1);
        step = cells * S;
        pixelStep = cells;
        s = SampleIndex(fromX - int(g.Dimensions().LeftMargin()) - 1) * S + g.FirstVisible;
        index = std::clamp(frameIndex, 0, d.AnalysisFrames - 1);
        if (s <= d.FramePos[0]) {
            s = floorDiv(d.FramePos[0], step) * step;
            index = 0;
            pos = 0;
        } else {
            s = floorDiv(s, step) * step;
            while (index > 0 && d.FramePos[std::size_t(index)] > s)
                --index;
            pos = g.FramePosition(s, index);
        }
        x = g.XOfSample(double(s));
        stop = x >= toX;
    }

    // Frame position of the column one step before the current one: the first column of a strip
    // spans the same frames as it does inside a wider strip, so a scrolled strip joins seamlessly.
    float PreviousPos(const tSpectrumGraph& g) const
    {
        const SampleIndex p = s - step;
        if (p <= d.FramePos[0])
            return 0;
        int i = index;
        while (i > 0 && d.FramePos[std::size_t(i)] > p)
            --i;
        return g.FramePosition(p, i);
    }

    // The index moves forward until s lies in [FramePos[index], FramePos[index + 1]); at or past
    // the last frame the position stays at the last frame.
    void Next(const tSpectrumGraph& g)
    {
        s += step;
        x += pixelStep;
        const int last = d.AnalysisFrames - 1;
        while (index < last && (s < d.FramePos[std::size_t(index)] || s >= d.FramePos[std::size_t(index) + 1]))
            ++index;
        pos = index >= last ? float(last) : g.FramePosition(s, index);
        stop = x >= toX;
    }
};

// Draws the strip FromX..ToX of the plot. The clip ends one pixel past the last frame, so nothing
// is drawn after the analysed range. The frame at the strip's start is the walks' starting hint.
// Contours are drawn even when the clip is empty.
void tSpectrumGraph::DrawData(int FromX, int ToX)
{
    tSpectrumSpeechEdit* d = Document();
    plat::Surface* surface = backSurface();
    if (!d || d->AnalysisFrames < 1 || !PlotPixelProc || !surface || !surface->isLocked() || Is3D)
        return;
    if (PlotRight <= PlotLeft || PlotBottom <= PlotTop)
        return; // a squeezed plot shows nothing
    const int n = d->AnalysisFrames;
    PlotClip.Left = std::max(FromX + 1, PlotLeft);
    PlotClip.Right = std::min(ToX, PlotRight);
    const int e = XOfSample(double(d->FramePos[std::size_t(n) - 1])) + 1;
    if (ToX > e) {
        ToX = e;
        PlotClip.Right = std::min(e + 1, PlotRight);
    }
    if (PlotClip.Left < PlotClip.Right || Content <= vmGainScale) {
        const SampleIndex at = std::max<SampleIndex>(SampleIndex(FromX - PlotLeft) * SamplesPerPixel + FirstVisible, 0);
        const int frameIndex = d->FrameIndexAt(at);
        if (Content <= vmGainScale)
            DrawContour(FromX, ToX);
        else if (Content == vmHarmonicPart)
            drawHarmonicTraces(FromX, ToX, frameIndex, Plane == vmTimeFreq);
        else if (Plane == vmTimeFreq)
            drawCells(FromX, ToX, frameIndex);
        else
            drawAmplitudeLines(FromX, ToX, frameIndex);
    }
    // drawCells and the trimming above change the right clip edge; it is restored for later
    // drawing.
    PlotClip.Right = PlotRight;
}

// Each walk step covers three pixels. Values become colour indexes kept for the previous and
// current column, and each row r is a 3×3 block at y = PlotBottom - 3r with corners TL (previous,
// r), TR (current, r), BL (previous, r-1) and BR (current, r-1); the other pixels interpolate at
// thirds along the edges and diagonals. Example: TL = 0, TR = 90 gives 0, 30, 60 along the top.
void tSpectrumGraph::drawCells(int FromX, int ToX, int frameIndex)
{
    const auto source = ColumnSource;
    if (!source)
        return;
    const int rows = RowCount;
    std::vector<float> values(static_cast<std::size_t>(rows));
    std::vector<int> prev(static_cast<std::size_t>(rows)), cur(static_cast<std::size_t>(rows));
    auto column = [&](std::vector<int>& out, float A, float B) {
        (this->*source)(values.data(), A, B);
        for (int r = 0; r < rows; ++r)
            out[std::size_t(r)] = ColorIndex(values[std::size_t(r)]);
    };
    ColumnWalk walk(*this, FromX, ToX, 3, frameIndex);
    column(prev, walk.PreviousPos(*this), walk.pos);
    int x0 = walk.x;
    float pos0 = walk.pos;
    auto put = [](int x, int y, int c) {
        PlotColorIndex = std::uint32_t(c);
        PlotPixelProc(x, y, nullptr);
    };
    // Rows whose block lies wholly above or below the plot are skipped.
    const int rFirst = std::max(1, (PlotBottom - PlotClip.Bottom) / 3 - 1);
    const int rLast = std::min(rows - 1, (PlotBottom - PlotClip.Top) / 3 + 1);
    while (!walk.stop) {
        walk.Next(*this);
        column(cur, pos0, walk.pos);
        // A block is drawn when any of its three columns x0..x0+2 meets the clip.
        if (x0 + 2 >= PlotClip.Left && x0 < PlotClip.Right) {
            for (int r = rFirst; r <= rLast; ++r) {
                const int y = PlotBottom - 3 * r;
                const int TL = prev[std::size_t(r)], TR = cur[std::size_t(r)];
                const int BL = prev[std::size_t(r) - 1], BR = cur[std::size_t(r) - 1];
                put(x0, y, TL);
                put(x0 + 1, y, TL + (TR - TL) / 3);
                put(x0 + 2, y, TR - (TR - TL) / 3);
                put(x0, y + 1, TL + (BL - TL) / 3);
                put(x0, y + 2, BL - (BL - TL) / 3);
                put(x0 + 1, y + 1, TL + (BR - TL) / 3);
                put(x0 + 2, y + 2, BR - (BR - TL) / 3);
                put(x0 + 2, y + 1, TR + (BL - TR) / 3);
                put(x0 + 1, y + 2, BL - (BL - TR) / 3);
            }
        }
        std::swap(prev, cur);
        x0 = walk.x;
        pos0 = walk.pos;
    }
    // When the walk ended exactly at ToX on the last frame, one column closes the right edge from
    // the last column's colours; the clip is opened to PlotRight, since DrawData narrowed it to
    // one past the last frame.
    if (walk.x == ToX && walk.index >= Document()->AnalysisFrames - 1) {
        PlotClip.Right = PlotRight;
        const int x = walk.x;
        for (int r = rFirst; r <= rLast; ++r) {
            const int y = PlotBottom - 3 * r;
            const int K = prev[std::size_t(r)], K1 = prev[std::size_t(r) - 1];
            put(x, y, K);
            put(x, y + 1, K + (K1 - K) / 3);
            put(x, y + 2, K1 - (K1 - K) / 3);
        }
    }
}

// One line per row across the strip, one pixel per step. y is the row's display fraction times the
// scale's full value, mapped through YScale and YOffset. Colour depends on frequency: 255 at bin
// 0, falling to 0 at the top bin. Example: NumBins 513 and a row at bin 128 give (1 - 0.25) · 255
// = 191.25, so 191.
void tSpectrumGraph::drawAmplitudeLines(int FromX, int ToX, int frameIndex)
{
    tSpectrumSpeechEdit* d = Document();
    const auto source = ColumnSource;
    if (!source)
        return;
    const int rows = RowCount;
    const double M = YScale * AmplScaleFullValue(AmplScale);
    std::vector<float> values(static_cast<std::size_t>(rows));
    std::vector<int> y0(static_cast<std::size_t>(rows)), y1(static_cast<std::size_t>(rows)),
        colours(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        colours[std::size_t(r)] = nearest((1.0 - RowBins[std::size_t(r)] / double(d->NumBins - 1)) * 255);
    auto column = [&](std::vector<int>& out, float A, float B) {
        (this->*source)(values.data(), A, B);
        for (int r = 0; r < rows; ++r)
            out[std::size_t(r)] = nearest(double(values[std::size_t(r)]) * M + YOffset);
    };
    ColumnWalk walk(*this, FromX, ToX, 1, frameIndex);
    column(y0, walk.PreviousPos(*this), walk.pos);
    int x0 = walk.x;
    float pos0 = walk.pos;
    while (!walk.stop) {
        walk.Next(*this);
        column(y1, pos0, walk.pos);
        for (int r = 0; r < rows; ++r) {
            PlotColorIndex = std::uint32_t(std::clamp(colours[std::size_t(r)], 0, 255));
            ClippedLineDDA(x0, y0[std::size_t(r)], walk.x, y1[std::size_t(r)], PlotClip.Left, PlotClip.Top,
                           PlotClip.Right, PlotClip.Bottom, PlotPixelProc, nullptr);
        }
        std::swap(y0, y1);
        x0 = walk.x;
        pos0 = walk.pos;
    }
}

void tSpectrumGraph::drawHarmonicTraces(int FromX, int ToX, int frameIndex, bool timeFreq)
{
    tSpectrumSpeechEdit* d = Document();
    // HarmonicRow reads RowStepValues, so they are refreshed for this graph's rows first.
    UpdateRowStep();
    const std::size_t size = std::size_t(d->MaxHarm) + 1;
    std::vector<float> rows0(size), rows1(size), vals0(size), vals1(size);
    std::vector<int> q0(size), q1(size), y0(size), y1(size);
    const double M = YScale * AmplScaleFullValue(AmplScale);
    const double maxFreq = d->MaxFreq;
    const int plotH = std::max(PlotBottom - PlotTop, 1);
    // On the time-frequency plane colour follows amplitude and y the row, one row per pixel. On
    // the amplitude plane y follows amplitude and colour the harmonic's frequency, FreqMin +
    // row·(FreqMax - FreqMin)/plotH, as 255·(1 - f/MaxFreq), the same colouring as
    // drawAmplitudeLines.
    auto colourAndY = [&](const std::vector<float>& rows, const std::vector<float>& vals, std::vector<int>& q,
                          std::vector<int>& y, int first, int last) {
        for (int k = first; k <= last; ++k) {
            if (timeFreq) {
                q[std::size_t(k)] = ColorIndex(vals[std::size_t(k)]);
                y[std::size_t(k)] = PlotBottom - nearest(rows[std::size_t(k)]);
            } else {
                const double c = 255 * (1 - FreqMin / maxFreq) -
                                 rows[std::size_t(k)] * 255 * (FreqMax - FreqMin) / (plotH * maxFreq);
                q[std::size_t(k)] = std::clamp(nearest(c), 0, 255);
                y[std::size_t(k)] = nearest(double(vals[std::size_t(k)]) * M + YOffset);
            }
        }
    };
    ColumnWalk walk(*this, FromX, ToX, 1, frameIndex);
    int first0 = 0, last0 = -1, first1 = 0, last1 = -1;
    HarmonicPartColumn(rows0.data(), vals0.data(), walk.PreviousPos(*this), walk.pos, first0, last0);
    double pitch0 = lastPitch_;
    colourAndY(rows0, vals0, q0, y0, first0, last0);
    int x0 = walk.x;
    float pos0 = walk.pos;
    while (!walk.stop) {
        walk.Next(*this);
        HarmonicPartColumn(rows1.data(), vals1.data(), pos0, walk.pos, first1, last1);
        const double pitch1 = lastPitch_;
        colourAndY(rows1, vals1, q1, y1, first1, last1);
        // Each harmonic present in either column gets a segment. One present on one side only
        // keeps its colour; on the time-frequency plane it runs to where it would lie at the other
        // column's pitch, otherwise it stays flat. Example: last0 = 11, last1 = 12 gives harmonic
        // index 12 a start at its row for pitch0, so a harmonic entering the range is drawn in
        // from the edge.
        const bool has0 = first0 <= last0, has1 = first1 <= last1;
        const int from = std::min(has0 ? first0 : first1, has1 ? first1 : first0);
        const int to = std::max(last0, last1);
        for (int k = from; k <= to; ++k) {
            const bool in0 = k >= first0 && k <= last0, in1 = k >= first1 && k <= last1;
            if (!in0 && !in1)
                continue;
            int ya = y0[std::size_t(k)], qa = q0[std::size_t(k)];
            int yb = y1[std::size_t(k)], qb = q1[std::size_t(k)];
            if (!in0) {
                qa = qb;
                ya = timeFreq && pitch0 > 0 ? PlotBottom - nearest(HarmonicRow(k + 1, pitch0)) : yb;
            } else if (!in1) {
                qb = qa;
                yb = timeFreq && pitch1 > 0 ? PlotBottom - nearest(HarmonicRow(k + 1, pitch1)) : ya;
            }
            DrawShadedLine(x0, ya, qa, walk.x, yb, qb);
        }
        std::swap(rows0, rows1);
        std::swap(vals0, vals1);
        std::swap(q0, q1);
        std::swap(y0, y1);
        first0 = first1;
        last0 = last1;
        pitch0 = pitch1;
        x0 = walk.x;
        pos0 = walk.pos;
    }
}

namespace {
// State of the line being drawn, read by shadedLineProc through this variable because the line
// stepper passes it no data; one line is drawn at a time.
struct ShadeState {
    int x1, y1, q1;
    double slope;
    bool byX;
};
ShadeState shadeState;

// Colour goes linearly along the major axis from q1 at the start: x1 = 10, q1 = 0, x2 = 20, q2 =
// 100 gives 50 at x = 15.
void shadedLineProc(int x, int y, void*)
{
    const ShadeState& s = shadeState;
    const double q = s.slope * (s.byX ? x - s.x1 : y - s.y1) + s.q1;
    PlotColorIndex = std::uint32_t(std::clamp(nearest(q), 0, 255));
    PlotPixelProc(x, y, nullptr);
}
} // namespace

void tSpectrumGraph::DrawShadedLine(int x1, int y1, int q1, int x2, int y2, int q2)
{
    if (!PlotPixelProc)
        return;
    ShadeState& s = shadeState;
    s.x1 = x1;
    s.y1 = y1;
    s.q1 = q1;
    // The slope runs over the longer axis, which is also the stepper's major axis; a line of zero
    // length keeps colour q1.
    s.byX = std::abs(x2 - x1) > std::abs(y2 - y1);
    const int d = s.byX ? x2 - x1 : y2 - y1;
    s.slope = d != 0 ? double(q2 - q1) / d : 0;
    ClippedLineDDA(x1, y1, x2, y2, PlotClip.Left, PlotClip.Top, PlotClip.Right, PlotClip.Bottom, &shadedLineProc,
                   nullptr);
}

// Draws the grid-coloured control polygon, whose vertices go from frame to sample to pixel, with
// segments only where they overlap the strip. The interior knots take positions 1..K-2 from knot
// points 2..K-1. The curve is drawn column by column, and then 5×5 marks for vertices and knots.
void tSpectrumGraph::DrawContour(int FromX, int ToX)
{
    tSpectrumSpeechEdit* d = Document();
    if (!Contour || !d)
        return;
    const int left = PlotClip.Left, right = PlotClip.Right;
    auto line = [&](int xa, int ya, int xb, int yb) {
        ClippedLineDDA(xa, ya, xb, yb, PlotClip.Left, PlotClip.Top, PlotClip.Right, PlotClip.Bottom, PlotPixelProc,
                       nullptr);
    };
    // Control polygon.
    PlotColorIndex = palGrid;
    const int values = Contour->ValueCount;
    ContourVertices.resize(std::size_t(std::max(values, 0)));
    for (int i = 0; i < values; ++i) {
        SplinePoint p;
        Contour->GetControlPoint(i, p);
        TContourPoint& v = ContourVertices[std::size_t(i)];
        v.X = XOfSample(double(d->FrameToSample(p.X)));
        v.Y = YOfValue(p.Y);
        if (i > 0) {
            const TContourPoint& u = ContourVertices[std::size_t(i) - 1];
            if (u.X < right && v.X >= left)
                line(u.X, u.Y, v.X, v.Y);
        }
    }
    // Interior knots.
    const int K = Contour->KnotCount;
    // The knot array grows when the contour has gained knots since AttachContour; it is never
    // shrunk here.
    if (int(ContourKnots.size()) < std::max(K - 1, 1))
        ContourKnots.resize(std::size_t(std::max(K - 1, 1)));
    for (int i = 1; i <= K - 2; ++i) {
        SplinePoint p;
        Contour->GetKnotPoint(i + 1, p);
        ContourKnots[std::size_t(i)].X = XOfSample(double(d->FrameToSample(p.X)));
        ContourKnots[std::size_t(i)].Y = YOfValue(p.Y);
    }
    // The curve, one column at a time.
    PlotColorIndex = palWindowText;
    if (d->AnalysisFrames > 0) {
        const SampleIndex at = std::max<SampleIndex>(SampleIndex(FromX - PlotLeft) * SamplesPerPixel + FirstVisible, 0);
        ColumnWalk walk(*this, FromX, ToX, 1, d->FrameIndexAt(at));
        auto valueAt = [&](float pos) {
            // The pitch contour is drawn as its scale from GetScale, not as its raw spline value.
            return Content == vmPitchScale ? d->PitchScale.GetScale(pos) : Contour->Value(pos);
        };
        int xa = walk.x, ya = YOfValue(valueAt(walk.pos));
        while (!walk.stop) {
            walk.Next(*this);
            const int yb = YOfValue(valueAt(walk.pos));
            line(xa, ya, walk.x, yb);
            xa = walk.x;
            ya = yb;
        }
        // ClippedLineDDA leaves out each line's end point, so the curve's last point is plotted
        // here.
        if (xa >= PlotClip.Left && xa < PlotClip.Right)
            PlotPixelProc(xa, ya, nullptr);
    }
    // Marks whole at the strip's edges.
    PlotClip.Left = std::max(PlotClip.Left - 2, PlotLeft);
    PlotClip.Right = std::min(PlotClip.Right + 2, PlotRight);
    auto mark = [&](const TContourPoint& p) {
        // A mark is skipped when its centre lies outside PlotLeft-1..PlotRight.
        if (p.X < PlotLeft - 1 || p.X > PlotRight)
            return;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                PlotPixelProc(p.X + dx, p.Y + dy, nullptr);
    };
    // A flat contour carries its values on the curve, often along a grid line.
    if (!ContourVertices.empty())
        PlotValueMarkFrames(ContourVertices.data(), 0, int(ContourVertices.size()) - 1, PlotLeft, PlotRight);
    // Selected marks go last: on a long contour seen whole the points lie closer than a mark is
    // wide, and the squares of their neighbours would hide them.
    for (const bool selected : {false, true}) {
        // Unselected marks use the grid and text colours; selected ones use fixed palette indexes
        // 224 for vertices and 165 for knots.
        PlotColorIndex = selected ? 224u : std::uint32_t(palGrid);
        for (const TContourPoint& v : ContourVertices)
            if (v.Selected == selected)
                mark(v);
        PlotColorIndex = selected ? 165u : std::uint32_t(palWindowText);
        for (int i = 1; i <= K - 2 && i < int(ContourKnots.size()); ++i)
            if (ContourKnots[std::size_t(i)].Selected == selected)
                mark(ContourKnots[std::size_t(i)]);
    }
}

// ---------------------------------------------------------------------------------------------
// Clipped line stepping

void ClippedLineDDA(int x1, int y1, int x2, int y2, int left, int top, int right, int bottom,
                    void (*plot)(int x, int y, void* data), void* data)
{
    // Integer line stepping from (x1, y1) toward (x2, y2) that leaves out the end point. It plots
    // only steps whose major coordinate lies in left..right-1 or top..bottom-1; the minor
    // coordinate is not clipped. Differences are 64-bit so distant coordinates do not overflow,
    // and a zero-length line plots nothing.
    const std::int64_t dx = std::abs(std::int64_t(x2) - x1);
    const std::int64_t dy = std::abs(std::int64_t(y2) - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    const bool xMajor = dx >= dy;
    const std::int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const int sMajor = xMajor ? sx : sy, sMinor = xMajor ? sy : sx;
    const std::int64_t m1 = xMajor ? x1 : y1, n1 = xMajor ? y1 : x1;
    const std::int64_t lo = xMajor ? left : top, hi = (xMajor ? right : bottom) - 1;
    if (major == 0 || hi < lo)
        return;
    // Steps i (0 .. major - 1) whose major coordinate m1 + sMajor * i lies in [lo, hi].
    std::int64_t iFrom, iTo;
    if (sMajor > 0) {
        iFrom = std::max<std::int64_t>(0, lo - m1);
        iTo = std::min<std::int64_t>(major - 1, hi - m1);
    } else {
        iFrom = std::max<std::int64_t>(0, m1 - hi);
        iTo = std::min<std::int64_t>(major - 1, m1 - lo);
    }
    if (iFrom > iTo)
        return;
    // The stepping's state after iFrom steps: the minor steps taken so far follow in closed form
    // (ties step only in the positive direction, as the plain stepping does).
    const bool tieSteps = sMinor > 0;
    // c counts the minor steps the plain stepping takes before step iFrom. Example: major 10,
    // minor 3, iFrom 4, rising minor: num = 24 - 10 = 14, c = 14 / 20 + 1 = 1, and err = 6 - 10 +
    // 24 - 20 = 0, matching the error a plain loop reaches at step 4 after one minor step.
    const std::int64_t num = 2 * minor * iFrom - major;
    std::int64_t c;
    if (iFrom == 0)
        c = 0;
    else if (tieSteps)
        c = (num >= 0 ? num / (2 * major) : -((-num + 2 * major - 1) / (2 * major))) + 1;
    else
        c = num > 0 ? (num + 2 * major - 1) / (2 * major) : -((-num) / (2 * major));
    // Never below zero when the clip starts before the line.
    c = std::max<std::int64_t>(c, 0);
    std::int64_t err = 2 * minor - major + 2 * minor * iFrom - 2 * major * c;
    std::int64_t n = n1 + sMinor * c;
    for (std::int64_t i = iFrom; i <= iTo; ++i) {
        const std::int64_t m = m1 + sMajor * i;
        if (xMajor)
            plot(int(m), int(n), data);
        else
            plot(int(n), int(m), data);
        // An error of exactly zero steps the minor coordinate only when it rises, the same rule
        // the closed form above assumes.
        if (err > 0 || (err == 0 && tieSteps)) {
            n += sMinor;
            err -= 2 * major;
        }
        err += 2 * minor;
    }
}

} // namespace vx
