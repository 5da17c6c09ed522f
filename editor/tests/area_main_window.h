#pragma once
// The main window as document windows see it, over a real MDI area, for window tests.

#include "editor/child_form.h"
#include "engine/main_window_link.h"
#include "platform/mdi.h"

#include <QCoreApplication>
#include <QEvent>

namespace vxtest {

// The active child is the area's; the children list is PlainMainWindow's unless a test lists
// the area's own (ListsAreaChildren).
class AreaMainWindow : public vx::PlainMainWindow {
public:
    explicit AreaMainWindow(plat::MdiArea& area, bool listsAreaChildren = false)
        : area_(&area), listsAreaChildren_(listsAreaChildren)
    {
    }
    vx::IDocumentWindow* ActiveChild() const override
    {
        return area_ ? dynamic_cast<vx::TChildForm*>(area_->activeChild()) : nullptr;
    }
    int ChildCount() const override
    {
        if (!listsAreaChildren_)
            return PlainMainWindow::ChildCount();
        return area_ ? static_cast<int>(area_->children().size()) : 0;
    }
    vx::IDocumentWindow* Child(int index) const override
    {
        if (!listsAreaChildren_)
            return PlainMainWindow::Child(index);
        return area_ ? dynamic_cast<vx::TChildForm*>(area_->children().value(index)) : nullptr;
    }
    // The area is going: its windows are destroyed without it.
    void Detach() { area_ = nullptr; }

private:
    plat::MdiArea* area_;
    bool listsAreaChildren_;
};

// Runs the deletions that closed windows have posted.
inline void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace vxtest
