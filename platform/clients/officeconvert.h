#pragma once

// Turns word-processor documents into rich text with LibreOffice running
// headless, the stand-in for Word's automation object on this platform.

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace lexaro::office {

// The message users see when no converter can be had.
inline constexpr const char* kNoConverterMessage =
    "Error importing word document! This option requires MS Word installed.";

class NoConverterError : public std::runtime_error {
public:
    NoConverterError() : std::runtime_error(kNoConverterMessage) {}
};

// The converter program: $LEXARO_SOFFICE when set, else soffice or
// libreoffice found on PATH; empty when there is none.
std::filesystem::path FindConverter();

// Converts `document` to RTF and puts the result at `target` (replacing it).
// Throws NoConverterError when there is no converter, and std::runtime_error
// carrying the converter's own output when it fails or produces nothing. A
// converter still running after `timeout` is stopped (with everything it
// started) and reported.
void ConvertToRtf(const std::filesystem::path& document, const std::filesystem::path& target,
                  std::chrono::milliseconds timeout = std::chrono::seconds(90));

}  // namespace lexaro::office
