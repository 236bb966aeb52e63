// Shows the about box and saves a picture of it: about_screenshot FILE.png
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "widgets/aboutform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: about_screenshot FILE.png\n");
        return 2;
    }
    TAboutForm box;
    box.show();
    const QString file = QString::fromLocal8Bit(argv[1]);
    int rc = 1;
    QTimer::singleShot(300, &box, [&] {
        rc = box.grab().save(file, "PNG") ? 0 : 1;
        app.quit();
    });
    app.exec();
    return rc;
}
