#pragma once
// A horizontal scroll bar with the platform's model: Min, Max, Position, a PageSize that sizes
// the thumb (the last position is Max - PageSize + 1), a LargeChange for clicks beside the
// thumb that may differ from the page, a SmallChange for the arrows, and an OnScroll handler
// that sees the proposed position first and may change it.

#include <QScrollBar>

#include <functional>

namespace plat {

enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, Position, Track, Top, Bottom, EndScroll };

class ScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit ScrollBar(QWidget* parent = nullptr);

    int Position() const { return value(); }
    int Min() const { return min_; }
    int Max() const { return max_; }
    int PageSize() const { return pageSize_; }
    int LargeChange() const { return largeChange_; }
    int SmallChange() const { return smallChange_; }

    void SetPosition(int value);
    void SetMin(int value);
    void SetMax(int value);
    void SetPageSize(int value);
    void SetLargeChange(int value) { largeChange_ = value; }
    void SetSmallChange(int value);
    // The highest position the thumb can take.
    int LastPosition() const;

    // Switches the bar's repainting off while several values change, and back on.
    void SetRedraw(bool on);

    // Runs before a user's scroll takes effect; the position it leaves in ScrollPos is applied.
    std::function<void(ScrollCode Code, int& ScrollPos)> OnScroll;

    // Runs a scroll as the user's action of that kind would (for keys and tests).
    void Scroll(ScrollCode Code, int TrackPos = 0);

private:
    void applyRange();
    void onAction(int action);
    int deliver(ScrollCode code, int pos);

    int min_ = 0;
    int max_ = 100;
    int pageSize_ = 0;
    int largeChange_ = 1;
    int smallChange_ = 1;
};

} // namespace plat
