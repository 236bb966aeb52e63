// The main window with the real web browser: the start page, Visit and
// Translate URL against the local service on 127.0.0.1, which serves the test
// page and answers the translation request.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "desktop/mainform.h"
#include "tests/support/windowenvironment.h"
#include "widgets/webenginebrowser.h"

using namespace lexaro::quorvia;

using namespace lexaro;
using namespace lexaro::test;

namespace {

class MainFormWeb : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(site.path());
        writeFile(site / "page.html",
                  "<html><head><title>Test page</title></head><body><p>Seven wooden "
                  "boats</p><p id=\"end\">The end</p></body></html>\n");
        service = std::make_unique<ServicePeer>(
            std::vector<std::string>{"--root", site.path().string(), "--engine", "marking"});
        base = service->base();
        writeFile(env.dir() / "lexaro.conf",
                  "[Service]\nTranslationServiceUrl=" + service->formUrl() + "\n");
    }

    // Waits for the document `url` to finish loading.
    bool loaded(QSignalSpy& spy, const std::string& url) {
        return QTest::qWaitFor(
            [&] {
                for (const auto& args : spy)
                    if (args.at(0).toString().toStdString() == url)
                        return true;
                return false;
            },
            30000);
    }

    WindowEnvironment env;
    TempDir site;
    std::unique_ptr<ServicePeer> service;
    std::string base;
};

TEST_F(MainFormWeb, StartPageThenVisitThenTranslate) {
    TMainForm form;
    QSignalSpy spy(&form, &TMainForm::documentComplete);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // The start page beside the program, shown in the address box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 30000));
    EXPECT_TRUE(spy.first().at(0).toString().endsWith("/Help/English/core_application.htm"))
        << spy.first().at(0).toString().toStdString();
    EXPECT_TRUE(Child<QComboBox>(form, "AddressEdit")
                    ->currentText()
                    .endsWith("/Help/English/core_application.htm"));

    // Visit: the page loads, the box shows its address and lists it once.
    const std::string page = base + "/page.html";
    Child<QComboBox>(form, "AddressEdit")->setEditText(QString::fromStdString(page));
    Child<QPushButton>(form, "VisitButton")->click();
    ASSERT_TRUE(loaded(spy, page)) << service->log();
    EXPECT_EQ(Child<QComboBox>(form, "AddressEdit")->currentText().toStdString(), page);
    ASSERT_EQ(Child<QComboBox>(form, "AddressEdit")->count(), 1);
    EXPECT_EQ(Child<QComboBox>(form, "AddressEdit")->itemText(0).toStdString(), page);
    EXPECT_EQ(form.browser().LocationURL(), page);
    EXPECT_FALSE(form.statusText().isEmpty()) << "the browser's status text reaches the status bar";

    // Translate URL: the service's answer is shown, its address in the box.
    Child<QPushButton>(form, "TranslateBtn")->click();
    const std::string request = base + "/babelfish/trurl_pagecontent?url=" + page + "&lp=en_fr";
    ASSERT_TRUE(loaded(spy, request)) << service->log();
    EXPECT_EQ(Child<QComboBox>(form, "AddressEdit")->currentText().toStdString(), request);
    auto* web = dynamic_cast<WebEngineBrowser*>(&form.browser());
    ASSERT_NE(web, nullptr);
    // The marking engine's work: text the untranslated page does not hold.
    EXPECT_TRUE(web->DocumentHtml().contains("[en_fr] Seven wooden boats"))
        << web->DocumentHtml().toStdString();
    EXPECT_TRUE(env.reports.empty()) << env.reports.front().text.toStdString();

    // Back returns to the page itself.
    spy.clear();
    Child<QToolButton>(form, "BackButton")->click();
    ASSERT_TRUE(loaded(spy, page));
    EXPECT_EQ(Child<QComboBox>(form, "AddressEdit")->currentText().toStdString(), page);
}

// A browser never sends what follows a "#": the address's fragment mark
// travels escaped, so the pair reaches the service and the page is translated.
TEST_F(MainFormWeb, AnAddressWithAFragmentIsTranslated) {
    TMainForm form;
    QSignalSpy spy(&form, &TMainForm::documentComplete);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 30000));

    const std::string page = base + "/page.html#end";
    Child<QComboBox>(form, "AddressEdit")->setEditText(QString::fromStdString(page));
    Child<QPushButton>(form, "TranslateBtn")->click();
    const std::string request =
        base + "/babelfish/trurl_pagecontent?url=" + base + "/page.html%23end&lp=en_fr";
    ASSERT_TRUE(loaded(spy, request)) << service->log();
    auto* web = dynamic_cast<WebEngineBrowser*>(&form.browser());
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(web->DocumentHtml().contains("[en_fr] The end"))
        << web->DocumentHtml().toStdString();
    EXPECT_TRUE(env.reports.empty());
}

}  // namespace
