#pragma once

// The interface translator's two jobs away from the window's thread: the
// snapshot of the menus in front (by the reader program `pellisk-menus`,
// beside this one) and their translation through the service's text form.

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atspi/atspiwalk.h"

namespace lexaro::tray {

struct MenuReadOptions {
    long ownPid = 0;  // this program: its windows are never the ones read
    atspi::WalkLimits limits;
    // Each call to another program; a program that hangs costs this much.
    std::chrono::milliseconds callTimeout{1000};
};

// The reader program beside this program, and its arguments.
QString MenuReaderProgram();
QStringList MenuReaderArguments(const MenuReadOptions& options);
// How long the reader may take in all before it is ended: its budget and
// one call's time-out beside it, for start-up and the last call.
std::chrono::milliseconds MenuReaderDeadline(const MenuReadOptions& options);

struct TextTranslation {
    std::vector<std::string> translations;  // one per text; the original when not translated
    std::string problem;                    // for the status line; empty when all went well
};

// Requests TranslateTexts keeps going at once.
inline constexpr std::size_t kTranslationsInFlight = 4;

// Translates each text through the text form of the service at `serviceUrl`
// with the pair source -> target (language codes). A pair the service does
// not offer keeps the originals and says so; so does a service that cannot
// be reached or refuses; after a failure the texts from the first that
// failed on keep their originals. Blocking: run it on a worker thread.
TextTranslation TranslateTexts(const std::string& serviceUrl, const std::vector<std::string>& texts,
                               std::string_view source, std::string_view target,
                               const std::atomic<bool>* cancel = nullptr);

// Another program's text (a menu text, a process name, a reason) as the
// dialog shows it: one line, control characters as spaces, at most
// `maxChars` characters with "…" for the rest, cut on a character boundary
// and always well-formed UTF-8. The dialog shows it as plain text, never
// as markup.
std::string ShownText(std::string_view text, std::size_t maxChars);
inline constexpr std::size_t kShownMenuTextChars = 200;

}  // namespace lexaro::tray
