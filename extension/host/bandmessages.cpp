/*
 * Answers the browser extension's JSON requests over a pair of byte streams. The serving loop
 * reads a length and a body, passes the body to the message handler, and writes the framed reply.
 * The handler parses the JSON, keeps the request's id, and lets one dispatcher choose the answer
 * by the request's name. Exceptions thrown while answering become error objects carrying the same
 * id, so a bad request does not stop the loop. No settings are held here between messages; each
 * answer that needs them loads them itself.
 */
#include "extension/host/bandmessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <array>
#include <cstring>
#include <exception>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "core/catalogue.h"
#include "core/help.h"
#include "core/phrasebook.h"
#include "core/qtstring.h"
#include "core/servicereach.h"
#include "core/settings.h"
#include "protocol/requestform.h"

namespace lexaro::bandhost {

namespace {

// A request that cannot be answered; its text goes to the extension as is.
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The band's About caption, on its button and on the box it opens.
constexpr Phrase kAbout{"About", "A Propos"};

std::string ToJson(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// A missing field reads as an undefined value, which is not a number, so it is refused just as a
// string would be.
int LanguageIndexField(const QJsonObject& request, const char* name) {
    const QJsonValue v = request.value(QLatin1String(name));
    if (!v.isDouble())
        throw RequestError(std::string("\"") + name + "\" must be a language index");
    const double d = v.toDouble();
    if (d != static_cast<int>(d) || d < 0 || d >= kLanguageCount)
        throw RequestError(std::string("\"") + name + "\" must be a language index from 0 to 12");
    return static_cast<int>(d);
}

std::string PairOf(const QJsonObject& request) {
    return PairCode(LanguageCode(LanguageIndexField(request, "source")),
                    LanguageCode(LanguageIndexField(request, "target")));
}

QJsonArray ToArray(const auto& strings) {
    QJsonArray a;
    for (const auto& s : strings) a.append(ToQString(s));
    return a;
}

QJsonObject Catalogue() {
    QJsonObject o;
    o.insert(QLatin1String("codes"), ToArray(LanguageCodes));
    o.insert(QLatin1String("englishNames"), ToArray(EnglishLanguageNames));
    o.insert(QLatin1String("frenchNames"), ToArray(FrenchNameList()));
    return o;
}

// What the band shows, chosen by the interface language read now.
QJsonObject Interface() {
    // Read once, so that the captions, labels and names in one answer agree on the language.
    const int language = GetLanguage();
    const bool french = language == kFrench;
    QJsonObject o;
    o.insert(QLatin1String("language"), language);
    o.insert(QLatin1String("names"),
             french ? ToArray(FrenchNameList()) : ToArray(EnglishLanguageNames));
    // English to French in both interfaces.
    o.insert(QLatin1String("source"), 0);
    // Both numbers are positions in the language lists, the same kind of index that a pair request
    // sends back as "source" and "target".
    o.insert(QLatin1String("target"), 2);
    o.insert(QLatin1String("goCaption"), ToQString(Phrase{"Translate", "Traduire"}.in(language)));
    o.insert(QLatin1String("aboutCaption"), ToQString(kAbout.in(language)));
    o.insert(QLatin1String("sourceLabel"),
             ToQString(Phrase{"Source language", "Langue source"}.in(language)));
    o.insert(QLatin1String("targetLabel"),
             ToQString(Phrase{"Target language", "Langue cible"}.in(language)));
    return o;
}

QJsonObject About() {
    QJsonObject o;
    const int language = GetLanguage();
    o.insert(QLatin1String("caption"), ToQString(kAbout.in(language)));
    o.insert(QLatin1String("webSite"),
             ToQString(WebSiteAddress(Settings::load().ProductWebSiteUrl(), language)));
    return o;
}

QJsonObject Answer(const QJsonObject& request) {
    const QJsonValue name = request.value(QLatin1String("request"));
    // This also catches a message with no "request" field, whose value is undefined.
    if (!name.isString())
        throw RequestError("the message names no request");
    const QString n = name.toString();
    if (n == QLatin1String("catalogue"))
        return Catalogue();
    if (n == QLatin1String("interface"))
        return Interface();
    if (n == QLatin1String("about"))
        return About();
    if (n == QLatin1String("service")) {
        QJsonObject o;
        o.insert(QLatin1String("serviceUrl"), ToQString(Settings::load().TranslationServiceUrl()));
        return o;
    }
    if (n == QLatin1String("pair")) {
        // A bad index throws and becomes an error reply, while a well-formed pair that is not
        // offered is a normal answer with "supported" false.
        const std::string pair = PairOf(request);
        QJsonObject o;
        o.insert(QLatin1String("pair"), ToQString(pair));
        o.insert(QLatin1String("supported"), IsPairSupported(pair));
        return o;
    }
    if (n == QLatin1String("connection")) {
        QJsonObject o;
        // The warning text is sent whether or not the service was reached; "connected" alone tells
        // the two cases apart.
        o.insert(QLatin1String("connected"),
                 CanReachAddress(Settings::load().TranslationServiceUrl()));
        o.insert(QLatin1String("warning"), ToQString(kNoConnectionWarning));
        return o;
    }
    if (n == QLatin1String("address")) {
        // The pair is checked before the page, so when both are wrong the error speaks of the
        // language index. Whether the pair is supported is not tested here.
        const std::string pair = PairOf(request);
        const QJsonValue page = request.value(QLatin1String("page"));
        if (!page.isString())
            throw RequestError("\"page\" must be the page address");
        QJsonObject o;
        o.insert(QLatin1String("address"), ToQString(protocol::BuildBandRequestAddress(
                                               Settings::load().TranslationServiceUrl(),
                                               page.toString().toStdString(), pair)));
        return o;
    }
    // The name comes from the sender and may be long, so at most 64 characters of it are repeated
    // in the error.
    throw RequestError("unknown request: " + n.left(64).toStdString());
}

QJsonObject WithId(QJsonObject reply, const QJsonValue& id) {
    // Inserting an undefined value into a QJsonObject removes the key, so a missing id is turned
    // into null to keep "id" present in the reply.
    reply.insert(QLatin1String("id"), id.isUndefined() ? QJsonValue() : id);
    return reply;
}

QJsonObject ErrorObject(std::string_view text) {
    QJsonObject o;
    o.insert(QLatin1String("error"), ToQString(text));
    return o;
}

}  // namespace

std::string ErrorReply(std::string_view text) {
    return ToJson(WithId(ErrorObject(text), {}));
}

std::string HandleMessage(std::string_view json) {
    QJsonParseError parseError;
    // The byte array borrows the caller's bytes without copying them, so json must stay alive
    // through the parse.
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size())), &parseError);
    if (doc.isNull())
        return ErrorReply("malformed message: " + parseError.errorString().toStdString());
    // Valid JSON such as [1] gets this far but has no fields to read.
    if (!doc.isObject())
        return ErrorReply("malformed message: not a JSON object");
    const QJsonObject request = doc.object();
    // Taken before anything can throw, so that error replies can carry it too. For the limit
    // below, an id of 17 is written as [17], 4 bytes, and counts as 2.
    const QJsonValue id = request.value(QLatin1String("id"));
    // The id as it would be written back ("[id]" less its brackets).
    if (const std::size_t idBytes =
            static_cast<std::size_t>(
                QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact).size()) -
            2;
        idBytes > kMaxIdBytes)
        return ErrorReply("the request's id is " + std::to_string(idBytes) +
                          " bytes long; at most " + std::to_string(kMaxIdBytes) + " are echoed");
    std::string reply;
    try {
        reply = ToJson(WithId(Answer(request), id));
    } catch (const std::exception& e) {
        reply = ToJson(WithId(ErrorObject(e.what()), id));
    }
    // Checked after the try block so that it covers long error texts as well as answers. The
    // replacement is short because the id has already been limited.
    if (reply.size() > kMaxReplyBytes)
        reply = ToJson(WithId(ErrorObject("the answer is too large to send"), id));
    return reply;
}

std::string Frame(std::string_view payload) {
    // The length counts the payload only, not its own four bytes. On a little-endian machine the
    // payload {} becomes 02 00 00 00 7B 7D.
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string out(sizeof length, '\0');
    std::memcpy(out.data(), &length, sizeof length);
    out.append(payload);
    return out;
}

std::size_t Serve(std::istream& in, std::ostream& out, std::uint32_t maxRequest) {
    std::size_t count = 0;
    std::string body;
    for (;;) {
        std::array<char, sizeof(std::uint32_t)> head{};
        in.read(head.data(), head.size());
        // A clean end of input gives 0 bytes and a cut-off header 1 to 3; both end the loop
        // without counting a message.
        if (in.gcount() != static_cast<std::streamsize>(head.size()))
            return count;
        std::uint32_t length = 0;
        std::memcpy(&length, head.data(), sizeof length);
        // Counted once the length has arrived, so refused messages and those whose body ends early
        // are included in the result.
        ++count;
        // This test must come before the resize below, which would otherwise allocate whatever
        // size the sender names.
        if (length > maxRequest) {
            out << Frame(ErrorReply("message too large: " + std::to_string(length) +
                                    " bytes, the limit is " + std::to_string(maxRequest)))
                << std::flush;
            // Discards the body without storing it, so the next read starts at the following
            // header.
            in.ignore(length);
            if (in.gcount() != static_cast<std::streamsize>(length))
                return count;
            continue;
        }
        // The buffer is reused between messages. A length of 0 is accepted and gives an empty
        // body, which the handler answers as malformed.
        body.resize(length);
        in.read(body.data(), length);
        if (in.gcount() != static_cast<std::streamsize>(length))
            return count;
        // The flush matters because the extension may wait for this reply before sending more,
        // while the loop goes on to block on the next read.
        out << Frame(HandleMessage(body)) << std::flush;
    }
}

}  // namespace lexaro::bandhost
