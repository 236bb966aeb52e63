// The native host of the browser extension: its answers, its framing and
// size bounds, the host program as the browser runs it, and the host
// manifests its install command writes.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <map>
#include <sstream>

#include "extension/host/bandmessages.h"
#include "extension/host/hostmanifest.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using namespace lexaro::bandhost;
using lexaro::test::ScopedEnv;
using lexaro::test::ScopedRegistry;
using lexaro::test::TempDir;

// The .invalid domain is reserved and never resolves, so no test can reach a real service by
// accident. The address ends in "url=" because the encoded page is appended directly to it.
const std::string kService = "http://translate.invalid/babelfish/trurl_pagecontent?url=";

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. For anything but
// an object the result is an empty object, so later lookups give defaults and the test goes on to
// fail in the ordinary way.
QJsonObject Parse(const std::string& json) {
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(json), &e);
    EXPECT_TRUE(d.isObject()) << json;
    return d.object();
}

// A missing key and a value that is not a string both come back as "", so a comparison with a
// non-empty text also proves that the field is there.
std::string Str(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString().toStdString();
}

// Settings and registry of the test's own.
class HostFixture : public ::testing::Test {
protected:
    // The override holds only the path, so a test may write other content to m_conf later, before
    // it asks.
    void SetUp() override {
        lexaro::test::writeFile(m_conf, "[Service]\nTranslationServiceUrl=" + kService + "\n");
    }
    // Calls the message handler directly, without the length framing; the stream tests further
    // down cover that.
    QJsonObject Ask(const std::string& json) { return Parse(HandleMessage(json)); }

    ScopedRegistry m_registry;
    TempDir m_dir;
    fs::path m_conf = m_dir / "lexaro.conf";
    ScopedEnv m_settings{"LEXARO_SETTINGS", m_conf.string()};
};

// Source and target are indexes into the language list. In the rows of this file 0 is en, 2 fr, 4
// es, 7 ru, 9 zh, 10 zt and 11 ja.
struct AddressRow {
    const char* page;
    int source, target;
    const char* expected;  // after the service prefix
};

class AddressTest : public HostFixture, public ::testing::WithParamInterface<AddressRow> {};

// The page is appended to the service address, followed by &lp= and the language pair. Colon,
// slash, space, # and % are escaped, while ?, &, = and bytes beyond ASCII pass unchanged. An
// existing %23 therefore becomes %2523, so that decoding once restores the page as it was.
TEST_P(AddressTest, EncodesThePageAsTheBandDoes) {
    const AddressRow& r = GetParam();
    // Built as JSON and not by joining strings, so that quotes or special characters in a page are
    // escaped properly.
    QJsonObject request{{"id", 7},
                        {"request", "address"},
                        {"source", r.source},
                        {"target", r.target},
                        {"page", QString::fromUtf8(r.page)}};
    const QJsonObject reply = Ask(QJsonDocument(request).toJson().toStdString());
    EXPECT_EQ(Str(reply, "address"), kService + r.expected);
    EXPECT_EQ(reply.value(QLatin1String("id")).toInt(), 7);
}

// The row with an empty page expects an address, not an error. Only a page that is missing or not
// a string is refused, as the rows for bad requests show.
INSTANTIATE_TEST_SUITE_P(
    Rows, AddressTest,
    ::testing::Values(AddressRow{"p:/q r", 0, 2, "p%3A%2Fq%20r&lp=en_fr"},
                      AddressRow{"http://h/a?x=1&y=2", 0, 4, "http%3A%2F%2Fh%2Fa?x=1&y=2&lp=en_es"},
                      AddressRow{"", 0, 2, "&lp=en_fr"},
                      AddressRow{"http://h/#top", 10, 0, "http%3A%2F%2Fh%2F%23top&lp=zt_en"},
                      AddressRow{"http://h/%23", 2, 0, "http%3A%2F%2Fh%2F%2523&lp=fr_en"},
                      AddressRow{"http://h/\xc3\xa9t\xc3\xa9", 0, 2,
                                 "http%3A%2F%2Fh%2F\xc3\xa9t\xc3\xa9&lp=en_fr"}));

// The pair text is expected even when supported is false: 0 and 0 give "en_en" together with a
// refusal.
struct PairRow {
    int source, target;
    const char* pair;
    bool supported;
};

class PairTest : public HostFixture, public ::testing::WithParamInterface<PairRow> {};

TEST_P(PairTest, AnswersThePairTest) {
    const PairRow& r = GetParam();
    const QJsonObject reply =
        Ask(R"({"id":1,"request":"pair","source":)" + std::to_string(r.source) + R"(,"target":)" +
            std::to_string(r.target) + "}");
    EXPECT_EQ(Str(reply, "pair"), r.pair);
    EXPECT_EQ(reply.value(QLatin1String("supported")).toBool(), r.supported);
}

// Direction is checked both ways: Japanese with English is supported from either side, Japanese
// with French from neither.
INSTANTIATE_TEST_SUITE_P(
    Rows, PairTest,
    ::testing::Values(PairRow{0, 0, "en_en", false}, PairRow{11, 2, "ja_fr", false},
                      PairRow{7, 2, "ru_fr", false}, PairRow{2, 11, "fr_ja", false},
                      PairRow{0, 11, "en_ja", true}, PairRow{11, 0, "ja_en", true},
                      PairRow{10, 0, "zt_en", true}, PairRow{9, 0, "zh_en", true}));

// Each malformed request gets an error reply naming the fault, with the id
// echoed whenever the message had one.
struct BadRow {
    // hasId tells whether the reply must echo the id, not whether the message carried one: the
    // rows with overlong ids have an id and still expect false.
    const char* message;
    const char* errorPart;
    bool hasId;
};

class BadRequestTest : public HostFixture, public ::testing::WithParamInterface<BadRow> {};

// A request for an unknown name whose id is a string of `length` characters.
constexpr std::string_view kIdHead = R"({"id":")", kIdTail = R"(","request":"format disk"})";
// The rows keep bare pointers, so the text must live as long as the program. The static map
// provides that, and since a map never moves its elements, pointers handed out earlier stay valid
// when further lengths are added. A length asked for again returns the same text.
const char* WithLongId(std::size_t length) {
    static std::map<std::size_t, std::string> messages;
    std::string& m = messages[length];
    if (m.empty())
        m = std::string(kIdHead) + std::string(length, '7') + std::string(kIdTail);
    return m.c_str();
}

TEST_P(BadRequestTest, IsAnsweredWithAnError) {
    const BadRow& r = GetParam();
    // The raw reply is measured before it is parsed, because the bound applies to the bytes sent
    // to the browser.
    EXPECT_LE(HandleMessage(r.message).size(), kMaxReplyBytes);
    const QJsonObject reply = Ask(r.message);
    EXPECT_NE(Str(reply, "error").find(r.errorPart), std::string::npos) << Str(reply, "error");
    // For a key that does not exist Qt returns an undefined value, and isNull() is false for that.
    // Where no id can be echoed, the reply must therefore contain an explicit null id and not
    // simply leave the field out.
    EXPECT_EQ(reply.value(QLatin1String("id")).isNull(), !r.hasId);
    EXPECT_FALSE(reply.contains(QLatin1String("address")));
}

// The limit on ids counts the JSON text with its two quotes: 1022 characters make 1024 bytes and
// are echoed, 1023 make 1025 and are not. In the last row the id fills what the fixed head and
// tail leave, so the message is exactly as long as a request may be. The row with 1.5 shows that a
// fraction is refused and not rounded to a valid index.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadRequestTest,
    ::testing::Values(
        BadRow{"not json", "malformed", false}, BadRow{"[1,2]", "not a JSON object", false},
        BadRow{"", "malformed", false}, BadRow{R"({"id":1})", "names no request", true},
        BadRow{R"({"id":1,"request":5})", "names no request", true},
        BadRow{R"({"id":1,"request":"format disk"})", "unknown request", true},
        BadRow{R"({"id":1,"request":"pair","source":13,"target":0})", "0 to 12", true},
        BadRow{R"({"id":1,"request":"pair","source":-1,"target":0})", "0 to 12", true},
        BadRow{R"({"id":1,"request":"pair","source":1.5,"target":0})", "0 to 12", true},
        BadRow{R"({"id":1,"request":"pair","source":"en","target":0})", "language index", true},
        BadRow{R"({"id":"a","request":"address","source":0,"target":2})", "page address", true},
        BadRow{R"({"id":"a","request":"address","source":0,"target":2,"page":3})", "page address",
               true},
        // Ids up to the limit are echoed; beyond it, not even in the error.
        BadRow{WithLongId(kMaxIdBytes - 2), "unknown request", true},
        BadRow{WithLongId(kMaxIdBytes - 1), "at most 1024 are echoed", false},
        // As long as a request may be: its error must still fit a reply.
        BadRow{WithLongId(kMaxRequestBytes - kIdHead.size() - kIdTail.size()),
               "at most 1024 are echoed", false}));

// An empty language stands for a setting that is not there at all.
struct InterfaceRow {
    std::optional<int> language;
    const char* go;
    const char* firstName;
    const char* about;
};

class InterfaceTest : public HostFixture, public ::testing::WithParamInterface<InterfaceRow> {};

TEST_P(InterfaceTest, CaptionsFollowTheInterfaceLanguage) {
    const InterfaceRow& r = GetParam();
    lexaro::test::SetInterfaceLanguage(r.language);
    const QJsonObject reply = Ask(R"({"id":1,"request":"interface"})");
    EXPECT_EQ(Str(reply, "goCaption"), r.go);
    EXPECT_EQ(reply.value(QLatin1String("names")).toArray().at(0).toString().toStdString(),
              r.firstName);
    // One name for each index from 0 to 12, the range that requests accept.
    EXPECT_EQ(reply.value(QLatin1String("names")).toArray().size(), 13);
    EXPECT_EQ(Str(reply, "aboutCaption"), r.about);
    // The caption is available through two requests, and both have to follow the interface
    // language.
    EXPECT_EQ(Str(Ask(R"({"id":2,"request":"about"})"), "caption"), r.about);
    // English to French whatever the interface.
    EXPECT_EQ(reply.value(QLatin1String("source")).toInt(), 0);
    EXPECT_EQ(reply.value(QLatin1String("target")).toInt(), 2);
}

// Among these values only 1 selects French; 2, the invalid -1 and no setting at all fall back to
// English.
INSTANTIATE_TEST_SUITE_P(Rows, InterfaceTest,
                         ::testing::Values(InterfaceRow{1, "Traduire", "Anglais", "A Propos"},
                                           InterfaceRow{2, "Translate", "English", "About"},
                                           InterfaceRow{-1, "Translate", "English", "About"},
                                           InterfaceRow{std::nullopt, "Translate", "English",
                                                        "About"}));

TEST_F(HostFixture, ServiceAddressComesFromTheSettings) {
    EXPECT_EQ(Str(Ask(R"({"id":1,"request":"service"})"), "serviceUrl"), kService);
    // Index 12 is the last one and its name has an accent, so this row checks the end of the list
    // and the encoding together.
    const QJsonObject catalogue = Ask(R"({"id":1,"request":"catalogue"})");
    EXPECT_EQ(catalogue.value(QLatin1String("codes")).toArray().at(10).toString(),
              QStringLiteral("zt"));
    EXPECT_EQ(catalogue.value(QLatin1String("frenchNames")).toArray().at(12).toString(),
              QStringLiteral("Coréen"));
}

// The request itself is valid, so the error can only come from the settings. It has to name the
// file, and the id is still echoed so that the caller can match the reply.
TEST_F(HostFixture, BrokenSettingsFileIsAnErrorReply) {
    lexaro::test::writeFile(m_conf, "this is not a settings line\n");
    const QJsonObject reply =
        Ask(R"({"id":4,"request":"address","source":0,"target":2,"page":"x"})");
    EXPECT_NE(Str(reply, "error").find("lexaro.conf"), std::string::npos) << Str(reply, "error");
    EXPECT_EQ(reply.value(QLatin1String("id")).toInt(), 4);
}

TEST_F(HostFixture, ConnectionTestReachesTheConfiguredService) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The zeroed address leaves the port at 0, which lets the system pick a free one; getsockname
    // below reads back which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Nothing ever calls accept: the system completes connections for a listening socket by
    // itself, and that is enough for a test that only connects.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string open = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) +
                             "/babelfish/trurl_pagecontent?url=";
    // Stays alive until the end of the test, so its address can be used during the whole loop.
    const lexaro::test::RefusingPort nobody;
    const std::string closed = nobody.base() + "/babelfish/trurl_pagecontent?url=";
    for (const auto& [url, connected] : {std::pair{open, true}, std::pair{closed, false}}) {
        // The file changes between two requests in one process, so the answer is right only if the
        // settings are read anew for each request.
        lexaro::test::writeFile(m_conf, "[Service]\nTranslationServiceUrl=" + url + "\n");
        const QJsonObject reply = Ask(R"({"id":1,"request":"connection"})");
        EXPECT_EQ(reply.value(QLatin1String("connected")).toBool(), connected) << url;
        // The warning text comes with both outcomes; only the connected flag tells them apart.
        EXPECT_EQ(Str(reply, "warning"), kNoConnectionWarning);
    }
    ::close(listener);
}

// Replies split from a framed stream.
std::vector<QJsonObject> Replies(const std::string& stream) {
    std::vector<QJsonObject> out;
    std::size_t pos = 0;
    while (pos + 4 <= stream.size()) {
        std::uint32_t n = 0;
        // Copied, because the position in the stream need not be aligned for a 32-bit read.
        std::memcpy(&n, stream.data() + pos, 4);
        // substr stops at the end of the stream, so a length that is too large gives a short text
        // here and not an access beyond it.
        out.push_back(Parse(stream.substr(pos + 4, n)));
        pos += 4 + n;
    }
    // Fails if one to three bytes are left over, or if the last length reached beyond the end and
    // pushed pos past the size.
    EXPECT_EQ(pos, stream.size());
    return out;
}

TEST_F(HostFixture, OversizedMessageIsRefusedAndTheStreamStaysInStep) {
    // With the limit of 64 given to Serve below, the 100 bytes are too many, while the requests
    // around them, at 47 bytes each, fit.
    const std::string big(100, 'x');
    std::istringstream in(Frame(R"({"id":1,"request":"pair","source":0,"target":2})") + Frame(big) +
                          Frame(R"({"id":2,"request":"pair","source":0,"target":0})"));
    std::ostringstream out;
    // The refused message counts too, since it is answered like the others.
    EXPECT_EQ(Serve(in, out, 64), 3u);
    const auto replies = Replies(out.str());
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_TRUE(replies[0].value(QLatin1String("supported")).toBool());
    EXPECT_NE(Str(replies[1], "error").find("too large: 100 bytes"), std::string::npos);
    // Getting id 2 back proves that the body of the refused message was skipped in full; otherwise
    // its x characters would have been read as the next length.
    EXPECT_EQ(replies[2].value(QLatin1String("id")).toInt(), 2);
    EXPECT_FALSE(replies[2].value(QLatin1String("supported")).toBool());
}

TEST_F(HostFixture, StreamCutShortEndsWithoutAReply) {
    // The cuts fall at three places: inside the length, after three of the eight body bytes, and
    // after three bytes of a message that announces 4294967295. The lengths are given to
    // std::string explicitly because the first text contains a zero byte, at which a plain literal
    // would end.
    for (const std::string& cut : {std::string("\x10\x00", 2), Frame(R"({"id":1})").substr(0, 7),
                                   std::string("\xff\xff\xff\xff", 4) + "abc"}) {
        std::istringstream in(Frame(R"({"id":9,"request":"catalogue"})") + cut);
        std::ostringstream out;
        Serve(in, out, 1024);
        // The whole message before the cut is answered; the cut one is not
        // (an oversized one still gets its refusal).
        const auto replies = Replies(out.str());
        ASSERT_GE(replies.size(), 1u);
        EXPECT_EQ(replies[0].value(QLatin1String("id")).toInt(), 9);
        // A second reply can only be the refusal of the oversized length; the other two cuts leave
        // nothing to answer.
        EXPECT_LE(replies.size(), 2u);
    }
}

TEST_F(HostFixture, HostProgramAnswersBadMessagesAndKeepsRunning) {
    // Over the limit by the browsers' own yardstick: 2 MB of a 1 MB host.
    const std::string input =
        Frame("{oops") + Frame(std::string(2 * 1024 * 1024, ' ')) +
        Frame(R"({"id":3,"request":"address","source":0,"target":2,"page":"p:/q r"})");
    // Chromium starts a native host with the origin of the calling extension as its argument, and
    // the test does the same.
    const auto r =
        lexaro::test::runProcess({(lexaro::test::binaryDir() / "lexaro-band-host").string(),
                                  "chrome-extension://" + std::string(kChromiumExtensionId) + "/"},
                                 std::chrono::seconds(30), {}, input);
    // The input ends after the third message, and the program has to treat that as a normal end.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The output must consist of framed replies and nothing else: a stray line printed by the
    // program would be read as a length and upset everything after it.
    const auto replies = Replies(r.output);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_NE(Str(replies[0], "error").find("malformed"), std::string::npos);
    EXPECT_NE(Str(replies[1], "error").find("too large"), std::string::npos);
    EXPECT_EQ(Str(replies[2], "address"), kService + "p%3A%2Fq%20r&lp=en_fr");
}

// The ids the host manifests allow must be those the extension really has.
TEST(HostManifest, AllowsExactlyTheExtensionOfThisTree) {
    const std::string text =
        lexaro::test::readFile(fs::path(LEXARO_SOURCE_DIR) / "extension/manifest.json");
    const QJsonObject manifest = Parse(text);
    const QByteArray key =
        QByteArray::fromBase64(manifest.value(QLatin1String("key")).toString().toLatin1());
    // Chromium derives an extension's id from its public key: the first 128 bits of the SHA-256
    // digest, which are 32 hex digits.
    const QByteArray digest =
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    std::string id;
    // Each hex digit becomes a letter from a to p: 0 gives a, 9 gives j, a gives k and f gives p.
    // Comparing with '9' separates the two ranges, because digits come before letters in ASCII.
    for (char c : digest) id += static_cast<char>('a' + (c <= '9' ? c - '0' : c - 'a' + 10));
    EXPECT_EQ(id, kChromiumExtensionId);
    EXPECT_EQ(manifest.value(QLatin1String("browser_specific_settings"))
                  .toObject()
                  .value(QLatin1String("gecko"))
                  .toObject()
                  .value(QLatin1String("id"))
                  .toString()
                  .toStdString(),
              kGeckoExtensionId);
    // The script has to name the host exactly as the manifests do, or the browser would find no
    // host to start. The search includes the quotes, so a longer name that merely contains this
    // one does not count.
    const std::string script =
        lexaro::test::readFile(fs::path(LEXARO_SOURCE_DIR) / "extension/band.js");
    EXPECT_NE(script.find("\"" + std::string(kHostName) + "\""), std::string::npos);
}

// The paths are relative so that the system scope can be installed below a temporary root instead
// of the real one.
struct ScopeRow {
    Scope scope;
    const char* chromium;  // relative to home (user) or root (system)
    const char* firefox;
    mode_t umask;  // of the installing process
};

// GoogleTest finds this function by the type of its argument and uses it to describe the row in
// messages; without it the row would be printed as raw bytes.
void PrintTo(const ScopeRow& r, std::ostream* out) {
    *out << (r.scope == Scope::User ? "user" : "system") << ", umask 0" << std::oct << r.umask;
}

class InstallTest : public ::testing::TestWithParam<ScopeRow> {};

TEST_P(InstallTest, WritesAndRemovesBothManifests) {
    const ScopeRow& r = GetParam();
    TempDir home, root;
    // Home and root are separate folders, so a manifest written for the wrong scope is missing
    // from where the test looks.
    const fs::path base = r.scope == Scope::User ? home.path() : root.path();
    // The mask belongs to the whole process, so it is changed only around the installation and put
    // back at once. The local variable hides the function of the same name, hence the :: in the
    // later call.
    const mode_t umask = ::umask(r.umask);
    const auto written =
        InstallManifests({BrowserKind::Chromium, BrowserKind::Firefox}, r.scope,
                         "/usr/lib/lexaro/lexaro-band-host", home.path(), root.path());
    ::umask(umask);
    const fs::path chromium = base / r.chromium / "com.velmora.lexaro.band.json";
    const fs::path firefox = base / r.firefox / "com.velmora.lexaro.band.json";
    // Compared as a list, so the order counts: Chromium first, then Firefox.
    EXPECT_EQ(written, (std::vector<fs::path>{chromium, firefox}));

    const QJsonObject c = Parse(lexaro::test::readFile(chromium));
    EXPECT_EQ(Str(c, "name"), kHostName);
    EXPECT_EQ(Str(c, "type"), "stdio");
    EXPECT_EQ(Str(c, "path"), "/usr/lib/lexaro/lexaro-band-host");
    // Chromium lists the permitted extensions as origins with a trailing slash, Firefox as plain
    // ids under another key, so the two manifests cannot be copies of each other.
    EXPECT_EQ(c.value(QLatin1String("allowed_origins")).toArray(),
              QJsonArray{QStringLiteral("chrome-extension://djhhgickkomcnnlppabdldbpjckffhcb/")});
    const QJsonObject f = Parse(lexaro::test::readFile(firefox));
    EXPECT_EQ(f.value(QLatin1String("allowed_extensions")).toArray(),
              QJsonArray{QStringLiteral("ostrel@lexaro.velmora")});
    EXPECT_FALSE(f.contains(QLatin1String("allowed_origins")));
    // Every user's browser reads the manifests; machine-wide, the folders too.
    for (const fs::path& manifest : {chromium, firefox}) {
        // With a mask of 077 a newly created file would end up as 0600, so this holds only if the
        // installer sets the mode itself.
        EXPECT_EQ(fs::status(manifest).permissions(), fs::perms(0644)) << manifest;
        if (r.scope != Scope::System)
            continue;
        // Climbs from the manifest's folder up to the temporary root, which is left out because
        // the installer did not create it. For etc/chromium/native-messaging-hosts that makes
        // three folders, and one closed to others would hide the manifest from them.
        for (fs::path p = manifest.parent_path(); p != root.path(); p = p.parent_path())
            EXPECT_EQ(fs::status(p).permissions(), fs::perms(0755)) << p;
    }

    // Again: replaced in place, nothing else left in the folder.
    InstallManifests({BrowserKind::Chromium}, r.scope, "/opt/other/lexaro-band-host", home.path(),
                     root.path());
    EXPECT_EQ(Str(Parse(lexaro::test::readFile(chromium)), "path"), "/opt/other/lexaro-band-host");
    // Counts the entries of the folder; a leftover temporary or backup file would make it more
    // than one.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(chromium.parent_path()), fs::directory_iterator()), 1);

    // No list of browsers is given: both manifests are found and removed, although the second
    // installation concerned Chromium alone.
    EXPECT_EQ(UninstallManifests(r.scope, home.path(), root.path()),
              (std::vector<fs::path>{chromium, firefox}));
    EXPECT_FALSE(fs::exists(chromium));
    EXPECT_FALSE(fs::exists(firefox));
    // The result lists what was really removed, so a repeated call returns an empty list and is
    // not an error.
    EXPECT_TRUE(UninstallManifests(r.scope, home.path(), root.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, InstallTest,
    ::testing::Values(ScopeRow{Scope::User, ".config/chromium/NativeMessagingHosts",
                               ".mozilla/native-messaging-hosts", 022},
                      ScopeRow{Scope::System, "etc/chromium/native-messaging-hosts",
                               "usr/lib/mozilla/native-messaging-hosts", 022},
                      ScopeRow{Scope::System, "etc/chromium/native-messaging-hosts",
                               "usr/lib/mozilla/native-messaging-hosts", 077}));

TEST(InstallCommand, RegistersForTheBrowsersPresent) {
    TempDir home, bin;
    const fs::path host = lexaro::test::binaryDir() / "lexaro-band-host";
    // An empty script is enough, since the installer only has to find a program of that name. The
    // folder is the only one on the PATH given below, so browsers installed on the machine do not
    // affect the result.
    lexaro::test::writeFile(bin / "firefox-esr", "#!/bin/sh\n");
    fs::permissions(bin / "firefox-esr", fs::perms::owner_all);
    const std::vector<std::string> env{"HOME=" + home.path().string(),
                                       "PATH=" + bin.path().string()};
    auto r = lexaro::test::runProcess({host.string(), "install"}, std::chrono::seconds(30), env);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path firefox = home / ".mozilla/native-messaging-hosts/com.velmora.lexaro.band.json";
    // The manifest must hold the resolved absolute path, because the browser starts the host from
    // there and not from the folder of the installation.
    EXPECT_EQ(Str(Parse(lexaro::test::readFile(firefox)), "path"), fs::canonical(host).string());
    // No Chromium is on the PATH, so not even its configuration folder may be created.
    EXPECT_FALSE(fs::exists(home / ".config/chromium"));

    r = lexaro::test::runProcess({host.string(), "uninstall"}, std::chrono::seconds(30), env);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(fs::exists(firefox));

    r = lexaro::test::runProcess({host.string(), "install", "--browser", "opera"},
                                 std::chrono::seconds(30), env);
    // An unsupported browser name has its own exit code, distinct from the 0 of the successful
    // runs above.
    EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
