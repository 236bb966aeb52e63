// The service's text form as both sides meet it: the address clients build
// and the service reads, the answers it writes and clients read.

#include "protocol/textform.h"

#include <gtest/gtest.h>

namespace lexaro::protocol {
namespace {

TEST(TextForm, FieldsAreDecoded) {
    // The escaped "&" in the first value must not end the field, so the query has to be split
    // before it is decoded.
    const std::string_view q = "q=Hello+big%20world%26more&langpair=en%7Ces&empty=&bare";
    EXPECT_EQ(FormField(q, "q"), "Hello big world&more");
    EXPECT_EQ(FormField(q, "langpair"), "en|es");
    EXPECT_EQ(FormField(q, "empty"), "");
    // A name without "=" reads like one with an empty value. Only a name that does not occur gives
    // nullopt.
    EXPECT_EQ(FormField(q, "bare"), "");
    EXPECT_EQ(FormField(q, "missing"), std::nullopt);
    // Broken escapes stay as they are: "zz" is not hexadecimal, and "%4" lacks its second digit.
    EXPECT_EQ(FormField("q=%zz%4", "q"), "%zz%4");
}

TEST(TextForm, JsonStringsAreValid) {
    EXPECT_EQ(JsonString("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
    // Valid UTF-8 goes through unescaped; only the characters that JSON forbids inside a string
    // are rewritten.
    EXPECT_EQ(JsonString("niño 日本"), "\"niño 日本\"");
    // Bytes that are not UTF-8 never reach the JSON as they are.
    EXPECT_EQ(JsonString("a\xff"
                         "b\xc3"),
              "\"a\\ufffdb\\ufffd\"");
    // These three bytes would encode a surrogate, which UTF-8 does not allow. Each byte is
    // replaced by itself, so three marks come out and not one.
    EXPECT_EQ(JsonString("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");
}

TEST(TextFormAddress, EncodesTextAndPair) {
    // A blank is sent as %20 and not as "+", and the bar between the languages as %7C. The tilde
    // is unreserved and stays.
    EXPECT_EQ(TextFormAddress("http://127.0.0.1:9", "a b&c=d/\xC3\xA9~", "en", "es"),
              "http://127.0.0.1:9/translate?q=a%20b%26c%3Dd%2F%C3%A9~&langpair=en%7Ces");
}

// What a client sends, the service reads: text and pair, whatever bytes.
TEST(TextFormAddress, ReadBackByTheService) {
    const std::string origin = "http://127.0.0.1:8470";
    for (const char* text :
         {"", "a b&c=d", "q=x&langpair=en|de", "+%2B%", "\xC3\xA9\xff\n", "line\r\nnext"}) {
        const std::string address = TextFormAddress(origin, text, "en", "es");
        // The added 1 is the question mark. The assertion also guards the substr below, which
        // would throw on an address shorter than this prefix.
        ASSERT_EQ(address.substr(0, origin.size() + kTextPath.size() + 1),
                  origin + std::string(kTextPath) + "?");
        const std::string query = address.substr(origin.size() + kTextPath.size() + 1);
        // The byte 0xFF must come back unchanged: unlike the JSON side, the query carries bytes
        // that are not UTF-8. "+%2B%" comes back only if both "+" and "%" are escaped, as a raw
        // "+" would read as a blank.
        EXPECT_EQ(FormField(query, "q"), text) << query;
        EXPECT_EQ(FormField(query, "langpair"), "en|es") << query;
    }
}

// A row expects either a text or an error. The last two members have defaults, so a row names them
// only when the HTTP status or the page reader matters.
struct ReplyCase {
    const char* name;
    const char* json;
    const char* text;   // nullptr: ServiceError
    const char* error;  // part of the message
    long httpStatus = 200;
    // Turns an error page into text for the message. Without it, as in ErrorPageUnread, the
    // message gives just the status.
    PageTextReader readPage = nullptr;
};

class TextFormResultTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(TextFormResultTest, Reply) {
    const ReplyCase& c = GetParam();
    if (c.text) {
        EXPECT_EQ(TextFormResult(c.json, c.httpStatus, c.readPage), c.text);
        return;
    }
    try {
        TextFormResult(c.json, c.httpStatus, c.readPage);
        // Reached only when the call returned instead of throwing.
        FAIL() << "no error for " << c.json;
    } catch (const ServiceError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
}

// Success needs both statuses: StatusNot200 arrives over HTTP 200 but carries 400 in its body, and
// ErrorStatusWithTranslation is refused for its 502 although the body looks fine. The reason comes
// from "responseDetails" in one shape and from "explanation" in the other. In ErrorPage the line
// breaks shrink to single blanks and the escape byte 0x1B turns into U+FFFD, which leaves "[2J" as
// harmless text.
const ReplyCase kReplies[] = {
    {"Translated",
     R"({"responseData":{"translatedText":"hola \u00e9"},"responseDetails":null,"responseStatus":200})",
     "hola \xC3\xA9", nullptr},
    {"StatusNot200",
     R"({"responseData":{"translatedText":null},"responseDetails":"bad pair","responseStatus":400})",
     nullptr, "status 400: bad pair"},
    {"ErrorShape",
     R"({"status":"error","code":400,"message":"Bad Request","explanation":"not installed"})",
     nullptr, "status 400: not installed"},
    {"NoText", R"({"responseData":{},"responseStatus":200})", nullptr, "status 200"},
    {"NotJson", "<html>404</html>", nullptr, "not a JSON document"},
    {"OtherObject", R"({"hello":1})", nullptr, "no translated text"},
    // The HTTP layer's refusals are pages: their text is the explanation, on
    // one line and safe for a terminal.
    {"ErrorPage", "URI Too Long\n\nLexaro page\x1b[2J translation service\n", nullptr,
     "translation service answered 414: URI Too Long Lexaro page\xEF\xBF\xBD[2J translation "
     "service",
     414, [](std::string_view page) { return std::string(page); }},
    {"ErrorPageUnread", "<html>busy</html>", nullptr, "translation service answered 503", 503},
    {"ErrorStatusWithTranslation",
     R"({"responseData":{"translatedText":"hola"},"responseDetails":null,"responseStatus":200})",
     nullptr, "status 502", 502},
    {"ErrorStatusOtherObject", R"({"hello":1})", nullptr, "translation service answered 500", 500},
};

INSTANTIATE_TEST_SUITE_P(Json, TextFormResultTest, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// What the service writes, a client reads back: text, pair list and errors.
TEST(TextFormAnswer, ReadBackByClients) {
    for (const char* text : {"", "hola", "a\"b\\c\n\t\x01", "ni\xC3\xB1o \xE6\x97\xA5"})
        EXPECT_EQ(TextFormResult(TranslatedTextAnswer(text)), text);
    // The one case that does not return unchanged: the writer replaces the stray byte, so the
    // client reads U+FFFD.
    EXPECT_EQ(TextFormResult(TranslatedTextAnswer("a\xff")), "a\xEF\xBF\xBD");
    const struct {
        int status;
        const char* message;
        const char* explanation;
        // The whole message, compared exactly. With an empty explanation the short message takes
        // its place, as the 413 row shows.
        const char* error;
    } errors[] = {
        {400, "Bad Request", "That pair is not installed",
         "the translation service refused the text (status 400: That pair is not installed)"},
        {413, "Payload Too Large", "",
         "the translation service refused the text (status 413: "
         "Payload Too Large)"},
    };
    for (const auto& e : errors) {
        try {
            // The same status goes into the body and the HTTP argument. The body's explanation
            // must still win over the general "answered" message used for unreadable pages.
            TextFormResult(ErrorAnswer(e.status, e.message, e.explanation), e.status);
            FAIL() << e.message;
        } catch (const ServiceError& error) {
            EXPECT_STREQ(error.what(), e.error);
        }
    }
    // Compared byte for byte, blanks after colons and commas included. Each pair is split at its
    // underscore into source and target.
    EXPECT_EQ(PairListAnswer({"en_es", "zt_en"}),
              R"({"responseData": [{"sourceLanguage": "en", "targetLanguage": "es"}, )"
              R"({"sourceLanguage": "zt", "targetLanguage": "en"}], )"
              R"("responseDetails": null, "responseStatus": 200})");
}

struct PairListCase {
    const char* name;
    std::string json;
    std::vector<std::string> pairs;  // expected, when error is null
    const char* error = nullptr;     // part of the message
    long httpStatus = 200;
};

class PairListResultTest : public ::testing::TestWithParam<PairListCase> {};

TEST_P(PairListResultTest, Reply) {
    const PairListCase& c = GetParam();
    // The error decides here and not the pairs, because an empty list is a valid result, as in the
    // row Empty.
    if (!c.error) {
        EXPECT_EQ(PairListResult(c.json, c.httpStatus), c.pairs);
        return;
    }
    try {
        // The result is kept so that the failure message can tell how many pairs came back.
        const auto pairs = PairListResult(c.json, c.httpStatus);
        ADD_FAILURE() << "no error, " << pairs.size() << " pairs";
    } catch (const ServiceError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
}

// Codes are lowered on reading, so "EN" and "Es" give en_es. In the skipping row the first entry
// has no target, the second is a number and the third has a digit in its code, which leaves en_fr.
// An empty list with status 200 is a result, but with 500 it is an error, and an HTTP 502 rejects
// even a well-formed list. Some rows call PairListAnswer or ErrorAnswer while globals are
// initialised, before main runs.
const PairListCase kPairLists[] = {
    {"AsTheServiceWritesIt",
     PairListAnswer({"fr_en", "en_es", "zt_en"}),
     {"fr_en", "en_es", "zt_en"}},
    {"Empty", PairListAnswer({}), {}},
    {"UpperCaseCodesRead",
     R"({"responseData":[{"sourceLanguage":"EN","targetLanguage":"Es"}],)"
     R"("responseStatus":200})",
     {"en_es"}},
    {"EntriesThatAreNotPairsSkipped",
     R"({"responseData":[{"sourceLanguage":"en"},7,{"sourceLanguage":"e1","targetLanguage":"es"},)"
     R"({"sourceLanguage":"en","targetLanguage":"fr"}],"responseStatus":200})",
     {"en_fr"}},
    {"ErrorShape",
     ErrorAnswer(404, "Not Found", "no such form"),
     {},
     "status 404: no such form",
     404},
    {"NotAList",
     R"({"responseData":{"translatedText":"x"},"responseStatus":200})",
     {},
     "holds no pair list"},
    {"StatusNot200", R"({"responseData":[],"responseStatus":500})", {}, "holds no pair list"},
    {"NotJson", "<html>hello</html>", {}, "not a JSON document"},
    {"ErrorPage", "<html>gone</html>", {}, "translation service answered 404", 404},
    {"ErrorStatusWithAList",
     PairListAnswer({"en_es"}),
     {},
     "translation service answered 502",
     502},
};

// The row's name becomes part of the test's name, so it must be unique in the table and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Json, PairListResultTest, ::testing::ValuesIn(kPairLists),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lexaro::protocol
