/*
 * Turns a file on disk into plain text or a rich-text document. The extension is tested first: a
 * Word document is converted to RTF inside a throwaway folder, parsed, and reduced to its text.
 * Other files are read whole as bytes, and their content, not their name, decides between the RTF
 * parser and plain decoding. Failures travel to the caller as exceptions, and the throwaway folder
 * is removed while the stack unwinds.
 */
#include "documents/textimport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/clients/officeconvert.h"
#include "platform/folders/userdirs.h"
#include "platform/text/ascii.h"

namespace fs = std::filesystem;

namespace lexaro {

namespace {

std::string upper(std::string_view s) {
    return ascii::ToUpperCopy(s);
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open file \"" + file.string() + "\".");
    std::ostringstream ss;
    // For an empty file this sets the fail bit on ss, not on in, so the result is an empty string
    // rather than an error.
    ss << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("Cannot read file \"" + file.string() + "\".");
    return ss.str();
}

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int extra;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte. A three-byte sequence starting at 4
        // in a 6-byte text needs index 6, so it is cut short and refused.
        if (i + static_cast<std::size_t>(extra) >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 starts with 3, and (3 << 6) | 0x29 gives
            // 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
            (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// A folder of one import's own inside the working folder, holding its
// "temp.rtf": a file of that name the person keeps there is never touched,
// and two imports at once (two copies of the program) never share one.
// Removes what the import made, and only that, on every way out.
class ImportFolder {
public:
    explicit ImportFolder(const fs::path& workFolder) {
        // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and name holds
        // the real path afterwards.
        std::string name = (workFolder / "lexaro-import-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("Cannot create a folder for the import in \"" +
                                     workFolder.string() + "\".");
        m_folder = name;
    }
    ~ImportFolder() {
        // The error_code overloads keep the destructor from throwing during unwinding. The file
        // has to go first, since a folder that still holds it would not be removed.
        std::error_code ec;
        fs::remove(file(), ec);
        fs::remove(m_folder, ec);  // only when empty: anything else is not ours
    }
    ImportFolder(const ImportFolder&) = delete;
    ImportFolder& operator=(const ImportFolder&) = delete;
    fs::path file() const { return m_folder / "temp.rtf"; }

private:
    fs::path m_folder;
};

}  // namespace

bool IsWordDocument(const fs::path& file) {
    const std::string ext = upper(file.extension().string());
    return ext == ".DOC" || ext == ".DOCX";
}

std::string DecodeText(std::string_view bytes) {
    // The mark is dropped before the UTF-8 test, so it is gone from the Latin-1 result too.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (validUtf8(bytes))
        return std::string(bytes);
    std::string out;
    // In the worst case each byte becomes two.
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 values equal their code points, so two bytes suffice: 0xE9 becomes 0xC3
            // 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string ImportThroughConverter(const fs::path& file, const fs::path& workFolder,
                                   std::chrono::milliseconds converterTimeout) {
    // The folder must outlive the whole return expression: the converted file is read and parsed
    // before the destructor deletes it.
    const ImportFolder folder(workFolder);
    office::ConvertToRtf(file, folder.file(), converterTimeout);
    return rtf::Parse(readAll(folder.file())).plainText();
}

LoadedText LoadTextFile(const fs::path& file, const fs::path& workFolder,
                        std::chrono::milliseconds converterTimeout) {
    LoadedText result;
    if (IsWordDocument(file)) {
        result.kind = LoadedKind::WordImport;
        result.text = ImportThroughConverter(file, workFolder, converterTimeout);
        return result;
    }
    const std::string bytes = readAll(file);
    if (rtf::LooksLikeRtf(bytes)) {
        result.kind = LoadedKind::RichText;
        result.document = rtf::Parse(bytes);
        return result;
    }
    result.kind = LoadedKind::PlainText;
    result.text = DecodeText(bytes);
    return result;
}

}  // namespace lexaro
