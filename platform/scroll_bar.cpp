/*
 * Makes a horizontal Qt scroll bar scroll by the platform's own rules. The range, page size and
 * small and large changes are kept in its own fields and pushed into Qt through applyRange. Each
 * user action or Scroll call becomes a ScrollCode and a target position. deliver clamps that
 * position, reports it through OnScroll and returns where the thumb goes. The Qt range ends at
 * LastPosition rather than max_, so the thumb's page fits inside the range, and every setter
 * recomputes it.
 */
#include "platform/scroll_bar.h"

#include <algorithm>

namespace plat {

ScrollBar::ScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::NoFocus);
    applyRange();
    connect(this, &QAbstractSlider::actionTriggered, this, &ScrollBar::onAction);
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        // Dropping the thumb reports its final Position, then reports EndScroll at the position
        // deliver settled on.
        int pos = deliver(ScrollCode::Position, sliderPosition());
        deliver(ScrollCode::EndScroll, pos);
    });
}

// This is the highest top position that still shows a full page. With min 0, max 99 and page 10 it
// is 90; a page of 0 or 1 leaves it at max_, and it never falls below min_.
int ScrollBar::LastPosition() const { return std::max(min_, max_ - std::max(pageSize_ - 1, 0)); }

void ScrollBar::applyRange()
{
    // The thumb shows the page; clicks beside it move by LargeChange (see onAction).
    setRange(min_, LastPosition());
    setPageStep(std::max(pageSize_, 0));
}

void ScrollBar::SetPosition(int value) { setValue(std::clamp(value, min_, LastPosition())); }

void ScrollBar::SetMin(int value)
{
    min_ = value;
    // Raising the minimum past the maximum drags the maximum along with it, so the range never
    // inverts.
    if (max_ < min_)
        max_ = min_;
    applyRange();
}

void ScrollBar::SetMax(int value)
{
    max_ = std::max(value, min_);
    applyRange();
}

void ScrollBar::SetPageSize(int value)
{
    // The page can cover at most the whole range. With min 0 and max 99 it may be up to 100, which
    // makes LastPosition 0, so the bar cannot move.
    pageSize_ = std::clamp(value, 0, std::max(max_ - min_ + 1, 0));
    applyRange();
}

void ScrollBar::SetSmallChange(int value)
{
    smallChange_ = value;
    // onAction steps by smallChange_ itself; Qt's own step is only kept at 1 or more.
    setSingleStep(std::max(value, 1));
}

void ScrollBar::SetRedraw(bool on)
{
    setUpdatesEnabled(on);
    // Repaints once when drawing is turned back on.
    if (on)
        update();
}

int ScrollBar::deliver(ScrollCode code, int pos)
{
    pos = std::clamp(pos, min_, LastPosition());
    if (OnScroll)
        OnScroll(code, pos);
    // The returned position is clamped again, to the Qt range as it stands after OnScroll, since
    // the handler may have changed that range.
    return std::clamp(pos, minimum(), maximum());
}

void ScrollBar::onAction(int action)
{
    // Qt has moved the slider position by its own steps; the platform's steps decide instead.
    const int old = value();
    ScrollCode code;
    int pos;
    switch (action) {
    case SliderSingleStepAdd:
        code = ScrollCode::LineDown;
        pos = old + smallChange_;
        break;
    case SliderSingleStepSub:
        code = ScrollCode::LineUp;
        pos = old - smallChange_;
        break;
    case SliderPageStepAdd:
        code = ScrollCode::PageDown;
        pos = old + largeChange_;
        break;
    case SliderPageStepSub:
        code = ScrollCode::PageUp;
        pos = old - largeChange_;
        break;
    case SliderToMinimum:
        code = ScrollCode::Top;
        pos = min_;
        break;
    case SliderToMaximum:
        code = ScrollCode::Bottom;
        pos = LastPosition();
        break;
    case SliderMove:
        code = ScrollCode::Track;
        pos = sliderPosition();
        break;
    default:
        return;
    }
    // Replaces the slider position Qt chose for this action with the delivered one.
    setSliderPosition(deliver(code, pos));
}

void ScrollBar::Scroll(ScrollCode Code, int TrackPos)
{
    switch (Code) {
    case ScrollCode::LineUp:
        // Step, Top and Bottom codes go through triggerAction, so they take the same path as a
        // click, through onAction.
        triggerAction(SliderSingleStepSub);
        break;
    case ScrollCode::LineDown:
        triggerAction(SliderSingleStepAdd);
        break;
    case ScrollCode::PageUp:
        triggerAction(SliderPageStepSub);
        break;
    case ScrollCode::PageDown:
        triggerAction(SliderPageStepAdd);
        break;
    case ScrollCode::Top:
        triggerAction(SliderToMinimum);
        break;
    case ScrollCode::Bottom:
        triggerAction(SliderToMaximum);
        break;
    case ScrollCode::Track:
    case ScrollCode::Position:
    case ScrollCode::EndScroll:
        // Track, Position and EndScroll carry their own position, which is reported first and then
        // set.
        SetPosition(deliver(Code, TrackPos));
        break;
    }
}

} // namespace plat
