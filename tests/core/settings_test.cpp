/*
 * Checks how configuration files turn into typed settings: built-in defaults, layering of several
 * files, parsing of values, and the refusal of passwords kept in readable files. Tests write small
 * files into a temporary folder, load them by path and compare what the accessors return. One test
 * goes through an environment variable instead, and the password-file test redirects the state
 * folder. Refusals arrive as SettingsError, whose text is checked where it must help the user or
 * hide a secret.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/testsupport.h"

using namespace lexaro;
namespace fs = std::filesystem;

TEST(Settings, DefaultsPointAtTheLocalService) {
    const Settings s = Settings::loadFiles({});
    EXPECT_EQ(s.TranslationServiceUrl(), "http://127.0.0.1:8470/babelfish/trurl_pagecontent?url=");
    const UploadSettings u = s.Upload();
    EXPECT_EQ(u.Host, "127.0.0.1");
    EXPECT_EQ(u.Port, 21);
    EXPECT_TRUE(u.Passive);
    EXPECT_EQ(u.RemoteFolder, "httpdocs");
    EXPECT_FALSE(u.Tls);
}

// The two files overlap in Host alone, where the later path in the list wins. Username comes
// through from the first file although the second has its own upload section, so sections are
// merged key by key. The lower-case [upload] and host, and the blanks around the address, show
// that names match in any case and values are trimmed.
TEST(Settings, UserFileOverridesSystemFileKeyByKey) {
    test::TempDir dir;
    test::writeFile(
        dir / "system.conf",
        "; system\n[Service]\nTranslationServiceUrl=http://sys/babelfish/trurl_pagecontent?url=\n"
        "ProductWebSiteUrl=http://sys.example\n[Upload]\nHost=10.0.0.1\nUsername=sys\n");
    test::writeFile(dir / "user.conf", "[upload]\nhost = 127.0.0.2 \nPort=2121\nTls=yes\n");
    const Settings s = Settings::loadFiles({dir / "system.conf", dir / "user.conf"});
    EXPECT_EQ(s.TranslationServiceUrl(), "http://sys/babelfish/trurl_pagecontent?url=");
    // A site address written in the file is returned as given; without one it is derived from the
    // translation service, as WebPagesFollowTheConfiguredService checks.
    EXPECT_EQ(s.ProductWebSiteUrl(), "http://sys.example");
    const UploadSettings u = s.Upload();
    EXPECT_EQ(u.Host, "127.0.0.2");
    EXPECT_EQ(u.Username, "sys");
    EXPECT_EQ(u.Port, 2121);
    EXPECT_TRUE(u.Tls);
}

TEST(Settings, EnvironmentNamesTheOnlyFile) {
    test::TempDir dir;
    test::writeFile(dir / "one.conf", "[Rates]\nHost=http://127.0.0.1:9\n");
    test::ScopedEnv env("LEXARO_SETTINGS", (dir / "one.conf").string());
    ASSERT_EQ(Settings::configuredFiles().size(), 1u);
    EXPECT_EQ(Settings::load().RatesHost(), "http://127.0.0.1:9");
}

TEST(Settings, PasswordInAFileOthersCanReadIsRefused) {
    test::TempDir dir;
    const fs::path f = dir / "secret.conf";
    test::writeFile(f, "[Upload]\nUsername=u\nPassword=hunter2\n");
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Loading and reading sit in one try block, so the test accepts the refusal from either step.
    try {
        Settings::loadFiles({f}).Upload();
        FAIL() << "expected a refusal";
    } catch (const SettingsError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("chmod 600"), std::string::npos);
        EXPECT_EQ(msg.find("hunter2"), std::string::npos)
            << "the secret must not appear in messages";
    }
    // Same file, same content: with the group bit gone the password is returned, which shows that
    // the mode alone caused the refusal.
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Settings::loadFiles({f}).Upload().Password, "hunter2");
}

// An unclosed section header and a line without an equals sign are reported with their line
// number, counted from 1. The port row is well formed but 99999 exceeds 65535, the highest TCP
// port; there only the error type is checked.
TEST(Settings, MalformedLinesNameFileAndLine) {
    test::TempDir dir;
    struct Row {
        const char* text;
        const char* line;
    } rows[] = {{"[Upload\nHost=x\n", "line 1"},
                {"[Upload]\njust words\n", "line 2"},
                {"[Upload]\nPort=99999\n", nullptr}};
    for (const auto& r : rows) {
        test::writeFile(dir / "bad.conf", r.text);
        try {
            Settings::loadFiles({dir / "bad.conf"}).Upload();
            FAIL() << r.text;
        } catch (const SettingsError& e) {
            if (r.line) {
                EXPECT_NE(std::string(e.what()).find(r.line), std::string::npos) << e.what();
            }
        }
    }
}

struct EngineRow {
    const char* name;
    const char* file;  // the [Engine] section's lines
    const char* kind;  // expected Kind; nullptr: SettingsError
    std::vector<std::string> addresses;
};

class SettingsEngine : public ::testing::TestWithParam<EngineRow> {};

TEST_P(SettingsEngine, KindAndAddresses) {
    test::TempDir dir;
    test::writeFile(dir / "lexaro.conf", std::string("[Engine]\n") + GetParam().file);
    // Loading stays outside EXPECT_THROW, so a bad engine choice must pass loadFiles and be
    // reported when Engine() is asked.
    const Settings s = Settings::loadFiles({dir / "lexaro.conf"});
    if (!GetParam().kind) {
        EXPECT_THROW(s.Engine(), SettingsError);
        return;
    }
    const EngineSettings e = s.Engine();
    EXPECT_EQ(e.Kind, GetParam().kind);
    EXPECT_EQ(e.ApyAddresses, GetParam().addresses);
}

// An unset kind is an empty string and no error, while an unknown kind, or apy without addresses,
// is refused. "Kind = Apertium " comes back trimmed and in lower case. The lambda makes each row's
// name part of the test name, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsEngine,
    ::testing::Values(EngineRow{"Unset", "", "", {}},
                      EngineRow{"ApertiumAnyCase", "Kind = Apertium \n", "apertium", {}},
                      EngineRow{"Marking", "kind=marking\n", "marking", {}},
                      EngineRow{
                          "ApyListInTurn",
                          "Kind=apy\nApyAddresses=http://127.0.0.1:2737, http://127.0.0.2:2737\n",
                          "apy",
                          {"http://127.0.0.1:2737", "http://127.0.0.2:2737"}},
                      EngineRow{"ApyWithoutAddresses", "Kind=apy\n", nullptr, {}},
                      EngineRow{"UnknownKind", "Kind=google\n", nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A comma with blanks around it counts as one separator: the last row has blanks, a comma and a
// tab, yet gives exactly two networks and no empty entries.
TEST(Settings, ServiceAllowedNetworksSplitOnCommasAndBlanks) {
    const struct {
        const char* value;
        std::vector<std::string> expected;
    } rows[] = {
        {"", {}},
        {"10.0.0.0/8", {"10.0.0.0/8"}},
        {"10.0.0.0/8,fd00::/8", {"10.0.0.0/8", "fd00::/8"}},
        {" 192.168.1.0/24 ,  127.0.0.1\t", {"192.168.1.0/24", "127.0.0.1"}},
    };
    for (const auto& row : rows) {
        test::TempDir dir;
        test::writeFile(dir / "s.conf",
                        std::string("[Service]\nFetchAllowedNetworks=") + row.value + "\n");
        EXPECT_EQ(Settings::loadFiles({dir / "s.conf"}).ServiceAllowedNetworks(), row.expected)
            << row.value;
    }
    EXPECT_TRUE(Settings::loadFiles({}).ServiceAllowedNetworks().empty());
}

// The local FTP host's password comes from its own owner-only file when the
// settings give none; anything but the person's own private file is refused
// without showing what it holds.
TEST(Settings, PasswordFileGivesThePasswordOnlyFromAPrivateFile) {
    // PasswordWins has no password file on disk, so a given password must be used without needing
    // one. NoneNamed is the reverse: the file exists, but the settings don't mention it and the
    // password stays empty.
    const struct {
        const char* name;
        const char* settings;    // [Upload] lines; FILE stands for the absolute file
        fs::perms mode;          // of the password file; none: no file
        const char* password;    // expected; nullptr: SettingsError
        const char* messageHas;  // for an error
    } rows[] = {
        {"RelativeToStateFolder", "PasswordFile=lexaro/ftp-password\n",
         fs::perms::owner_read | fs::perms::owner_write, "s3cret", nullptr},
        {"Absolute", "PasswordFile=FILE\n", fs::perms::owner_read, "s3cret", nullptr},
        {"PasswordWins", "Password=given\nPasswordFile=lexaro/ftp-password\n", fs::perms::none,
         "given", nullptr},
        {"GroupCanRead", "PasswordFile=lexaro/ftp-password\n",
         fs::perms::owner_read | fs::perms::group_read, nullptr, "chmod 600"},
        {"Missing", "PasswordFile=lexaro/ftp-password\n", fs::perms::none, nullptr,
         "lexaro-ftp.service"},
        {"NoneNamed", "", fs::perms::owner_read, "", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        // Points the state folder into the temporary one; a relative PasswordFile is resolved
        // against it, which yields the path built on the next line.
        test::ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
        const fs::path file = dir / "state" / "lexaro" / "ftp-password";
        if (row.mode != fs::perms::none) {
            fs::create_directories(file.parent_path());
            // The stored line ends in a newline that the expected password lacks, so reading has
            // to drop it.
            test::writeFile(file, "s3cret\n");
            fs::permissions(file, row.mode);
        }
        std::string settings = row.settings;
        // The search is case-sensitive, so it finds the FILE mark and not the File inside
        // PasswordFile.
        if (const auto at = settings.find("FILE"); at != std::string::npos)
            settings.replace(at, 4, file.string());
        test::writeFile(dir / "s.conf", "[Upload]\n" + settings);
        // One row puts a password into this file, and a group-readable mode would get it refused
        // for that reason instead of the one under test.
        fs::permissions(dir / "s.conf", fs::perms::owner_read | fs::perms::owner_write);
        try {
            const UploadSettings u = Settings::loadFiles({dir / "s.conf"}).Upload();
            ASSERT_NE(row.password, nullptr) << "expected a refusal";
            EXPECT_EQ(u.Password, row.password);
        } catch (const SettingsError& e) {
            ASSERT_EQ(row.password, nullptr) << e.what();
            const std::string msg = e.what();
            EXPECT_NE(msg.find(row.messageHas), std::string::npos) << msg;
            EXPECT_NE(msg.find(file.string()), std::string::npos) << msg;
            EXPECT_EQ(msg.find("s3cret"), std::string::npos) << "the secret must not show";
        }
    }
}

// The product pages and the band's menu page are the configured service's.
TEST(Settings, WebPagesFollowTheConfiguredService) {
    // The origin is scheme, host and port with the path cut off: a service on port 9000 gives
    // pages on port 9000, an address without a port gets none, and IPv6 brackets stay. Text that
    // isn't an address falls back to the default origin.
    const struct {
        const char* service;  // TranslationServiceUrl; empty: unset
        const char* origin;
    } rows[] = {
        {"", "http://127.0.0.1:8470"},
        {"http://10.1.2.3:9000/babelfish/trurl_pagecontent?url=", "http://10.1.2.3:9000"},
        {"https://translate.example/babelfish/trurl_pagecontent?url=", "https://translate.example"},
        {"http://[::1]:8471/babelfish/trurl_pagecontent?url=", "http://[::1]:8471"},
        {"not an address", "http://127.0.0.1:8470"},
    };
    for (const auto& row : rows) {
        test::TempDir dir;
        // An empty row leaves the key out altogether, which tests the default rather than an empty
        // value.
        test::writeFile(dir / "s.conf",
                        std::string("[Service]\n") +
                            (*row.service ? std::string("TranslationServiceUrl=") + row.service
                                          : std::string()) +
                            "\n");
        const Settings s = Settings::loadFiles({dir / "s.conf"});
        EXPECT_EQ(s.ProductWebSiteUrl(), std::string(row.origin) + "/lexaro") << row.service;
        EXPECT_EQ(s.BandMenuUrl(), std::string(row.origin) + "/") << row.service;
    }
}
