/*
 * Watches window activations through a filter on the application object and runs the callback when
 * the form becomes active first or after another window. Events are passed on untouched.
 */
#include "widgets/formactivation.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace lexaro {

FormActivation::FormActivation(QWidget* form, std::function<void()> activate)
    : QObject(form), m_form(form), m_activate(std::move(activate)) {
    // Activations of the program's other windows count too.
    qApp->installEventFilter(this);
}

FormActivation::~FormActivation() {
    qApp->removeEventFilter(this);
}

bool FormActivation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::WindowActivate || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow())
        return false;
    // Form, dialog, form runs the callback twice; form, another program, form runs it once.
    // Compare before updating m_lastActive.
    const bool fromElsewhereInTheProgram = !m_seenActive || m_lastActive != window;
    m_lastActive = window;
    m_seenActive = true;
    if (window == m_form && fromElsewhereInTheProgram && m_activate)
        m_activate();
    return false;
}

}  // namespace lexaro
