// "Translate text" end to end: the pane's text is published to a real FTP
// server on 127.0.0.1 whose folder the local service serves, the service
// translates the published page, and the browser pane shows the result.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <filesystem>
#include <memory>

#include "desktop/mainform.h"
#include "documents/textimport.h"
#include "tests/support/publishpeers.h"
#include "tests/support/windowenvironment.h"
#include "widgets/webenginebrowser.h"

using namespace lexaro::quorvia;

using namespace lexaro;
using namespace lexaro::test;
namespace fs = std::filesystem;

TEST(TranslateText, TypedTextIsPublishedTranslatedAndShown) {
    WindowEnvironment env;
    PublishPeers peers;
    ASSERT_TRUE(peers.ready()) << peers.logs();
    peers.configure(env.dir() / "lexaro.conf");
    const std::string base = peers.base();

    WebEngineBrowser* pane = nullptr;
    TMainForm form([&](QWidget* parent) {
        pane = new WebEngineBrowser(parent);
        return BrowserPane{pane, pane};
    });
    QSignalSpy complete(&form, &TMainForm::documentComplete);
    Child<QTextEdit>(form, "Source")
        ->setPlainText(QStringLiteral("Seven wooden boats\nsail <b>home</b> &amp; rest"));
    Child<QPushButton>(form, "TranslateTextBtn")->click();

    const std::string prefix = base + "/babelfish/trurl_pagecontent?url=" + base + "/translate_";
    QString shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& args : complete)
                if (args.at(0).toString().toStdString().rfind(prefix, 0) == 0) {
                    shown = args.at(0).toString();
                    return true;
                }
            return false;
        },
        60000))
        << "no translated page; reports: "
        << (env.reports.empty() ? "" : env.reports[0].text.toStdString()) << peers.logs();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".html&lp=en_fr"))) << shown.toStdString();
    EXPECT_EQ(Child<QComboBox>(form, "AddressEdit")->currentText(), shown);

    // The page went through the service (marked with the pair) and kept the
    // text's own markup.
    const QString html = pane->DocumentHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("[en_fr] Seven wooden boats"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<b>"))) << html.toStdString();
    // Published into the served folder; the local copy is gone.
    EXPECT_EQ(peers.published(), 1);
    for (const auto& e : fs::directory_iterator(WorkingFolder()))
        EXPECT_NE(e.path().filename().string().rfind("translate_", 0), 0u) << e.path();
    EXPECT_TRUE(env.reports.empty());
}
