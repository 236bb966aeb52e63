#pragma once

// Where the desktop window comes back at the next start: its normal position
// and size and whether it was maximised, kept in "Form.ini", section
// "Position", in the user's config folder.

#include <QRect>
#include <QString>
#include <optional>

namespace lexaro {

struct FormPlacement {
    QRect normal;  // position and size when not maximised
    bool maximized = false;
    friend bool operator==(const FormPlacement&, const FormPlacement&) = default;
};

// $XDG_CONFIG_HOME/lexaro/Form.ini (~/.config when the variable is unset).
QString FormIniPath();

// The stored placement, or nullopt when there is none or it is not usable
// (missing keys, empty size).
std::optional<FormPlacement> LoadFormPlacement(const QString& iniPath);

// Writes the placement; the folder is created when missing. Returns false
// when the file could not be written.
bool SaveFormPlacement(const QString& iniPath, const FormPlacement& placement);

// First start: `size` centred in the available area, opened maximised.
FormPlacement DefaultFormPlacement(const QRect& available, const QSize& size);

// A stored normal rectangle is used only when at least part of its top edge
// (where the window is grabbed) lies in the available area, so a window saved
// on a screen that is gone does not come back out of reach.
bool PlacementReachable(const QRect& normal, const QRect& available);

}  // namespace lexaro
