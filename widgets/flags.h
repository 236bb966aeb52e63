#pragma once

// The flag pictures of the language boxes: 13 pictures of 18 by 12 pixels,
// picture i for catalogue language i. Drawn in code, fully opaque, so a box
// shows them pixel for pixel.

#include <QImage>
#include <span>
#include <vector>

namespace lexaro {

inline constexpr int kFlagWidth = 18;
inline constexpr int kFlagHeight = 12;

// The picture of catalogue language `index` (0..12); a null image outside.
// Both Chinese entries (9 and 10) show the same flag.
QImage FlagImage(int index);

// The image list of a window listing all thirteen languages.
const std::vector<QImage>& Flags();

// The image list of a window whose box lists only some languages, in box order
// (the Word add-in dialog leaves out traditional Chinese).
std::vector<QImage> FlagsFor(std::span<const int> languageIndexes);

}  // namespace lexaro
