#include "tools/commandjobs.h"

#include <algorithm>
#include <cstdint>

#include "core/catalogue.h"
#include "currency/currency.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"
#include "protocol/textform.h"

namespace lexaro {

namespace {

bool IsLanguageCode(std::string_view code) {
    return std::find(LanguageCodes.begin(), LanguageCodes.end(), code) != LanguageCodes.end();
}

// Decodes the reference starting at text[i] == '&' into out; returns the
// length consumed, or 0 when it is not one we know (the '&' then stays).
std::size_t DecodeReference(std::string_view text, std::size_t i, std::string& out) {
    const std::size_t semi = text.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 12)
        return 0;
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        std::uint32_t cp = 0;
        std::size_t digits = 0;
        for (char c : name.substr(hex ? 2 : 1)) {
            const int v = hex ? ascii::HexValue(c) : (ascii::IsDigit(c) ? c - '0' : -1);
            if (v < 0 || cp > 0x10FFFF)
                return 0;
            cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            ++digits;
        }
        if (digits == 0)
            return 0;
        AppendUtf8(out, cp == 0 ? U'\uFFFD' : cp);
        return semi - i + 1;
    }
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
    for (const auto& [n, v] : kNamed) {
        if (name == n) {
            out += v;
            return semi - i + 1;
        }
    }
    return 0;
}

bool IsBlockTag(std::string_view tag) {
    static constexpr std::string_view kBlocks[] = {
        "p",      "div", "br",    "li", "ul",         "ol",   "tr", "table",   "h1",      "h2",
        "h3",     "h4",  "h5",    "h6", "blockquote", "pre",  "hr", "section", "article", "header",
        "footer", "nav", "title", "dd", "dt",         "form", "td", "th",      "body"};
    return std::find(kBlocks, std::end(kBlocks), tag) != std::end(kBlocks);
}

}  // namespace

std::pair<std::string, std::string> CheckedPair(std::string_view pair) {
    const std::size_t cut = pair.find('_');
    if (cut != std::string_view::npos) {
        const std::string_view source = pair.substr(0, cut);
        const std::string_view target = pair.substr(cut + 1);
        if (IsLanguageCode(source) && IsLanguageCode(target) && IsPairSupported(pair))
            return {std::string(source), std::string(target)};
    }
    throw UsageError("unsupported language pair '" + std::string(pair) + "' (see 'lexaro pairs')");
}

std::string AddressOrigin(std::string_view url) {
    try {
        return protocol::AddressOrigin(url);
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
}

std::string PageText(std::string_view html) {
    std::string out;
    bool pendingSpace = false;
    int pendingBreaks = 0;
    auto breakLine = [&](int n) {
        if (!out.empty())
            pendingBreaks = std::max(pendingBreaks, n);
        pendingSpace = false;
    };
    auto putText = [&](std::string_view piece) {
        if (pendingBreaks > 0) {
            out.append(static_cast<std::size_t>(pendingBreaks), '\n');
            pendingBreaks = 0;
        } else if (pendingSpace && !out.empty()) {
            out += ' ';
        }
        pendingSpace = false;
        out += piece;
    };

    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            if (html.substr(i, 4) == "<!--") {
                const std::size_t end = html.find("-->", i + 4);
                i = end == std::string_view::npos ? html.size() : end + 3;
                continue;
            }
            const std::size_t close = html.find('>', i + 1);
            if (close == std::string_view::npos)
                break;
            std::string_view inner = html.substr(i + 1, close - i - 1);
            const bool ending = !inner.empty() && inner.front() == '/';
            if (ending)
                inner.remove_prefix(1);
            std::size_t n = 0;
            while (n < inner.size() && (ascii::IsAlpha(inner[n]) || ascii::IsDigit(inner[n]))) ++n;
            const std::string tag = ascii::ToLowerCopy(inner.substr(0, n));
            i = close + 1;
            if (!ending && (tag == "script" || tag == "style" || tag == "head")) {
                // Skip to the matching end tag; their content is never text.
                const std::string endTag = "</" + tag;
                std::size_t j = i;
                while (j < html.size()) {
                    const std::size_t lt = html.find("</", j);
                    if (lt == std::string_view::npos) {
                        j = html.size();
                        break;
                    }
                    if (ascii::EqualNoCase(html.substr(lt, endTag.size()), endTag)) {
                        const std::size_t gt = html.find('>', lt);
                        j = gt == std::string_view::npos ? html.size() : gt + 1;
                        break;
                    }
                    j = lt + 2;
                }
                i = j;
                continue;
            }
            if (IsBlockTag(tag))
                breakLine(tag == "p" || (tag.size() == 2 && tag[0] == 'h') ? 2 : 1);
            continue;
        }
        if (ascii::IsSpace(c)) {
            pendingSpace = true;
            ++i;
            continue;
        }
        std::string piece;
        if (c == '&') {
            const std::size_t used = DecodeReference(html, i, piece);
            if (used > 0) {
                i += used;
                if (piece == " ") {
                    pendingSpace = true;
                    continue;
                }
                putText(piece);
                continue;
            }
        }
        const std::size_t start = i;
        while (i < html.size() && html[i] != '<' && html[i] != '&' && !ascii::IsSpace(html[i])) ++i;
        if (i == start)
            ++i;
        putText(html.substr(start, i - start));
    }
    if (!out.empty())
        out += '\n';
    return out;
}

int CurrencyIndex(std::string_view code) {
    for (int i = 0; i < kCurrencyCount; ++i) {
        if (ascii::EqualNoCase(CurrencyCode(i), code))
            return i;
    }
    throw UsageError("unknown currency '" + std::string(code) + "'");
}

std::string ConvertAmount(std::string_view amount, std::string_view from, std::string_view to,
                          const RateTable& rates, const QLocale& locale) {
    const int fromIndex = CurrencyIndex(from);
    const int toIndex = CurrencyIndex(to);
    if (toIndex >= 1 && rates[static_cast<std::size_t>(toIndex - 1)] == 0)
        throw std::runtime_error("There is no rate for " + std::string(CurrencyListTexts[toIndex]) +
                                 " yet. Please update currency rates.");
    try {
        return ConvertCurrencies(amount, fromIndex, rates,
                                 locale)[static_cast<std::size_t>(toIndex)];
    } catch (const ConversionError& e) {
        throw UsageError(e.what());
    }
}

}  // namespace lexaro
