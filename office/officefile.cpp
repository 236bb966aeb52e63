#include "office/officefile.h"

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

bool IsOpenDocument(const fs::path& file) {
    const std::string ext = ascii::ToLowerCopy(file.extension().string());
    return ext == ".odt" || ext == ".ott" || ext == ".fodt";
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open file \"" + file.string() + "\".");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string LoadDocumentText(const fs::path& file) {
    if (IsOpenDocument(file)) {
        // The shared import knows Word's formats; OpenDocument takes the same
        // road through the converter.
        const fs::path temp = WorkingFolder() / "temp.rtf";
        struct Cleanup {
            fs::path path;
            ~Cleanup() {
                std::error_code ec;
                fs::remove(path, ec);
            }
        } cleanup{temp};
        ConvertToRtf(file, temp);
        return rtf::Parse(ReadAll(temp)).plainText();
    }
    const LoadedText loaded = LoadTextFile(file, WorkingFolder());
    return loaded.kind == LoadedKind::RichText ? loaded.document.plainText() : loaded.text;
}

void SaveDocumentText(const fs::path& file, const std::string& text) {
    const fs::path temp = file.string() + ".saving";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("Cannot write file \"" + file.string() + "\".");
        out << text;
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
