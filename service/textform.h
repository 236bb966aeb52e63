#pragma once

// The text form, in the shape of the Apertium web service's API, so that
// clients can talk to this service or to an Apertium server alike:
//
//   GET /translate?q=TEXT&langpair=en|es   -> {"responseData": {"translatedText": ...},
//                                              "responseDetails": null, "responseStatus": 200}
//   GET /listPairs                         -> {"responseData": [{"sourceLanguage": "en",
//                                              "targetLanguage": "es"}, ...], ...}
//
// Errors answer {"status": "error", "code": N, "message": ..., "explanation": ...}
// with that HTTP status. Language codes may be two letters or three
// ("eng|spa"); answers use two. Text that is not UTF-8 is read as browsers
// read it, each ill-formed part as U+FFFD.

#include <optional>
#include <string>
#include <string_view>

#include "service/engine.h"
#include "service/service.h"

namespace lexaro::service {

inline constexpr std::string_view kTextPath = "/translate";
inline constexpr std::string_view kListPairsPath = "/listPairs";
inline constexpr std::size_t kMaxTextBytes = 10000;

// `query` is the raw query string (after "?").
ServiceResponse HandleTextTranslate(std::string_view query, const TranslationEngine& engine);
ServiceResponse HandleListPairs(const TranslationEngine& engine);

// The value of a form field, "+" and %XX decoded; nullopt when absent.
std::optional<std::string> FormField(std::string_view query, std::string_view name);

// A JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace lexaro::service
