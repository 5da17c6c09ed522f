#include "editor/proto_tab_set.h"

#include "editor/child_form.h"
#include "platform/status_panels.h"

#include <algorithm>

namespace vx {

namespace {
constexpr int kTabFontHeight = 14;
} // namespace

tProtoTabSet::tProtoTabSet(TChildForm* AOwner)
    : plat::TabSet(AOwner ? static_cast<QWidget*>(AOwner->StatusBar) : nullptr)
{
    if (AOwner && AOwner->StatusBar) {
        plat::StatusPanels* bar = AOwner->StatusBar;
        // The status bar's large panel font would crowd the tabs of a strip this low; the
        // smaller one keeps every tab of the longer language in view.
        QFont f = bar->font();
        f.setPixelSize(kTabFontHeight);
        setFont(f);
        setGeometry(bar->panelWidth(0) + 3, 2, width(), kStatusBarHeight - 8);
        setBackgroundColor(bar->palette().color(QPalette::Window));
        // Panel 0 widens for a long read-out; the strip keeps beside it and to the right edge.
        connect(bar, &plat::StatusPanels::panelsResized, this, [this, bar] {
            const int left = bar->panelWidth(0) + 3;
            setGeometry(left, y(), std::max(0, bar->width() - left - 1), height());
        });
    }
    StartMargin = 0;
    DitherBackground = false;
    SoftTop = true;
    setAttribute(Qt::WA_AlwaysShowToolTips, true);
}

void tProtoTabSet::tabChanging(int newTab, bool& allowChange) { TabChange(this, newTab, allowChange); }

bool tProtoTabSet::tabHint(const QPoint& pos, QString& hint)
{
    THintInfo info;
    info.CursorPos = pos;
    const int index = tabAt(pos);
    info.CursorRect = index >= 0 ? tabRect(index) : rect();
    GetTabHint(hint, info);
    return !hint.isEmpty();
}

} // namespace vx
