/*
 * Turns a mouse release, a key press and an accessibility action into the same activated() signal,
 * so a receiver need not know how the link was followed. The first link constructed registers a
 * process-wide accessibility factory, which wraps links in an interface that reads the live
 * caption.
 */
#include "widgets/hyperlink.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace lexaro {

namespace {

// What assistive tools see: a link with the caption as its name and one
// action, "press", that follows it.
class AccessibleHyperLink : public QAccessibleWidget {
public:
    explicit AccessibleHyperLink(HyperLink* link)
        : QAccessibleWidget(link, QAccessible::Link, link->text()) {}

    QString text(QAccessible::Text t) const override {
        // Reads the label's current text, so a later setText() is followed and a name set with
        // setAccessibleName() is passed over.
        if (t == QAccessible::Name)
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            emit static_cast<HyperLink*>(widget())->activated();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt asks with the class names up an object's hierarchy; a null answer leaves other classes to
// other factories.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("lexaro::HyperLink") && object && object->isWidgetType())
        return new AccessibleHyperLink(static_cast<HyperLink*>(object));
    return nullptr;
}

}  // namespace

HyperLink::HyperLink(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    // A static initialiser runs once, so further links do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void HyperLink::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing the button outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit activated();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void HyperLink::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Accepting the key keeps Enter from travelling on to a dialog's default button.
            event->accept();
            emit activated();
            return;
        default:
            QLabel::keyPressEvent(event);
    }
}

void HyperLink::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // Where the keyboard is: the usual dotted frame around the caption.
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = contentsRect();
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

}  // namespace lexaro
