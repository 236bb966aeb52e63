// Hive and import-file readers: any text either parses or is refused with a
// RegistryError, whatever its size or depth; what parses must come back
// unchanged through a second write and read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry/regformat.h"
#include "platform/registry/registry.h"

namespace {

void Hive(const std::string& text) {
    std::string once;
    try {
        once = lexaro::reg::format::Normalize(text, "fuzz.reg");
    } catch (const lexaro::reg::RegistryError&) {
        return;
    }
    if (lexaro::reg::format::Normalize(once, "fuzz.reg") != once)
        std::abort();
}

void Import(const std::string& text) {
    std::string once;
    try {
        once = lexaro::reg::format::ExportText(lexaro::reg::format::ParseExport(text, "fuzz.txt"));
    } catch (const lexaro::reg::RegistryError&) {
        return;
    }
    const auto again =
        lexaro::reg::format::ExportText(lexaro::reg::format::ParseExport(once, "fuzz.txt"));
    if (again != once)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Hive(text);
    Import(text);
    return 0;
}
