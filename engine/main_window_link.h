#pragma once
// The main window as documents and document windows see it: its actions, menu items and tool
// buttons by object name, and its MDI children in creation order. The shell implements it;
// PlainMainWindow stands in for it in tests and until the main window exists.

#include "engine/wave_format.h"
#include "engine/window_index_set.h"
#include "platform/scoped_service.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class IDocumentWindow;

class IMainWindow {
public:
    virtual ~IMainWindow() = default;

    virtual bool CommandEnabled(const std::string& name) const = 0;
    virtual void SetCommandEnabled(const std::string& name, bool enabled) = 0;
    // Check mark of an action or menu item; "down" of a tool button.
    virtual bool CommandChecked(const std::string& name) const = 0;
    virtual void SetCommandChecked(const std::string& name, bool checked) = 0;
    virtual int CommandTag(const std::string& name) const = 0;
    virtual void SetCommandTag(const std::string& name, int tag) = 0;

    // Runs a command as its menu item or button would ("ActPlayStop": the Stop command).
    virtual void ExecuteCommand(const std::string& name) { (void)name; }
    // The main window's player is playing.
    virtual bool PlayerPlaying() const { return false; }

    virtual int ChildCount() const = 0;
    virtual IDocumentWindow* Child(int index) const = 0;
    virtual IDocumentWindow* ActiveChild() const = 0;
};

// The names of the main window's commands (actions, menus, menu items, tool buttons) in name
// order; the shell's command table holds exactly these.
std::span<const std::string_view> MainWindowCommandNames();
bool IsMainWindowCommand(std::string_view name);
// A command name the main window does not have: a programming error. Logged, and an assertion
// failure in debug builds, which the tests are.
void ReportUnknownCommand(std::string_view name);

// The program's main window; a PlainMainWindow until the shell installs the real one.
IMainWindow& MainWindow();
// Returns the window it replaced (nullptr: the plain one).
IMainWindow* SetMainWindow(IMainWindow* window);
using ScopedMainWindow = plat::ScopedService<&SetMainWindow>;

// The walk over the windows that lock part of a document's selection: among the main window's
// MDI children 0..254 not yet in `visited`, those for which `locks` answers true (and gives the
// start of the locked range), the one with the lowest start, the lowest index among equal starts.
// The result, or kNoWindow when there is none, is added to `visited`.
std::uint8_t NextLockingChild(TWindowIndexSet& visited,
                              const std::function<bool(IDocumentWindow& child, SampleIndex& start)>& locks);

// Keeps the states it is given; every name must be one of MainWindowCommandNames().
class PlainMainWindow : public IMainWindow {
public:
    bool CommandEnabled(const std::string& name) const override;
    void SetCommandEnabled(const std::string& name, bool enabled) override;
    bool CommandChecked(const std::string& name) const override;
    void SetCommandChecked(const std::string& name, bool checked) override;
    int CommandTag(const std::string& name) const override;
    void SetCommandTag(const std::string& name, int tag) override;

    void ExecuteCommand(const std::string& name) override;
    bool PlayerPlaying() const override { return Playing; }

    int ChildCount() const override { return static_cast<int>(Children.size()); }
    IDocumentWindow* Child(int index) const override;
    IDocumentWindow* ActiveChild() const override { return Active; }

    std::vector<IDocumentWindow*> Children; // creation order
    IDocumentWindow* Active = nullptr;
    std::vector<std::string> Executed; // commands run, in order
    bool Playing = false;

private:
    std::map<std::string, bool> enabled_;
    std::map<std::string, bool> checked_;
    std::map<std::string, int> tags_;
};

} // namespace vx
