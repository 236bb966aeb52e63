// Quorvia, the desktop translator: splash window, application title, the
// program's windows (the main window first), then the message loop.
//
// Environment switches for measuring and for pictures of the window:
//   LEXARO_EXIT_AFTER_SHOW=1   quit as soon as the main window has been shown
//                              and painted (start-up timing)
//   LEXARO_SCREENSHOT=<file>   save a picture of the main window once the
//                              start page has loaded, then quit

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "desktop/currencyconverter.h"
#include "desktop/mainform.h"
#include "desktop/splashform.h"
#include "widgets/aboutform.h"
#include "widgets/errorreport.h"
#include "widgets/screenshotprobe.h"
#include "widgets/webengineenv.h"

using namespace lexaro::quorvia;

namespace {

// Calls `then` once, after the first paint of any widget of the window (the
// browser pane draws through child widgets of its own).
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, std::function<void()> then)
        : QObject(window), m_window(window), m_then(std::move(then)) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_then && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window) {
            auto then = std::move(m_then);
            m_then = nullptr;
            qApp->removeEventFilter(this);
            // After this paint has reached the screen.
            QTimer::singleShot(0, this, then);
        }
        return false;
    }

private:
    QWidget* m_window;
    std::function<void()> m_then;
};

void setUpProbes(TMainForm* form) {
    if (qEnvironmentVariableIntValue("LEXARO_EXIT_AFTER_SHOW") == 1)
        new FirstPaint(form, [] { QCoreApplication::quit(); });
    lexaro::SetUpScreenshotProbe(form);
}

}  // namespace

int main(int argc, char** argv) {
    lexaro::PrepareWebEngineEnvironment();
    QApplication app(argc, argv);

    std::unique_ptr<TMainForm> mainForm;
    try {
        auto splash = std::make_unique<TSplashForm>();
        splash->ShowAndPaint();
        ApplyApplicationTitle();
        // The converter and about box are children of the main window: they
        // live until it goes.
        OtherWindows others;
        others.converter = [](QWidget* parent) { return new TCurrencyConverter(parent); };
        others.about = [](QWidget* parent) {
            return new TAboutForm(parent, AboutVariant::Desktop);
        };
        mainForm = std::make_unique<TMainForm>(lexaro::BrowserFactory{}, others);
        splash->close();
    } catch (const std::exception& e) {
        lexaro::ReportError(nullptr, e);
        return EXIT_FAILURE;
    }

    setUpProbes(mainForm.get());
    mainForm->show();
    return app.exec();
}
