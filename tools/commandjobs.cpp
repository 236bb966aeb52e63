/*
 * Checks the values the command line hands over and does the page and currency work, reporting a
 * bad value as UsageError so the caller can tell a wrong command from a failed job. PageText walks
 * the page's tokens once and holds blanks and line breaks back until the next piece of text
 * arrives. ConvertAmount resolves both currency codes before it looks at the rates. No state is
 * kept between calls.
 */
#include "tools/commandjobs.h"

#include <algorithm>
#include <cstdint>

#include "core/catalogue.h"
#include "currency/currency.h"
#include "platform/text/ascii.h"
#include "platform/text/html.h"
#include "platform/text/utf8.h"
#include "protocol/textform.h"

namespace lexaro {

namespace {

bool IsLanguageCode(std::string_view code) {
    return std::find(LanguageCodes.begin(), LanguageCodes.end(), code) != LanguageCodes.end();
}

// Matches lower-case names only, so PageText lowers a tag's name before asking.
bool IsBlockTag(std::string_view tag) {
    static constexpr std::string_view kBlocks[] = {
        "p",      "div", "br",    "li", "ul",         "ol",   "tr", "table",   "h1",      "h2",
        "h3",     "h4",  "h5",    "h6", "blockquote", "pre",  "hr", "section", "article", "header",
        "footer", "nav", "title", "dd", "dt",         "form", "td", "th",      "body"};
    return std::find(kBlocks, std::end(kBlocks), tag) != std::end(kBlocks);
}

}  // namespace

std::pair<std::string, std::string> CheckedPair(std::string_view pair) {
    // The first underscore splits: "en_de" gives "en" and "de". A pair without one, the empty
    // string included, falls through to the error.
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

std::string PageText(std::string_view page) {
    std::string out;
    bool pendingSpace = false;
    int pendingBreaks = 0;
    auto breakLine = [&](int n) {
        // Breaks before the first text are dropped, and neighbours take the larger count instead
        // of adding up: a closing p followed by an opening p asks for 2 twice and yields one blank
        // line, not three.
        if (!out.empty())
            pendingBreaks = std::max(pendingBreaks, n);
        pendingSpace = false;
    };
    auto putText = [&](std::string_view piece) {
        // A break replaces a waiting blank, so no line starts or ends with one.
        if (pendingBreaks > 0) {
            out.append(static_cast<std::size_t>(pendingBreaks), '\n');
            pendingBreaks = 0;
        } else if (pendingSpace && !out.empty()) {
            out += ' ';
        }
        pendingSpace = false;
        out += piece;
    };

    // Blanks, no-break spaces among them, fold; the rest is text.
    auto putRun = [&](std::string_view text) {
        std::size_t i = 0;
        while (i < text.size()) {
            // A no-break space is two bytes in UTF-8, so it is compared as a pair and skipped
            // whole.
            if (ascii::IsSpace(text[i]) || text.substr(i, 2) == "\xC2\xA0") {
                // The flag outlives this call, so a blank before an inline tag still parts the
                // words on either side of it.
                pendingSpace = true;
                i += ascii::IsSpace(text[i]) ? 1 : 2;
                continue;
            }
            std::size_t end = i;
            while (end < text.size() && !ascii::IsSpace(text[end]) &&
                   text.substr(end, 2) != "\xC2\xA0")
                ++end;
            putText(text.substr(i, end - i));
            i = end;
        }
    };

    // The head is never text; its end tag ends the skipping.
    bool inHead = false;
    html::Tokenizer tokens(page);
    while (auto t = tokens.next()) {
        const bool tag = t->kind == html::TokenKind::StartTag || t->kind == html::TokenKind::EndTag;
        const std::string name = tag ? ascii::ToLowerCopy(t->name) : std::string();
        if (inHead) {
            inHead = !(t->kind == html::TokenKind::EndTag && name == "head");
            continue;
        }
        if (t->kind == html::TokenKind::StartTag && name == "head") {
            inHead = true;
        } else if (tag) {
            // The length test picks h1 to h6, and hr with them, for a blank line; header is longer
            // and gets a plain line break.
            if (IsBlockTag(name))
                breakLine(name == "p" || (name.size() == 2 && name[0] == 'h') ? 2 : 1);
        } else if (t->kind == html::TokenKind::Text) {
            // Decoded before folding, so a no-break space written as a reference folds as well.
            putRun(html::DecodeReferences(t->source));
        } else if (t->kind == html::TokenKind::RawText &&
                   (t->name == "xmp" || t->name == "plaintext")) {
            putRun(t->source);  // shown as written; scripts, styles and fallbacks are not
        }
        // Comments, doctypes and a tag cut off by the end are not text.
    }
    // Breaks still pending here are discarded: text ends in one newline, and a page without text
    // stays empty.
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
    // Index 0 has no slot in the table; the others sit one lower, so index 3 reads rates[2]. A
    // zero there means no rate.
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
