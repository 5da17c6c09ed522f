#pragma once
// The tab strip that spectrum windows and frame editors put into their status bar, right of
// status panel 0. The descendants decide about each change and give each tab its own hint.

#include "platform/tab_set.h"

#include <QPoint>
#include <QRect>
#include <QString>

namespace vx {

class TChildForm;

struct THintInfo {
    QPoint CursorPos; // in the strip's coordinates
    QRect CursorRect; // the hint stays while the mouse is inside
    int HintMaxWidth = 0;
};

class tProtoTabSet : public plat::TabSet {
    Q_OBJECT
public:
    explicit tProtoTabSet(TChildForm* AOwner);

    virtual void TabChange(QObject* Sender, int NewTab, bool& AllowChange) = 0;
    virtual void GetTabHint(QString& HintStr, THintInfo& HintInfo) = 0;

    bool SoftTop = true;
    bool DitherBackground = false;

protected:
    void tabChanging(int newTab, bool& allowChange) override;
    bool tabHint(const QPoint& pos, QString& hint) override;
};

} // namespace vx
