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
// with that HTTP status. The service writes its answers with the writers
// here and every client reads them with TextFormResult.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/serviceerror.h"

namespace lexaro::protocol {

inline constexpr std::string_view kTextPath = "/translate";
inline constexpr std::string_view kListPairsPath = "/listPairs";

// "scheme://host[:port]" of an http or https address (the part before the
// path): where a client of the request form finds the text form. Throws
// std::invalid_argument for anything else.
std::string AddressOrigin(std::string_view url);

// The text form's address on the service at `origin`:
// origin + "/translate?q=" + text percent-encoded + "&langpair=" + src|dst.
std::string TextFormAddress(std::string_view origin, std::string_view text, std::string_view source,
                            std::string_view target);

// The value of a form field, "+" and %XX decoded; nullopt when absent.
// `query` is the raw query string (after "?").
std::optional<std::string> FormField(std::string_view query, std::string_view name);

// A JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// The answer to a translation: the translated text in the API's shape.
std::string TranslatedTextAnswer(std::string_view text);

// The answer to /listPairs for pairs written "xx_yy".
std::string PairListAnswer(const std::vector<std::string>& pairs);

// An error answer, sent with HTTP status `status`.
std::string ErrorAnswer(int status, std::string_view message, std::string_view explanation);

// Reads an HTML page's text (the command line's PageText). The HTTP layer
// refuses requests with error pages, and this library holds no HTML reader,
// so a client that wants those pages' text hands one in.
using PageTextReader = std::string (*)(std::string_view html);

// The translated text from the text form's JSON answer
// {"responseData":{"translatedText":...},"responseDetails":...,"responseStatus":200}
// sent with HTTP status `httpStatus`. Throws ServiceError with the service's
// own explanation for an error answer: either JSON shape with another status,
// {"status":"error",...}, or (with an HTTP error status) an error page, whose
// text, read with `readPage`, is the explanation. Any other answer throws
// ServiceError too.
std::string TextFormResult(std::string_view json, long httpStatus = 200,
                           PageTextReader readPage = nullptr);

// What an error page of the service says, on one line after its status:
// "translation service answered 414: URI Too Long ...". Without `readPage`
// the status stands alone. The page's text is made safe for a terminal
// (see ForTerminal), where the message most likely goes.
std::string ErrorPageMessage(long httpStatus, std::string_view page,
                             PageTextReader readPage = nullptr);

// The pairs ("en_es") of the answer to /listPairs, in the answer's order;
// entries that are not two language codes are skipped. Error answers and
// anything else throw ServiceError as TextFormResult does.
std::vector<std::string> PairListResult(std::string_view json, long httpStatus = 200,
                                        PageTextReader readPage = nullptr);

}  // namespace lexaro::protocol
