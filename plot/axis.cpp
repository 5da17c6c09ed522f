/*
 * Derives an axis's tick step, first tick, label texts and pixel scale from its range, and maps
 * values to pixels and back. The setters of TAxis, TDimensions and TAppearance store a value and
 * call graph_.propertyChanged; setting min, max or step also turns off auto sizing or auto
 * stepping. CalcMetrics sets FValid and FScale and, when auto stepping, FStepSize through
 * CalcStepSize. That picks a power-of-ten base and refines it with GraphStepTable, using label
 * height for y and measured label widths for x. FirstTickValue also sets FLabelDecimals when these
 * are automatic, and FormatAxisLabel reads them.
 */
#include "plot/axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vx {

namespace {

// log10(e): multiplying a natural log by it gives a base-10 log.
constexpr double kLog10e = 0.4342944818;
constexpr int kPixelClamp = 20000;
// Bounds the tick walks: a step below the resolution of the values would never advance.
constexpr int kMaxTickWalk = 1000000;

// Room between two margins; a control smaller than its margins has no room, not a wrapped one.
int room(int size, int lowMargin, int highMargin) { return std::max(0, size - lowMargin - highMargin); }

// Truncation toward zero that stays defined for quotients beyond the 64-bit range.
double truncQuotient(double q)
{
    // NaN and infinities give 0.
    if (!std::isfinite(q))
        return 0;
    // Converting a double beyond the int64 range is undefined; at these magnitudes a double has no
    // fraction, so trunc returns the value unchanged.
    if (std::fabs(q) >= 9.2e18)
        return std::trunc(q);
    return static_cast<double>(static_cast<std::int64_t>(q));
}

// True for texts such as "-0.00" that contain no nonzero digit.
bool allZeroDigits(const std::string& s) { return s.find_first_of("123456789") == std::string::npos; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Label texts

std::string formatExponent(double x, int decimals)
{
    char buf[64];
    // For example, 12500 with 2 decimals prints "1.25E+04", which the code below turns into
    // "1.25E+4".
    std::snprintf(buf, sizeof buf, "%.*E", std::clamp(decimals, 1, 16), x);
    std::string s(buf);
    // Exponent with as few digits as needed, sign always written.
    auto e = s.find('E');
    // e + 2 skips the 'E' and its sign. Texts without an 'E', such as those for infinity or NaN,
    // are returned unchanged.
    if (e == std::string::npos || e + 2 > s.size())
        return s;
    std::string digits = s.substr(e + 2);
    auto nz = digits.find_first_not_of('0');
    // An exponent of all zeros keeps a single "0", as in "1.0E+0".
    digits = nz == std::string::npos ? "0" : digits.substr(nz);
    return s.substr(0, e + 2) + digits;
}

std::string formatFixed(double x, int decimals)
{
    decimals = std::clamp(decimals, 0, 18);
    // Infinity and NaN go to the exponent form.
    if (!std::isfinite(x))
        return formatExponent(x);
    char buf[512];
    std::string s;
    double ax = std::fabs(x);
    if (ax == 0) {
        std::snprintf(buf, sizeof buf, "%.*f", decimals, 0.0);
        return buf;
    }
    // Seven significant digits: the mantissa digits and the decimal exponent.
    std::snprintf(buf, sizeof buf, "%.6e", ax);
    std::string m(buf);
    // For example, 1234.5678 gives "1.234568e+03", so exp10 is 3.
    int exp10 = std::atoi(m.c_str() + m.find('e') + 1);
    // An integer part of more than seven digits, such as 12345678 (exp10 7), is shown in exponent
    // form.
    if (exp10 + 1 > 7)
        return formatExponent(x);
    // For example, 1234.5678 with 2 decimals needs 4 + 2 = 6 digits, so it prints "1234.57". With
    // 4 decimals it would need 8, so the other branch prints "1234.5680".
    if (exp10 + 1 + decimals <= 7) {
        // Fewer than seven digits shown: one rounding at the last decimal.
        std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
        s = buf;
    } else {
        // More places than seven digits fill: place the digits, zeros beyond them.
        std::string digits = m.substr(0, 1) + m.substr(2, 6);
        std::string intPart, frac;
        if (exp10 >= 0) {
            intPart = digits.substr(0, exp10 + 1);
            frac = digits.substr(exp10 + 1);
        } else {
            intPart = "0";
            // For example, 0.00123456789 has exp10 -3, so frac is "00" followed by "1234568"; with
            // 10 decimals the result is "0.0012345680".
            frac = std::string(-exp10 - 1, '0') + digits;
        }
        if (static_cast<int>(frac.size()) < decimals)
            frac.append(decimals - frac.size(), '0');
        // Cuts without rounding, because the seven digits were rounded by the %.6e above.
        frac.resize(decimals);
        s = (x < 0 ? "-" : "") + intPart + (decimals > 0 ? "." + frac : "");
    }
    // A value that rounds to zero prints as zero, without a sign.
    if (!s.empty() && s[0] == '-' && allZeroDigits(s))
        s.erase(0, 1);
    return s;
}

// ---------------------------------------------------------------------------------------------
// TAxis

bool TAxis::isXAxis() const { return this == &graph_.XAxis(); }

void TAxis::changed() { graph_.propertyChanged(); }

void TAxis::SetMin(double v)
{
    // Cleared before the equality test, so setting the current value still turns auto sizing off,
    // though without a repaint.
    FAutoSizing = false;
    if (v == FMin)
        return;
    FMin = v;
    changed();
}

void TAxis::SetMax(double v)
{
    FAutoSizing = false;
    if (v == FMax)
        return;
    FMax = v;
    changed();
}

void TAxis::SetStepSize(double v)
{
    // As in SetMin, stepping turns manual even when the value is unchanged.
    FAutoStepping = false;
    if (v == FStepSize)
        return;
    FStepSize = v;
    changed();
}

void TAxis::SetAutoSizing(bool v)
{
    // The auto setters notify even when the value is unchanged.
    FAutoSizing = v;
    changed();
}
void TAxis::SetAutoStepping(bool v)
{
    FAutoStepping = v;
    changed();
}
void TAxis::SetTitle(const std::string& v)
{
    FTitle = v;
    changed();
}
void TAxis::SetLabelDecimals(int v)
{
    FLabelDecimals = v;
    changed();
}
void TAxis::SetAutoLabelDecimals(bool v)
{
    FAutoLabelDecimals = v;
    changed();
}

void TAxis::SetOffset(double v)
{
    // Unlike min, max and step, the offset setters leave the auto flags alone.
    if (v == FOffset)
        return;
    FOffset = v;
    changed();
}

void TAxis::SetOffsetType(TAxisOffsetType v)
{
    if (v == FOffsetType)
        return;
    FOffsetType = v;
    changed();
}

double TAxis::yStep(double range, double base, long long n) const
{
    const auto& T = GraphStepTable;
    int labelHeight = std::abs(graph_.Appearance().LabelFont().Height);
    int plotRoom = room(graph_.controlHeight(), graph_.Dimensions().BottomMargin(), graph_.Dimensions().TopMargin());
    // A zero-height font counts as 1 pixel, which avoids a division by zero.
    long long maxLabels = plotRoom / std::max(labelHeight, 1);
    double step = base;
    for (std::size_t j = 0; j < T.size(); ++j) {
        // Stops before a refinement that would need as many labels as fit; otherwise it takes the
        // first refinement that gives at least MinSteps steps.
        if (T[j] * n >= maxLabels)
            break;
        step = base / T[j];
        if (T[j] * n >= graph_.Appearance().MinSteps())
            break;
    }
    double s0 = step;
    // With a cap of 16 labels, each later table entry times the first step is tried in turn, up to
    // the sixth entry, until the range holds fewer steps than labels.
    maxLabels = std::min<long long>(maxLabels, 16);
    for (std::size_t k = 1; k <= 5; ++k) {
        if (range / step < static_cast<double>(maxLabels))
            break;
        step = T[k] * s0;
    }
    return step;
}

double TAxis::xStep(double range, double base, long long n)
{
    const auto& T = GraphStepTable;
    const int minSteps = graph_.Appearance().MinSteps();
    const double avail =
        room(graph_.controlWidth(), graph_.Dimensions().LeftMargin(), graph_.Dimensions().RightMargin());
    // Slightly above FMax, so that a tick landing on FMax after rounding still counts.
    const double limit = FMax + range * 0.0001;
    const FontSpec& font = graph_.Appearance().LabelFont();
    double step = base;
    // Each pass asks for one step fewer, so the steps grow coarser until the labels fit; when none
    // fits, the base is returned.
    int i = minSteps;
    // Each refinement divides the base by ten; past this many the values cannot be told apart.
    int refinements = 0;
    for (;;) {
        for (std::size_t j = 0; j < T.size(); ++j) {
            if (T[j] * n >= i) {
                step = base / T[j];
                break;
            }
        }
        --i;
        if (i <= 0)
            return base;
        // Written here because FirstTickValue reads FStepSize, and through FLabelDecimals so does
        // FormatAxisLabel.
        FStepSize = step;
        double v = FirstTickValue();
        long long count = 0;
        for (int walk = 0; v <= limit && walk < kMaxTickWalk; ++walk) {
            ++count;
            double next = v + step;
            // The step is below the resolution of v, so the walk could never advance.
            if (next == v)
                break;
            v = next;
        }
        // No tick falls within the range, so the base is refined tenfold and the search starts
        // over.
        if (count == 0) {
            if (++refinements > 400)
                return base;
            base /= 10;
            i = minSteps;
            continue;
        }
        // Each tick gets avail/count pixels; the step is accepted when the label at the value
        // where the walk stopped, plus 5 pixels, fits in that room.
        if (avail / static_cast<double>(count) >= graph_.measurer().TextWidth(font, FormatAxisLabel(v)) + 5)
            return step;
    }
}

double TAxis::CalcStepSize()
{
    double range = FMax - FMin;
    // An empty, reversed or non-finite range keeps the current step.
    if (!(range > 0) || !std::isfinite(range))
        return FStepSize;
    double lg = std::log(range) * kLog10e;
    if (lg < 0)
        lg = lg - 1;
    // For example, range 50 gives lg 1.699, p 2 and base 100, so q is 1. Range 5 gives base 1 and
    // q 5. Range 0.5 gives lg -1.301 after lowering, p -1 and base 0.1, so q is 5.
    double p = std::trunc(1.2 * lg);
    // exp(p / log10(e)) is 10^p.
    double base = std::exp(p / kLog10e);
    double q = std::ceil(range / base);
    // n is kept between 1 and 1e15, so the later products with table entries stay within range.
    long long n = q < 1 ? 1 : q > 1e15 ? static_cast<long long>(1e15) : static_cast<long long>(q);
    return isXAxis() ? xStep(range, base, n) : yStep(range, base, n);
}

double TAxis::FirstTickValue()
{
    if (!(FStepSize > 0) || !std::isfinite(FStepSize))
        return FMin;
    // The 0.01 step of slack keeps a minimum that sits just below a tick, because of rounding, on
    // that tick.
    double v = truncQuotient((FMin + 0.01 * FStepSize) / FStepSize) * FStepSize;
    // trunc rounds a negative quotient up, so a step is taken off. For example, FMin -3.5 with
    // step 1 gives -3, then -4; the test below then raises it to -3.
    if (FMin < 0)
        v = v - FStepSize;
    // For example, FMin 2.3 with step 0.5 gives 2.0, which is below the minimum, so the first tick
    // is 2.5.
    if (FMin > v)
        v = v + FStepSize;
    if (FAutoLabelDecimals) {
        double L = std::log10(FStepSize * 1.01 * 1.01);
        int t = static_cast<int>(std::clamp(std::trunc(L), -1000.0, 1000.0));
        // For example, step 0.5 gives L -0.29, t 0 and 1 decimal; step 0.05 gives t -1 and 2
        // decimals; step 2 gives 0. The 1.0201 factor keeps a computed 0.0999999 at 1 decimal,
        // like 0.1.
        int d = L >= 0 ? -t : 1 - t;
        FLabelDecimals = std::max(d, 0);
    }
    return v;
}

std::string TAxis::FormatAxisLabel(double Value) const
{
    double ax = std::fabs(Value);
    // The first test keeps a tick that is near zero only through rounding, small against the
    // range, in fixed form, so it prints as zero.
    if (ax >= (FMax - FMin) * 0.001 && (ax <= 0.000999 || ax >= 9999)) {
        // Two significant digits, more where ticks a step apart would print alike (12000 and
        // 12500 are 1.20E+4 and 1.25E+4, not both 1.2E+4).
        int decimals = 1;
        if (FStepSize > 0 && std::isfinite(FStepSize) && ax > 0 && std::isfinite(ax)) {
            // The step's leading digit, with the margin FirstTickValue allows a computed step.
            const double stepDigit = std::floor(std::log10(FStepSize * 1.01 * 1.01));
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.1E", ax);
            const int valueDigit = std::atoi(std::strchr(buf, 'E') + 1);
            // For example, value 12500 with step 500: stepDigit is floor(log10(510.05)), which is
            // 2; the value's exponent is 4, so it gets 2 decimals.
            decimals = static_cast<int>(std::clamp(valueDigit - stepDigit, 1.0, 16.0));
        }
        return formatExponent(Value, decimals);
    }
    return formatFixed(Value, FLabelDecimals);
}

void TAxis::CalcMetrics()
{
    // A NaN bound also fails this test. An invalid axis returns at once and keeps its old step and
    // scale.
    FValid = FMin < FMax;
    if (!FValid)
        return;
    if (FAutoStepping)
        FStepSize = CalcStepSize();
    const TDimensions& d = graph_.Dimensions();
    // The scale uses DrawWidth and DrawHeight, while the step search measures the control's size.
    int extent = isXAxis() ? room(graph_.DrawWidth, d.LeftMargin(), d.RightMargin())
                           : room(graph_.DrawHeight, d.TopMargin(), d.BottomMargin());
    // FScale is pixels per axis unit; the mappings below rely on it.
    FScale = extent / (FMax - FMin);
}

void TAxis::AutoSize()
{
    if (FMin == FMax) {
        // A flat nonzero range is widened to reach 0: 5..5 becomes 0..5, and -5..-5 becomes -5..0
        // after the swap.
        if (FMin != 0) {
            FMin = 0;
        } else {
            FMin = -1;
            FMax = 1;
        }
    }
    if (FMin > FMax)
        std::swap(FMin, FMax);
    // Unlike the setters, this does not call propertyChanged.
    FStepSize = CalcStepSize();
}

// ---------------------------------------------------------------------------------------------
// TDimensions and TAppearance: plain stores except where noted.

void TDimensions::SetLeftMargin(std::uint16_t v)
{
    FLeftMargin = v;
    graph_.propertyChanged();
}
void TDimensions::SetRightMargin(std::uint16_t v)
{
    FRightMargin = v;
    graph_.propertyChanged();
}
void TDimensions::SetTopMargin(std::uint16_t v)
{
    FTopMargin = v;
    graph_.propertyChanged();
}
void TDimensions::SetBottomMargin(std::uint16_t v)
{
    FBottomMargin = v;
    graph_.propertyChanged();
}
void TDimensions::SetXAxisTitleOffset(std::int32_t v)
{
    FXAxisTitleOffset = v;
    graph_.propertyChanged();
}
void TDimensions::SetYAxisTitleOffset(std::int32_t v)
{
    FYAxisTitleOffset = v;
    graph_.propertyChanged();
}
void TDimensions::SetXAxisLabelOffset(std::int32_t v)
{
    FXAxisLabelOffset = v;
    graph_.propertyChanged();
}
void TDimensions::SetYAxisLabelOffset(std::int32_t v)
{
    FYAxisLabelOffset = v;
    graph_.propertyChanged();
}

void TDimensions::SetTickLength(std::uint16_t v)
{
    FTickLength = v;
    // A zero length also turns ticks off; a nonzero length does not turn them back on.
    if (v == 0)
        graph_.Appearance().SetShowTicks(false); // repaints
    else
        graph_.propertyChanged();
}

void TAppearance::SetShowTicks(bool v)
{
    FShowTicks = v;
    graph_.propertyChanged();
}
void TAppearance::SetShowGraphLabels(bool v)
{
    FShowGraphLabels = v;
    graph_.propertyChanged();
}
void TAppearance::SetAxesColor(TColor v)
{
    FAxesColor = v;
    graph_.propertyChanged();
}
void TAppearance::SetMarginColor(TColor v)
{
    FMarginColor = v;
    graph_.propertyChanged();
}
void TAppearance::SetTitleFont(const FontSpec& v)
{
    FTitleFont = v;
    graph_.propertyChanged();
}
void TAppearance::SetLabelFont(const FontSpec& v)
{
    FLabelFont = v;
    graph_.propertyChanged();
}

void TAppearance::SetMinSteps(std::uint16_t v)
{
    // An out-of-range value is ignored but a repaint is still requested. For example, with
    // MaxSteps 20, MinSteps must be between 1 and 7.
    if (v != 0 && v < FMaxSteps / 2.5)
        FMinSteps = v;
    graph_.propertyChanged();
}

void TAppearance::SetMaxSteps(std::uint16_t v)
{
    // Accepted only above 2.5 times MinSteps and at most 90.
    if (v > FMinSteps * 2.5 && v <= 90)
        FMaxSteps = v;
    graph_.propertyChanged();
}

// ---------------------------------------------------------------------------------------------
// Mappings

AxisGraph::AxisGraph() : XAxis_(*this), YAxis_(*this), Dimensions_(*this), Appearance_(*this) {}

namespace {
int toPixel(double d, int margin)
{
    // NaN maps to the margin itself.
    if (std::isnan(d))
        d = 0;
    // Far offsets are capped, so the conversion to int below stays defined.
    if (std::fabs(d) > kPixelClamp)
        return d > 0 ? kPixelClamp : -kPixelClamp;
    return static_cast<int>(std::nearbyint(d)) + margin;
}
} // namespace

int AxisGraph::XToPixel(double X) const
{
    return toPixel((X - XAxis_.Min()) * XAxis_.Scale(), Dimensions_.LeftMargin());
}

int AxisGraph::YToPixel(double Y) const
{
    // Pixel rows grow downward, so Max sits at the top margin.
    return toPixel((YAxis_.Max() - Y) * YAxis_.Scale(), Dimensions_.TopMargin());
}

// An axis without room has no scale; every pixel then stands for its low end.
double AxisGraph::PixelToX(int P) const
{
    if (XAxis_.Scale() == 0)
        return XAxis_.Min();
    return (P - Dimensions_.LeftMargin()) / XAxis_.Scale() + XAxis_.Min();
}

double AxisGraph::PixelToY(int P) const
{
    if (YAxis_.Scale() == 0)
        return YAxis_.Max();
    return YAxis_.Max() - (P - Dimensions_.TopMargin()) / YAxis_.Scale();
}

} // namespace vx
