#pragma once

// One floating command bar of the office host: a tool window holding the
// bar's visible buttons. A click raises the button's Click event.

#include <QWidget>
#include <map>
#include <memory>

#include "platform/office/hostapp.h"

class QAction;
class QToolBar;

namespace lexaro::office {

class TCommandBarWindow : public QWidget {
    Q_OBJECT
public:
    TCommandBarWindow(std::shared_ptr<lexaro::office::OfficeState> state,
                      std::shared_ptr<lexaro::office::BarModel> bar, QWidget* owner);

    // Shows the bar's current buttons, captions and visibility.
    void refresh();
    const std::shared_ptr<lexaro::office::BarModel>& bar() const { return m_bar; }

private:
    std::shared_ptr<lexaro::office::OfficeState> m_state;
    std::shared_ptr<lexaro::office::BarModel> m_bar;
    QToolBar* m_toolBar;
    std::map<int, QAction*> m_actions;  // by control id
};

}  // namespace lexaro::office
