/*
 * Picks English or French from an Accept-Language header and builds the HTML page that tells a
 * person which pair the engine lacks. The page joins a fixed table of words with the pair, the
 * engine's name and its list of pairs. The table's texts are already markup and go out as they
 * stand, while the names and the list are escaped on the way in. The language number
 * InterfaceLanguage returns is the one the page's functions take.
 */
#include "service/pairpage.h"

#include <algorithm>
#include <charconv>

#include "core/catalogue.h"
#include "platform/text/ascii.h"
#include "service/html.h"

namespace lexaro::service {

namespace {

// q-value of one Accept-Language entry's parameters; 1 when absent.
double weightOf(std::string_view params) {
    while (!params.empty()) {
        const std::size_t semi = params.find(';');
        const std::string_view param = ascii::Trim(params.substr(0, semi));
        params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
        // Parameters other than q are passed over, so "level=1;q=0.5" weighs 0.5.
        if (param.size() < 2 || ascii::ToLowerCopy(param.substr(0, 2)) != "q=")
            continue;
        const std::string_view v = param.substr(2);
        double q = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), q);
        // The whole value has to parse: "0.8x" stops before its end and weighs 0, which
        // InterfaceLanguage treats as not wanted.
        if (ec != std::errc() || end != v.data() + v.size() || q < 0 || q > 1)
            return 0;
        return q;
    }
    return 1;
}

std::string languageName(std::string_view code, int language) {
    // Built on the first call and kept. The same index reads the codes, the English names and the
    // French names, so the three lists must stay in one order.
    static const auto french = FrenchNameList();
    for (int i = 0; i < kLanguageCount; ++i)
        if (LanguageCodes[static_cast<std::size_t>(i)] == code)
            return language == kFrench
                       ? french[static_cast<std::size_t>(i)]
                       : std::string(EnglishLanguageNames[static_cast<std::size_t>(i)]);
    // A code the catalogue does not hold stands for itself.
    return std::string(code);
}

std::string pairName(std::string_view pair, int language) {
    const std::size_t bar = pair.find('_');
    // Text without a "_" comes back as it is, unescaped; escaping is left to PairNotAvailablePage.
    if (bar == std::string_view::npos)
        return std::string(pair);
    return languageName(pair.substr(0, bar), language) + " \xE2\x86\x92 " +
           languageName(pair.substr(bar + 1), language);
}

// "English → French, Spanish; Spanish → English", sources in the
// catalogue's order; pairs outside the catalogue follow by their codes.
std::string groupedPairs(const std::vector<std::string>& pairs, int language) {
    std::string out;
    std::vector<bool> used(pairs.size());
    // Tries each source with each target and looks the joined code up in pairs, so the order comes
    // from the catalogue and not from the engine. With es_en and en_fr given, and en ahead of es
    // in the catalogue, English is still listed first.
    for (std::string_view source : LanguageCodes) {
        std::string targets;
        for (std::string_view target : LanguageCodes) {
            const std::string pair = std::string(source) + "_" + std::string(target);
            const auto it = std::find(pairs.begin(), pairs.end(), pair);
            if (it == pairs.end())
                continue;
            used[static_cast<std::size_t>(it - pairs.begin())] = true;
            targets += (targets.empty() ? "" : ", ") + languageName(target, language);
        }
        // A source for which the engine has no target adds nothing, not even a separator.
        if (!targets.empty())
            out += (out.empty() ? "" : "; ") + languageName(source, language) + " \xE2\x86\x92 " +
                   targets;
    }
    // What the catalogue loops did not mark is added by its code, so a pair with an unknown
    // language still shows.
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (!used[i])
            out += (out.empty() ? "" : "; ") + pairs[i];
    return out;
}

// Texts of one language. They are written into the page without escaping, so they must be valid
// HTML, and the tables below fill the fields by position, so a new field has to go into both at
// the same place.
struct Words {
    const char* lang;
    const char* title;
    const char* notAvailable;  // after the pair's name
    const char* engineHas;     // %s: the engine's name
    const char* engineHasNone;
    const char* remote;
    const char* footer;
};

constexpr Words kEnglish = {
    "en",
    "Language pair not available",
    ": not available here",
    "The engine, %s, translates",
    "The engine, %s, has no language pairs.",
    "For other pairs, use a remote Apertium server (apertium-apy): start lexaro-service with "
    "<code>--engine apy --apy http://HOST:2737</code>, or put <code>Kind=apy</code> and "
    "<code>ApyAddresses=http://HOST:2737</code> in the <code>[Engine]</code> section of "
    "lexaro.conf, then restart the service.",
    "Lexaro page translation service, status 501",
};

// Non-ASCII characters are spelled as UTF-8 bytes. A \x escape takes in every hex digit after it,
// so a letter from A to F right behind one would need a string literal of its own.
constexpr Words kFrenchWords = {
    "fr",
    "Paire de langues non disponible",
    "\xC2\xA0: non disponible ici",
    "Le moteur, %s, traduit",
    "Le moteur, %s, n'a aucune paire de langues.",
    "Pour d'autres paires, utilisez un serveur Apertium distant (apertium-apy)\xC2\xA0: lancez "
    "lexaro-service avec <code>--engine apy --apy http://H\xC3\x94TE:2737</code>, ou mettez "
    "<code>Kind=apy</code> et <code>ApyAddresses=http://H\xC3\x94TE:2737</code> dans la section "
    "<code>[Engine]</code> de lexaro.conf, puis relancez le service.",
    "Service de traduction de pages Lexaro, statut 501",
};

std::string withEngine(const char* text, const std::string& engine) {
    std::string out(text);
    // The text must hold "%s": otherwise find gives npos and replace throws std::out_of_range.
    // Only the first one is filled.
    const std::size_t at = out.find("%s");
    out.replace(at, 2, "<b>" + EscapeHtml(engine) + "</b>");
    return out;
}

}  // namespace

int InterfaceLanguage(std::string_view acceptLanguage) {
    // Best weight of English [0] and French [1], and where it was first named.
    double best[2] = {0, 0};
    int at[2] = {0, 0};
    // index counts entries in other languages too; it serves only to compare positions.
    for (int index = 0; !acceptLanguage.empty(); ++index) {
        const std::size_t comma = acceptLanguage.find(',');
        const std::string_view entry = ascii::Trim(acceptLanguage.substr(0, comma));
        acceptLanguage =
            comma == std::string_view::npos ? std::string_view() : acceptLanguage.substr(comma + 1);
        const std::size_t semi = entry.find(';');
        const std::string tag = ascii::ToLowerCopy(ascii::Trim(entry.substr(0, semi)));
        // Regional tags count for their language: "fr-CA" becomes "fr". Without a "-" the whole
        // tag is taken.
        const std::string primary = tag.substr(0, tag.find('-'));
        const int which = primary == "en" ? 0 : primary == "fr" ? 1 : -1;
        if (which < 0)
            continue;
        const double q = weightOf(semi == std::string_view::npos ? "" : entry.substr(semi + 1));
        // Strictly greater, so an entry of weight 0 never registers and, among equal entries of
        // one language, the first keeps its place.
        if (q > best[which]) {
            best[which] = q;
            at[which] = index;
        }
    }
    // For "de, fr;q=0.8, en;q=0.5" best is {0.5, 0.8} and French wins. For "en;q=0.5, fr;q=0.5"
    // the weights tie and English, at 0 against 1, stays.
    const bool french = best[1] > best[0] || (best[1] > 0 && best[1] == best[0] && at[1] < at[0]);
    return french ? kFrench : 0;
}

ServiceResponse PairNotAvailablePage(const PairUnavailable& why, int language) {
    // Any number other than kFrench gives English.
    const Words& w = language == kFrench ? kFrenchWords : kEnglish;
    const std::string pair = pairName(why.pair(), language);
    const std::string has = why.enginePairs().empty()
                                ? withEngine(w.engineHasNone, why.engine())
                                : withEngine(w.engineHas, why.engine()) + " <span id=\"pairs\">" +
                                      EscapeHtml(groupedPairs(why.enginePairs(), language)) +
                                      ".</span>";
    ServiceResponse r;
    // The footers spell the status out as text, so a change of the number why carries needs both
    // word tables changed as well.
    r.status = why.status();
    r.contentType = "text/html; charset=utf-8";
    // Small type and margins: the tray's result pane is about 240 by 130
    // pixels, and what matters has to be in it.
    r.body = std::string("<!DOCTYPE html>\n<html lang=\"") + w.lang +
             "\"><head><meta charset=\"utf-8\"><title>" + w.title +
             "</title>\n<style>"
             "body{margin:3px 5px;font:11px/1.25 sans-serif}h1{font-size:12px;margin:0 0 2px}"
             "p{margin:0 0 4px}code{font-size:10px}small{color:#666}</style></head>\n<body>\n"
             "<h1 id=\"summary\">" +
             EscapeHtml(pair) + w.notAvailable + "</h1>\n" + "<p id=\"engine\">" + has +
             "</p>\n<p id=\"remote\">" + w.remote + "</p>\n" + "<p><small>" + w.footer +
             "</small></p>\n</body></html>\n";
    return r;
}

}  // namespace lexaro::service
