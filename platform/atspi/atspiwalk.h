#pragma once

// A snapshot of the menus of the window in front, read from an accessibility
// tree. The tree is reached through AccessibleNode so that the rules (which
// frame is in front, where its menu bar is, which items count, how far the
// walk may go) run the same over the real bus and over a model in tests.

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lexaro::atspi {

// The roles the walk tells apart; everything else is Other.
enum class Role {
    Application,
    Frame,  // frames, dialogs and plain top-level windows
    MenuBar,
    Menu,      // a menu (GTK: also an item that opens a submenu)
    MenuItem,  // plain, check, radio and tear-off items
    Separator,
    Other,
};

// A read that failed: the peer did not answer in time, left the bus or sent
// something unusable. The text says which.
class AccessError : public std::runtime_error {
public:
    enum class Kind { TimedOut, Gone, Failed };
    AccessError(Kind kind, const std::string& what) : std::runtime_error(what), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// One object of the tree. Every call may block on the peer for at most the
// reader's time-out, then throws AccessError.
class AccessibleNode {
public:
    virtual ~AccessibleNode() = default;
    virtual Role role() const = 0;
    virtual std::string name() const = 0;
    virtual int childCount() const = 0;
    virtual std::unique_ptr<AccessibleNode> child(int index) const = 0;
    // Whether the ACTIVE state is set (the frame that has the focus).
    virtual bool isActive() const = 0;
    // Process of the program the node belongs to (0 when unknown), and that
    // program's name as the system knows it; both are answered without the
    // program itself, so they work for one that hangs.
    virtual long processId() const = 0;
    virtual std::string programName() const = 0;
};

struct WalkLimits {
    int maxDepth = 3;    // menu levels: the bar's menus, their submenus, one more
    int maxItems = 500;  // texts collected
    // Nodes read in all (items, separators, containers), so a tree of
    // nameless or foreign nodes is bounded too.
    int maxNodes = 4000;
    // Depth below the frame searched for the menu bar.
    int menuBarSearchDepth = 5;
    // Whole walk; the reader bounds each call on its own.
    std::chrono::milliseconds budget{3000};
};

struct MenuEntry {
    std::string text;
    int depth = 0;  // 0: the bar's own entries

    bool operator==(const MenuEntry&) const = default;
};

struct Snapshot {
    enum class Outcome {
        NoActiveWindow,  // no frame of another program is active
        NoMenuBar,       // the active frame has none
        Collected,       // items holds what was read (it may still be empty)
        Unreadable,      // the tree could not be read (problem says why)
    };
    Outcome outcome = Outcome::NoActiveWindow;
    std::string application;  // name of the program in front, when known
    std::string window;       // its frame's name
    std::vector<MenuEntry> items;
    bool truncated = false;  // a bound stopped the walk
    // Programs or menus that could not be read, for the status line; empty
    // when everything answered.
    std::string problem;
};

// Menu text without accelerator marks: "&File" -> "File", "&&" -> "&", a
// shortcut after a tab dropped ("Save\tCtrl+S" -> "Save"), blanks trimmed.
// An ampersand before a blank or at the end is text ("Fish & Chips"), as
// most toolkits hand over names with their marks already removed.
std::string StripAccelerator(std::string_view text);

// Called before every read; returns false to stop the walk (the owner gave
// up on it). May be empty.
using KeepGoing = std::function<bool()>;

// The active frame among the desktop's applications, skipping the process
// `ownPid` (our own windows are never the one in front for this job).
// Programs that do not answer are skipped and named in `problem`.
// Returns nullptr when no frame is active.
std::unique_ptr<AccessibleNode> FindActiveFrame(const AccessibleNode& desktop, long ownPid,
                                                std::string& application, std::string& problem,
                                                const KeepGoing& keepGoing = {});

// The first menu bar below the frame, breadth first, within the limits.
std::unique_ptr<AccessibleNode> FindMenuBar(const AccessibleNode& frame, const WalkLimits& limits,
                                            const KeepGoing& keepGoing = {});

// The items of the menu bar in order (each item, then its submenu), with
// separators and empty names skipped, within the limits. Qt hangs a Menu
// under each item that opens one; GTK makes the item itself the Menu:
// both give the same list. A read that fails ends the walk with the items so
// far and sets `problem`.
void CollectMenuItems(const AccessibleNode& menuBar, const WalkLimits& limits, Snapshot& into,
                      const KeepGoing& keepGoing = {});

// The three steps in a row, within limits.budget. `frameKnown` is called
// once the frame in front is known (or known to be missing), before its
// menus are read: from then on another window may take the focus.
Snapshot TakeSnapshot(const AccessibleNode& desktop, long ownPid, const WalkLimits& limits = {},
                      const KeepGoing& keepGoing = {},
                      const std::function<void()>& frameKnown = {});

// The snapshot as text, one fact a line, for the reader program to hand to
// the dialog: "application T", "window T", "item DEPTH T", "truncated",
// "problem T", and last "outcome collected|no-window|no-menu-bar|unreadable".
// Line breaks inside texts become blanks.
std::string FormatSnapshot(const Snapshot& s);
// Reads FormatSnapshot's text; unknown lines are skipped. Without an outcome
// line (the reader ended early) the outcome is Unreadable.
Snapshot ParseSnapshot(std::string_view text);

}  // namespace lexaro::atspi
