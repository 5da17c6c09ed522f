#pragma once
// A status bar of panels, each with its own text and alignment; the last panel reaches to the
// right edge. A panel is as wide as it was made, and widens when its text needs more room (by
// the bar's font metrics, so at any scale); it narrows again only when its owner fits it, so a
// read-out that changes with the mouse does not make the panels after it jump. Child widgets
// keep the absolute positions they are given, so a tab strip can sit over a panel; panelsResized
// tells them when the panels moved. Tag is free for the owner's use.

#include <QString>
#include <QWidget>

#include <vector>

namespace plat {

class StatusPanels : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultPanelWidth = 50;

    explicit StatusPanels(QWidget* parent = nullptr);

    int addPanel(int width = kDefaultPanelWidth, Qt::Alignment alignment = Qt::AlignLeft);
    int panelCount() const { return static_cast<int>(panels_.size()); }
    QString panelText(int index) const;
    void setPanelText(int index, const QString& text);
    int panelWidth(int index) const;
    // The panel's least width (and its width, unless its text needs more).
    void setPanelWidth(int index, int width);
    // Back to the least width, or to what the present text needs.
    void fitPanel(int index);
    // The width a panel needs to show `text` whole.
    int widthFor(const QString& text) const;
    Qt::Alignment panelAlignment(int index) const;
    // Left edge and width of a panel as drawn (the last one reaches to the right edge).
    QRect panelRect(int index) const;

    int Tag = 0;

    QSize sizeHint() const override;

signals:
    void doubleClicked();
    // A panel's width changed: whatever sits over the panels after it moves.
    void panelsResized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void setWidth(std::size_t index, int width);

    struct Panel {
        int width = kDefaultPanelWidth;
        int leastWidth = kDefaultPanelWidth;
        Qt::Alignment alignment = Qt::AlignLeft;
        QString text;
    };
    std::vector<Panel> panels_;
};

} // namespace plat
