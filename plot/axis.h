#pragma once
// The axis engine shared by both plot controls: axis settings, the tick-step search, the first
// tick, label texts, pixels-per-unit metrics and the value/pixel mappings. No Qt here: the
// controls hand in a text measurer and the numbers the engine needs of them.

#include <array>
#include <cstdint>
#include <string>

namespace vx {

// Colour reference as the platform's canvas takes it: 0x00BBGGRR.
using TColor = std::uint32_t;

// A font as the settings hold it. A negative height is the character height in pixels, a
// positive one the cell height.
struct FontSpec {
    std::string Name = "Arial";
    int Height = -9;
    TColor Color = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    bool operator==(const FontSpec&) const = default;
};

// Measures texts in a font; the control supplies it from the canvas it draws on.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual int TextWidth(const FontSpec& font, const std::string& text) const = 0;
    virtual int TextHeight(const FontSpec& font, const std::string& text) const = 0;
};

enum TAxisOffsetType : std::uint8_t { ao_Minimum = 0, ao_Maximum = 1, ao_percentage = 2, ao_absolute = 3 };

// Factors of the step search, T0 .. T8.
inline constexpr std::array<std::uint16_t, 9> GraphStepTable = {1, 2, 5, 10, 20, 50, 100, 200, 500};

class AxisGraph;

class TAxis {
public:
    explicit TAxis(AxisGraph& graph) : graph_(graph) {}
    TAxis(const TAxis&) = delete;
    TAxis& operator=(const TAxis&) = delete;

    bool Valid() const { return FValid; }
    double Scale() const { return FScale; }
    double Min() const { return FMin; }
    double Max() const { return FMax; }
    double StepSize() const { return FStepSize; }
    bool AutoSizing() const { return FAutoSizing; }
    bool AutoStepping() const { return FAutoStepping; }
    const std::string& Title() const { return FTitle; }
    int LabelDecimals() const { return FLabelDecimals; }
    bool AutoLabelDecimals() const { return FAutoLabelDecimals; }
    double Offset() const { return FOffset; }
    TAxisOffsetType OffsetType() const { return FOffsetType; }

    void SetMin(double v);
    void SetMax(double v);
    void SetStepSize(double v);
    void SetAutoSizing(bool v);
    void SetAutoStepping(bool v);
    void SetTitle(const std::string& v);
    void SetLabelDecimals(int v);
    void SetAutoLabelDecimals(bool v);
    void SetOffset(double v);
    void SetOffsetType(TAxisOffsetType v);

    double CalcStepSize();
    double FirstTickValue();
    std::string FormatAxisLabel(double Value) const;
    void CalcMetrics();
    void AutoSize();

    bool isXAxis() const;
    // Stores a step without the setter's rules: the axis drawing swaps in a usable step for
    // one drawing and puts the stored one back afterwards.
    void storeStepSize(double v) { FStepSize = v; }

private:
    friend class AxisGraph;
    double yStep(double range, double base, long long n) const;
    double xStep(double range, double base, long long n);
    void changed();

    AxisGraph& graph_;
    bool FValid = false;
    double FScale = 0;
    double FMin = 0;
    double FMax = 1;
    double FStepSize = 0.2;
    bool FAutoSizing = false;
    bool FAutoStepping = false;
    std::string FTitle;
    int FLabelDecimals = 1;
    bool FAutoLabelDecimals = true;
    double FOffset = 0;
    TAxisOffsetType FOffsetType = ao_Minimum;
};

class TDimensions {
public:
    explicit TDimensions(AxisGraph& graph) : graph_(graph) {}
    TDimensions(const TDimensions&) = delete;
    TDimensions& operator=(const TDimensions&) = delete;

    std::uint16_t LeftMargin() const { return FLeftMargin; }
    std::uint16_t RightMargin() const { return FRightMargin; }
    std::uint16_t TopMargin() const { return FTopMargin; }
    std::uint16_t BottomMargin() const { return FBottomMargin; }
    std::uint16_t TickLength() const { return FTickLength; }
    std::int32_t XAxisTitleOffset() const { return FXAxisTitleOffset; }
    std::int32_t YAxisTitleOffset() const { return FYAxisTitleOffset; }
    std::int32_t XAxisLabelOffset() const { return FXAxisLabelOffset; }
    std::int32_t YAxisLabelOffset() const { return FYAxisLabelOffset; }

    void SetLeftMargin(std::uint16_t v);
    void SetRightMargin(std::uint16_t v);
    void SetTopMargin(std::uint16_t v);
    void SetBottomMargin(std::uint16_t v);
    void SetTickLength(std::uint16_t v);
    void SetXAxisTitleOffset(std::int32_t v);
    void SetYAxisTitleOffset(std::int32_t v);
    void SetXAxisLabelOffset(std::int32_t v);
    void SetYAxisLabelOffset(std::int32_t v);

    // The axis drawing moves the left margin to fit the y title while it paints; that must not
    // trigger another paint.
    void adjustLeftMargin(std::uint16_t v) { FLeftMargin = v; }

private:
    AxisGraph& graph_;
    std::uint16_t FLeftMargin = 40;
    std::uint16_t FRightMargin = 15;
    std::uint16_t FTopMargin = 30;
    std::uint16_t FBottomMargin = 40;
    std::uint16_t FTickLength = 4;
    std::int32_t FXAxisTitleOffset = 4;
    std::int32_t FYAxisTitleOffset = 4;
    std::int32_t FXAxisLabelOffset = 2;
    std::int32_t FYAxisLabelOffset = 2;
};

class TAppearance {
public:
    explicit TAppearance(AxisGraph& graph) : graph_(graph) {}
    TAppearance(const TAppearance&) = delete;
    TAppearance& operator=(const TAppearance&) = delete;

    bool ShowTicks() const { return FShowTicks; }
    bool ShowGraphLabels() const { return FShowGraphLabels; }
    TColor AxesColor() const { return FAxesColor; }
    TColor MarginColor() const { return FMarginColor; }
    std::uint16_t MinSteps() const { return FMinSteps; }
    std::uint16_t MaxSteps() const { return FMaxSteps; }
    const FontSpec& TitleFont() const { return FTitleFont; }
    const FontSpec& LabelFont() const { return FLabelFont; }

    void SetShowTicks(bool v);
    void SetShowGraphLabels(bool v);
    void SetAxesColor(TColor v);
    void SetMarginColor(TColor v);
    void SetMinSteps(std::uint16_t v);
    void SetMaxSteps(std::uint16_t v);
    void SetTitleFont(const FontSpec& v);
    void SetLabelFont(const FontSpec& v);

private:
    AxisGraph& graph_;
    bool FShowTicks = true;
    bool FShowGraphLabels = true;
    TColor FAxesColor = 0;
    TColor FMarginColor = 0xF0F0F0;
    std::uint16_t FMinSteps = 6;
    std::uint16_t FMaxSteps = 50;
    FontSpec FTitleFont;
    FontSpec FLabelFont;
};

// What the axis engine sees of a plot control: the settings it owns, its sizes, the measurer,
// and the repaint that property writes ask for. Both plot controls derive from it.
class AxisGraph {
public:
    AxisGraph();
    virtual ~AxisGraph() = default;
    AxisGraph(const AxisGraph&) = delete;
    AxisGraph& operator=(const AxisGraph&) = delete;

    TAxis& XAxis() { return XAxis_; }
    TAxis& YAxis() { return YAxis_; }
    const TAxis& XAxis() const { return XAxis_; }
    const TAxis& YAxis() const { return YAxis_; }
    TDimensions& Dimensions() { return Dimensions_; }
    const TDimensions& Dimensions() const { return Dimensions_; }
    TAppearance& Appearance() { return Appearance_; }
    const TAppearance& Appearance() const { return Appearance_; }

    std::uint16_t DrawWidth = 0;
    std::uint16_t DrawHeight = 0;

    int XToPixel(double X) const;
    int YToPixel(double Y) const;
    double PixelToX(int P) const;
    double PixelToY(int P) const;

    // The control's own size (the step search measures it, not the drawing area).
    virtual int controlWidth() const = 0;
    virtual int controlHeight() const = 0;
    virtual const TextMeasurer& measurer() const = 0;
    // Called after a property write; the surface graph repaints while plotting.
    virtual void propertyChanged() {}

private:
    TAxis XAxis_;
    TAxis YAxis_;
    TDimensions Dimensions_;
    TAppearance Appearance_;
};

// Label text helpers, exposed for the tests and for the controls' own labels.
// Exponent form with `decimals` mantissa decimals (two significant digits by default).
std::string formatExponent(double x, int decimals = 1);
std::string formatFixed(double x, int decimals);

} // namespace vx
