// What the service makes of a request beyond the form: the kind of page
// address asked for and the request line the HTTP library is given.

#include "service/requesttarget.h"

#include <gtest/gtest.h>

#include <random>

#include "protocol/requestform.h"

namespace lexaro::service {
namespace {

// The scheme is expected in lower case even when the address says "HTTPS", but the url keeps the
// spelling it came with. For OtherScheme and Empty the url is an empty string, so there is nothing
// to fetch.
struct ClassRow {
    const char* name;
    std::string address;
    AddressKind kind;
    std::string scheme;
    std::string url;
};

void PrintTo(const ClassRow& row, std::ostream* os) {
    *os << row.name;
}

class ClassifyTest : public ::testing::TestWithParam<ClassRow> {};

TEST_P(ClassifyTest, SortsByScheme) {
    const ClassRow& row = GetParam();
    const ClassifiedAddress c = ClassifyAddress(row.address);
    EXPECT_EQ(c.kind, row.kind);
    EXPECT_EQ(c.scheme, row.scheme);
    EXPECT_EQ(c.url, row.url);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ClassifyTest,
    ::testing::Values(
        ClassRow{"http", "http://h/p", AddressKind::Web, "http", "http://h/p"},
        ClassRow{"https_upper", "HTTPS://h/", AddressKind::Web, "https", "HTTPS://h/"},
        ClassRow{"host_only", "example.org/a", AddressKind::NoScheme, "", "http://example.org/a"},
        ClassRow{"host_port", "localhost:8080/x", AddressKind::NoScheme, "",
                 "http://localhost:8080/x"},
        ClassRow{"host_port_only", "h:81", AddressKind::NoScheme, "", "http://h:81"},
        ClassRow{"scheme_relative", "//h/p", AddressKind::NoScheme, "", "http://h/p"},
        ClassRow{"file", "file:///etc/passwd", AddressKind::OtherScheme, "file", ""},
        ClassRow{"ftp", "ftp://127.0.0.1/x", AddressKind::OtherScheme, "ftp", ""},
        ClassRow{"javascript", "javascript:alert(1)", AddressKind::OtherScheme, "javascript", ""},
        ClassRow{"mailto", "mailto:a@b", AddressKind::OtherScheme, "mailto", ""},
        ClassRow{"band_example", "p:/q%20r", AddressKind::OtherScheme, "p", ""},
        ClassRow{"empty", "", AddressKind::Empty, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The library gets the path alone; the handlers get the target as received.
TEST(RequestLine, LibraryGetsThePathAlone) {
    // The 30000 letters must come through whole in the target, while the accepted line shrinks to
    // "GET /translate HTTP/1.1" and its line end.
    const std::string longQuery = "/translate?q=" + std::string(30000, 'a') + "&langpair=en|es";
    const struct {
        std::string line;
        std::string accepted;
        std::string target;
    } rows[] = {
        {"GET /a?b HTTP/1.1\r\n", "GET /a HTTP/1.1\r\n", "/a?b"},
        {"GET /f?url=http://h/p?x=1&y=2&lp=en_fr HTTP/1.1\r\n", "GET /f HTTP/1.1\r\n",
         "/f?url=http://h/p?x=1&y=2&lp=en_fr"},
        {"GET /f?url=http://h/a b&lp=en_fr HTTP/1.0\n", "GET /f HTTP/1.0\r\n",
         "/f?url=http://h/a b&lp=en_fr"},
        {"GET /a b/c?x HTTP/1.1\r\n", "GET /a%20b/c HTTP/1.1\r\n", "/a b/c?x"},
        {"GET /a%3Fb?c HTTP/1.1\r\n", "GET /a%3Fb HTTP/1.1\r\n", "/a%3Fb?c"},
        {"GET " + longQuery + " HTTP/1.1\r\n", "GET /translate HTTP/1.1\r\n", longQuery},
        {"GARBAGE\r\n", "GARBAGE\r\n", ""},
        {"", "\r\n", ""},
    };
    // Each line is judged twice: the accepted form loses its query, has blanks in the path written
    // as %20 and ends in "\r\n" even if only "\n" came in, while the target keeps its blanks and
    // query unchanged.
    for (const auto& row : rows) {
        const RequestLine r = AcceptableRequestLine(row.line);
        EXPECT_EQ(r.accepted, row.accepted) << row.line;
        EXPECT_EQ(r.target, row.target) << row.line;
    }
}

TEST(RequestFormProperty, TotalOnArbitraryBytes) {
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        std::string target;
        const int len = static_cast<int>(rng() % 200);
        for (int k = 0; k < len; ++k) target += static_cast<char>(rng() % 256);
        // Every third round puts the form's own path and "?url=" in front, so that the random
        // bytes are read as an address and go on to ClassifyAddress, which pure noise would seldom
        // reach.
        if (i % 3 == 0)
            target = std::string(protocol::kRequestPath) + "?url=" + target;
        const protocol::RequestForm form = protocol::ParseRequestForm(target);
        if (form.address)
            (void)ClassifyAddress(*form.address);
        const RequestLine line = AcceptableRequestLine(target);
        // The empty target, which a length of 0 produces, must also give a line end: on fewer than
        // two bytes the subtraction wraps round and substr throws, failing the test.
        EXPECT_EQ(line.accepted.substr(line.accepted.size() - 2), "\r\n");
    }
}

}  // namespace
}  // namespace lexaro::service
