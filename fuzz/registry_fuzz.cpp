// Hive reader: any text either parses or is refused with a RegistryError;
// what parses must come back unchanged through a second write and read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/regformat.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string once;
    try {
        once = lexaro::reg::format::Normalize(text, "fuzz.reg");
    } catch (const lexaro::reg::RegistryError&) {
        return 0;
    }
    const std::string twice = lexaro::reg::format::Normalize(once, "fuzz.reg");
    if (once != twice)
        std::abort();
    return 0;
}
