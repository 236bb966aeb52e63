#pragma once

// The tray translator's rules that need no display: the start switch, where
// the window goes, the menu's item heights, the captions of both interface
// languages and where the hub program is found.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/phrasebook.h"

namespace lexaro::tray {

// The application title: window caption, icon hint and autostart entry name.
inline constexpr std::string_view kTitle = "Lexaro";

// Whether the program starts hidden: the first argument (after the program
// name) is exactly "/hide"; nothing else is looked at.
bool StartsHidden(const std::vector<std::string>& arguments);

// Top-left corner that puts a window of `outerSize` (frame included) into
// the bottom-right corner of the work area.
QPoint BottomRightPlacement(const QRect& workArea, const QSize& outerSize);

// Top-left corner that keeps a window of frame rectangle `outer` inside the
// work area, moved in by no more than it sticks out; a window larger than
// the work area keeps its top-left corner in it.
QPoint KeptInWorkArea(const QRect& outer, const QRect& workArea);

// Where the window goes once a window manager has framed it and its frame
// is known (`outer`, frame included): into the bottom-right corner while it
// still stands where the start put it (placed before its frame was known),
// else where it is, kept inside the work area.
QPoint PlacementOnceFramed(const QRect& outer, const QRect& workArea, bool stillAtStart);

// Height of a tray menu item: 4 pixels for the separator ("-"), 20 for any
// other caption.
int MenuItemHeight(std::string_view caption);

// Texts that change with the interface language. The caption, the icon hint
// and the tool bar hints stay English.
inline constexpr std::array<CaptionRow, 7> Captions = {{
    {"Status", "Ready...", "Prêt…"},
    {"Exit1", "Exit", "Fermer"},
    {"AutoRun", "Auto-run with Windows", "Lancement automatique avec Windows"},
    {"ShowHide1", "Show/Hide", "Montrer / Cacher"},
    {"Dovrel", "Run Dovrel", "Lancer le Dovrel"},
    {"memoText", "Type your text here...", "Saisissez votre texte..."},
    {"AlwaysOnTop", "Always on top", "Toujours présent"},
}};

// The caption of a control in the interface language (1 = French); empty
// when the table has no row for it.
std::string_view Caption(std::string_view control, int language);

// Status text after a page has loaded: "Ready...", or "Prêt..." with three
// full stops in French.
std::string_view ReadyText(int language);

// Start selections of the language boxes: English to German, French to
// English in the French interface.
struct Selection {
    int source;
    int target;
};
Selection StartSelection(int language);

// The hub program as the shell's search finds it: "Dovrel" in the program
// folder, else the first executable "Dovrel" on `searchPath` (a
// colon-separated list). Empty entries are skipped: a shell would read them
// as the current folder, which could start whatever lies there. Empty when
// there is none.
std::filesystem::path FindHubProgram(const std::filesystem::path& programFolder,
                                     std::string_view searchPath);

}  // namespace lexaro::tray
