// The currency converter window on the offscreen platform: its layout and
// names, the start with and without a rates file, the list and amount box
// recomputing, the up-down control, French captions, modal openings that keep
// their state, and updates from hosts on 127.0.0.1.

#include "desktop/currencyconverter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <optional>

#include "currency/currency.h"
#include "currency/rates.h"
#include "platform/registry/registry.h"
#include "tests/currency/ratespeers.h"
#include "tests/support/testsupport.h"
#include "widgets/errorreport.h"

using namespace lexaro::quorvia;

namespace fs = std::filesystem;

namespace {

namespace test = lexaro::test;
using lexaro::MessageKind;
using lexaro::Report;

// Copies the row texts from top to bottom, so index i of the result is row i of the list. Tests
// take such a snapshot before an action and compare it afterwards.
QStringList lines(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// A program folder as the current directory, a private registry and settings
// file, a report sink, English number formats, and a fresh rate table.
class ConverterTest : public ::testing::Test {
protected:
    // The initialisers use m_dir, which works because m_dir is declared before these members and
    // C++ initialises in declaration order, whatever order is written here.
    ConverterTest()
        : m_settings("LEXARO_SETTINGS", (m_dir / "lexaro.conf").string()),
          m_data("XDG_DATA_HOME", (m_dir / "data").string()),
          m_cwd(m_dir.path()) {
        // Called once the private registry and environment are in place, and again in the
        // destructor, so that no cached value passes from one test to the next.
        lexaro::reg::ResetCache();
        // A loopback address as the starting host keeps a test that sets no host of its own from
        // asking an outside server.
        setRatesHost("http://127.0.0.1:9");
        // The sink captures this fixture, so the destructor has to put the previous one back
        // before the fixture is gone.
        m_oldSink = lexaro::SetReportSink([this](const Report& r) { reports.push_back(r); });
        // The expected lines depend on this locale: a comma between thousands and a point before
        // the decimals, as in "36,585.0000 ROL".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The rate table is global. Without the reset, rates loaded by an earlier test would show
        // up where a test expects zeros for missing ones.
        lexaro::EuroRates = {};
    }
    ~ConverterTest() override {
        lexaro::SetReportSink(m_oldSink);
        QLocale::setDefault(QLocale::c());
        lexaro::reg::ResetCache();
    }

    // Writes the file that LEXARO_SETTINGS points to. Update tests call it after the window is
    // open, so they rely on the host being read when an update starts.
    void setRatesHost(const std::string& host) {
        test::writeFile(m_dir / "lexaro.conf", "[Rates]\nHost=" + host + "\n");
    }

    void setLanguage(int value) { test::SetInterfaceLanguage(value); }

    // The rates file in the program folder, last written on the given local day.
    fs::path writeRates(const std::string& fixture, int y = 2005, int m = 2, int d = 14) {
        const fs::path file = m_dir / lexaro::kRatesFileName;
        // The fixture passes through RatesFileText, the same conversion that the update test
        // expects to find in a downloaded file.
        test::writeFile(file, lexaro::RatesFileText(test::rateFixture(fixture)));
        // The date label of the window comes from the write time of the file, so the day is set
        // after the text has been written.
        test::setLocalWriteDay(file, y, m, d);
        return file;
    }

    // The window reads the rates while it is being built, so a test writes its rates file first.
    // The pointer lets a test destroy the window early, as the cancelling test does.
    std::unique_ptr<TCurrencyConverter> open() { return std::make_unique<TCurrencyConverter>(); }

    // Filled by the sink in order of arrival. Loops that check one case after another clear it
    // before each case, so a count of 1 means one report for that case.
    std::vector<Report> reports;
    // Stays above the private members, whose initialisers take paths from it. It is also destroyed
    // after them, so the environment and the current directory are restored first.
    test::TempDir m_dir;

private:
    test::ScopedRegistry m_registry;
    test::ScopedEnv m_settings;
    test::ScopedEnv m_data;
    test::ScopedCwd m_cwd;
    lexaro::ReportSink m_oldSink;
};

// Pins the designed geometry, object names, captions, currency order, tab order and colours, so a
// change to the window's design needs a matching change here.
TEST_F(ConverterTest, LayoutNamesAndOrder) {
    writeRates("era2005.xml");
    auto w = open();
    EXPECT_EQ(w->size(), QSize(472, 373));
    EXPECT_EQ(w->windowTitle(), "Currency Converter");
    EXPECT_EQ(w->font().pixelSize(), 11);
    EXPECT_TRUE(w->isModal());

    struct Row {
        const char* name;
        QRect geometry;  // in the parent; empty size: not checked
        QString text;    // empty: not checked
    };
    const Row rows[] = {
        {"Main", QRect(3, 2, 466, 335), {}},
        {"InCurrency", QRect(16, 16, 0, 0), "Input currency:"},
        {"ConvTypes", QRect(16, 32, 153, 289), {}},
        {"InValue", QRect(184, 16, 0, 0), "Input value:"},
        {"ConvValue", QRect(184, 32, 251, 21), "1"},
        {"ConvValueIncDec", QRect(435, 32, 16, 21), {}},
        {"OutValue", QRect(184, 56, 0, 0), "Output values:"},
        {"ConvResults", QRect(184, 72, 267, 249), {}},
        {"CoolBar1", QRect(0, 0, 472, 340), {}},
        {"CoolBar2", QRect(0, 340, 472, 33), {}},
        {"UpdatePanel", QRect(3, 0, 466, 33), {}},
        {"UpdateButton", QRect(8, 4, 185, 25), "Update rates"},
        {"UpdateLabel", QRect(202, 10, 0, 0), {}},
        {"ConvValueIncDecUp", QRect(), {}},
        {"ConvValueIncDecDown", QRect(), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* c = w->findChild<QWidget*>(QLatin1String(row.name));
        // A fatal check, because the lines below dereference the pointer.
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->accessibleName().isEmpty());
        EXPECT_EQ(c->pos(), row.geometry.topLeft());
        // The caption labels give a size of 0 by 0 in the table, so only their position and text
        // are compared.
        if (!row.geometry.size().isEmpty()) {
            EXPECT_EQ(c->size(), row.geometry.size());
        }
        // Labels, edits and buttons share no text() in a common base class, so the casts are tried
        // in turn. For other widgets the text stays empty, and their rows expect none.
        QString text;
        if (auto* l = qobject_cast<QLabel*>(c))
            text = l->text();
        if (auto* e = qobject_cast<QLineEdit*>(c))
            text = e->text();
        if (auto* b = qobject_cast<QPushButton*>(c))
            text = b->text();
        if (!row.text.isEmpty()) {
            EXPECT_EQ(text, row.text);
        }
    }
    EXPECT_FALSE(w->UpdateButton->icon().isNull());

    // Fatal, because item() returns null past the end. The row number doubles as the currency
    // index: row 0 is the euro, and ConvResults uses the same order.
    ASSERT_EQ(w->ConvTypes->count(), 29);
    EXPECT_EQ(w->ConvTypes->item(0)->text(), "Euro (EUR)");
    EXPECT_EQ(w->ConvTypes->item(12)->text(), "Estonian kroon (EEK)");
    EXPECT_EQ(w->ConvTypes->item(21)->text(), "New Turkish lira (TRY)");
    EXPECT_EQ(w->ConvTypes->item(28)->text(), "South African rand (ZAR)");
    EXPECT_EQ(w->ConvTypes->visualItemRect(w->ConvTypes->item(1)).height(), 13);
    EXPECT_EQ(w->ConvResults->visualItemRect(w->ConvResults->item(1)).height(), 13);

    // Tab goes list, amount, button: never into the results.
    EXPECT_FALSE(w->ConvResults->focusPolicy() & Qt::TabFocus);
    w->show();
    // Keys are sent to the focus widget, which exists only once the window is active, hence the
    // wait below.
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->ConvTypes->setFocus();
    // Starting from the list, three tabs go round to the list again, and the fourth shows that the
    // cycle repeats.
    const QWidget* expected[] = {w->ConvValue, w->UpdateButton, w->ConvTypes, w->ConvValue};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << QApplication::focusWidget()->objectName().toStdString();
    }
    EXPECT_EQ(w->ConvResults->palette().color(QPalette::Base),
              w->palette().color(QPalette::Window));
    // The range limits the up-down control only; amounts typed into the box may go beyond it.
    // Position 1 matches the text "1" that the box starts with.
    EXPECT_EQ(w->ConvValueIncDec->minimum(), -32000);
    EXPECT_EQ(w->ConvValueIncDec->maximum(), 32000);
    EXPECT_EQ(w->ConvValueIncDec->position(), 1);
}

// The date differs from the default of writeRates, so the label can only be right if it is taken
// from the file. Day and month come out in that order: 5 March 2021 gives 05.03.2021.
TEST_F(ConverterTest, StartsWithTheEuroAndTheFilesDate) {
    writeRates("era2005.xml", 2021, 3, 5);
    auto w = open();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(w->ConvTypes->currentRow(), 0);
    EXPECT_EQ(w->UpdateLabel->text(), "Currency rates updated on 05.03.2021");
    const QStringList got = lines(w->ConvResults);
    ASSERT_EQ(got.size(), 29);
    // With the euro selected and an amount of 1, each line is simply the rate of that currency for
    // one euro.
    EXPECT_EQ(got[0], "1.0000 EUR");
    EXPECT_EQ(got[1], "1.2773 USD");
    EXPECT_EQ(got[18], "36,585.0000 ROL");
    EXPECT_EQ(got[27], "1,396.6600 KRW");
}

// No rates file is written here, so the constructor has to report a warning and go on with the
// empty table.
TEST_F(ConverterTest, MissingFileWarnsAndShowsZeros) {
    auto w = open();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, MessageKind::Warning);
    EXPECT_EQ(reports[0].text, lexaro::kRatesNotFoundMessage);
    // Without a file there is no write time to show, and the label falls back to this fixed date.
    EXPECT_EQ(w->UpdateLabel->text(), "Currency rates updated on 13.02.2005");
    const QStringList got = lines(w->ConvResults);
    ASSERT_EQ(got.size(), 29);
    // The euro needs no rate from the table, so its line is 1.0000 while a currency without a rate
    // shows 0.0000.
    EXPECT_EQ(got[0], "1.0000 EUR");
    EXPECT_EQ(got[28], "0.0000 ZAR");
}

TEST_F(ConverterTest, DamagedFileIsReportedAndTheWindowStillOpens) {
    // Written directly, without RatesFileText. A file that cannot be read counts as an error,
    // where a missing one is only a warning.
    test::writeFile(m_dir / lexaro::kRatesFileName, test::rateFixture("truncated.xml"));
    auto w = open();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, MessageKind::Error);
    EXPECT_EQ(w->ConvTypes->currentRow(), 0);
    EXPECT_EQ(w->ConvResults->count(), 29);
}

TEST_F(ConverterTest, ArrowKeysRecomputeAtEachStep) {
    writeRates("era2005.xml");
    auto w = open();
    w->show();
    w->ConvTypes->setFocus();
    // Indexed by the selected row: what one unit of that currency is worth in euros. Row 1 is the
    // dollar, 1 / 1.2773 = 0.7829.
    const char* euroLines[] = {"1.0000 EUR", "0.7829 EUR", "0.0074 EUR", "0.1344 EUR"};
    for (int row = 1; row <= 3; ++row) {
        QTest::keyClick(w->ConvTypes, Qt::Key_Down);
        ASSERT_EQ(w->ConvTypes->currentRow(), row);
        const QStringList got = lines(w->ConvResults);
        EXPECT_EQ(got[0], euroLines[row]);
        // The selected currency converts to itself, so its own line stays at 1.0000. The length 3
        // is passed explicitly because data() of a view promises no terminator.
        EXPECT_EQ(got[row], "1.0000 " + QString::fromLatin1(lexaro::CurrencyCode(row).data(), 3));
    }
    // Up goes from row 3 back to row 2, so the value seen there on the way down has to return.
    // Home then jumps to the euro.
    QTest::keyClick(w->ConvTypes, Qt::Key_Up);
    EXPECT_EQ(lines(w->ConvResults)[0], euroLines[2]);
    QTest::keyClick(w->ConvTypes, Qt::Key_Home);
    EXPECT_EQ(lines(w->ConvResults)[0], euroLines[0]);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ConverterTest, UpDownStaysInRangeAndWritesWholeNumbers) {
    writeRates("era2005.xml");
    auto w = open();
    w->show();
    // Checked after each click: the control writes plain digits, without the thousands separators
    // that the result lines have.
    const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
    struct Row {
        QString start;
        QToolButton* arrow;
        int clicks;
        QString end;
    };
    // The first row goes 31999, 32000 and then stays there for the last two clicks. 40000 lies
    // outside the range and is first limited to 32000, so up leaves 32000 and down gives 31999.
    const Row rows[] = {
        {"31998", w->ConvValueIncDec->upButton(), 4, "32000"},
        {"-31998", w->ConvValueIncDec->downButton(), 4, "-32000"},
        {"40000", w->ConvValueIncDec->upButton(), 1, "32000"},
        {"40000", w->ConvValueIncDec->downButton(), 1, "31999"},
        {"7", w->ConvValueIncDec->upButton(), 3, "10"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start.toStdString());
        w->ConvValue->setText(row.start);
        for (int i = 0; i < row.clicks; ++i) {
            QTest::mouseClick(row.arrow, Qt::LeftButton);
            EXPECT_TRUE(whole.match(w->ConvValue->text()).hasMatch())
                << w->ConvValue->text().toStdString();
        }
        EXPECT_EQ(w->ConvValue->text(), row.end);
        // The euro is selected, so its line repeats the amount: 32000 appears as "32,000.0000
        // EUR".
        EXPECT_EQ(lines(w->ConvResults)[0].toStdString(),
                  lexaro::FormatAmount(row.end.toLongLong(), QLocale()) + " EUR");
    }
    // The Up and Down keys in the box step the same way.
    w->ConvValue->setText(QStringLiteral("31999"));
    // The first key reaches the upper limit and the second has to leave it there.
    QTest::keyClick(w->ConvValue, Qt::Key_Up);
    QTest::keyClick(w->ConvValue, Qt::Key_Up);
    EXPECT_EQ(w->ConvValue->text(), "32000");
    // A fraction is no position: the arrows start from the last one.
    w->ConvValue->setText(QStringLiteral("2.5"));
    EXPECT_EQ(lines(w->ConvResults)[0], "2.5000 EUR");
    // The last position was 32000, reached by the keys above, so one step down gives 31999 and not
    // 1.5.
    QTest::keyClick(w->ConvValue, Qt::Key_Down);
    EXPECT_EQ(w->ConvValue->text(), "31999");
    EXPECT_TRUE(reports.empty());
}

TEST_F(ConverterTest, TypedAmountsOutsideTheRangeAndFractionsConvert) {
    writeRates("era2005.xml");
    auto w = open();
    w->show();
    w->ConvTypes->setCurrentRow(1);  // US dollar
    struct Row {
        const char* typed;
        const char* euroLine;
        const char* usdLine;
    };
    // The euro value is the amount divided by 1.2773, so 100 gives 78.2901. 40000 is not cut to
    // the 32000 of the up-down control.
    for (const Row& row :
         {Row{"40000", "31,316.0573 EUR", "40,000.0000 USD"},
          Row{"100", "78.2901 EUR", "100.0000 USD"}, Row{"0.5", "0.3915 EUR", "0.5000 USD"}}) {
        // Selecting the old text makes the first key replace it. The lines are recomputed at each
        // key, so "0." on the way to "0.5" has to pass as a number too, or the final check for
        // reports would fail.
        w->ConvValue->selectAll();
        QTest::keyClicks(w->ConvValue, QString::fromLatin1(row.typed));
        const QStringList got = lines(w->ConvResults);
        EXPECT_EQ(got[0], row.euroLine) << row.typed;
        EXPECT_EQ(got[1], row.usdLine) << row.typed;
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(ConverterTest, InvalidAmountReportsAndKeepsTheLines) {
    writeRates("era2005.xml");
    auto w = open();
    w->show();
    w->ConvValue->setText(QStringLiteral("12"));
    const QStringList before = lines(w->ConvResults);
    // Each text differs from the one before, so setText signals a change every time. "1,5" is
    // refused although the default locale uses the comma between thousands, and an empty box is
    // refused as well.
    for (const char* bad : {"12a", "", "1,5", "--"}) {
        reports.clear();
        w->ConvValue->setText(QString::fromLatin1(bad));
        ASSERT_EQ(reports.size(), 1u) << bad;
        EXPECT_EQ(reports[0].kind, MessageKind::Error);
        EXPECT_EQ(
            reports[0].text,
            QStringLiteral("'%1' is not a valid floating point value").arg(QLatin1String(bad)));
        // The lines still belong to 12, the last valid amount.
        EXPECT_EQ(lines(w->ConvResults), before) << bad;
    }
}

// A currency without a rate can stand among the results, where it shows zero, but it cannot be the
// input. Choosing it is reported, and the lines of the previous choice stay.
TEST_F(ConverterTest, InputCurrencyWithoutARateReportsAndKeepsTheLines) {
    writeRates("usd_jpy.xml");
    auto w = open();
    w->show();
    w->ConvTypes->setCurrentRow(1);
    const QStringList before = lines(w->ConvResults);
    EXPECT_EQ(before[1], "1.0000 USD");
    EXPECT_EQ(before[10], "0.0000 CYP");
    w->ConvTypes->setCurrentRow(10);  // Cyprus pound: no rate
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, MessageKind::Error);
    EXPECT_EQ(reports[0].text,
              "There is no rate for Cyprus pound (CYP) yet. Please update currency rates.");
    EXPECT_EQ(lines(w->ConvResults), before);
}

TEST_F(ConverterTest, FrenchCaptionsAndLabel) {
    setLanguage(1);
    writeRates("era2005.xml", 2020, 1, 31);
    auto w = open();
    // The French captions come from this call, made after the window has been built, so it also
    // has to replace the date label that the constructor filled in.
    w->ApplyFrenchCaptions();
    EXPECT_EQ(w->windowTitle(), "Convertisseur de Devises");
    EXPECT_EQ(w->UpdateButton->text(), "Mise \u00E0 jour des Devises");
    EXPECT_EQ(w->InCurrency->text(), "Devise de D\u00E9part");
    EXPECT_EQ(w->InValue->text(), "Valeur");
    EXPECT_EQ(w->OutValue->text(), "Conversion");
    EXPECT_EQ(w->UpdateLabel->text(), "Conversions mises \u00E0 jour le 31.01.2020");
    // The accessible name of the list follows the caption of its label, so a screen reader gets
    // the French text too.
    EXPECT_EQ(w->ConvTypes->accessibleName(), w->InCurrency->text());
    // Currency names and lines stay English.
    EXPECT_EQ(w->ConvTypes->item(1)->text(), "US dollar (USD)");
    EXPECT_EQ(lines(w->ConvResults)[1], "1.2773 USD");
}

TEST_F(ConverterTest, ModalOpeningsKeepSelectionAmountAndLines) {
    writeRates("era2005.xml");
    auto w = open();
    w->ConvTypes->setCurrentRow(4);
    w->ConvValue->setText(QStringLiteral("250"));
    const QStringList before = lines(w->ConvResults);
    // The same window object is opened twice, which shows that closing it only hides it and loses
    // nothing.
    for (int opening = 0; opening < 2; ++opening) {
        bool wasShownModal = false;
        // exec() blocks until the dialog closes, so the timer is set beforehand and fires inside
        // the dialog's own event loop. There it notes the state and ends the dialog.
        QTimer::singleShot(0, w.get(), [&] {
            wasShownModal = w->isVisible() && QApplication::activeModalWidget() == w.get();
            w->accept();
        });
        w->exec();
        EXPECT_TRUE(wasShownModal);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->ConvTypes->currentRow(), 4);
        EXPECT_EQ(w->ConvValue->text(), "250");
        EXPECT_EQ(lines(w->ConvResults), before);
    }
    EXPECT_TRUE(reports.empty());
}

// ---- Updates ---------------------------------------------------------------------

class ConverterUpdateTest : public ConverterTest {
protected:
    // One host serves the whole suite. A path that was not added, such as "nothing", provides the
    // failing answer.
    static void SetUpTestSuite() {
        s_host = std::make_unique<test::RatesHost>();
        s_host->add("today", test::rateFixture("today.xml"));
        s_host->add("html", test::rateFixture("error_page.xml"));
    }
    static void TearDownTestSuite() { s_host.reset(); }

    // Clicks "Update rates" and waits for the outcome.
    bool update(TCurrencyConverter& w) {
        // wait() counts only signals that arrive while it runs, so the window has to finish after
        // the click has returned. True means that the update ended, not that it succeeded; failed
        // updates return true as well.
        QSignalSpy done(&w, &TCurrencyConverter::updateFinished);
        QTest::mouseClick(w.UpdateButton, Qt::LeftButton);
        return done.wait(30000);
    }

    static inline std::unique_ptr<test::RatesHost> s_host;
};

TEST_F(ConverterUpdateTest, UpdateStoresLoadsAndRecomputes) {
    const fs::path file = writeRates("era2005.xml");
    auto w = open();
    w->show();
    // Set after the window was opened, so the update has to pick up the host at the click.
    setRatesHost(s_host->host("today"));
    ASSERT_TRUE(update(*w));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(test::readFile(file), lexaro::RatesFileText(test::rateFixture("today.xml")));
    // The expected date is taken from the stored file and not from the clock, so a run across
    // midnight still passes.
    const QDate written = QFileInfo(QString::fromStdString(file.string())).lastModified().date();
    EXPECT_EQ(w->UpdateLabel->text(),
              "Currency rates updated on " + written.toString(QStringLiteral("dd.MM.yyyy")));
    const QStringList got = lines(w->ConvResults);
    // Nothing is selected or typed after the update, so the new rate shows that the window
    // recomputes by itself.
    EXPECT_EQ(got[1], "1.1512 USD");
    EXPECT_EQ(got[10], "0.5842 CYP");  // not in today's document: kept
    EXPECT_EQ(got[27], "1,577.5200 KRW");
}

TEST_F(ConverterUpdateTest, FailuresReportAndChangeNothing) {
    struct Row {
        const char* name;
        std::string host;
        QString message;  // prefix
    };
    const test::RefusingPort nobody;
    // Three ways to fail: no connection, an unknown path, and an answer that arrives but is no
    // rates document. The last one has a message of its own.
    const Row rows[] = {
        {"refused", nobody.base(), lexaro::kRatesUpdateFailedMessage},
        {"not found", s_host->host("nothing"), lexaro::kRatesUpdateFailedMessage},
        {"html page", s_host->host("html"),
         "Could not update currency rates! The rates document is not well-formed"},
    };
    const fs::path file = writeRates("era2005.xml", 2021, 3, 5);
    const std::string before = test::readFile(file);
    auto w = open();
    w->show();
    const QStringList linesBefore = lines(w->ConvResults);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reports.clear();
        setRatesHost(row.host);
        ASSERT_TRUE(update(*w));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].kind, MessageKind::Error);
        EXPECT_TRUE(reports[0].text.startsWith(row.message)) << reports[0].text.toStdString();
        EXPECT_EQ(test::readFile(file), before);
        // The old date has to stay as well, or a failed download would look like an update.
        EXPECT_EQ(w->UpdateLabel->text(), "Currency rates updated on 05.03.2021");
        EXPECT_EQ(lines(w->ConvResults), linesBefore);
    }
}

TEST_F(ConverterUpdateTest, WindowAnswersWhileWaitingAndASecondClickIsIgnored) {
    writeRates("era2005.xml");
    test::SilentListener silent;
    setRatesHost(silent.host());
    auto w = open();
    w->show();
    QSignalSpy done(w.get(), &TCurrencyConverter::updateFinished);
    QTest::mouseClick(w->UpdateButton, Qt::LeftButton);
    EXPECT_TRUE(w->isUpdating());
    // Waits until the connection has arrived, so that the steps below really run while a request
    // is open.
    QTRY_COMPARE_WITH_TIMEOUT(silent.accepted(), 1, 10000);

    // The list still recomputes while the download waits.
    w->ConvTypes->setFocus();
    QTest::keyClick(w->ConvTypes, Qt::Key_Down);
    EXPECT_EQ(lines(w->ConvResults)[0], "0.7829 EUR");

    QTest::mouseClick(w->UpdateButton, Qt::LeftButton);
    // Calls the handler directly because a mouse click gives no result. False says that no second
    // update was started.
    EXPECT_FALSE(w->UpdateButtonClick());
    EXPECT_TRUE(w->isUpdating());
    EXPECT_EQ(done.count(), 0);

    // Closing the program cancels the waiting download.
    w.reset();
    // Still one connection: neither the second click nor the direct call opened another.
    EXPECT_EQ(silent.accepted(), 1);
    // A download cancelled by closing is not reported as a failure.
    EXPECT_TRUE(reports.empty());
}

}  // namespace
