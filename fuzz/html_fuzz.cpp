// The service's page rewriting: any page is tokenized, marked and given a
// base element without crashing; marking with an engine that adds nothing
// gives the page back byte for byte; the tokens the links and base steps
// hand on are those a fresh reading of their page finds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/engine.h"
#include "service/links.h"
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

    using lexaro::service::TokenizedPage;
    const lexaro::service::LinkContext links{"http://h/dir/p.html", "http://127.0.0.1:8470",
                                             "/self", "en_fr"};
    TokenizedPage linked = RewriteLinks(TokenizedPage(std::string(page)), links);
    const TokenizedPage based = InsertBase(std::move(linked), "http://h/dir/p.html");
    const TokenizedPage fresh(based.text());
    if (fresh.size() != based.size())
        std::abort();
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const auto a = based.token(i), b = fresh.token(i);
        if (a.kind != b.kind || a.offset != b.offset || a.source != b.source || a.name != b.name)
            std::abort();
    }
    return 0;
}
