// The tray window's Translate end to end: the text box is published to a
// real FTP server on 127.0.0.1 whose folder the local service serves, the
// service translates the page, and the result browser shows it.

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QWebEnginePage>
#include <filesystem>

#include "documents/textimport.h"
#include "tests/support/publishpeers.h"
#include "tests/tray/trayenv.h"
#include "tray/lazybrowser.h"
#include "tray/mainform.h"
#include "widgets/languagepicker.h"
#include "widgets/webenginebrowser.h"

using namespace lexaro::tray;

using namespace lexaro;
using namespace lexaro::test;
namespace fs = std::filesystem;

TEST(TrayTranslate, StartTextIsPublishedTranslatedAndShownThenReady) {
    TrayEnvironment env;
    PublishPeers peers;
    ASSERT_TRUE(peers.ready()) << peers.logs();
    peers.configure(env.dir() / "lexaro.conf");
    TMainForm form({"pellisk"});
    form.show();
    QSignalSpy complete(&form, &TMainForm::documentComplete);
    // The start text goes as it is, English to German.
    // The status texts on the way come from the publishing worker; their order
    // is the publishing tests' concern.
    Child<QToolButton>(form, "TranslateButton")->click();

    const std::string prefix =
        peers.base() + "/babelfish/trurl_pagecontent?url=" + peers.base() + "/translate_";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& args : complete)
                if (args.at(0).toString().toStdString().rfind(prefix, 0) == 0)
                    return true;
            return false;
        },
        60000))
        << (env.reports.empty() ? "" : env.reports[0].text.toStdString()) << peers.logs();
    EXPECT_EQ(form.statusText(), QStringLiteral("Ready..."));
    auto* engine = qobject_cast<WebEngineBrowser*>(form.browser().engineWidget());
    ASSERT_NE(engine, nullptr);
    const QString html = engine->DocumentHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("[en_de] Type your text here...")))
        << html.toStdString();
    EXPECT_EQ(peers.published(), 1);
    EXPECT_TRUE(env.reports.empty());
}

TEST(TrayTranslate, SameLanguageBothSidesPublishesAndDoesNotNavigate) {
    TrayEnvironment env;
    env.setInterfaceLanguage(1);
    PublishPeers peers;
    ASSERT_TRUE(peers.ready()) << peers.logs();
    peers.configure(env.dir() / "lexaro.conf");
    TMainForm form({"pellisk"});
    form.show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.statusText() == QStringLiteral("Prêt..."); }, 30000));
    // Navigate reports every address it is given at once, before loading.
    std::vector<std::string> navigated;
    form.browser().events().BeforeNavigate2 = [&](const std::string& url, bool) {
        navigated.push_back(url);
    };
    Child<QTextEdit>(form, "memoText")->setPlainText(QStringLiteral("Bonjour"));
    Child<LanguagePicker>(form, "DestinationBox")->setCurrentIndex(2);  // French to French
    Child<QToolButton>(form, "TranslateButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return peers.published() == 1; }, 60000)) << peers.logs();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return form.statusText() == QStringLiteral("Transmission de la traduction...") ||
                   !env.reports.empty();
        },
        30000));
    // The status is set in the same step that would have navigated.
    EXPECT_TRUE(navigated.empty()) << navigated.front();
    EXPECT_EQ(form.browser().LocationURL(), "about:blank");
    EXPECT_TRUE(env.reports.empty()) << env.reports.front().text.toStdString();
}

// The tray's start pair with the default engine, which lacks it: the
// service's page says so in the interface language, and what it says (the
// pair, the engine, the pairs it has) is in the small pane without scrolling.
struct UnavailableRow {
    const char* name;
    int language;
    int destination;  // -1: the start selection
    QString summary;  // the page's first line
    QString lang;
};

void PrintTo(const UnavailableRow& row, std::ostream* os) {
    *os << row.name;
}

class TrayUnavailablePair : public ::testing::TestWithParam<UnavailableRow> {};

TEST_P(TrayUnavailablePair, PageInTheInterfaceLanguageWithTheUsefulPartInView) {
    const UnavailableRow& row = GetParam();
    if (!fs::exists("/usr/share/apertium/modes/eng-spa.mode"))
        GTEST_SKIP() << "Apertium's English-Spanish pair is not installed";
    TrayEnvironment env;
    env.setInterfaceLanguage(row.language);
    PublishPeers peers("apertium");
    ASSERT_TRUE(peers.ready()) << peers.logs();
    peers.configure(env.dir() / "lexaro.conf");
    TMainForm form({"pellisk"});
    form.show();
    QSignalSpy complete(&form, &TMainForm::documentComplete);
    if (row.destination >= 0)
        Child<LanguagePicker>(form, "DestinationBox")->setCurrentIndex(row.destination);
    Child<QToolButton>(form, "TranslateButton")->click();
    const std::string prefix = peers.base() + "/babelfish/trurl_pagecontent?url=";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& args : complete)
                if (args.at(0).toString().toStdString().rfind(prefix, 0) == 0)
                    return true;
            return false;
        },
        60000))
        << (env.reports.empty() ? "" : env.reports[0].text.toStdString()) << peers.logs();
    auto* engine = qobject_cast<WebEngineBrowser*>(form.browser().engineWidget());
    ASSERT_NE(engine, nullptr);

    // Where the page's parts lie in the pane, as its script sees them.
    QString seen;
    engine->page()->runJavaScript(
        QStringLiteral("(function () {"
                       "  function place(id) {"
                       "    var e = document.getElementById(id);"
                       "    if (!e) return id + ' missing';"
                       "    var r = e.getBoundingClientRect();"
                       "    return r.top >= 0 && r.bottom <= innerHeight ? id + ' in view'"
                       "        : id + ' at ' + r.top + '..' + r.bottom + ' of ' + innerHeight;"
                       "  }"
                       "  return [document.documentElement.lang, place('summary'), place('pairs'),"
                       "          document.getElementById('summary').textContent,"
                       "          document.getElementById('engine').textContent].join('|');"
                       "})()"),
        [&](const QVariant& v) {
            seen = v.toString().isEmpty() ? QStringLiteral("-") : v.toString();
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 30000));
    const QStringList parts = seen.split(QLatin1Char('|'));
    ASSERT_EQ(parts.size(), 5) << seen.toStdString();
    EXPECT_EQ(parts[0].toStdString(), row.lang.toStdString());
    EXPECT_EQ(parts[1].toStdString(), "summary in view");
    EXPECT_EQ(parts[2].toStdString(), "pairs in view");
    EXPECT_EQ(parts[3].toStdString(), row.summary.toStdString());
    EXPECT_TRUE(parts[4].contains(QStringLiteral("apertium"))) << parts[4].toStdString();
    EXPECT_TRUE(env.reports.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, TrayUnavailablePair,
    ::testing::Values(
        UnavailableRow{"English", 0, -1,
                       QString::fromUtf8("English \u2192 German: not available here"), "en"},
        // The French start pair (French to English) is Apertium's; German is not.
        UnavailableRow{"French", 1, 1,
                       QString::fromUtf8("Fran\u00e7ais \u2192 Allemand\u00a0: non disponible ici"),
                       "fr"}),
    [](const auto& info) { return std::string(info.param.name); });
