#pragma once
// The main window's commands in one table. A row is one command: an action of the action list
// with its menu item and tool button, or a menu, a menu item or a tool button of its own. The
// builders (command_surface.cpp) read the rows in order: actions make the action list in row
// order, menus and menu items go into their menu in row order, tool buttons into their bar by
// slot. The language texts are read from the same rows (apply_language.cpp).
//
// Adding a command: one row here plus its handler on the main window.

#include "shell/command_items.h"

#include <span>

class QAction;

namespace vx {

class TMain_Vexaphone_3D_Form;

enum class CommandKind {
    Action, // an action of the action list; may have a menu item and a tool button
    Menu, // a menu in the menu bar, or a submenu of `menu`
    Popup, // a pop-up menu of its own (the play menu of the Play button)
    Item, // a menu item with no action behind it
    Button, // a tool button with no action behind it
};

// First state of a row, or-ed together.
enum CommandState : unsigned {
    kDisabled = 0,
    kEnabled = 1u << 0,
    kCheckable = 1u << 1,
    kChecked = kCheckable | 1u << 2,
    kHidden = 1u << 3,
    kHeld = 1u << 4, // the menu item stays disabled until the first document opens
    kGapBefore = 1u << 5, // a separator before the menu item
    kPlainCaption = 1u << 6, // the caption is the plain language text of `key`
};

// Picture indices of the buttons that have no action (those of the actions: 0..20 and the play
// pictures of main_form.h).
enum ButtonImage {
    kWizardImage = 40,
    kRotateImage,
    kTimeScaleImage,
    kEditAmplImage,
    kDrawSplineImage,
    kHelpImage,
    kRecordWinImage,
    kRecordImage,
    kStandpointImage,
    kTorsionImage = kStandpointImage + 6
};

// Where a row's tool button goes: bar 1 or 2, ordered by slot.
struct ToolPlace {
    const char* button = nullptr; // object name; none: no button
    int bar = 1;
    int slot = 0;
    bool gapBefore = false; // a separator before the button
    bool checkable = false;
    int tag = 0;
    const char* hint = nullptr; // hint of a button with no action
    const char* hintKey = nullptr; // language key of the hint (a plain lookup)
};

// `sender`: the action or menu item that was triggered.
using CommandHandler = void (*)(TMain_Vexaphone_3D_Form& form, QAction* sender);

struct CommandRow {
    CommandKind kind = CommandKind::Action;
    const char* name = nullptr; // object name of the action, menu, item or button
    const char* caption = ""; // design text, before any language
    const char* key = nullptr; // language key of the caption (its hint: key + "Hint")
    KeyList keys = {}; // an action's keys, the first being its shortcut
    unsigned state = kEnabled;
    int image = -1; // picture index; -1: none
    const char* menu = nullptr; // the menu that holds the item or submenu
    const char* item = nullptr; // an action's menu item (object name)
    tShortCut itemKey = {}; // the menu item's own key; none: the action's first key
    ToolPlace tool = {};
    int group = 0; // rows of one group keep one tick among them
    int tag = 0; // the "Tag" property of the action, menu or item
    CommandHandler run = nullptr; // the handler; none: nothing runs (or the item mirrors its action)
    bool translated = true; // the caption goes through tr()
};

// The rows, in order.
std::span<const CommandRow> CommandTable();

} // namespace vx
