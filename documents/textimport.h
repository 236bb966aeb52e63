#pragma once

// Loading a file into the text pane: plain text, rich text, or a Word
// document imported through the office converter by way of "temp.rtf".

#include <chrono>
#include <filesystem>
#include <string>

#include "core/paths.h"
#include "documents/rtf.h"

namespace lexaro {

enum class LoadedKind {
    PlainText,  // text only, in `text`
    RichText,   // formatted, in `document`
    WordImport  // a converted document: text only (formatting dropped), in `text`
};

struct LoadedText {
    LoadedKind kind = LoadedKind::PlainText;
    std::string text;  // UTF-8, paragraphs separated by '\n'
    rtf::Document document;
};

// Whether the open command imports this file through the converter: the
// extension, in upper case, is ".DOC" or ".DOCX".
bool IsWordDocument(const std::filesystem::path& file);

// Plain text from bytes: UTF-8 as it is (a byte-order mark dropped); bytes
// that are not valid UTF-8 are taken as Latin-1, so every file loads.
std::string DecodeText(std::string_view bytes);

// Imports a document through the converter as the open command imports a
// Word document (any format the converter reads: Word, OpenDocument): the
// same private folder, removed again whatever happens. Text only.
std::string ImportThroughConverter(const std::filesystem::path& file,
                                   const std::filesystem::path& workFolder,
                                   std::chrono::milliseconds converterTimeout);

// Loads a file as the open command does. Word documents go through the
// converter into a "temp.rtf" in a folder of the import's own inside
// `workFolder`; both are deleted again whatever happens, and nothing else
// there is touched; other files load as rich text when they hold RTF, else as plain
// text. Throws with the error's own text (file errors, the converter's
// NoConverterError or failure, RTF errors).
LoadedText LoadTextFile(const std::filesystem::path& file, const std::filesystem::path& workFolder,
                        std::chrono::milliseconds converterTimeout = std::chrono::seconds(90));

}  // namespace lexaro
