/*
 * Keeps panels laid left to right, each with a width, a least width, an alignment and text. A
 * panel's left edge is the sum of the widths before it, and the last panel takes whatever the
 * widget has left. Text changes only widen a panel. Every width change goes through setWidth,
 * which repaints and emits panelsResized. fitPanel brings a panel back to the larger of its least
 * width and what its text needs.
 */
#include "platform/status_panels.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace plat {

namespace {
constexpr int kTextInset = 3; // text keeps clear of the panel's bevel
constexpr int kPanelGap = 2; // between a panel's bevel and the next panel
} // namespace

StatusPanels::StatusPanels(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

int StatusPanels::addPanel(int width, Qt::Alignment alignment)
{
    width = std::max(0, width);
    panels_.push_back(Panel{width, width, alignment, {}});
    update();
    return panelCount() - 1;
}

int StatusPanels::widthFor(const QString& text) const
{
    if (text.isEmpty())
        return 0;
    // Text advance plus the inset on both sides, the gap and one pixel. For example, 40 px of text
    // gives 40 + 6 + 2 + 1 = 49.
    return fontMetrics().horizontalAdvance(text) + 2 * kTextInset + kPanelGap + 1;
}

void StatusPanels::setWidth(std::size_t index, int width)
{
    Panel& panel = panels_[index];
    // Returning on an unchanged width means panelsResized fires only when the panels really move.
    if (panel.width == width)
        return;
    panel.width = width;
    update();
    emit panelsResized();
}

void StatusPanels::fitPanel(int index)
{
    if (index < 0 || index >= panelCount())
        return;
    const auto i = static_cast<std::size_t>(index);
    setWidth(i, std::max(panels_[i].leastWidth, widthFor(panels_[i].text)));
}

QString StatusPanels::panelText(int index) const
{
    return index >= 0 && index < panelCount() ? panels_[static_cast<std::size_t>(index)].text : QString();
}

void StatusPanels::setPanelText(int index, const QString& text)
{
    if (index < 0 || index >= panelCount())
        return;
    const auto i = static_cast<std::size_t>(index);
    Panel& panel = panels_[i];
    if (panel.text == text)
        return;
    panel.text = text;
    // The last panel is never widened, since it already stretches to the right edge.
    if (const int needed = widthFor(text); needed > panel.width && index < panelCount() - 1)
        setWidth(i, needed);
    // Only this panel is repainted here. A widening has already asked setWidth for a full update.
    update(panelRect(index));
}

int StatusPanels::panelWidth(int index) const
{
    return index >= 0 && index < panelCount() ? panels_[static_cast<std::size_t>(index)].width : 0;
}

void StatusPanels::setPanelWidth(int index, int width)
{
    if (index < 0 || index >= panelCount())
        return;
    const auto i = static_cast<std::size_t>(index);
    panels_[i].leastWidth = std::max(0, width);
    fitPanel(index);
    update();
}

Qt::Alignment StatusPanels::panelAlignment(int index) const
{
    return index >= 0 && index < panelCount() ? panels_[static_cast<std::size_t>(index)].alignment
                                              : Qt::Alignment(Qt::AlignLeft);
}

QRect StatusPanels::panelRect(int index) const
{
    if (index < 0 || index >= panelCount())
        return {};
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += panels_[static_cast<std::size_t>(i)].width;
    const int width =
        index == panelCount() - 1 ? std::max(0, this->width() - left) : panels_[static_cast<std::size_t>(index)].width;
    return QRect(left, 0, width, height());
}

QSize StatusPanels::sizeHint() const
{
    int width = 0;
    for (const Panel& panel : panels_)
        width += panel.width;
    return QSize(width, fontMetrics().height() + 8);
}

void StatusPanels::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (int i = 0; i < panelCount(); ++i) {
        // Taking two pixels off the top and right leaves the gap between panels. A panel two
        // pixels wide or less has nothing left and is skipped.
        const QRect rc = panelRect(i).adjusted(0, 2, -2, 0);
        if (rc.width() <= 0)
            continue;
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = rc;
        frame.lineWidth = 1;
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
        const Panel& panel = panels_[static_cast<std::size_t>(i)];
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rc.adjusted(kTextInset, 0, -kTextInset, 0), Qt::AlignVCenter | panel.alignment, panel.text);
    }
}

void StatusPanels::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Other metrics: every panel is fitted to its text again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        for (int i = 0; i + 1 < panelCount(); ++i)
            fitPanel(i);
}

void StatusPanels::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

} // namespace plat
