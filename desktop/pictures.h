#pragma once

// The pictures of the main window's tool bar and menus, drawn in code so the
// program carries no image files of its own besides the splash picture.

#include <QIcon>

namespace lexaro::quorvia {

enum class Picture {
    Back,
    Forward,
    Save,
    Print,
    Exit,
    Convert,
    Launch,
    Index,
    About,
    Open,
    Translate
};

// The picture at `size` pixels square (24 on the tool bar, 16 in the menus).
QIcon MakePicture(Picture picture, int size);

}  // namespace lexaro::quorvia
