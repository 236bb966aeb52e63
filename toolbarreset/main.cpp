// Writes Word's two built-in command-bar layouts into the current user's key
// of the first Office version found. No arguments, no output on success.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "WordLayoutToolbars.h"
#include "WordLayoutWordMail.h"
#include "platform/registry/registry.h"

static_assert(sizeof(WordLayoutToolbars) == 6012, "Toolbars layout must be 6012 bytes");
static_assert(sizeof(WordLayoutWordMail) == 6012, "WordMail layout must be 6012 bytes");

namespace {

using lexaro::reg::Registry;

// Opens an existing key (relative to the open one) without creating it. When
// write access is refused but the key is there, it is opened read-only anyway:
// the write that follows then reports the refusal, instead of a refused key
// passing silently for a missing one.
bool openExisting(Registry& reg, std::string_view path) {
    return reg.openKey(path, false) || reg.openKeyReadOnly(path);
}

template <std::size_t N>
std::vector<std::uint8_t> bytesOf(const unsigned char (&layout)[N]) {
    return std::vector<std::uint8_t>(layout, layout + N);
}

void resetWordToolbars() {
    Registry reg;
    reg.setRoot(lexaro::reg::Root::CurrentUser);
    if (!openExisting(reg, "SOFTWARE\\Microsoft\\Office\\"))
        return;
    bool found = false;
    for (const char* version : {"9.0", "10.0", "11.0", "12.0"}) {
        if (openExisting(reg, version)) {
            found = true;
            break;
        }
    }
    if (found) {
        reg.writeBinary("Toolbars", bytesOf(WordLayoutToolbars));
        reg.writeBinary("ToolbarsWordMail", bytesOf(WordLayoutWordMail));
    }
    reg.closeKey();
}

}  // namespace

int main() {
    try {
        resetWordToolbars();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "test: %s\n", e.what());
        return 1;
    }
    return 0;
}
