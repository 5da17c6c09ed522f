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

namespace vx {

TRowStep RowStepValues;

tSpectrumGraph::tSpectrumGraph(QWidget* AOwner, ISpGraphWindow* Window) : tBookmSpGraph(AOwner, Window) {}

tSpectrumGraph::~tSpectrumGraph() = default;

tSpectrumSpeechEdit* tSpectrumGraph::Document() const { return nullptr; }

void tSpectrumGraph::SetViewMode(std::uint8_t) {}
void tSpectrumGraph::SetContent(std::uint8_t New) { Content = New; }
void tSpectrumGraph::SetAmplScale(std::uint8_t Scale) { AmplScale = Scale; }
void tSpectrumGraph::SetFreqScale(std::uint8_t Scale) { FreqScale = Scale; }
void tSpectrumGraph::SetPlane(std::uint8_t P) { Plane = P; }
void tSpectrumGraph::EnableSpectralCommands() {}
void tSpectrumGraph::AttachContour() {}
float tSpectrumGraph::LinDisplayValue(std::uint16_t, float Value) const { return Value; }
float tSpectrumGraph::DBDisplayValue(std::uint16_t, float Value) const { return vx::DBDisplayValue(Value); }
float tSpectrumGraph::SoneDisplayValue(std::uint16_t, float) const { return 0; }
int tSpectrumGraph::ColorIndex(float) { return 0; }
void tSpectrumGraph::BuildThresholdTable() {}
void tSpectrumGraph::UpdateRowCount() {}
void tSpectrumGraph::BuildRowBins() {}
void tSpectrumGraph::UpdateRowStep() {}
void tSpectrumGraph::SpectrogramColumn(float*, float, float) {}
void tSpectrumGraph::NoisePartColumn(float*, float, float) {}
void tSpectrumGraph::HarmonicPartColumn(float*, float*, float, float, int& First, int& Last) { First = 0; Last = -1; }
float tSpectrumGraph::FramePosition(SampleIndex, int) const { return 0; }
void tSpectrumGraph::DrawData(int, int) {}
void tSpectrumGraph::DrawContour(int, int) {}
void tSpectrumGraph::SetXRange(SampleIndex First, SampleIndex Count) { tBookmSpGraph::SetXRange(First, Count); }
void tSpectrumGraph::SetYRange(double Min, double Max) { tBookmSpGraph::SetYRange(Min, Max); }
void tSpectrumGraph::SetFreqRange(double, double) {}
void tSpectrumGraph::Paint() { tBookmSpGraph::Paint(); }
void tSpectrumGraph::DblClick(Qt::KeyboardModifiers) {}
void tSpectrumGraph::DrawShadedLine(int, int, int, int, int, int) {}
int tSpectrumGraph::XOfSample(double) const { return 0; }
int tSpectrumGraph::YOfValue(double) const { return 0; }
bool tSpectrumGraph::CellsMode() const { return false; }
void tSpectrumGraph::CellsSpan(int& b0, int& b1) const { b0 = b1 = 0; }
void tSpectrumGraph::mouseDoubleClickEvent(QMouseEvent* event) { tBookmSpGraph::mouseDoubleClickEvent(event); }
void tSpectrumGraph::RestoreYRange(double&, double&) {}
void tSpectrumGraph::drawCells(int, int, int) {}
void tSpectrumGraph::drawAmplitudeLines(int, int, int) {}
void tSpectrumGraph::drawHarmonicTraces(int, int, int, bool) {}
ISpectrumGraphHost* tSpectrumGraph::host() const { return dynamic_cast<ISpectrumGraphHost*>(Window()); }

void ClippedLineDDA(int, int, int, int, int, int, int, int, void (*)(int, int, void*), void*) {}

} // namespace vx
