#pragma once

// The pair of language boxes with the arrow between them, as every window
// shows it. The windows differ only in what the layout below holds, so each
// keeps its own names, places and start selection.

#include <QComboBox>
#include <QRect>
#include <optional>
#include <span>

#include "widgets/languagepicker.h"

class QLabel;

namespace lexaro {

// One control of the pair: its object name, its place in the parent (an
// empty rectangle leaves it to the parent's layout) and its accessible name
// (none for a box read through its caption label; the arrow reads "to").
struct PairControl {
    const char* objectName;
    QRect geometry = {};
    const char* accessibleName = nullptr;
};

struct LanguagePairLayout {
    PickerVariant variant;
    PairControl source;
    PairControl arrow;
    PairControl target;
    // Catalogue indexes listed, in order; empty lists all thirteen.
    std::span<const int> languages = {};
    // The entries selected at start; none stays unselected.
    std::optional<int> sourceItem = std::nullopt;
    std::optional<int> targetItem = std::nullopt;
    std::optional<QComboBox::SizeAdjustPolicy> sizeAdjust = std::nullopt;
    std::optional<Qt::FocusPolicy> focus = std::nullopt;
    // Where the arrow falls among the parent's children: between the boxes,
    // or after both where a window's form was made that way (its reading
    // order for screen readers stays as designed).
    bool arrowLast = false;
};

struct LanguagePair {
    LanguagePicker* source;
    QLabel* arrow;
    LanguagePicker* target;
};

// Makes the two boxes and the arrow as children of `parent`.
LanguagePair MakeLanguagePair(QWidget* parent, const LanguagePairLayout& layout);

}  // namespace lexaro
