// The main window on a real X server: where the keyboard focus goes when
// windows are activated, and the captions the X server carries.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <QTextEdit>
#include <memory>

#include "desktop/currencyconverter.h"
#include "desktop/mainform.h"
#include "tests/support/recordingbrowser.h"
#include "tests/support/windowenvironment.h"
#include "widgets/aboutform.h"

using namespace lexaro::quorvia;

using namespace lexaro;
using namespace lexaro::test;

namespace {

std::string xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = runProcess(argv, std::chrono::seconds(20));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Gives the X input focus to a window, as a click on it would.
void focusWindow(unsigned long id) {
    xdotool({"windowfocus", "--sync", std::to_string(id)});
}

// The caption the X server holds for a window (_NET_WM_NAME, UTF-8).
std::string xCaption(const QWidget& window) {
    const ProcessResult r =
        runProcess({"xprop", "-id", std::to_string(window.winId()), "-notype", "_NET_WM_NAME"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const auto open = r.output.find('"');
    const auto close = r.output.rfind('"');
    return open == std::string::npos || close <= open ? r.output
                                                      : r.output.substr(open + 1, close - open - 1);
}

class MainFormX11 : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>([this](QWidget* parent) {
            return BrowserPane{new QWidget(parent), &browser};
        });
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    WindowEnvironment env;
    RecordingBrowser browser;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MainFormX11, FocusStaysWhereItWasWhenThePersonComesBackFromAnotherProgram) {
    auto* address = Child<QComboBox>(*form, "AddressEdit");
    auto* text = Child<QTextEdit>(*form, "Source");
    // At start the address box has the focus.
    EXPECT_TRUE(address->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == address);

    // The person types in the text pane, switches to another program and back.
    text->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->hasFocus(); }, 5000));
    ChildProcess other({"xmessage", "-name", "otherprogram", "Another program"});
    const std::string found =
        xdotool({"search", "--sync", "--onlyvisible", "--classname", "otherprogram"});
    ASSERT_FALSE(found.empty());
    const unsigned long otherId = std::stoul(found.substr(0, found.find('\n')));
    focusWindow(otherId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == nullptr; }, 10000));
    focusWindow(form->winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == form.get(); }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(QApplication::focusWidget(), text) << "typing must go on where it was";

    // Coming from another window of the program: the address box, as at start.
    TAboutForm about(form.get());
    about.show();
    about.activateWindow();
    // The program's own idea of its active window, not the window system's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &about; }, 10000));
    about.close();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == form.get(); }, 10000));
    QTest::qWait(200);
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == address || address->isAncestorOf(focus))
        << (focus ? focus->objectName().toStdString() : "no focus");
}

// Each window's caption is exactly its own, whatever the program's title.
TEST_F(MainFormX11, WindowCaptionsAreExactlyTheirOwn) {
    ApplyApplicationTitle();
    TCurrencyConverter converter(form.get());
    TAboutForm about(form.get());
    converter.show();
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&converter));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(xCaption(*form), "Lexaro Vazu");
    EXPECT_EQ(xCaption(converter), "Currency Converter");
    EXPECT_EQ(xCaption(about), "About");
}

}  // namespace
