// Identifiers and variant conversions: any text either parses as a GUID,
// and then formats back to the same identifier, or is refused; any text in a
// variant converts to a number or boolean by the stated rules or raises a
// type mismatch, never anything else.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/variant.h"
#include "platform/text/ascii.h"

using namespace lexaro::com;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const auto g = ParseGuid(text)) {
        const std::string formatted = FormatGuid(*g);
        const auto again = ParseGuid(formatted);
        if (!again || !(*again == *g) || formatted.size() != 38)
            std::abort();
        // Only the case of the digits and the braces may differ.
        const std::string_view bare =
            text.front() == '{' ? std::string_view(text).substr(1, 36) : std::string_view(text);
        if (!lexaro::ascii::EqualNoCase(bare, std::string_view(formatted).substr(1, 36)))
            std::abort();
    }

    const Variant v(text);
    try {
        const std::int32_t n = v.toInt32();
        // A number that parsed must read back as the same number.
        if (ParseInt32(std::to_string(n)) != n)
            std::abort();
        if (v.toBool() != (n != 0))
            std::abort();
    } catch (const ComError& e) {
        if (e.code() != DISP_E_TYPEMISMATCH)
            std::abort();
    }
    try {
        (void)v.toBool();
    } catch (const ComError& e) {
        if (e.code() != DISP_E_TYPEMISMATCH)
            std::abort();
    }
    if (v.toString() != text)
        std::abort();
    // By reference, the same answers.
    Variant target(text);
    const Variant ref = Variant::byRef(&target);
    if (ref.tryInt32() != v.tryInt32() || ref.tryBool() != v.tryBool())
        std::abort();
    return 0;
}
