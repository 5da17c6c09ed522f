#pragma once
// MDI children in an MDI area with the protocol of the classic multi-document frame: a close
// is asked about first and may be refused; the old child is told it lost activation before the
// new one is told it gained it; minimize, maximize and restore commands are announced before
// they are carried out; a move or resize is announced with the old and new bounds.

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <functional>

namespace plat {

enum class SysCommand { Minimize, Maximize, Restore };

class MdiArea;

class MdiChild : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit MdiChild(QWidget* parent = nullptr);
    ~MdiChild() override;

    // Free for the owner's use (the document windows keep the outcome of the close question).
    int Tag = 0;

    // As the window's system menu does: announced through sysCommand, then carried out.
    void minimizeWindow();
    void maximizeWindow();
    void restoreWindow();
    // The restore command that always ends in the normal state (a minimized window that was
    // maximized before does not come back maximized).
    void restoreToNormal();

    // The size of the widget inside the frame; applied once the frame's margins are known (when
    // the child joins an area).
    void setClientSize(const QSize& size);

    MdiArea* area() const;
    bool isActiveChild() const;
    // True once the close was accepted; the window is being destroyed.
    bool closing() const { return closing_; }
    // True from the start of its destruction (a close or a plain delete): it is no longer
    // activated, deactivated or told that it is shown.
    bool beingDestroyed() const { return destroyed_; }

protected:
    virtual void activated() {}
    virtual void deactivated() {}
    virtual void shown() {}
    // Asked on every close; false keeps the window open. On true the window runs destroying()
    // at once (before another child is activated) and is deleted.
    virtual bool closeRequested() { return true; }
    virtual void destroying() {}
    // The window that becomes active when this one closes while active (the one that opened or
    // owns it); null leaves the choice to the activation history.
    virtual MdiChild* activateOnClose() const { return nullptr; }
    // stateBefore: the window's state when the command was given (a command from the title bar
    // is announced only after it took effect).
    virtual void sysCommand(SysCommand, Qt::WindowStates /*stateBefore*/) {}
    // After the command has been carried out, whatever it changed.
    virtual void sysCommandDone(SysCommand) {}
    // A move or resize, with the bounds before and after it.
    virtual void boundsChanged(const QRect& /*oldBounds*/, const QRect& /*newBounds*/) {}
    // A size change (before boundsChanged).
    virtual void sizeChanging(const QSize& /*oldSize*/, const QSize& /*newSize*/) {}

    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Runs destroying() once; descendants call it from their destructor for windows that are
    // destroyed without a close.
    void finishDestroying();

private:
    friend class MdiArea;
    void runSysCommand(SysCommand command);
    void stateChanged(Qt::WindowStates oldState);
    void boundsMaybeChanged();
    void applyClientSize();

    QRect lastBounds_;
    QSize clientSize_;
    Qt::WindowStates preMinimizeState_ = Qt::WindowNoState;
    bool closing_ = false;
    bool destroyed_ = false;
    int commandDepth_ = 0;
};

class MdiArea : public QMdiArea {
    Q_OBJECT
public:
    explicit MdiArea(QWidget* parent = nullptr);

    // Adds the child and shows it; it becomes the active one.
    MdiChild* addChild(MdiChild* child);
    // The children in creation order, closing ones left out.
    QList<MdiChild*> children() const;
    MdiChild* activeChild() const { return active_.data(); }

    // The arrangements the window actions need: the children that are not minimized share the
    // area one above the other (full width) or side by side (full height), in creation order; a
    // maximized one is restored first.
    void tileOneAboveTheOther();
    void tileSideBySide();
    // The children that are not minimized, each two thirds of the area in size, stepped down and
    // right by a title bar's height from the least recently active to the active one, which
    // ends on top; a maximized one is restored first.
    void cascade();
    // Minimizes every child, the last created first.
    void minimizeAll();
    // Restores every child to the normal state, the last created first; `around` runs before
    // (true) and after (false) each restore.
    void restoreAll(const std::function<void(MdiChild*, bool before)>& around = {});
    // True when there is at least one child and every child is minimized.
    bool allMinimized() const;

private:
    void tile(bool oneAboveTheOther);
    void onSubWindowActivated(QMdiSubWindow* window);
    // The active child is closing: returns the one to activate once it is gone.
    MdiChild* childClosing(MdiChild* child);
    // A child that can take the activation: in this area, shown, not closing or being destroyed.
    bool canActivate(const MdiChild* child) const;
    friend class MdiChild;

    QPointer<MdiChild> active_;
};

} // namespace plat
