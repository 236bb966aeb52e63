#include "service/engine.h"

#include "service/html.h"

namespace lexaro::service {

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
}  // namespace

std::string MarkingEngine::translate(std::string_view text, std::string_view pair) const {
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first])) ++first;
    if (first == text.size())
        return std::string(text);
    std::string out;
    out.reserve(text.size() + pair.size() + 3);
    out.append(text.substr(0, first)).append("[").append(escapeHtml(pair)).append("] ");
    out.append(text.substr(first));
    return out;
}

std::string translateHtml(std::string_view page, const TranslationEngine& engine,
                          std::string_view pair) {
    std::string out;
    out.reserve(page.size() + page.size() / 8);
    HtmlTokenizer tokens(page);
    while (auto t = tokens.next()) {
        if (t->kind == HtmlTokenKind::Text)
            out += engine.translate(t->source, pair);
        else
            out += t->source;
    }
    return out;
}

}  // namespace lexaro::service
