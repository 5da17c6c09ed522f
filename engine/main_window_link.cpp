#include "engine/main_window_link.h"

namespace vx {

namespace {
IMainWindow* installed = nullptr;
}

IMainWindow& MainWindow()
{
    static PlainMainWindow plain;
    return installed ? *installed : plain;
}

void SetMainWindow(IMainWindow* window) { installed = window; }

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

IDocumentWindow* PlainMainWindow::Child(int index) const
{
    return index >= 0 && index < ChildCount() ? Children[static_cast<std::size_t>(index)] : nullptr;
}

} // namespace vx
