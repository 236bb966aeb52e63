#pragma once

// The fixed catalogue of the thirteen languages the page-translation service
// knows, the language pairs it accepts, and the interface-language setting.

#include <array>
#include <string>
#include <string_view>

#include "protocol/requestform.h"

namespace lexaro {

inline constexpr int kLanguageCount = 13;

// Service codes by language index. "zt" is the service's own code for
// traditional Chinese; "el" is Greek.
inline constexpr std::array<std::string_view, kLanguageCount> LanguageCodes = {
    "en", "de", "fr", "it", "es", "pt", "nl", "ru", "el", "zh", "zt", "ja", "ko"};

// Names as the English form lists them (spellings as the product ships them).
inline constexpr std::array<std::string_view, kLanguageCount> EnglishLanguageNames = {
    "English",
    "German",
    "French",
    "Italian",
    "Spanish",
    "Portugese",
    "Dutch",
    "Russian",
    "Greek",
    "Chinese (simplified)",
    "Chinese (traditional)",
    "Japanese",
    "Korean"};

// The 13 French names in index order, one per line, LF only, no final LF.
// Assigning it to a box replaces all its items at once.
extern const std::string_view FrenchLanguageNames;

// The 36 pairs the service accepts, comma separated (the service's list).
inline constexpr std::string_view SupportedPairs = protocol::kServicePairs;

// Source code, "_", target code.
std::string PairCode(std::string_view source, std::string_view target);

// Whether the service accepts the pair: true when the code occurs anywhere in
// SupportedPairs. An empty code is not accepted.
bool IsPairSupported(std::string_view pairCode);

// Code of the language at index; throws std::out_of_range outside 0..12.
std::string_view LanguageCode(int index);

// The French names as a list (split of FrenchLanguageNames).
std::array<std::string, kLanguageCount> FrenchNameList();

// Interface language: 1 means French texts, anything else English. Read from
// the value "Language" of HKEY_LOCAL_MACHINE\SOFTWARE\Velmora\Lexaro on every
// call. The key is opened for reading only, and a missing key, a missing value
// or a value that is not a 32-bit integer all give 0.
int GetLanguage();

inline constexpr int kFrench = 1;

// The Accept-Language header the browser panes send, so that the service
// writes its own pages in the interface language: French first for 1,
// English alone otherwise.
constexpr std::string_view AcceptLanguage(int language) {
    return language == kFrench ? "fr, en;q=0.5" : "en";
}

}  // namespace lexaro
