/*
 * Shows languages as flag and name, with the closed box and the opened list both drawn through
 * drawItem: paintEvent passes it the current entry, the item delegate each list row it paints.
 * QComboBox holds the entry texts, while two vectors hold the catalogue index and the flag by
 * position. setLanguages fills all three together; setItemsText replaces only the texts, so the
 * counts may then differ and lookups check their range.
 */
#include "widgets/languagepicker.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <numeric>

#include "core/catalogue.h"
#include "core/qtstring.h"
#include "widgets/flags.h"

namespace lexaro {

namespace {
const QColor kBandTextColour(78, 85, 100);
const QColor kDesktopArrowColour(69, 69, 69);
// U+2192: the arrow the symbol font showed for "à"; regular fonts carry it.
const QString kArrow = QStringLiteral("\u2192");
}  // namespace

QFont TahomaFont(int pixelHeight, bool bold) {
    QFont f;
    // The condensed face comes closest to Tahoma's width, so captions fit the
    // sizes the windows were laid out for.
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                   QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    f.setPixelSize(pixelHeight);
    f.setBold(bold);
    return f;
}

LanguagePicker::LanguagePicker(QWidget* parent, PickerVariant variant)
    : QComboBox(parent), m_variant(variant) {
    setEditable(false);
    setFont(TahomaFont(11));
    setMaxVisibleItems(kPickerVisibleItems);
    // The picker is the delegate's parent, so the delegate is deleted with the picker its pointer
    // refers to.
    setItemDelegate(new LanguageItemDelegate(this));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    std::vector<int> all(kLanguageCount);
    std::iota(all.begin(), all.end(), 0);
    setLanguages(all);
}

// Each index must lie within EnglishLanguageNames, as it is used unchecked. Given 4 and 0, entry 0
// shows language 4 and languageAt(0) returns 4.
void LanguagePicker::setLanguages(std::span<const int> languageIndexes) {
    m_languages.assign(languageIndexes.begin(), languageIndexes.end());
    m_flags = FlagsFor(languageIndexes);
    QStringList names;
    for (int i : m_languages) names << ToQString(EnglishLanguageNames[static_cast<std::size_t>(i)]);
    clear();
    addItems(names);
    // QComboBox selects the first entry by itself when an empty box is filled, so the selection is
    // cleared after adding.
    setCurrentIndex(-1);
}

int LanguagePicker::languageAt(int item) const {
    // Both sizes count: after setItemsText puts 5 lines into a box of 13 languages, entries 5 to
    // 12 give -1 although m_languages still covers them.
    if (item < 0 || item >= static_cast<int>(m_languages.size()) || item >= count())
        return -1;
    return m_languages[static_cast<std::size_t>(item)];
}

void LanguagePicker::setItemsText(const QString& text) {
    clear();
    // Empty lines are kept, so a trailing LF adds a blank last entry.
    addItems(text.split(QLatin1Char('\n')));
    setCurrentIndex(-1);
}

QColor LanguagePicker::textColor() const {
    switch (m_variant) {
        case PickerVariant::Desktop:
        case PickerVariant::Tray:
            return Qt::black;
        case PickerVariant::WordAddIn:
            return palette().color(QPalette::WindowText);
        case PickerVariant::Band:
            return kBandTextColour;
    }
    return Qt::black;
}

void LanguagePicker::drawItem(QPainter& painter, const QRect& rect, int item, bool selected,
                              const QPalette& pal) const {
    painter.save();
    painter.fillRect(rect, selected ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Base));
    // Entry -1 (nothing selected) gets only the background, as its text is empty too. An entry
    // beyond the flags still gets its text.
    if (item >= 0 && item < static_cast<int>(m_flags.size()))
        painter.drawImage(QPoint(rect.left(), rect.top() + kPickerFlagTop),
                          m_flags[static_cast<std::size_t>(item)]);
    painter.setFont(font());
    QColor ink = selected ? pal.color(QPalette::HighlightedText) : textColor();
    // The disabled colour outranks both the highlight and the variant's colour.
    if (!isEnabled())
        ink = pal.color(QPalette::Disabled, QPalette::Text);
    painter.setPen(ink);
    // An entry 100 by 14 leaves 78 by 13 for the text. In one narrower than 22 pixels the width
    // stops at 0 instead of going negative.
    const QRect textRect(rect.left() + kPickerTextLeft, rect.top() + kPickerTextTop,
                         std::max(0, rect.width() - kPickerTextLeft),
                         std::max(0, rect.height() - kPickerTextTop));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, itemText(item));
    painter.restore();
}

void LanguagePicker::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The frame and the button come from the style; the entry is ours.
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // Centres the fixed-height entry in the style's field: a field 20 high puts it 3 pixels down,
    // one 12 high starts it 1 pixel above the field.
    QRect entry(field.left(), field.top() + (field.height() - kPickerItemHeight) / 2, field.width(),
                kPickerItemHeight);
    // Like the native owner-drawn box: the shown entry is highlighted while
    // the box has the focus.
    drawItem(painter, entry, currentIndex(), hasFocus() && !view()->isVisible(), palette());
}

LanguageItemDelegate::LanguageItemDelegate(LanguagePicker* picker)
    : QStyledItemDelegate(picker), m_picker(picker) {}

void LanguageItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    m_picker->drawItem(*painter, option.rect, index.row(),
                       option.state.testFlag(QStyle::State_Selected), option.palette);
}

QSize LanguageItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // Measured in the font drawItem uses, so the list fits what is drawn: a name 50 pixels wide
    // gives 22 + 50 + 4 = 76.
    const QFontMetrics fm(m_picker->font());
    return {kPickerTextLeft + fm.horizontalAdvance(m_picker->itemText(index.row())) + 4,
            kPickerItemHeight};
}

void SetupArrowLabel(QLabel* label, PickerVariant variant) {
    label->setText(kArrow);
    label->setAlignment(Qt::AlignCenter);
    QPalette pal = label->palette();
    switch (variant) {
        case PickerVariant::Desktop:
            label->setFont(TahomaFont(16));
            pal.setColor(QPalette::WindowText, kDesktopArrowColour);
            break;
        case PickerVariant::Tray:
        case PickerVariant::WordAddIn:
            label->setFont(TahomaFont(13, true));
            // The palette's disabled colour becomes the normal one, so the arrow looks dimmed
            // while the label itself stays enabled.
            pal.setColor(QPalette::WindowText, pal.color(QPalette::Disabled, QPalette::WindowText));
            break;
        case PickerVariant::Band:
            label->setFont(TahomaFont(13, true));
            pal.setColor(QPalette::WindowText, kBandTextColour);
            break;
    }
    label->setPalette(pal);
    // A name set before this call is kept.
    if (label->accessibleName().isEmpty())
        label->setAccessibleName(QStringLiteral("to"));
}

}  // namespace lexaro
