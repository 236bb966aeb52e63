#pragma once

// Texts the programs show in English or French, chosen by the interface
// language. The language is read at each use, never kept: the setting may
// change while a program runs and its next text follows it.

#include <span>
#include <string_view>

#include "core/catalogue.h"

namespace lexaro {

struct Phrase {
    std::string_view english;
    std::string_view french;

    // The text for an interface-language value: French for kFrench, English
    // for any other value.
    constexpr std::string_view in(int language) const {
        return language == kFrench ? french : english;
    }
};

// The text in the interface language GetLanguage() reads now.
inline std::string_view Say(const Phrase& phrase) {
    return phrase.in(GetLanguage());
}

// A caption table's row: the phrase shown on the control with that object
// name (a control, menu or item).
struct CaptionRow : Phrase {
    constexpr CaptionRow(std::string_view control, std::string_view english,
                         std::string_view french)
        : Phrase{english, french}, control(control) {}

    std::string_view control;
};

// The caption of `control` in the given interface language; empty when the
// table has no row for it.
constexpr std::string_view CaptionIn(std::span<const CaptionRow> table, std::string_view control,
                                     int language) {
    for (const CaptionRow& row : table)
        if (row.control == control)
            return row.in(language);
    return {};
}

}  // namespace lexaro
