#include "platform/tab_set.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

namespace plat {

namespace {

// Margin left and right of a tab's text.
constexpr int kTabTextMargin = 5;

// The style's tabs are padded for a tab page's header; a strip that shares a status bar with
// panels keeps them close around their texts, so long texts fit without scroll arrows. The tab
// size and the place of its text both follow this one figure.
class CompactTabStyle : public QProxyStyle {
public:
    // On the application's own style.
    CompactTabStyle() : QProxyStyle(QApplication::style()->name()) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return 2 * kTabTextMargin;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

TabSet::TabSet(QWidget* parent) : QTabBar(parent)
{
    auto* style = new CompactTabStyle;
    style->setParent(this);
    setStyle(style);
    setFocusPolicy(Qt::NoFocus);
    setDrawBase(false);
    setExpanding(false);
}

bool TabSet::setTabIndex(int index)
{
    if (index < -1 || index >= count())
        return false;
    if (index != currentIndex() && allowed(index))
        setCurrentIndex(index);
    return currentIndex() == index;
}

void TabSet::setBackgroundColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    setAutoFillBackground(true);
}

void TabSet::tabChanging(int newTab, bool& allowChange)
{
    if (OnChange)
        OnChange(newTab, allowChange);
}

bool TabSet::tabHint(const QPoint& pos, QString& hint)
{
    const int index = tabAt(pos);
    if (index < 0)
        return false;
    hint = tabToolTip(index);
    return !hint.isEmpty();
}

QSize TabSet::tabSizeHint(int index) const
{
    QSize s = QTabBar::tabSizeHint(index);
    if (testAttribute(Qt::WA_Resized) && height() > 0)
        s.setHeight(std::min(s.height(), height()));
    return s;
}

bool TabSet::allowed(int newTab)
{
    bool allow = true;
    tabChanging(newTab, allow);
    return allow;
}

bool TabSet::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QString hint;
        if (tabHint(help->pos(), hint) && !hint.isEmpty()) {
            const int index = tabAt(help->pos());
            QToolTip::showText(help->globalPos(), hint, this, index >= 0 ? tabRect(index) : QRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QTabBar::event(event);
}

void TabSet::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int index = tabAt(event->position().toPoint());
        if (index >= 0 && index != currentIndex() && !allowed(index)) {
            event->accept();
            return;
        }
    }
    QTabBar::mousePressEvent(event);
}

void TabSet::keyPressEvent(QKeyEvent* event)
{
    int step = 0;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Up)
        step = -1;
    else if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Down)
        step = 1;
    if (step == 0) {
        QTabBar::keyPressEvent(event);
        return;
    }
    int index = currentIndex() + step;
    while (index >= 0 && index < count() && !isTabEnabled(index))
        index += step;
    if (index >= 0 && index < count())
        setTabIndex(index);
    event->accept();
}

#if QT_CONFIG(wheelevent)
void TabSet::wheelEvent(QWheelEvent* event)
{
    // The wheel would switch tabs without asking; the strip is too small to need it.
    event->ignore();
}
#endif

} // namespace plat
