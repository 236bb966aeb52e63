/*
 * Routes a message either to the installed sink or to a modal box. ReportError and the std::string
 * overload of ShowMessage both end in the QString overload, which chooses between the two. The
 * sink and the title are process-wide state.
 */
#include "widgets/errorreport.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <stdexcept>

namespace lexaro {

namespace {
// Created on first use, so it is ready whatever the order of static initialisation.
ReportSink& sink() {
    static ReportSink s;
    return s;
}

QString& title() {
    static QString t;
    return t;
}
}  // namespace

void SetApplicationTitle(const QString& t) {
    title() = t;
}

QString ApplicationTitle() {
    return title().isEmpty() ? QApplication::applicationName() : title();
}

ReportSink SetReportSink(ReportSink s) {
    // The old sink is moved out first, so the caller can put it back later.
    ReportSink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

void ShowMessage(QWidget* parent, const QString& text, MessageKind kind) {
    if (sink()) {
        sink()({kind, text});
        return;
    }
    QMessageBox::Icon icon = kind == MessageKind::Error     ? QMessageBox::Critical
                             : kind == MessageKind::Warning ? QMessageBox::Warning
                                                            : QMessageBox::Information;
    QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

void ShowMessage(QWidget* parent, const std::string& text, MessageKind kind) {
    ShowMessage(parent, QString::fromStdString(text), kind);
}

void ReportError(QWidget* parent, const std::exception& e) {
    ShowMessage(parent, std::string(e.what()), MessageKind::Error);
}

}  // namespace lexaro
