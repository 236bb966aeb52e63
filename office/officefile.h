#pragma once

// Opening and saving the office host's documents. Plain text and rich text
// load directly; Word and OpenDocument files go through the office
// converter, as the suite's other imports do. Documents are saved as UTF-8
// plain text (section breaks as form feeds), so they open again unchanged.

#include <filesystem>
#include <string>

namespace lexaro::office {

// The document's text as plain text ('\n' line ends, form feeds for section
// breaks). Throws with the error's own text.
std::string LoadDocumentText(const std::filesystem::path& file);

// Writes the text (replacing the file only once it is complete). Throws.
void SaveDocumentText(const std::filesystem::path& file, const std::string& text);

}  // namespace lexaro::office
