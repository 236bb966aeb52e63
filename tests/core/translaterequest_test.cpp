/*
 * Checks the navigation that asks the translation service for a page, and the status text that
 * goes with it. A recording browser stands in for a real one: it keeps the addresses it is sent to
 * and can be told to refuse. The address is the service prefix, the escaped page address and the
 * language pair, joined in that order.
 */
#include "core/translaterequest.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tests/support/recordingbrowser.h"
#include "tests/support/testsupport.h"

using namespace lexaro;

namespace {
const std::string kService = "http://127.0.0.1:8470/babelfish/trurl_pagecontent?url=";
}

// C%23#top has to become C%2523%23top, so the percent sign is escaped before the # or in the same
// pass. Replacing # first would have its new %23 escaped again to %2523. Blanks, ampersands and
// colons pass unchanged.
TEST(TranslateRequest, AddressIsConcatenationWithFragmentAndPercentEscaped) {
    struct Row {
        const char* page;
        const char* source;
        const char* target;
        const char* expected;  // nullptr: no navigation
    } rows[] = {
        {"http://example.org/a.html", "en", "fr", "http://example.org/a.html&lp=en_fr"},
        {"", "en", "fr", "&lp=en_fr"},
        {"http://h/p?a=1&b=2", "en", "de", "http://h/p?a=1&b=2&lp=en_de"},
        // A raw "#" would cut the pair off in any browser; "%" is escaped so an
        // escape the address already holds stays apart from the fragment mark.
        {"http://h/p#frag", "fr", "en", "http://h/p%23frag&lp=fr_en"},
        {"http://h/s?q=C%23#top", "en", "fr", "http://h/s?q=C%2523%23top&lp=en_fr"},
        {"http://h/a%20b", "en", "fr", "http://h/a%2520b&lp=en_fr"},
        {"http://h/a b:c", "en", "ja", "http://h/a b:c&lp=en_ja"},
        {"http://h/x", "zt", "en", "http://h/x&lp=zt_en"},
        {"http://h/x", "en", "en", nullptr},
        {"http://h/x", "ja", "fr", nullptr},
    };
    for (const auto& r : rows) {
        test::RecordingBrowser b;
        TranslatePage(b, kService, kDesktopProfile, nullptr, r.page, r.source, r.target, 0);
        if (r.expected) {
            ASSERT_EQ(b.navigations.size(), 1u) << r.page;
            EXPECT_EQ(b.navigations[0], kService + r.expected);
        } else {
            // Looks at calls rather than navigations: for a refused pair the browser must record
            // nothing at all.
            EXPECT_TRUE(b.calls.empty()) << r.page << " " << r.source << "_" << r.target;
        }
    }
}

// The status text depends on the front end and the language, and is set even when the pair is
// refused. Language 1 gives French; 0 and 2 both give English. The desktop front end gets a
// callback too and must leave it alone.
TEST(TranslateRequest, StatusTextByFrontEndAndLanguage) {
    struct Row {
        FrontEndProfile fe;
        int language;
        const char* source;
        const char* target;
        const char* status;  // nullptr: the window's status is not touched
        bool navigates;
    } rows[] = {
        {kDesktopProfile, 0, "en", "fr", nullptr, true},
        {kDesktopProfile, 1, "en", "fr", nullptr, true},
        {kTrayProfile, 0, "en", "de", "Downloading translated text...", true},
        {kTrayProfile, 1, "en", "de", "Transmission de la traduction...", true},
        {kTrayProfile, 2, "en", "de", "Downloading translated text...", true},
        // Same language: the text still shows, nothing is navigated.
        {kTrayProfile, 0, "en", "en", "Downloading translated text...", false},
        {kWordAddInProfile, 1, "ja", "fr", "Transmission de la traduction...", false},
    };
    for (const auto& r : rows) {
        test::RecordingBrowser b;
        std::vector<std::string> statuses;
        TranslatePage(
            b, kService, r.fe, [&](const std::string& s) { statuses.push_back(s); }, "http://h/p",
            r.source, r.target, r.language);
        if (r.status) {
            // Texts are collected in a list so that setting the status twice would fail as well.
            ASSERT_EQ(statuses.size(), 1u);
            EXPECT_EQ(statuses[0], r.status);
        } else {
            EXPECT_TRUE(statuses.empty());
        }
        EXPECT_EQ(b.navigations.size(), r.navigates ? 1u : 0u);
    }
}

TEST(TranslateRequest, RefusedNavigationIsRaised) {
    test::RecordingBrowser b;
    b.refuseNavigate = true;
    EXPECT_THROW(TranslatePage(b, kService, kDesktopProfile, nullptr, "http://h/", "en", "fr", 0),
                 BrowserError);
}

TEST(TranslateRequest, LanguageIsReadFromTheRegistryWhenNotGiven) {
    test::ScopedRegistry hive;
    // The number has to be stored before the call, which leaves out the language argument. The
    // tray front end is used because the desktop one shows no status to tell the languages apart.
    test::SetInterfaceLanguage(1);
    test::RecordingBrowser b;
    std::string status;
    TranslatePage(
        b, kService, kTrayProfile, [&](const std::string& s) { status = s; }, "p", "en", "fr");
    EXPECT_EQ(status, "Transmission de la traduction...");
}
