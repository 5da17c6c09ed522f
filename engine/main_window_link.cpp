#include "engine/main_window_link.h"

#include "engine/document_window.h"

#include <algorithm>
#include <utility>

namespace vx {

namespace {
IMainWindow* installed = nullptr;
}

IMainWindow& MainWindow()
{
    static PlainMainWindow plain;
    return installed ? *installed : plain;
}

IMainWindow* SetMainWindow(IMainWindow* window) { return std::exchange(installed, window); }

bool PlainMainWindow::CommandEnabled(const std::string& name) const
{
    const auto it = enabled_.find(name);
    return it == enabled_.end() || it->second; // commands start enabled
}

bool PlainMainWindow::CommandChecked(const std::string& name) const
{
    const auto it = checked_.find(name);
    return it != checked_.end() && it->second;
}

int PlainMainWindow::CommandTag(const std::string& name) const
{
    const auto it = tags_.find(name);
    return it == tags_.end() ? 0 : it->second;
}

std::uint8_t NextLockingChild(TWindowIndexSet& visited,
                              const std::function<bool(IDocumentWindow& child, SampleIndex& start)>& locks)
{
    IMainWindow& main = MainWindow();
    const int count = std::min(main.ChildCount(), int(kNoWindow));
    int best = kNoWindow;
    SampleIndex bestStart = 0;
    for (int i = 0; i < count; ++i) {
        IDocumentWindow* child = main.Child(i);
        SampleIndex start = 0;
        if (child == nullptr || visited.test(std::size_t(i)) || !locks(*child, start))
            continue;
        if (best == kNoWindow || start < bestStart) {
            best = i;
            bestStart = start;
        }
    }
    visited.set(std::size_t(best));
    return std::uint8_t(best);
}

IDocumentWindow* PlainMainWindow::Child(int index) const
{
    return index >= 0 && index < ChildCount() ? Children[static_cast<std::size_t>(index)] : nullptr;
}

} // namespace vx
