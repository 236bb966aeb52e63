/*
 * Turns a document file into plain text tagged with its source format, and writes text back
 * through a temporary file. OpenDocument files are picked out by extension and sent to the
 * converter; for the others LoadTextFile decides the kind. HoldsRicherFormat and TextFileName let
 * a caller notice that a save would destroy formatting and offer a .txt name instead.
 */
#include "office/officefile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "documents/rtf.h"
#include "documents/textimport.h"
#include "platform/clients/officeconvert.h"
#include "platform/text/ascii.h"

namespace lexaro::office {

namespace fs = std::filesystem;

namespace {

// Goes by the name alone, ignoring case, so "Letter.ODT" counts.
bool IsOpenDocument(const fs::path& file) {
    const std::string ext = ascii::ToLowerCopy(file.extension().string());
    return ext == ".odt" || ext == ".ott" || ext == ".fodt";
}

// The first bytes of a file; empty when it cannot be read.
std::string Head(const fs::path& file, std::size_t count) {
    // If opening fails, so does the read, and a count of 0 empties the string; a 3-byte file gives
    // just its 3 bytes.
    std::ifstream in(file, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

}  // namespace

LoadedDocument LoadDocument(const fs::path& file) {
    if (IsOpenDocument(file))
        return {ImportThroughConverter(file, WorkingFolder(), std::chrono::seconds(90)),
                DocumentFormat::OpenDocument};
    const LoadedText loaded = LoadTextFile(file, WorkingFolder());
    switch (loaded.kind) {
        case LoadedKind::RichText:
            return {loaded.document.plainText(), DocumentFormat::RichText};
        case LoadedKind::WordImport:
            return {loaded.text, DocumentFormat::Word};
        case LoadedKind::PlainText:
            break;
    }
    return {loaded.text, DocumentFormat::Text};
}

// The name is tried first, without opening the file. The content test then catches a zip container
// named "notes.txt".
bool HoldsRicherFormat(const fs::path& file) {
    if (IsOpenDocument(file) || IsWordDocument(file) ||
        ascii::ToLowerCopy(file.extension().string()) == ".rtf")
        return true;
    const std::string head = Head(file, 8);
    // Rich text, a zip container (OpenDocument, Office Open XML) or an OLE
    // compound file (Word 97-2003).
    return rtf::LooksLikeRtf(head) || head.starts_with("PK\x03\x04") ||
           head.starts_with("\xD0\xCF\x11\xE0");
}

// Only the last extension is replaced: "plan.v2.docx" becomes "plan.v2.txt".
fs::path TextFileName(const fs::path& original) {
    fs::path name = original;
    name.replace_extension(".txt");
    return name;
}

// The temporary file sits beside the target, as "notes.txt.saving", so the rename stays within one
// file system and replaces the old file in one step.
void SaveDocumentText(const fs::path& file, const std::string& text) {
    const fs::path temp = file.string() + ".saving";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("Cannot write file \"" + file.string() + "\".");
        out << text;
        // Buffered text may fail to reach the disk only now, so the stream is tested again before
        // the rename.
        out.flush();
        if (!out)
            throw std::runtime_error("Cannot write file \"" + file.string() + "\".");
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw std::runtime_error("Cannot write file \"" + file.string() + "\".");
    }
}

}  // namespace lexaro::office
