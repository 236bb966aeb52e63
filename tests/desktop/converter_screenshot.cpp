// Shows the currency converter with the rates file of the current folder and
// saves a picture of it: converter_screenshot FILE.png [fr]
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "desktop/currencyconverter.h"

using namespace lexaro::quorvia;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: converter_screenshot FILE.png [fr]\n");
        return 2;
    }
    TCurrencyConverter dialog;
    if (argc > 2 && std::strcmp(argv[2], "fr") == 0)
        dialog.ApplyFrenchCaptions();
    dialog.show();
    const QString file = QString::fromLocal8Bit(argv[1]);
    int rc = 1;
    QTimer::singleShot(300, &dialog, [&] {
        rc = dialog.grab().save(file, "PNG") ? 0 : 1;
        app.quit();
    });
    app.exec();
    return rc;
}
