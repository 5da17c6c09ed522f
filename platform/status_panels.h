#pragma once
// A status bar of fixed-width panels, each with its own text and alignment; the last panel
// reaches to the right edge. Child widgets keep the absolute positions they are given, so a
// tab strip can sit over a panel. Tag is free for the owner's use.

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
    void setPanelWidth(int index, int width);
    Qt::Alignment panelAlignment(int index) const;
    // Left edge and width of a panel as drawn (the last one reaches to the right edge).
    QRect panelRect(int index) const;

    int Tag = 0;

    QSize sizeHint() const override;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Panel {
        int width = kDefaultPanelWidth;
        Qt::Alignment alignment = Qt::AlignLeft;
        QString text;
    };
    std::vector<Panel> panels_;
};

} // namespace plat
