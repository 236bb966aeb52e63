// The Apertium engine's page cutting and the charset reading: any page is cut
// into blocks and put together again as the whole-stream format would give
// it back, no unit carries a NUL (the pipeline's flush mark), and any bytes
// under any declared charset come out as well-formed UTF-8. The whole-stream
// form drops every NUL, markup included, while the cut form keeps markup
// between blocks byte for byte: the two are compared without NULs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/charset.h"
#include "service/streamformat.h"

namespace {
constexpr std::string_view kCharsets[] = {"",         "utf-8",     "iso-8859-1", "windows-1252",
                                          "utf-16le", "shift_jis", "koi8-r",     "no-such-charset"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lexaro::service;
    const std::string_view page(reinterpret_cast<const char*>(data), size);

    const SegmentedPage segmented = SegmentHtml(page);
    for (const std::string& unit : segmented.units) {
        if (unit.find('\0') != std::string::npos)
            std::abort();
    }
    std::string assembled = AssembleHtml(segmented, segmented.units);
    std::erase(assembled, '\0');
    if (assembled != ReformatHtml(DeformatHtml(page)))
        std::abort();

    // The first byte picks the declared charset, the rest is the body.
    if (size > 0) {
        const std::string_view charset = kCharsets[data[0] % std::size(kCharsets)];
        const Utf8Page converted = PageToUtf8(std::string(page.substr(1)), charset);
        if (!IsUtf8(converted.text))
            std::abort();
    }
    return 0;
}
