// Shows the office host with a two-section document and the add-ins found in
// the registry, then saves a picture of the whole screen through the caller:
// office_screenshot waits DELAY ms, prints "ready" and waits as long again
// before quitting, so `import -window root` can run in between.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "office/officeform.h"

using namespace lexaro::office;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TOfficeForm form;
    form.move(20, 20);
    form.show();
    form.state()->document->setText(
        "Lexaro Office\nA document with two sections.\fSecond section: select text and "
        "click the add-in's button.\n");
    form.startAddins();
    const int delay = argc > 1 ? std::atoi(argv[1]) : 1500;
    QTimer::singleShot(delay, &form, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(delay * 3, &app, &QApplication::quit);
    return app.exec();
}
