#include "service/charset.h"

#include <errno.h>
#include <iconv.h>

#include <optional>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"
#include "service/html.h"

namespace lexaro::service {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A label as iconv spells it, following the labels browsers read the same
// way (latin1 and ASCII are read as windows-1252), or empty for one that
// names no charset to convert from.
std::string iconvName(std::string_view label, bool fromMeta) {
    const std::string l = ascii::ToLowerCopy(ascii::Trim(label));
    if (l.empty() || l == "x-user-defined")
        return {};
    if (l == "utf-8" || l == "utf8" || l == "unicode-1-1-utf-8")
        return "UTF-8";
    for (std::string_view w : {"iso-8859-1", "iso8859-1", "iso88591", "iso_8859-1", "latin1", "l1",
                               "us-ascii", "ascii", "ansi_x3.4-1968", "cp1252", "windows-1252",
                               "x-cp1252", "cp819", "ibm819", "csisolatin1", "iso-ir-100"})
        if (l == w)
            return "WINDOWS-1252";
    if (l.rfind("utf-16", 0) == 0 || l == "unicode" || l == "ucs-2")
        // A <meta> read as ASCII cannot truly declare UTF-16: browsers take UTF-8.
        return fromMeta ? "UTF-8" : l == "utf-16be" ? "UTF-16BE" : "UTF-16LE";
    if (fromMeta && (l.rfind("utf-32", 0) == 0 || l.rfind("ucs-4", 0) == 0 || l == "ucs4"))
        return {};  // nor a four-byte one, which browsers do not know at all
    return ascii::ToUpperCopy(l);
}

bool known(const std::string& name) {
    const iconv_t cd = ::iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    ::iconv_close(cd);
    return true;
}

// Converts with iconv; a byte the charset does not define becomes U+FFFD.
std::string convert(std::string_view in, const std::string& from) {
    const iconv_t cd = ::iconv_open("UTF-8", from.c_str());
    std::string out;
    out.reserve(in.size() + in.size() / 2);
    char buf[16384];
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    while (left > 0) {
        char* dst = buf;
        std::size_t room = sizeof buf;
        const std::size_t rc = ::iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<std::size_t>(dst - buf));
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        out += kReplacement;  // EILSEQ, or EINVAL: cut off at the end
        if (errno == EINVAL)
            break;
        ++src;
        --left;
    }
    char* dst = buf;
    std::size_t room = sizeof buf;
    ::iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    ::iconv_close(cd);
    return out;
}

// The charset parameter of a Content-Type written in a <meta content>.
std::string charsetInContent(std::string_view content) {
    for (std::size_t i = 0; i + 7 <= content.size(); ++i) {
        if (!ascii::EqualNoCase(content.substr(i, 7), "charset"))
            continue;
        std::size_t j = i + 7;
        while (j < content.size() && ascii::IsSpace(content[j])) ++j;
        if (j >= content.size() || content[j] != '=')
            continue;
        ++j;
        while (j < content.size() && ascii::IsSpace(content[j])) ++j;
        if (j < content.size() && (content[j] == '"' || content[j] == '\'')) {
            const std::size_t end = content.find(content[j], j + 1);
            if (end == std::string_view::npos)
                return {};
            return std::string(content.substr(j + 1, end - j - 1));
        }
        std::size_t end = j;
        while (end < content.size() && !ascii::IsSpace(content[end]) && content[end] != ';') ++end;
        return std::string(content.substr(j, end - j));
    }
    return {};
}

}  // namespace

std::string MetaCharset(std::string_view page) {
    HtmlTokenizer tokens(page.substr(0, 1024));
    while (auto t = tokens.next()) {
        if (t->kind != HtmlTokenKind::StartTag || !ascii::EqualNoCase(t->name, "meta"))
            continue;
        if (const auto charset = FindAttribute(t->source, "charset"); charset && charset->assigned)
            return std::string(ascii::Trim(charset->value));
        const auto equiv = FindAttribute(t->source, "http-equiv");
        const auto content = FindAttribute(t->source, "content");
        if (equiv && content && ascii::EqualNoCase(ascii::Trim(equiv->value), "content-type")) {
            std::string charset = charsetInContent(UnescapeBasicEntities(content->value));
            if (!charset.empty())
                return charset;
        }
    }
    return {};
}

// Read here rather than by iconv, whose UTF-8 reader lets code points past
// U+10FFFF through.
std::string RepairUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 16);
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char step = ReadUtf8(s, i);
        if (step.valid)
            out.append(s.substr(i, step.length));
        else
            out += kReplacement;
        i += step.length;
    }
    return out;
}

bool IsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char step = ReadUtf8(s, i);
        if (!step.valid)
            return false;
        i += step.length;
    }
    return true;
}

Utf8Page PageToUtf8(std::string body, std::string_view httpCharset) {
    std::optional<std::string> from;
    if (body.rfind(kUtf8Bom, 0) == 0) {
        body.erase(0, kUtf8Bom.size());
        from = "UTF-8";
    } else if (body.rfind("\xFF\xFE", 0) == 0 || body.rfind("\xFE\xFF", 0) == 0) {
        from = body[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
        body.erase(0, 2);
    }
    for (const auto& [label, fromMeta] :
         {std::pair<std::string, bool>{std::string(httpCharset), false},
          {MetaCharset(body), true}}) {
        if (from)
            break;
        const std::string name = iconvName(label, fromMeta);
        if (!name.empty() && (name == "UTF-8" || known(name)))
            from = name;
    }
    if (!from)
        from = IsUtf8(body) ? "UTF-8" : "WINDOWS-1252";
    // A page that says UTF-8 but is not is read as browsers read it: each
    // ill-formed part becomes U+FFFD, so the engine is never handed broken text.
    if (*from == "UTF-8")
        return {IsUtf8(body) ? std::move(body) : RepairUtf8(body), *from};
    std::string text = convert(body, *from);
    // iconv's readers of some charsets (UCS-4) let through code points past
    // U+10FFFF, which no UTF-8 reader takes.
    if (!IsUtf8(text))
        text = RepairUtf8(text);
    return {std::move(text), *from};
}

}  // namespace lexaro::service
