#include "platform/status_panels.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace plat {

namespace {
constexpr int kTextInset = 3; // text keeps clear of the panel's bevel
}

StatusPanels::StatusPanels(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

int StatusPanels::addPanel(int width, Qt::Alignment alignment)
{
    panels_.push_back(Panel{width, alignment, {}});
    update();
    return panelCount() - 1;
}

QString StatusPanels::panelText(int index) const
{
    return index >= 0 && index < panelCount() ? panels_[static_cast<std::size_t>(index)].text : QString();
}

void StatusPanels::setPanelText(int index, const QString& text)
{
    if (index < 0 || index >= panelCount())
        return;
    Panel& panel = panels_[static_cast<std::size_t>(index)];
    if (panel.text == text)
        return;
    panel.text = text;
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
    panels_[static_cast<std::size_t>(index)].width = std::max(0, width);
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

void StatusPanels::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

} // namespace plat
