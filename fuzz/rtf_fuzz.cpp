// RTF reader: any input is read or refused with RtfError, within bounds.
#include <cstdint>
#include <string_view>

#include "documents/rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto doc =
            lexaro::rtf::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)doc.plainText();
    } catch (const lexaro::rtf::RtfError&) {
    }
    return 0;
}
