/*
 * Checks the language box, its flag pictures and the source-arrow-target group built from them,
 * mostly by comparing pixels. The flag tests come first, since the later ones take those pictures
 * as the reference for what a box should draw. One entry is painted straight through the item
 * delegate onto a canvas of known colour, while whole boxes are grabbed as images and searched for
 * a flag. The remaining tests read widget properties for each window variant and for the layouts
 * passed to MakeLanguagePair. A position in a box and a language number are different things once
 * a box offers only some languages, and several tests turn on that.
 */
#include "widgets/languagepicker.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <array>

#include "core/catalogue.h"
#include "widgets/flags.h"
#include "widgets/languagepair.h"

using namespace lexaro;

namespace {

const QColor kCanvas(255, 0, 255);  // never drawn by the picker

// Compares picture with the part of canvas whose top left corner is at. Both are converted to
// RGB32 first, so images of different formats compare by colour alone. The caller must keep the
// block inside the canvas; nothing here checks it.
bool sameBlock(const QImage& canvas, QPoint at, const QImage& picture) {
    const QImage a = canvas.convertToFormat(QImage::Format_RGB32);
    const QImage b = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (a.pixel(at.x() + x, at.y() + y) != b.pixel(x, y))
                return false;
    return true;
}

// Tries every position where the picture fits completely, and gives false when the canvas is
// smaller than the picture. The match is exact, so a scaled or blended flag is not found.
bool containsPicture(const QImage& canvas, const QImage& picture) {
    for (int y = 0; y + picture.height() <= canvas.height(); ++y)
        for (int x = 0; x + picture.width() <= canvas.width(); ++x)
            if (sameBlock(canvas, {x, y}, picture))
                return true;
    return false;
}

}  // namespace

TEST(Flags, ThirteenOpaquePicturesOfEighteenByTwelveAllDifferentButChinese) {
    const auto& flags = Flags();
    ASSERT_EQ(flags.size(), static_cast<std::size_t>(kLanguageCount));
    // Each flag is compared with all those before it, so every pair is seen once. Only 10 against
    // 9, the two Chinese entries, may be equal.
    for (int i = 0; i < kLanguageCount; ++i) {
        const QImage& f = flags[static_cast<std::size_t>(i)];
        EXPECT_EQ(f.size(), QSize(18, 12)) << i;
        EXPECT_FALSE(f.hasAlphaChannel()) << i;
        EXPECT_EQ(FlagImage(i), f) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_EQ(f == flags[static_cast<std::size_t>(j)], i == 10 && j == 9)
                << i << " vs " << j;
    }
    // The numbers just outside 0 to 12 give a null picture instead of reading past the list.
    EXPECT_TRUE(FlagImage(-1).isNull());
    EXPECT_TRUE(FlagImage(13).isNull());
}

TEST(Flags, ListForABoxWithoutTraditionalChinese) {
    // Language 10 is left out, so up to position 9 position and language agree, and from there on
    // the language is one higher: position 10 holds language 11.
    const std::array<int, 12> languages = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12};
    const auto list = FlagsFor(languages);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[10], FlagImage(11));  // Japanese is the eleventh entry there
    EXPECT_EQ(list[11], FlagImage(12));
}

// Entry i draws flag i at the left edge one pixel down, text from 22 pixels
// in, the whole rectangle filled; for the normal and the selected state.
class PickerEntry : public ::testing::TestWithParam<std::tuple<int, bool>> {};

// Calls the delegate directly, with no view or popup involved, so the position of each pixel
// depends on the delegate and not on a style's frame or margins.
TEST_P(PickerEntry, FlagAndTextWhereTheyBelong) {
    const auto [item, selected] = GetParam();
    LanguagePicker picker;
    picker.resize(200, 24);
    QImage canvas(160, kPickerItemHeight, QImage::Format_RGB32);
    canvas.fill(kCanvas);
    {
        // The painter lives in its own block because it must be finished before the canvas is
        // read.
        QPainter p(&canvas);
        // Filled in by hand with what an item view would supply: the rectangle, the palette and
        // the state that selects the colours.
        QStyleOptionViewItem option;
        option.rect = canvas.rect();
        option.palette = picker.palette();
        option.state =
            QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
        picker.itemDelegate()->paint(&p, option, picker.model()->index(item, 0));
    }
    EXPECT_TRUE(sameBlock(canvas, {0, kPickerFlagTop}, Flags()[static_cast<std::size_t>(item)]))
        << item;

    const QColor fill = picker.palette().color(selected ? QPalette::Highlight : QPalette::Base);
    // The flag starts one pixel down, so row 0 above its 18 columns must show the plain
    // background.
    for (int x = 0; x < 18; ++x)
        EXPECT_EQ(QColor(canvas.pixel(x, 0)), fill) << "row above the flag";
    // The gap between flag and text is checked over the full height. With the text at 22, these
    // are columns 18, 19 and 20.
    for (int y = 0; y < canvas.height(); ++y)
        // Up to 21: a glyph such as "J" may reach one pixel left of its origin.
        for (int x = 18; x < kPickerTextLeft - 1; ++x)
            EXPECT_EQ(QColor(canvas.pixel(x, y)), fill) << x << "," << y;

    // Text: something other than the fill right of 22, nothing left of it, in
    // the colour of the state (black, or the highlight text colour).
    const QColor ink =
        selected ? picker.palette().color(QPalette::HighlightedText) : QColor(Qt::black);
    // Sum of the differences of the three channels, from 0 for equal colours to 765 for black
    // against white.
    auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    // Glyph edges are blended with the fill; the strongest pixel shows the ink.
    int inked = 0;
    // Starting from the fill, at distance 0, lets the first differing pixel take its place.
    QColor strongest = fill;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = kPickerTextLeft; x < canvas.width(); ++x) {
            const QColor c(canvas.pixel(x, y));
            // A pixel still in the canvas colour was never painted, which means that the entry did
            // not fill its whole rectangle.
            ASSERT_NE(c, kCanvas);
            if (c == fill)
                continue;
            ++inked;
            if (distance(c, fill) > distance(strongest, fill))
                strongest = c;
        }
    }
    // A handful of stray pixels is not enough to count as a name.
    EXPECT_GT(inked, 10) << "the name is written";
    // The strongest pixel must be nearer to the ink than half the way to the fill. For black on
    // white the limit is 765 / 2 = 382: a grey of 100 is 300 away from black and passes, a grey of
    // 128 is 384 away and fails.
    EXPECT_LT(distance(strongest, ink), distance(ink, fill) / 2) << "in the state's text colour";
}

// Range leaves out its end, so this gives entries 0 to 12, each unselected and selected: 26 cases.
INSTANTIATE_TEST_SUITE_P(AllEntries, PickerEntry,
                         ::testing::Combine(::testing::Range(0, 13), ::testing::Bool()));

TEST(LanguagePicker, ClosedBoxShowsTheFlagOfItsEntry) {
    LanguagePicker picker;
    // The box is never shown, so no layout gives it a size; its own hint makes room for flag and
    // name before grab renders it.
    picker.resize(picker.sizeHint());
    for (int item : {0, 4, 9, 10, 12}) {
        picker.setCurrentIndex(item);
        const QImage shot = picker.grab().toImage();
        EXPECT_TRUE(containsPicture(shot, Flags()[static_cast<std::size_t>(item)])) << item;
        if (item != 9 && item != 10) {
            // Entry 2 is never selected in this loop, so finding its flag would mean that the box
            // draws another entry's picture.
            EXPECT_FALSE(containsPicture(shot, Flags()[2])) << item;
        }
    }
}

TEST(LanguagePicker, OpenedListShowsAllThirteenRowsOfFourteenPixels) {
    LanguagePicker picker;
    picker.show();
    // The popup is opened from a window that is really on screen, and the list is then waited for,
    // because showing is not immediate on every platform.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    picker.setCurrentIndex(0);
    picker.showPopup();
    QAbstractItemView* view = picker.view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 5000));
    EXPECT_EQ(picker.maxVisibleItems(), 13);
    for (int i = 0; i < kLanguageCount; ++i) {
        const QRect r = view->visualRect(picker.model()->index(i, 0));
        EXPECT_EQ(r.height(), kPickerItemHeight) << i;
        // visualRect gives viewport coordinates, so a row that needed scrolling would fall outside
        // the viewport's rectangle.
        EXPECT_TRUE(view->viewport()->rect().contains(r)) << i << " visible without scrolling";
    }
    picker.hidePopup();
}

TEST(LanguagePicker, FrenchNamesReplaceAllEntriesAndEmptyTheSelection) {
    LanguagePicker picker;
    // Something has to be selected first, or the -1 below would prove nothing.
    picker.setCurrentIndex(5);
    // The length is passed along, so the conversion does not rely on a NUL after the names.
    picker.setItemsText(QString::fromUtf8(FrenchLanguageNames.data(),
                                          static_cast<qsizetype>(FrenchLanguageNames.size())));
    EXPECT_EQ(picker.count(), kLanguageCount);
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(picker.itemText(2), QString::fromUtf8("Français"));
    EXPECT_EQ(picker.itemText(12), QString::fromUtf8("Coréen"));
    // Replacing the texts leaves the link between positions and languages as it was.
    EXPECT_EQ(picker.languageAt(12), 12);
    picker.setCurrentIndex(2);
    picker.resize(picker.sizeHint());
    EXPECT_TRUE(containsPicture(picker.grab().toImage(), Flags()[2]));
}

TEST(LanguagePicker, ABoxOfSomeLanguagesKeepsEachFlagWithItsLanguage) {
    LanguagePicker picker(nullptr, PickerVariant::WordAddIn);
    // The same list as in the flag test above: without language 10, position 10 is Japanese,
    // language 11.
    const std::array<int, 12> languages = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12};
    picker.setLanguages(languages);
    EXPECT_EQ(picker.count(), 12);
    EXPECT_EQ(picker.itemText(10), "Japanese");
    EXPECT_EQ(picker.languageAt(10), 11);
    // Twelve entries take positions 0 to 11, so 12 is already past the end and gives -1, although
    // a language 12 exists.
    EXPECT_EQ(picker.languageAt(12), -1);
    picker.setCurrentIndex(10);
    picker.resize(picker.sizeHint());
    EXPECT_TRUE(containsPicture(picker.grab().toImage(), Flags()[11]));
}

// An invalid QColor in a row means "take it from the palette", so those rows follow the desktop
// theme and the others expect a fixed colour.
TEST(LanguagePicker, TextColourAndArrowByWindow) {
    struct Row {
        PickerVariant variant;
        QColor text;  // invalid: the palette's window text
        int arrowPixels;
        bool arrowBold;
        QColor arrow;  // invalid: the palette's grey text
    };
    const Row rows[] = {
        {PickerVariant::Desktop, Qt::black, 16, false, QColor(69, 69, 69)},
        {PickerVariant::Tray, Qt::black, 13, true, QColor()},
        {PickerVariant::WordAddIn, QColor(), 13, true, QColor()},
        {PickerVariant::Band, QColor(78, 85, 100), 13, true, QColor(78, 85, 100)},
    };
    for (const auto& r : rows) {
        LanguagePicker picker(nullptr, r.variant);
        EXPECT_EQ(picker.textColor(),
                  r.text.isValid() ? r.text : picker.palette().color(QPalette::WindowText));
        EXPECT_EQ(picker.font().pixelSize(), 11);
        QLabel label;
        SetupArrowLabel(&label, r.variant);
        EXPECT_EQ(label.text(), QString(QChar(0x2192)));
        // Without the glyph, Qt would quietly take the arrow from some other font, and its look
        // would no longer follow the font set here.
        EXPECT_TRUE(QFontMetrics(label.font()).inFont(QChar(0x2192)))
            << "a font that has the arrow";
        EXPECT_EQ(label.font().pixelSize(), r.arrowPixels);
        EXPECT_EQ(label.font().bold(), r.arrowBold);
        // The expected grey is read from a fresh label, because the palette of the label under
        // test has already been changed.
        const QColor arrow =
            r.arrow.isValid() ? r.arrow
                              : QLabel().palette().color(QPalette::Disabled, QPalette::WindowText);
        EXPECT_EQ(label.palette().color(QPalette::WindowText), arrow);
        EXPECT_FALSE(label.accessibleName().isEmpty());
    }
}

// The pair as each kind of window asks for it: names, places, order among
// the parent's children, languages and start selection.
TEST(LanguagePair, BuildsTheBoxesAndArrowTheLayoutAsks) {
    // Static, so that a layout that merely refers to these numbers stays valid for the whole test.
    // Position 2 is language 11.
    static constexpr std::array<int, 3> kSome = {0, 2, 11};
    // A layout followed by what it should produce. The second row leaves out languages and
    // selection to pin the defaults: all 13 entries, and -1 for nothing selected.
    struct Row {
        const char* what;
        LanguagePairLayout layout;
        QStringList childOrder;
        int items;
        int sourceItem, targetItem;
        QComboBox::SizeAdjustPolicy sizeAdjust;
        Qt::FocusPolicy focus;
    } rows[] = {
        {"placed, named, some languages",
         {.variant = PickerVariant::WordAddIn,
          .source = {"FromBox", {12, 8, 132, 20}, "Source language"},
          .arrow = {"labelTo", {150, 10, 14, 15}},
          .target = {"ToBox", {170, 8, 132, 20}, "Target language"},
          .languages = kSome,
          .sourceItem = 0,
          .targetItem = 1,
          .sizeAdjust = QComboBox::AdjustToContentsOnFirstShow,
          .focus = Qt::ClickFocus},
         {"FromBox", "labelTo", "ToBox"},
         3,
         0,
         1,
         QComboBox::AdjustToContentsOnFirstShow,
         Qt::ClickFocus},
        {"left to a layout, arrow after the boxes, no selection",
         {.variant = PickerVariant::Desktop,
          .source = {"SourceBox"},
          .arrow = {"labelTo"},
          .target = {"DestinationBox"},
          .arrowLast = true},
         {"SourceBox", "DestinationBox", "labelTo"},
         13,
         -1,
         -1,
         QComboBox::AdjustToContents,
         Qt::WheelFocus},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        QWidget parent;
        new QWidget(&parent);  // a sibling made before stays first
        const LanguagePair pair = MakeLanguagePair(&parent, r.layout);
        // Qt lists children in the order they were added. The unnamed sibling comes first with an
        // empty name, so the first row expects "", "FromBox", "labelTo", "ToBox".
        QStringList order;
        for (QObject* child : parent.children()) order << child->objectName();
        EXPECT_EQ(order, QStringList{QString()} + r.childOrder);

        // Both arrays run source, arrow, target, so one index compares a control's description
        // with the widget made from it.
        const PairControl* controls[] = {&r.layout.source, &r.layout.arrow, &r.layout.target};
        const QWidget* made[] = {pair.source, pair.arrow, pair.target};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(made[i]->objectName(), QString::fromLatin1(controls[i]->objectName));
            // An empty rectangle leaves the place to a layout, so there is nothing to compare.
            if (!controls[i]->geometry.isEmpty())
                EXPECT_EQ(made[i]->geometry(), controls[i]->geometry);
        }
        // Index 1 is the arrow, whose name is fixed and checked separately below. A box without a
        // given name must have an empty one.
        for (int i : {0, 2})
            EXPECT_EQ(made[i]->accessibleName(),
                      controls[i]->accessibleName ? QString::fromLatin1(controls[i]->accessibleName)
                                                  : QString());
        EXPECT_EQ(pair.arrow->accessibleName(), "to");
        EXPECT_EQ(pair.arrow->text(), QString(QChar(0x2192)));

        for (LanguagePicker* box : {pair.source, pair.target}) {
            EXPECT_EQ(box->variant(), r.layout.variant);
            EXPECT_EQ(box->count(), r.items);
            EXPECT_EQ(box->sizeAdjustPolicy(), r.sizeAdjust);
            EXPECT_EQ(box->focusPolicy(), r.focus);
        }
        // Tells position from language: only with the short list does position 2 hold language 11.
        if (!r.layout.languages.empty())
            EXPECT_EQ(pair.target->languageAt(2), 11);
        EXPECT_EQ(pair.source->currentIndex(), r.sourceItem);
        EXPECT_EQ(pair.target->currentIndex(), r.targetItem);
    }
}
