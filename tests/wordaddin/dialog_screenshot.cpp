// Shows the translation dialog as a click opens it, for a screenshot under
// Xvfb: dialog_screenshot waits DELAY ms, prints "ready" and waits as long
// again before quitting, so `import -window root` can run in between. With
// a page address as second argument the browser pane shows that page.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "widgets/webengineenv.h"
#include "wordaddin/translateunit.h"

int main(int argc, char** argv) {
    lexaro::PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    auto* form = new TTranslateForm();
    form->setSourceText("Lexaro translates the selected text.\rA second paragraph.\r");
    form->show();
    if (argc > 2)
        form->browser().Navigate(argv[2]);
    const int delay = argc > 1 ? std::atoi(argv[1]) : 1500;
    QTimer::singleShot(delay, form, [form] {
        if (std::getenv("SHOW_GEOMETRY"))
            for (const char* n : {"TranslateButton", "ToolBar", "CoolBar1", "IE"}) {
                auto* w = form->findChild<QWidget*>(QString::fromLatin1(n));
                const QRect r(w->mapTo(form, QPoint(0, 0)), w->size());
                std::printf("%s %d,%d %dx%d hint %dx%d\n", n, r.x(), r.y(), r.width(), r.height(),
                            w->sizeHint().width(), w->sizeHint().height());
            }
        std::printf("ready\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(delay * 3, &app, &QApplication::quit);
    return app.exec();
}
