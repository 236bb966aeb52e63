// The interface translator end to end: on a private X server with its own
// session and accessibility buses, a Qt or GTK program is the window in
// front, "pellisk --hotkey" is sent, and the dialog lists that program's
// menus translated by the local service (its deterministic engine).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "tests/support/testsupport.h"
#include "tests/support/windowenvironment.h"
#include "tray/apptranslate.h"
#include "tray/hotkeybus.h"
#include "widgets/errorreport.h"
#include "widgets/languagepicker.h"

using namespace lexaro::tray;

using namespace lexaro;
using namespace lexaro::test;

namespace {

// Qt's accessibility is switched on before the application object exists,
// so this process's own windows are on the bus too (and must be skipped).
const int kAccessibilityOn = ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);

constexpr int kSpanish = 4;

struct Row {
    const char* name;
    std::vector<std::string> fixture;  // empty: no program started
    std::vector<QString> texts;        // the list expected, in order
    QString message = {};              // the message box expected instead
    QString status = {};               // a part of the status line
    int rows = -1;                     // when texts are not listed: the row count
    bool ownWindowInFront = false;
    bool hang = false;  // the program stops answering before the hot key
};

std::vector<std::string> qtFixture(std::vector<std::string> args = {}) {
    args.insert(args.begin(), (binaryDir() / "qtmenus").string());
    return args;
}
std::vector<std::string> gtkFixture(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"/usr/bin/python3", LEXARO_FIXTURES "/gtkmenus.py"});
    return args;
}

const std::vector<QString> kMenus = {"File", "Open...", "Recent", "a.txt", "Exit", "Edit",
                                     "Cut",  "Copy",    "Paste",  "Help",  "About"};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class Desk : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        m_service = std::make_unique<ServicePeer>(std::vector<std::string>{"--engine", "marking"});
        writeFile(m_dir / "lexaro.conf",
                  "[Service]\nTranslationServiceUrl=" + m_service->formUrl() + "\n");
        ::setenv("LEXARO_SETTINGS", (m_dir / "lexaro.conf").c_str(), 1);
        m_oldSink = SetReportSink([this](const Report& r) { m_reports.push_back(r.text); });
        m_dialog = std::make_unique<TAppTranslate>();
        tray::MenuReadOptions options;
        options.ownPid = static_cast<long>(QCoreApplication::applicationPid());
        options.callTimeout = std::chrono::milliseconds(1000);
        options.limits.budget = std::chrono::milliseconds(4000);
        m_dialog->setMenuReadOptions(options);
        Child<LanguagePicker>(*m_dialog, "DestinationBox")->setCurrentIndex(kSpanish);
        m_receiver = std::make_unique<tray::HotKeyReceiver>([this] { m_dialog->HotKeyShow(); });
        ASSERT_TRUE(m_receiver->exportOn(QDBusConnection::sessionBus()));
    }
    void TearDown() override {
        m_receiver.reset();
        m_dialog.reset();
        SetReportSink(m_oldSink);
        ::unsetenv("LEXARO_SETTINGS");
    }

    // Starts the program and waits until its window has the focus.
    std::unique_ptr<ChildProcess> startInFront(const std::vector<std::string>& argv) {
        auto p = std::make_unique<ChildProcess>(argv);
        const bool active =
            QTest::qWaitFor([&] { return p->log().find("active") != std::string::npos; }, 20000);
        EXPECT_TRUE(active) << p->log();
        return p;
    }

    // `pellisk --hotkey` as a desktop shortcut runs it, while this process
    // keeps answering; then the dialog fills in.
    bool hotKeyFills() {
        QSignalSpy filled(m_dialog.get(), &TAppTranslate::listFilled);
        QProcess hotkey;
        hotkey.start(QString::fromStdString((binaryDir() / "pellisk").string()),
                     {QStringLiteral("--hotkey")});
        const bool sent =
            QTest::qWaitFor([&] { return hotkey.state() == QProcess::NotRunning; }, 20000);
        EXPECT_TRUE(sent && hotkey.exitCode() == 0) << hotkey.readAllStandardError().toStdString();
        return filled.size() > 0 || filled.wait(20000);
    }

    QTreeWidget* list() const { return Child<QTreeWidget>(*m_dialog, "MenuList"); }
    std::vector<QString> column(int c) const {
        std::vector<QString> out;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            out.push_back(list()->topLevelItem(i)->text(c));
        return out;
    }
    QString status() const { return Child<QLabel>(*m_dialog, "StatusLine")->text(); }

    // This program's objects as a screen reader reads them over the
    // accessibility bus: one "role\tname" line each. The event loop keeps
    // running meanwhile, since the reader asks this process.
    std::vector<QString> readByScreenReader() {
        QProcess reader;
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(LEXARO_FIXTURES "/accessibletree.py"),
                      QString::number(QCoreApplication::applicationPid())});
        const bool done =
            QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 30000);
        EXPECT_TRUE(done && reader.exitCode() == 0) << reader.readAllStandardError().toStdString();
        std::vector<QString> names;
        for (const QString& line : QString::fromUtf8(reader.readAllStandardOutput()).split('\n'))
            if (line.contains(QLatin1Char('\t')))
                names.push_back(line.section(QLatin1Char('\t'), 1));
        return names;
    }

    TempDir m_dir;
    std::unique_ptr<ServicePeer> m_service;
    std::unique_ptr<TAppTranslate> m_dialog;
    std::unique_ptr<tray::HotKeyReceiver> m_receiver;
    std::vector<QString> m_reports;
    ReportSink m_oldSink;
};

TEST_P(Desk, HotKeyListsTheMenusInFront) {
    const Row& row = GetParam();
    std::unique_ptr<ChildProcess> program;
    if (!row.fixture.empty())
        program = startInFront(row.fixture);
    if (row.hang) {
        ::kill(program->pid(), SIGUSR1);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return program->log().find("hanging") != std::string::npos; }, 20000));
    }
    QMainWindow own;
    if (row.ownWindowInFront) {
        own.menuBar()->addMenu(QStringLiteral("&Ours"))->addAction(QStringLiteral("Mine"));
        own.show();
        own.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&own));
    }
    ASSERT_TRUE(hotKeyFills());
    EXPECT_TRUE(m_dialog->isVisible());
    if (!row.message.isEmpty()) {
        EXPECT_EQ(m_reports, std::vector<QString>{row.message});
        EXPECT_EQ(list()->topLevelItemCount(), 0);
        return;
    }
    EXPECT_TRUE(m_reports.empty()) << m_reports.front().toStdString();
    if (!row.status.isEmpty()) {
        EXPECT_TRUE(status().contains(row.status)) << status().toStdString();
    }
    if (row.rows >= 0) {
        EXPECT_EQ(list()->topLevelItemCount(), row.rows);
        if (row.rows == 0 && row.status.isEmpty()) {
            // Nothing to read: the dialog keeps its designed size, says nothing.
            EXPECT_EQ(status(), QString());
            EXPECT_EQ(m_dialog->size(), QSize(333, 63));
        }
        return;
    }
    ASSERT_EQ(column(0), row.texts) << status().toStdString();
    std::vector<QString> translated;
    for (const QString& t : row.texts) translated.push_back("[en_es] " + t);
    EXPECT_EQ(column(1), translated);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Desk,
    ::testing::Values(Row{"QtProgram", qtFixture(), kMenus},
                      Row{"GtkProgram", gtkFixture(), kMenus},
                      Row{"NoWindowInFront", {}, {}, {}, {}, 0},
                      Row{"OwnWindowInFrontIsNotRead", {}, {}, {}, {}, 0, true},
                      Row{"QtWindowWithoutMenuBar",
                          qtFixture({"--no-menubar"}),
                          {},
                          "The window in front has no menu bar."},
                      Row{"GtkWindowWithoutMenuBar",
                          gtkFixture({"--no-menubar"}),
                          {},
                          "The window in front has no menu bar."},
                      Row{"ProgramThatStopsAnswering",
                          gtkFixture({"--hang"}),
                          {},
                          {},
                          "\"python3\" did not answer in time",
                          0,
                          false,
                          true},
                      Row{"TwoThousandItemsBounded",
                          qtFixture({"--items", "2000"}),
                          {},
                          {},
                          "Only the first 500 menu texts are shown.",
                          500}),
    [](const auto& info) { return std::string(info.param.name); });

// A program in front whose menu texts and process name are markup: the
// dialog shows them as text, bounded, to the eye and to a screen reader.
TEST_F(Desk, MarkupOfTheProgramInFrontIsShownAsText) {
    auto program = startInFront(gtkFixture({"--html"}));
    ASSERT_TRUE(hotKeyFills());
    const std::vector<QString> shownTexts = {
        "<b>SECURITY ALERT</b>",
        "<img src=\"file:///usr/share/pixmaps/debian-logo.png\" width=\"4000\" height=\"4000\">",
        "<form><input type=password></form>", "<a href=\"https://example.invalid/\">Click</a>",
        QString(200, QLatin1Char('L')) + QChar(0x2026)};
    std::vector<QString> listed = column(0);
    ASSERT_EQ(listed.size(), 6u) << status().toStdString();
    listed.erase(listed.begin());  // the menu "Alert" itself
    EXPECT_EQ(listed, shownTexts);
    const auto read = readByScreenReader();
    for (const QString& text : shownTexts)
        EXPECT_NE(std::find(read.begin(), read.end(), text), read.end())
            << "not read as written: " << text.toStdString();
    // The whole texts still go to the clipboard.
    Child<QPushButton>(*m_dialog, "CopyButton")->click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QString(5000, QLatin1Char('L'))));

    // The process name, quoted in the status line when the program hangs.
    m_dialog->hide();
    program = startInFront(gtkFixture({"--html", "--hang"}));
    ::kill(program->pid(), SIGUSR1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->log().find("hanging") != std::string::npos; },
                                20000));
    ASSERT_TRUE(hotKeyFills());
    const QString said = QStringLiteral("\"<h1>FAKE</h1>\" did not answer in time");
    ASSERT_TRUE(status().contains(said)) << status().toStdString();
    program->stop();  // a hung program would hold up the screen reader too
    const auto statusRead = readByScreenReader();
    EXPECT_NE(std::find_if(statusRead.begin(), statusRead.end(),
                           [&](const QString& name) { return name.contains(said); }),
              statusRead.end())
        << "the status line is not read as written";
}

TEST_F(Desk, OkTranslatesAgainCopyTakesBothColumnsAndMissingPairsKeepTheOriginals) {
    const auto program = startInFront(qtFixture());
    ASSERT_TRUE(hotKeyFills());
    ASSERT_EQ(column(0), kMenus);
    QSignalSpy filled(m_dialog.get(), &TAppTranslate::listFilled);

    Child<LanguagePicker>(*m_dialog, "DestinationBox")->setCurrentIndex(2);  // French
    Child<QPushButton>(*m_dialog, "OKButton")->click();
    ASSERT_TRUE(filled.wait(20000));
    EXPECT_EQ(column(1).front(), QStringLiteral("[en_fr] File"));
    EXPECT_EQ(column(1).back(), QStringLiteral("[en_fr] About"));
    EXPECT_TRUE(m_dialog->isVisible());

    Child<QPushButton>(*m_dialog, "CopyButton")->click();
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(kMenus.size()) + 1);
    EXPECT_EQ(lines[0], QStringLiteral("File\t[en_fr] File"));
    EXPECT_EQ(lines[3], QStringLiteral("a.txt\t[en_fr] a.txt"));
    EXPECT_EQ(lines.back(), QString());

    // German to Korean is not offered: the originals stay, the status says so.
    Child<LanguagePicker>(*m_dialog, "SourceBox")->setCurrentIndex(1);
    Child<LanguagePicker>(*m_dialog, "DestinationBox")->setCurrentIndex(12);
    Child<QPushButton>(*m_dialog, "OKButton")->click();
    ASSERT_TRUE(filled.wait(20000));
    EXPECT_EQ(column(1), kMenus);
    EXPECT_TRUE(status().contains(QStringLiteral("does not translate German to Korean")))
        << status().toStdString();
}

}  // namespace
