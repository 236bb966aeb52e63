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
