#pragma once

// A window's activation as the person meets it: `activate` runs when the
// window becomes the program's active window for the first time or after
// another window of the same program was active (a dialog closed, a click
// from the converter back to the main window), and not when the person comes
// back to the program from another one, which must find the keyboard focus
// where it was left.

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace lexaro {

class FormActivation : public QObject {
public:
    FormActivation(QWidget* form, std::function<void()> activate);
    ~FormActivation() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_form;
    std::function<void()> m_activate;
    // The program's window that was active last, whatever happened since
    // outside the program.
    QPointer<QWidget> m_lastActive;
    bool m_seenActive = false;
};

}  // namespace lexaro
