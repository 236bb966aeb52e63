#pragma once

// The language box of every window: a drop-down list without an edit field,
// each entry drawn as its flag picture and its name, and the arrow label that
// stands between the source and the target box.

#include <QComboBox>
#include <QImage>
#include <QStyledItemDelegate>
#include <span>
#include <vector>

class QLabel;

namespace lexaro {

// The windows differ in text colour and in the arrow label's look.
enum class PickerVariant { Desktop, Tray, WordAddIn, Band };

inline constexpr int kPickerItemHeight = 14;
inline constexpr int kPickerVisibleItems = 13;
// Where an entry's parts go, relative to its rectangle.
inline constexpr int kPickerFlagTop = 1;
inline constexpr int kPickerTextLeft = 22;
inline constexpr int kPickerTextTop = 1;

// Tahoma at the given pixel height (8 pt = 11 px, 10 pt = 13 px, 12 pt = 16 px),
// falling back to a common sans face where Tahoma is not installed.
QFont TahomaFont(int pixelHeight, bool bold = false);

class LanguagePicker : public QComboBox {
    Q_OBJECT
public:
    // Lists all thirteen languages by their English names, no selection.
    explicit LanguagePicker(QWidget* parent = nullptr,
                            PickerVariant variant = PickerVariant::Desktop);

    // Lists the given catalogue languages, in this order, by their English
    // names, with their flags; the selection is emptied.
    void setLanguages(std::span<const int> languageIndexes);
    // Catalogue index of an entry (-1 when there is none).
    int languageAt(int item) const;

    // Replaces all entries at once by the lines of `text` (LF separated), as
    // assigning a box's item text does: afterwards nothing is selected. The
    // flags stay with the positions.
    void setItemsText(const QString& text);

    PickerVariant variant() const { return m_variant; }
    QColor textColor() const;
    const std::vector<QImage>& flags() const { return m_flags; }

    // The draw handler: fills the rectangle (highlight when selected), puts the
    // entry's flag at the left edge one pixel down and its text 22 pixels in.
    void drawItem(QPainter& painter, const QRect& rect, int item, bool selected,
                  const QPalette& palette) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PickerVariant m_variant;
    std::vector<int> m_languages;
    std::vector<QImage> m_flags;
};

// Draws the entries of a LanguagePicker's opened list.
class LanguageItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LanguageItemDelegate(LanguagePicker* picker);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    LanguagePicker* m_picker;
};

// Makes `label` the arrow between two language boxes: a right arrow in the
// size, weight and colour of the window variant.
void SetupArrowLabel(QLabel* label, PickerVariant variant);

}  // namespace lexaro
