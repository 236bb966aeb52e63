#pragma once

// What the translation dialog decides without a display: its language list,
// its texts by interface language, and Return (the translated page from the
// browser into Word's current selection).

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "core/browser.h"
#include "wordaddin/officeplugin.h"

namespace lexaro::brevant {

// The boxes' entries as catalogue indexes: all but traditional Chinese.
inline constexpr std::array<int, 12> kDialogLanguages = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12};
inline constexpr int kStartSourceItem = 0;  // English
inline constexpr int kStartTargetItem = 2;  // French

// The service code of a box entry; throws std::out_of_range outside 0..11.
std::string_view DialogLanguageCode(int item);
// Whether Translate is enabled for the two entries.
bool DialogPairSupported(int fromItem, int toItem);

// Texts by interface language (1 is French).
std::string TranslateCaption(int language);
std::string ReturnCaption(int language);
// The status line at creation reads the same in both languages.
inline constexpr const char* kCreationStatus = "Ready...";
// After a document completes.
std::string ReadyText(int language);

enum class ReturnOutcome {
    Pasted,        // the page replaced Word's selection: the dialog closes
    NothingShown,  // no page yet: nothing to copy
    DocumentGone,  // the add-in that handed over Word is gone
    Failed,        // copy or paste refused: swallowed, the dialog stays
};

// Select all and copy in the browser, then paste into Word's current
// selection's range. Catches everything.
ReturnOutcome ReturnToWord(Browser& browser, const std::weak_ptr<TWordApplication>& wordApp);

// The status line after an unsuccessful Return; empty for those that say
// nothing.
std::string ReturnStatusText(ReturnOutcome outcome, int language);

}  // namespace lexaro::brevant
