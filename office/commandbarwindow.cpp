/*
 * Keeps a floating window's toolbar in step with a shared bar model. The constructor builds an
 * empty toolbar and lets refresh fill it; later refreshes compare m_actions with the model's
 * controls, drop actions that lost their control, add missing ones and set captions, names and
 * visibility again. Clicks go the other way, from an action through a guarded handler to
 * ClickButton, which gets the shared state, the bar and the control.
 */
#include "office/commandbarwindow.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/qtstring.h"
#include "widgets/errorreport.h"

namespace lexaro::office {

namespace {

// Object names hold only letters, digits and underscores.
QString NamePart(const std::string& s) {
    // Letters are judged by Unicode, so accented ones stay. "Mail & Merge" becomes "Mail___Merge",
    // one underscore for each replaced character.
    QString out;
    for (const QChar c : lexaro::ToQString(s)) out += c.isLetterOrNumber() ? c : QChar(u'_');
    return out;
}

}  // namespace

TCommandBarWindow::TCommandBarWindow(std::shared_ptr<lexaro::office::OfficeState> state,
                                     std::shared_ptr<lexaro::office::BarModel> bar, QWidget* owner)
    : QWidget(owner, Qt::Tool), m_state(std::move(state)), m_bar(std::move(bar)) {
    setObjectName(QStringLiteral("CommandBar_") + NamePart(m_bar->name));
    setAccessibleName(lexaro::ToQString(m_bar->name));
    setWindowTitle(lexaro::ToQString(m_bar->name));
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("CommandBarButtons"));
    m_toolBar->setAccessibleName(lexaro::ToQString(m_bar->name) + QStringLiteral(" buttons"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_toolBar);
    refresh();
}

void TCommandBarWindow::refresh() {
    // Updated in place: a refresh may come from inside a click on one of
    // these buttons, so nothing the running event uses is destroyed.
    for (auto it = m_actions.begin(); it != m_actions.end();) {
        const bool present =
            std::any_of(m_bar->controls.begin(), m_bar->controls.end(),
                        [&](const auto& c) { return c->id == it->first && !c->deleted; });
        if (present) {
            ++it;
            continue;
        }
        // The button leaves the toolbar at once, but the action itself is freed later from the
        // event loop, as it may be the one whose signal is still being handled.
        m_toolBar->removeAction(it->second);
        it->second->deleteLater();
        it = m_actions.erase(it);
    }
    // Walks the controls backwards because insertAction places an action before a given one, and a
    // null one means the end. For new controls A, B, C: C is appended, B goes before C, A before
    // B.
    QAction* next = nullptr;
    for (auto c = m_bar->controls.rbegin(); c != m_bar->controls.rend(); ++c) {
        const auto& control = *c;
        // A reference into the map: an unknown id creates a null entry, and the assignment below
        // fills that same entry.
        QAction*& action = m_actions[control->id];
        if (!action) {
            action = new QAction(this);
            m_toolBar->insertAction(next, action);
            // The handler lives as long as the action, so a shared pointer in it would keep a
            // discarded control alive. Once the model is gone, a click does nothing.
            const std::weak_ptr<lexaro::office::ControlModel> weak = control;
            connect(action, &QAction::triggered, this, [this, weak] {
                lexaro::Guarded(this, [&] {
                    if (const auto model = weak.lock())
                        lexaro::office::ClickButton(m_state, m_bar, model);
                });
            });
        }
        next = action;
        // The caption's '&' marks the accelerator, as on a menu.
        action->setText(lexaro::ToQString(control->caption));
        action->setVisible(control->visible);
        // Assistive tools should read the caption without its accelerator mark: "&Translate" is
        // announced as "Translate".
        QString plain = lexaro::ToQString(control->caption);
        plain.remove(QLatin1Char('&'));
        const QString name = control->tag.empty()
                                 ? QStringLiteral("Button%1").arg(control->id)
                                 : QStringLiteral("Button_") + NamePart(control->tag);
        action->setObjectName(name);
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action))) {
            button->setObjectName(name);
            button->setAccessibleName(plain.isEmpty() ? name : plain);
        }
    }
    adjustSize();
}

}  // namespace lexaro::office
