/*
 * Makes the start, placement, caption and hub lookup decisions as free functions that keep no
 * state between calls. Placement builds up in steps: the corner position is computed first, then
 * clamped to the work area.
 */
#include "tray/trayshell.h"

#include <unistd.h>

#include <algorithm>

#include "core/help.h"

namespace lexaro::tray {

namespace fs = std::filesystem;

bool StartsHidden(const std::vector<std::string>& arguments) {
    return arguments.size() > 1 && arguments[1] == "/hide";
}

QPoint BottomRightPlacement(const QRect& workArea, const QSize& outerSize) {
    // QRect's right() and bottom() are the last pixel inside, one short of
    // the Windows rectangle's right and bottom edges.
    return {workArea.x() + workArea.width() - outerSize.width(),
            workArea.y() + workArea.height() - outerSize.height()};
}

QPoint KeptInWorkArea(const QRect& outer, const QRect& workArea) {
    const auto axis = [](int at, int size, int start, int length) {
        // The outer max lets the start edge win. In a length of 1920 from 0, a window of 400 at
        // 1700 moves to 1520; one of 2000 gets -80 from the min, then 0.
        return std::max(start, std::min(at, start + length - size));
    };
    return {axis(outer.x(), outer.width(), workArea.x(), workArea.width()),
            axis(outer.y(), outer.height(), workArea.y(), workArea.height())};
}

QPoint PlacementOnceFramed(const QRect& outer, const QRect& workArea, bool stillAtStart) {
    // The corner position is clamped too, since a window larger than the work area would otherwise
    // begin before its top-left corner.
    if (stillAtStart)
        return KeptInWorkArea(QRect(BottomRightPlacement(workArea, outer.size()), outer.size()),
                              workArea);
    return KeptInWorkArea(outer, workArea);
}

int MenuItemHeight(std::string_view caption) {
    return caption == "-" ? 4 : 20;
}

std::string_view Caption(std::string_view control, int language) {
    return CaptionIn(Captions, control, language);
}

std::string_view ReadyText(int language) {
    return Phrase{"Ready...", "Prêt..."}.in(language);
}

Selection StartSelection(int language) {
    return language == 1 ? Selection{2, 0} : Selection{0, 1};
}

namespace {

bool isExecutableFile(const fs::path& p) {
    std::error_code ec;
    // access() also grants X_OK on folders that can be entered, hence the regular-file test; with
    // the error code a missing path gives false instead of throwing.
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

fs::path FindHubProgram(const fs::path& programFolder, std::string_view searchPath) {
    const fs::path own = programFolder / kHubProgram;
    if (isExecutableFile(own))
        return own;
    std::string_view rest = searchPath;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && isExecutableFile(fs::path(entry) / kHubProgram))
            return fs::path(entry) / kHubProgram;
        // Tested after the entry, so the last one, which has no colon behind it, is still tried.
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace lexaro::tray
