#pragma once

// The service's side of the text form (protocol/textform.h holds the form
// and its answers). Language codes may be two letters or three ("eng|spa");
// answers use two. Text that is not UTF-8 is read as browsers read it, each
// ill-formed part as U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

#include "service/engine.h"
#include "service/service.h"

namespace lexaro::service {

inline constexpr std::size_t kMaxTextBytes = 10000;

// `query` is the raw query string (after "?").
ServiceResponse HandleTextTranslate(std::string_view query, const TranslationEngine& engine);
ServiceResponse HandleListPairs(const TranslationEngine& engine);

}  // namespace lexaro::service
