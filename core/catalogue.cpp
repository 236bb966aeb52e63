#include "core/catalogue.h"

#include <stdexcept>

#include "platform/registry/registry.h"

namespace lexaro {

const std::string_view FrenchLanguageNames =
    "Anglais\nAllemand\nFran\xC3\xA7"
    "ais\nItalien\nEspagnole\nPortugais\nHollandais\nRusse\nGrec\n"
    "Chinois (Simplifi\xC3\xA9)\nChinois (Traditionnel)\nJapanais\nCor\xC3\xA9"
    "en";

std::string PairCode(std::string_view source, std::string_view target) {
    std::string out;
    out.reserve(source.size() + target.size() + 1);
    out.append(source).append("_").append(target);
    return out;
}

bool IsPairSupported(std::string_view pairCode) {
    // Substring rule as the service list was always tested; with two-letter
    // codes and comma separators a five-character code only matches a whole entry.
    return !pairCode.empty() && SupportedPairs.find(pairCode) != std::string_view::npos;
}

std::string_view LanguageCode(int index) {
    if (index < 0 || index >= kLanguageCount)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return LanguageCodes[static_cast<std::size_t>(index)];
}

std::array<std::string, kLanguageCount> FrenchNameList() {
    std::array<std::string, kLanguageCount> out;
    std::size_t i = 0, pos = 0;
    while (i < out.size()) {
        std::size_t end = FrenchLanguageNames.find('\n', pos);
        if (end == std::string_view::npos)
            end = FrenchLanguageNames.size();
        out[i++] = std::string(FrenchLanguageNames.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

int GetLanguage() {
    // Read access only: every user may read the machine hive, not every user
    // may write it, and asking for full access would silently give English.
    reg::Registry r(reg::Access::Read);
    r.setRoot(reg::Root::LocalMachine);
    try {
        if (!r.openKey("SOFTWARE\\Velmora\\Lexaro", false))
            return 0;
        auto v = r.readValue("Language");
        r.closeKey();
        if (!v || v->type != reg::ValueType::Dword)
            return 0;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->number));
    } catch (const reg::RegistryError&) {
        // A damaged hive must not take unrelated commands down with it.
        return 0;
    }
}

}  // namespace lexaro
