#include "platform/mdi.h"

#include <QCloseEvent>
#include <QStyle>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace plat {

// ---- MdiChild ----------------------------------------------------------------------------------

MdiChild::MdiChild(QWidget* parent) : QMdiSubWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose, false); // deleted only when the close was accepted
}

MdiChild::~MdiChild()
{
    destroyed_ = true; // descendants without destroying() of their own did not say so
    // The frame's own destructor still announces activation changes; the area must not reach
    // this child through its pointer by then.
    if (MdiArea* a = area(); a && a->active_.data() == this)
        a->active_ = nullptr;
}

void MdiChild::setClientSize(const QSize& size)
{
    clientSize_ = size;
    if (mdiArea())
        applyClientSize();
}

void MdiChild::applyClientSize()
{
    if (!clientSize_.isValid())
        return;
    const QMargins m = contentsMargins();
    resize(clientSize_.width() + m.left() + m.right(), clientSize_.height() + m.top() + m.bottom());
}

MdiArea* MdiChild::area() const { return qobject_cast<MdiArea*>(mdiArea()); }

bool MdiChild::isActiveChild() const
{
    const MdiArea* a = area();
    return a && a->activeChild() == this;
}

void MdiChild::minimizeWindow() { runSysCommand(SysCommand::Minimize); }
void MdiChild::maximizeWindow() { runSysCommand(SysCommand::Maximize); }
void MdiChild::restoreWindow() { runSysCommand(SysCommand::Restore); }

void MdiChild::restoreToNormal()
{
    preMinimizeState_ = Qt::WindowNoState;
    runSysCommand(SysCommand::Restore);
}

void MdiChild::runSysCommand(SysCommand command)
{
    ++commandDepth_;
    sysCommand(command, windowState());
    switch (command) {
    case SysCommand::Minimize:
        preMinimizeState_ = windowState();
        showMinimized();
        break;
    case SysCommand::Maximize:
        showMaximized();
        break;
    case SysCommand::Restore:
        // A minimized window comes back in the state it had before.
        if (isMinimized() && (preMinimizeState_ & Qt::WindowMaximized))
            showMaximized();
        else
            showNormal();
        break;
    }
    --commandDepth_;
    sysCommandDone(command);
}

void MdiChild::stateChanged(Qt::WindowStates oldState)
{
    if (commandDepth_ > 0)
        return; // announced by runSysCommand
    const Qt::WindowStates now = windowState();
    constexpr Qt::WindowStates sizeStates = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if ((now & sizeStates) == (oldState & sizeStates))
        return; // only the active flag changed
    if (now & Qt::WindowMinimized)
        preMinimizeState_ = oldState;
    const SysCommand command = (now & Qt::WindowMinimized)   ? SysCommand::Minimize
                               : (now & Qt::WindowMaximized) ? SysCommand::Maximize
                                                             : SysCommand::Restore;
    sysCommand(command, oldState);
    sysCommandDone(command);
}

void MdiChild::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    if (!closeRequested()) {
        event->ignore();
        return;
    }
    closing_ = true;
    QPointer<MdiChild> next;
    if (MdiArea* a = area())
        next = a->childClosing(this);
    finishDestroying(); // before the area activates the next child
    // Once this window is removed the area would activate the next one in creation order, not
    // the one the user came from: that one is activated while this one is still there.
    if (MdiArea* a = area(); a && a->canActivate(next))
        a->setActiveSubWindow(next);
    setAttribute(Qt::WA_DeleteOnClose, true);
    QMdiSubWindow::closeEvent(event);
}

void MdiChild::finishDestroying()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    destroying();
}

void MdiChild::changeEvent(QEvent* event)
{
    QMdiSubWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        stateChanged(static_cast<QWindowStateChangeEvent*>(event)->oldState());
}

void MdiChild::moveEvent(QMoveEvent* event)
{
    QMdiSubWindow::moveEvent(event);
    boundsMaybeChanged();
}

void MdiChild::resizeEvent(QResizeEvent* event)
{
    sizeChanging(lastBounds_.size(), event->size());
    QMdiSubWindow::resizeEvent(event);
    boundsMaybeChanged();
}

void MdiChild::boundsMaybeChanged()
{
    const QRect now = geometry();
    if (now == lastBounds_)
        return;
    const QRect before = lastBounds_;
    lastBounds_ = now;
    boundsChanged(before, now);
}

void MdiChild::showEvent(QShowEvent* event)
{
    QMdiSubWindow::showEvent(event);
    // A closing child is shown once more when its state changes on the way out (the frame drops
    // its active flag); it must not take the commands back from the window that took over.
    if (!event->spontaneous() && !closing_ && !destroyed_)
        shown();
}

// ---- MdiArea -----------------------------------------------------------------------------------

MdiArea::MdiArea(QWidget* parent) : QMdiArea(parent)
{
    setActivationOrder(QMdiArea::CreationOrder);
    connect(this, &QMdiArea::subWindowActivated, this, &MdiArea::onSubWindowActivated);
}

MdiChild* MdiArea::addChild(MdiChild* child)
{
    addSubWindow(child);
    child->applyClientSize();
    child->show();
    setActiveSubWindow(child);
    return child;
}

QList<MdiChild*> MdiArea::children() const
{
    QList<MdiChild*> result;
    for (QMdiSubWindow* window : subWindowList(QMdiArea::CreationOrder))
        if (auto* child = qobject_cast<MdiChild*>(window); child && !child->closing())
            result.append(child);
    return result;
}

void MdiArea::cascade()
{
    // Least recently active first, so the active window ends on top.
    QList<MdiChild*> shown;
    for (QMdiSubWindow* window : subWindowList(QMdiArea::ActivationHistoryOrder))
        if (auto* child = qobject_cast<MdiChild*>(window);
            child && !child->closing() && !child->isMinimized() && !child->isHidden())
            shown.append(child);
    if (shown.isEmpty())
        return;
    for (MdiChild* child : shown)
        if (child->isMaximized())
            child->restoreWindow();
    const QRect area = viewport()->rect();
    const int step =
        std::max(1, shown.first()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, shown.first()));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        MdiChild* child = shown[i];
        const QSize size(std::max(area.width() * 2 / 3, child->minimumWidth()),
                         std::max(area.height() * 2 / 3, child->minimumHeight()));
        // Steps that would push a window past the area's edge start again from its corner.
        const int room = std::min(area.width() - size.width(), area.height() - size.height());
        const int steps = std::max(1, room / step + 1);
        const int offset = int(i % steps) * step;
        child->setGeometry(QRect(area.topLeft() + QPoint(offset, offset), size));
        child->raise();
    }
}

void MdiArea::tileOneAboveTheOther() { tile(true); }
void MdiArea::tileSideBySide() { tile(false); }

void MdiArea::tile(bool oneAboveTheOther)
{
    QList<MdiChild*> shown;
    for (MdiChild* child : children())
        if (!child->isMinimized() && !child->isHidden())
            shown.append(child);
    if (shown.isEmpty())
        return;
    for (MdiChild* child : shown)
        if (child->isMaximized())
            child->restoreWindow();
    const QRect area = viewport()->rect();
    const int n = static_cast<int>(shown.size());
    const int total = oneAboveTheOther ? area.height() : area.width();
    for (int i = 0; i < n; ++i) {
        // The remainder goes to the last ones so the strips cover the area without gaps.
        const int from = total * i / n;
        const int to = total * (i + 1) / n;
        const QRect r = oneAboveTheOther ? QRect(area.left(), area.top() + from, area.width(), to - from)
                                         : QRect(area.left() + from, area.top(), to - from, area.height());
        shown[i]->setGeometry(r);
    }
}

void MdiArea::minimizeAll()
{
    // The area would otherwise maximize or restore the child it activates after each minimize.
    const bool dontMaximize = testOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
    const QList<MdiChild*> all = children();
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if (!(*it)->isMinimized())
            (*it)->minimizeWindow();
    setOption(QMdiArea::DontMaximizeSubWindowOnActivation, dontMaximize);
}

void MdiArea::restoreAll(const std::function<void(MdiChild*, bool)>& around)
{
    const bool dontMaximize = testOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
    QList<QPointer<MdiChild>> all;
    for (MdiChild* child : children())
        all.append(child);
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        MdiChild* child = it->data();
        if (!child || !(child->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
            continue;
        if (around)
            around(child, true);
        child->restoreToNormal();
        if (around && *it)
            around(child, false);
    }
    setOption(QMdiArea::DontMaximizeSubWindowOnActivation, dontMaximize);
}

bool MdiArea::allMinimized() const
{
    const QList<MdiChild*> all = children();
    if (all.isEmpty())
        return false;
    for (const MdiChild* child : all)
        if (!child->isMinimized())
            return false;
    return true;
}

bool MdiArea::canActivate(const MdiChild* child) const
{
    return child && !child->closing() && !child->beingDestroyed() && !child->isHidden() &&
           subWindowList().contains(const_cast<MdiChild*>(child));
}

MdiChild* MdiArea::childClosing(MdiChild* child)
{
    // Its deactivation is part of its destruction; the next one is activated afterwards.
    if (active_ != child)
        return nullptr;
    active_ = nullptr;
    if (MdiChild* opener = child->activateOnClose(); opener != child && canActivate(opener))
        return opener;
    const QList<QMdiSubWindow*> history = subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = history.crbegin(); it != history.crend(); ++it)
        if (auto* c = qobject_cast<MdiChild*>(*it); c != child && canActivate(c))
            return c;
    return nullptr;
}

void MdiArea::onSubWindowActivated(QMdiSubWindow* window)
{
    // A child whose destruction has begun is neither activated nor deactivated: its descendant
    // parts may already be gone, and the area still names it while one of the windows it owns
    // is freed, or from its base destructor.
    auto* next = qobject_cast<MdiChild*>(window);
    if (next && (next->closing() || next->beingDestroyed()))
        next = nullptr;
    if (!next) {
        // The frame lost the focus (a message box, another program): the active child stays.
        if (active_ && !active_->closing() && !active_->beingDestroyed() && subWindowList().contains(active_.data()))
            return;
        active_ = nullptr;
        return;
    }
    if (next == active_)
        return;
    MdiChild* previous = active_.data();
    active_ = next;
    if (previous && !previous->closing() && !previous->beingDestroyed())
        previous->deactivated(); // the old child first, as the platform orders it
    if (active_ == next)
        next->activated();
}

} // namespace plat
