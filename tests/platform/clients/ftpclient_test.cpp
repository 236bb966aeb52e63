/*
 * Drives the FTP client against a test peer on the loopback address and judges it by what the peer
 * stored, the commands and log lines the peer kept, and the step, kind and text of any error
 * thrown. The usual path is a peer, a client filled in by a shared helper, then connect,
 * changeDir, put and disconnect in that order, because changing folder and storing need an open
 * session. A field the helper also sets, such as the password, has to be changed after the helper
 * has run. One test cancels a store from a second thread, and another needs no peer at all.
 */
#include "platform/clients/ftpclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ftppeer.h"
#include "tests/support/testsupport.h"

using namespace lexaro;
using namespace lexaro::test;

namespace {

// The password comes from the peer, so a test that wants a refused login overrides the user or the
// password. The five-second limits turn a hang into an error. Passive, TransferType, Tls, CaFile
// and Cancel are left alone for the caller.
void configure(FtpClient& c, const FtpPeer& peer, const std::string& user = "lexaro") {
    c.Host = "127.0.0.1";
    c.Port = peer.port;
    c.Username = user;
    c.Password = peer.password;
    c.ConnectTimeout = std::chrono::seconds(5);
    c.ReplyTimeout = std::chrono::seconds(5);
    c.StallTimeout = std::chrono::seconds(5);
}

// The commands one session sent, in order, for the steps that matter here.
std::vector<std::string> essential(const std::vector<std::string>& commands) {
    // A command is compared with the last one kept, not the last one sent: STOR, TYPE, STOR gives
    // a single STOR, while STOR, CWD, STOR keeps all three. APPE is kept so that an append in
    // place of a store would show in the comparison.
    std::vector<std::string> out;
    for (const auto& c : commands)
        if (c == "USER" || c == "PASS" || c == "CWD" || c == "STOR" || c == "APPE" || c == "QUIT")
            if (out.empty() || out.back() != c)
                out.push_back(c);
    return out;
}

}  // namespace

TEST(FtpClient, OneSessionStoresTheFileInEachTypeAndMode) {
    // The \xE9 bytes are not valid UTF-8 where they stand, so a client that re-encoded text would
    // change the stored page.
    const std::string crlfPage = "<HTML>\r\n<b>x</b> &amp; y<br>\r\n\xE9t\xE9\r\n</HTML>\r\n";
    std::string binary;
    // 16384 bytes, 64 rounds through every byte value. NUL, CR, LF and 0xFF are all among them, so
    // any translation in image mode breaks the comparison.
    for (int i = 0; i < 256 * 64; ++i) binary += static_cast<char>(i % 256);
    // In ASCII the page goes as it is (its lines already end in CR LF) and the
    // server stores text in its own form: LF line ends here.
    std::string crlfAsStoredText = "<HTML>\n<b>x</b> &amp; y<br>\n\xE9t\xE9\n</HTML>\n";
    struct Row {
        const char* name;
        FtpTransferType type;
        bool passive;
        std::string content;
        std::string stored;
        const char* typeCommand;
    } rows[] = {
        {"image, passive", FtpTransferType::Image, true, crlfPage, crlfPage, "TYPE I"},
        {"image, active", FtpTransferType::Image, false, binary, binary, "TYPE I"},
        {"ascii, passive", FtpTransferType::Ascii, true, crlfPage, crlfAsStoredText, "TYPE A"},
        {"ascii, active", FtpTransferType::Ascii, false, crlfPage, crlfAsStoredText, "TYPE A"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FtpPeer peer;
        TempDir dir;
        writeFile(dir / "page.html", r.content);
        // With a file of that name already there, a store that appended or was refused would fail
        // the exact comparison below.
        writeFile(peer.httpdocs / "page.html", "an older page of that name, to be replaced");
        FtpClient c;
        configure(c, peer);
        c.Passive = r.passive;
        c.TransferType = r.type;
        c.connect();
        EXPECT_TRUE(c.connected());
        c.changeDir("httpdocs");
        c.put(dir / "page.html", "page.html");
        c.disconnect();
        EXPECT_FALSE(c.connected());

        EXPECT_EQ(readFile(peer.httpdocs / "page.html"), r.stored);
        EXPECT_EQ(peer.sessions().size(), 1u)
            << "one control connection from connect to disconnect";
        EXPECT_EQ(essential(peer.commands()),
                  (std::vector<std::string>{"USER", "PASS", "CWD", "STOR", "QUIT"}));
        // EPSV asks the server to listen for the data connection, EPRT names a port of the client;
        // the right one shows that Passive was obeyed.
        EXPECT_TRUE(peer.logHas(r.passive ? " EPSV" : " EPRT"));
        // The type in force for the store is the one asked for.
        std::string lastType;
        // A session may send TYPE more than once, so the last one before the first STOR counts. A
        // line ending in "TYPE I" leaves "TYPE I" in lastType, and without any TYPE the string
        // stays empty and the check fails.
        for (const auto& line : peer.log()) {
            if (line.find(" TYPE ") != std::string::npos)
                lastType = line.substr(line.find("TYPE"));
            if (line.find(" STOR ") != std::string::npos)
                break;
        }
        EXPECT_EQ(lastType, r.typeCommand);
        EXPECT_TRUE(std::filesystem::exists(dir / "page.html")) << "the client deletes nothing";
    }
}

// TransferType is changed between two stores of one session, so each put has to go by the value it
// finds then. The six bytes of the page arrive as four in ASCII and as all six in image mode.
TEST(FtpClient, TypeSwitchesBackOnTheSameConnection) {
    FtpPeer peer;
    TempDir dir;
    const std::string page = "a\r\nb\r\n";
    writeFile(dir / "p.html", page);
    FtpClient c;
    configure(c, peer);
    c.connect();
    c.changeDir("httpdocs");
    c.TransferType = FtpTransferType::Ascii;
    c.put(dir / "p.html", "text.html");
    c.TransferType = FtpTransferType::Image;
    c.put(dir / "p.html", "image.html");
    c.disconnect();
    EXPECT_EQ(readFile(peer.httpdocs / "text.html"), "a\nb\n");
    EXPECT_EQ(readFile(peer.httpdocs / "image.html"), page);
    EXPECT_EQ(peer.sessions().size(), 1u);
}

// Blank, '#', '?' and '%' have a meaning in a URL, so each must reach the server as a plain
// character; "%20" in particular must not turn into a blank. The second changeDir is relative to
// the first and ends in "httpdocs/a b/c#d".
TEST(FtpClient, FolderPathsAndNamesNeedingEscapes) {
    FtpPeer peer;
    std::filesystem::create_directories(peer.httpdocs / "a b" / "c#d");
    TempDir dir;
    writeFile(dir / "p.html", "x");
    FtpClient c;
    configure(c, peer);
    c.connect();
    c.changeDir("httpdocs/a b");
    c.changeDir("c#d");
    c.put(dir / "p.html", "name with %20 and ?.html");
    c.disconnect();
    EXPECT_EQ(readFile(peer.httpdocs / "a b" / "c#d" / "name with %20 and ?.html"), "x");
}

TEST(FtpClient, CancelStopsARunningStore) {
    FtpPeer peer(64 * 1024);  // the server reads 64 KB a second
    TempDir dir;
    // A smaller file could vanish whole into the socket buffers, and put would be done before the
    // cancel arrived.
    writeFile(dir / "big.html", std::string(uploadLargerThanSocketBuffers(), 'x'));
    // Written by the second thread while put reads it, hence atomic. It is declared before the
    // client, which holds its address, and so outlives it.
    std::atomic<bool> cancel{false};
    FtpClient c;
    configure(c, peer);
    c.Cancel = &cancel;
    c.connect();
    c.changeDir("httpdocs");
    // Waits until the peer has logged the STOR, so that the cancel hits the transfer itself and
    // not the login or the folder change.
    std::thread canceller([&] {
        while (!peer.logHas(" STOR big.html"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel = true;
    });
    try {
        c.put(dir / "big.html", "big.html");
        ADD_FAILURE() << "the store ran to its end";
    } catch (const FtpError& e) {
        EXPECT_EQ(e.step(), FtpError::Step::Store);
        EXPECT_EQ(e.kind(), FtpError::Kind::Cancelled) << e.what();
    }
    // A std::thread that is still joinable when destroyed ends the whole process, so the join
    // comes before anything else can leave the test.
    canceller.join();
    c.disconnect();
    EXPECT_FALSE(peer.logHas("RECEIVED big.html"));
    // The peer may notice the broken transfer a little after put has returned, so this is polled.
    EXPECT_TRUE(waitUntil([&] { return peer.logHas("ABORTED big.html"); }))
        << "the server saw the store end without taking it for a whole file";
}

// A slash would end the host part of a URL and make the rest a path, so such a host is refused, as
// is an empty one. Both refusals leave the client unconnected, which the changeDir and put checks
// rely on.
TEST(FtpClient, MisuseIsRefusedWithoutTouchingTheNetwork) {
    FtpClient c;
    c.Host = "127.0.0.1/evil";
    c.Port = 21;
    EXPECT_THROW(c.connect(), FtpError);
    c.Host = "";
    EXPECT_THROW(c.connect(), FtpError);
    EXPECT_THROW(c.changeDir("httpdocs"), FtpError);  // not connected
    EXPECT_THROW(c.put("/nonexistent", "x.html"), FtpError);
    c.disconnect();  // harmless
}

TEST(FtpClient, ExplicitTls) {
    TempDir keys;
    const auto key = keys / "key.pem";
    const auto cert = keys / "cert.pem";
    // The certificate is self-signed, so the same file can serve as the CA the client trusts. The
    // address stands in subjectAltName because the client connects by IP, and -nodes leaves the
    // key without a passphrase.
    const auto made =
        runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                    key.string(), "-out", cert.string(), "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    writeFile(keys / "server.pem", readFile(key) + readFile(cert));
    FtpPeer tlsPeer(0, keys / "server.pem");
    FtpPeer plainPeer;

    struct Row {
        const char* name;
        const FtpPeer& peer;
        bool tls;
        bool trustCertificate;
        std::optional<FtpError::Step> failsAt;  // nullopt: stored
        // Looked for in the error text of failing rows only.
        const char* textHas;
    } rows[] = {
        {"TLS with a trusted certificate", tlsPeer, true, true, std::nullopt, ""},
        {"TLS with an unknown certificate", tlsPeer, true, false, FtpError::Step::Connect,
         "Could not connect"},
        {"plain client, server wants TLS", tlsPeer, false, false, FtpError::Step::Login, "TLS"},
        {"TLS client, plain server", plainPeer, true, true, FtpError::Step::Connect,
         "Could not connect"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        writeFile(dir / "p.html", "<HTML>\r\n</HTML>\r\n");
        FtpClient c;
        configure(c, r.peer);
        c.Tls = r.tls;
        // Without CaFile nothing vouches for the self-signed certificate, and the connection has
        // to fail.
        if (r.trustCertificate)
            c.CaFile = cert.string();
        try {
            c.connect();
            c.changeDir("httpdocs");
            // Three rows share one peer, so the file is named after the row; otherwise a page
            // stored by an earlier row would be taken for one of this row.
            c.put(dir / "p.html", std::string(r.name) + ".html");
            c.disconnect();
            EXPECT_FALSE(r.failsAt) << "no error";
            EXPECT_EQ(readFile(r.peer.httpdocs / (std::string(r.name) + ".html")),
                      "<HTML>\r\n</HTML>\r\n");
            EXPECT_TRUE(r.peer.logHas(" AUTH TLS"));
            EXPECT_TRUE(r.peer.logHas(" PROT P"));
        } catch (const FtpError& e) {
            // Must stop here when no failure was expected, since the next line dereferences the
            // optional.
            ASSERT_TRUE(r.failsAt) << e.what();
            EXPECT_EQ(e.step(), *r.failsAt) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.textHas), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(r.peer.password), std::string::npos) << e.what();
            EXPECT_FALSE(
                std::filesystem::exists(r.peer.httpdocs / (std::string(r.name) + ".html")));
        }
    }
}

// Both logins must be refused with 530. In the first row the password is also the user name and
// can turn up wherever that is quoted; in the second it is the very character the mask is made of,
// so masking must not work on its own output.
TEST(FtpClient, PasswordIsMaskedEvenWhereItWouldShow) {
    FtpPeer peer;
    struct Row {
        const char* name;
        std::string user;
        std::string password;
    } rows[] = {
        {"user name equal to the password", peer.password, peer.password},
        {"password inside the mask", "a*b", "*"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FtpClient c;
        configure(c, peer, r.user);
        c.Password = r.password;
        try {
            c.connect();
            ADD_FAILURE() << "logged in";
        } catch (const FtpError& e) {
            const std::string text = e.what();
            EXPECT_EQ(e.step(), FtpError::Step::Login) << text;
            EXPECT_NE(text.find("530"), std::string::npos) << text;
            EXPECT_NE(text.find("******"), std::string::npos) << text;
            // The mask itself contains "*", so absence cannot be asked for in that row.
            if (r.password != "*")
                EXPECT_EQ(text.find(r.password), std::string::npos) << text;
        }
        EXPECT_EQ(c.lastReply().find(peer.password), std::string::npos);
    }
}
