/*
 * Builds two language boxes and an arrow label under one parent from a layout description.
 * Optional layout fields that are unset, and empty geometries, leave the controls' own defaults in
 * place. Initial items are chosen last, once the boxes have their language lists.
 */
#include "widgets/languagepair.h"

#include <QLabel>

namespace lexaro {

namespace {

void place(QWidget* control, const PairControl& c) {
    control->setObjectName(QString::fromLatin1(c.objectName));
    if (c.accessibleName)
        control->setAccessibleName(QString::fromLatin1(c.accessibleName));
}

LanguagePicker* makeBox(QWidget* parent, const PairControl& c, const LanguagePairLayout& layout) {
    auto* box = new LanguagePicker(parent, layout.variant);
    place(box, c);
    // An empty list means the picker keeps its state from construction.
    if (!layout.languages.empty())
        box->setLanguages(layout.languages);
    if (layout.sizeAdjust)
        box->setSizeAdjustPolicy(*layout.sizeAdjust);
    if (layout.focus)
        box->setFocusPolicy(*layout.focus);
    if (!c.geometry.isEmpty())
        box->setGeometry(c.geometry);
    return box;
}

QLabel* makeArrow(QWidget* parent, const PairControl& c, PickerVariant variant) {
    auto* arrow = new QLabel(parent);
    place(arrow, c);
    SetupArrowLabel(arrow, variant);
    if (!c.geometry.isEmpty())
        arrow->setGeometry(c.geometry);
    return arrow;
}

}  // namespace

LanguagePair MakeLanguagePair(QWidget* parent, const LanguagePairLayout& layout) {
    LanguagePair pair{};
    pair.source = makeBox(parent, layout.source, layout);
    // Siblings created later stack on top and come later in the parent's child list, so arrowLast
    // changes the arrow's place in both.
    if (!layout.arrowLast)
        pair.arrow = makeArrow(parent, layout.arrow, layout.variant);
    pair.target = makeBox(parent, layout.target, layout);
    if (layout.arrowLast)
        pair.arrow = makeArrow(parent, layout.arrow, layout.variant);
    if (layout.sourceItem)
        pair.source->setCurrentIndex(*layout.sourceItem);
    if (layout.targetItem)
        pair.target->setCurrentIndex(*layout.targetItem);
    return pair;
}

}  // namespace lexaro
