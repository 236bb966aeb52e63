// The service's page rewriting: any page is tokenized, marked and given a
// base element without crashing; marking with an engine that adds nothing
// gives the page back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/engine.h"
#include "service/pagebase.h"

namespace {
class Identity final : public lexaro::service::TextNodeTranslator {
public:
    std::string translate(std::string_view text, std::string_view) const override {
        return std::string(text);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    if (lexaro::service::TranslateHtml(page, Identity{}, "en_fr") != page)
        std::abort();
    (void)lexaro::service::TranslateHtml(page, lexaro::service::MarkingEngine{}, "en_fr");
    (void)lexaro::service::InsertBase(page, "http://127.0.0.1/dir/page.html");
    return 0;
}
