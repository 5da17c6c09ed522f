#pragma once
// A tab strip whose change is asked about before it happens: clicks, keys, the wheel and
// setTabIndex all go through canChange, and a refusal leaves the current tab as it is. Hints are
// asked per tab when the mouse rests over the strip.

#include <QTabBar>

#include <functional>

namespace plat {

class TabSet : public QTabBar {
    Q_OBJECT
public:
    explicit TabSet(QWidget* parent = nullptr);

    // The current tab; -1 for none.
    int tabIndex() const { return currentIndex(); }
    // Changes the tab unless the change is refused; true when the tab is then `index`.
    bool setTabIndex(int index);

    void setBackgroundColor(const QColor& color);
    int StartMargin = 0;

    // Set by the owner when it does not override tabChanging.
    std::function<void(int newTab, bool& allowChange)> OnChange;

protected:
    // Called before the tab becomes `newTab`; clear allowChange to refuse.
    virtual void tabChanging(int newTab, bool& allowChange);
    // The hint for the mouse at `pos`; false shows none. The default gives the tab's tool tip.
    virtual bool tabHint(const QPoint& pos, QString& hint);

    bool event(QEvent* event) override;
    // Tabs are no taller than the strip they sit in, so their texts are centred in it rather
    // than cut off at the bottom.
    QSize tabSizeHint(int index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent* event) override;
#endif

private:
    bool allowed(int newTab);
};

} // namespace plat
