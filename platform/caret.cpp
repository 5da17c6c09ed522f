/*
 * Keeps one process-wide caret as a child widget over its owner that inverts what the owner
 * painted beneath it. Every call works on the single static CaretState: create and createBitmap
 * replace it, setPos, show and hide act only for the current owner, and destroy deletes it.
 * refresh sets the overlay's geometry and visibility after each change, combining the hide count
 * with the blink phase that the timer toggles.
 */
#include "platform/caret.h"

#include "platform/bitmap_caret.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace plat {

namespace {

// A child widget over the caret's cells that paints them inverted: the parent has painted
// below it, so XOR with white turns every pixel into its inverse.
class CaretOverlay : public QWidget {
public:
    // Clicks pass through to the owner, and with no background of its own the owner's pixels stay
    // below for the XOR.
    explicit CaretOverlay(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // XOR with white flips every bit of each channel; for example, a pixel 0x203040 becomes
        // 0xDFCFBF.
        p.fillRect(rect(), Qt::white);
    }
};

// The QPointer fields turn null when their widget is deleted elsewhere, for example together with
// the owner, so later checks see null instead of a dangling pointer.
struct CaretState {
    QPointer<QWidget> owner;
    QPointer<QWidget> overlay; // a CaretOverlay or a BitmapCaretOverlay
    QPointer<QTimer> blink; // child of the overlay, gone with it
    QPoint pos;
    QSize size;
    // Starts at 1, so a new caret stays hidden until one show; each hide adds one and each show
    // takes one off, stopping at 0.
    int hideCount = 1;
    bool blinkOn = true;
};

CaretState& state()
{
    static CaretState s;
    return s;
}

bool ownedBy(QWidget* owner)
{
    CaretState& s = state();
    // The first test matters: with a deleted owner and a null argument, the comparison alone would
    // be true.
    return s.owner && s.owner == owner && s.overlay;
}

void refresh()
{
    CaretState& s = state();
    if (!s.overlay)
        return;
    s.overlay->setGeometry(QRect(s.pos, s.size));
    // Shown only at hide count 0 and in the on phase; a bitmap caret has no timer, so its phase
    // stays on.
    s.overlay->setVisible(s.hideCount == 0 && s.blinkOn);
}

} // namespace

void Caret::create(QWidget* owner, int width, int height)
{
    // Any earlier overlay goes first, so a null owner leaves no caret at all.
    destroy();
    CaretState& s = state();
    if (!owner)
        return;
    s.owner = owner;
    // Sizes below 1 become 1; for example, create(w, 0, 0) gives a 1x1 caret.
    s.size = QSize(width > 0 ? width : 1, std::max(height, 1));
    s.pos = QPoint(0, 0);
    s.hideCount = 1;
    s.blinkOn = true;
    s.overlay = new CaretOverlay(owner);
    s.overlay->hide();
    // Each toggle takes half of the flash time. A flash time of 0 or less creates no timer, so the
    // caret does not blink.
    const int flash = QApplication::cursorFlashTime();
    if (flash > 0) {
        s.blink = new QTimer(s.overlay);
        s.blink->setInterval(flash / 2);
        QObject::connect(s.blink, &QTimer::timeout, [] {
            state().blinkOn = !state().blinkOn;
            refresh();
        });
        s.blink->start();
    }
    refresh();
}

void Caret::createBitmap(QWidget* owner, const MonoBitmap* shape)
{
    destroy();
    CaretState& s = state();
    if (!owner || !shape)
        return;
    s.owner = owner;
    s.size = QSize(shape->width(), shape->height());
    s.pos = QPoint(0, 0);
    s.hideCount = 1;
    s.blinkOn = true;
    s.overlay = new BitmapCaretOverlay(owner, shape);
    s.overlay->hide();
    refresh();
}

void Caret::shapeChanged(QWidget* owner, const QRect& area)
{
    // The overlay sits at pos with the caret's size, so an area in caret coordinates is also an
    // area in overlay coordinates.
    if (ownedBy(owner) && bitmap())
        state().overlay->update(area);
}

void Caret::forgetBitmap(const MonoBitmap* shape)
{
    // Does nothing for a block caret or for another shape. A forgotten shape leaves the overlay
    // and its hide count in place, but nothing is painted.
    if (auto* o = dynamic_cast<BitmapCaretOverlay*>(state().overlay.data()); o && o->shape() == shape)
        o->forgetShape();
}

const MonoBitmap* Caret::bitmap()
{
    auto* o = dynamic_cast<BitmapCaretOverlay*>(state().overlay.data());
    return o ? o->shape() : nullptr;
}

void Caret::destroy()
{
    CaretState& s = state();
    // The blink timer is a child of the overlay, so it is deleted too and s.blink reads null.
    delete s.overlay.data();
    s.overlay = nullptr;
    s.owner = nullptr;
    s.hideCount = 1;
}

bool Caret::setPos(QWidget* owner, int x, int y)
{
    if (!ownedBy(owner))
        return false;
    state().pos = QPoint(x, y);
    // A move puts the caret in its on phase, so it appears at once in its new place.
    state().blinkOn = true;
    refresh();
    return true;
}

bool Caret::show(QWidget* owner)
{
    if (!ownedBy(owner))
        return false;
    CaretState& s = state();
    // The count does not go below zero: after hide, show, show it is 0, and a single hide
    // afterwards hides the caret again.
    if (s.hideCount > 0)
        --s.hideCount;
    s.blinkOn = true;
    // Restarting gives a full half period before the first toggle to off.
    if (s.blink)
        s.blink->start();
    refresh();
    return true;
}

bool Caret::hide(QWidget* owner)
{
    if (!ownedBy(owner))
        return false;
    ++state().hideCount;
    refresh();
    return true;
}

// Null once the overlay is gone, even when the owner widget still lives.
QWidget* Caret::owner() { return state().overlay ? state().owner.data() : nullptr; }
bool Caret::exists() { return owner() != nullptr; }
bool Caret::visible() { return exists() && state().hideCount == 0; }
QPoint Caret::pos() { return state().pos; }
QSize Caret::size() { return state().size; }

} // namespace plat
