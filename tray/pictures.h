#pragma once

// The pictures of the tray translator, drawn in code: the program and
// notification-area icon, and the image list `Icons` of the tool bar and the
// tray menu (by the positions the window's design gives them).

#include <QIcon>

namespace lexaro::tray {

enum class Icon {
    New = 0,
    Open = 1,
    Save = 2,
    Paste = 3,
    Translate = 4,
    Exit = 5,
    ExitButton = 8,
    Dovrel = 10,
    ShowHide = 11
};

QIcon Picture(Icon icon, int size = 16);

// The program's own icon, also shown in the notification area.
QIcon ProgramIcon();

}  // namespace lexaro::tray
