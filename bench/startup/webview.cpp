// One window with a web view showing the desktop translator's start page.
// With LEXARO_EXIT_AFTER_SHOW=1 it quits once the window has been shown and
// painted, the same moment the desktop translator quits at under that switch.

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

namespace {

// The view draws through child widgets of its own, so the first paint of any
// widget of the window counts.
class QuitAfterFirstPaint : public QObject {
public:
    explicit QuitAfterFirstPaint(QWidget* window) : m_window(window) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    QWidget* m_window;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(680, 500);
    view.setWindowTitle(QStringLiteral("Start-up yardstick"));
    view.load(
        QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("Help/English/core_application.htm"))));
    if (qEnvironmentVariableIntValue("LEXARO_EXIT_AFTER_SHOW") == 1)
        static QuitAfterFirstPaint quit(&view);
    view.show();
    return app.exec();
}
