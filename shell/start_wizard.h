#pragma once
// The start wizard's pieces: the panel's frame shape and its picture buttons, which act on the
// release of any mouse button over them.

#include <QWidget>

#include <functional>

namespace vx {

// The wizard's frame: a rounded rectangle at first, a plain one once the panel is shown again.
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent);
    bool Rounded = true;
    int PenWidth = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A picture button: a passive picture, and an active one while the mouse is over it.
class TglGraphicButton : public QWidget {
    Q_OBJECT
public:
    TglGraphicButton(QWidget* parent, const QString& glyph, const QColor& color);
    std::function<void(Qt::MouseButton)> OnMouseUp;
    bool Active() const { return active_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString glyph_;
    QColor color_;
    bool active_ = false;
};

} // namespace vx
