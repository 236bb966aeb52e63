// Shows lexaro-browser with a page and the registered Lexaro band, for a
// screenshot under Xvfb: browserhost_screenshot ADDRESS [DELAY] prints
// "ready" after DELAY ms and quits after as long again, so
// `import -window root` can run in between. Run it with the band registered
// (LEXARO_REGISTRY_DIR and lexaro-regsvr).
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "browserhost/bandhost.h"
#include "browserhost/browserwindow.h"
#include "widgets/errorreport.h"
#include "widgets/webengineenv.h"

using namespace lexaro::browserhost;

int main(int argc, char** argv) {
    lexaro::PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TBrowserWindow window;
    window.move(10, 10);
    window.resize(1000, 560);
    window.show();
    for (const auto& entry : lexaro::browserhost::ListToolbarBands())
        lexaro::Guarded(&window, [&] { window.showBand(entry.clsid); });
    if (argc > 1 && *argv[1])
        lexaro::Guarded(&window, [&] { window.openAddress(QString::fromLocal8Bit(argv[1])); });
    const int delay = argc > 2 ? std::atoi(argv[2]) : 4000;
    QTimer::singleShot(delay, &window, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(delay * 2, &app, &QApplication::quit);
    return app.exec();
}
