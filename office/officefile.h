#pragma once

// Opening and saving the office host's documents. Plain text and rich text
// load directly; Word and OpenDocument files go through the suite's shared
// import (the office converter, in a private folder). The host writes
// UTF-8 plain text only (section breaks as form feeds): a document that came
// from a richer format is never written back over its file.

#include <filesystem>
#include <string>

namespace lexaro::office {

enum class DocumentFormat { Text, RichText, OpenDocument, Word };

struct LoadedDocument {
    std::string text;  // '\n' line ends, form feeds for section breaks
    DocumentFormat format = DocumentFormat::Text;
};

// Throws with the error's own text.
LoadedDocument LoadDocument(const std::filesystem::path& file);

// Whether a file holds more than plain text (rich text, a Word or
// OpenDocument file, by its content or else its name): writing plain text
// over it would destroy it.
bool HoldsRicherFormat(const std::filesystem::path& file);

// The name a document of a richer format is offered under when it is saved
// as text: the same name with ".txt".
std::filesystem::path TextFileName(const std::filesystem::path& original);

// Writes the text (replacing the file only once it is complete). Throws.
void SaveDocumentText(const std::filesystem::path& file, const std::string& text);

}  // namespace lexaro::office
