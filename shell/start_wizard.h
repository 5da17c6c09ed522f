#pragma once
// The start wizard's pieces: the panel's frame shape and its picture buttons, which act on the
// release of any mouse button over them.

#include <QWidget>

#include <functional>
#include <span>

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

// A picture button: a passive picture, and an active one while the mouse is over it. The
// picture carries the button's label under its symbol.
class TglGraphicButton : public QWidget {
    Q_OBJECT
public:
    TglGraphicButton(QWidget* parent, const QString& glyph, const QColor& color);
    std::function<void(Qt::MouseButton)> OnMouseUp;
    bool Active() const { return active_; }
    QString Label() const { return label_; }
    void SetLabel(const QString& label);
    // The rectangle the label is drawn in and the font it is drawn with.
    QRect LabelRect() const;
    QFont LabelFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString glyph_;
    QString label_;
    QColor color_;
    bool active_ = false;
};

// A wizard button's label and tool tip: the language texts of key and key + "Hint", and the
// design texts used until a language sets them.
struct WizardText {
    const char* button; // object name
    const char* key;
    const char* label; // empty: the symbol alone (the close button)
    const char* hint;
};
std::span<const WizardText> WizardTexts();

} // namespace vx
