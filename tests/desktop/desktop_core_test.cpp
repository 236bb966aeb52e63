/*
 * Checks the parts of the desktop program that need no window: the sorted address list, the stored
 * placement of the main form and the table of its captions. The address steps run on one shared
 * list, so their order matters. The placement tests write an ini file below a temporary folder and
 * read it back, with damaged contents too, while the default and reachable placements are plain
 * calculations on rectangles. The caption test walks the whole table and then asks for a control
 * that has no row.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <filesystem>
#include <set>

#include "desktop/addresslist.h"
#include "desktop/formplacement.h"
#include "desktop/mainformcaptions.h"
#include "tests/support/testsupport.h"

using namespace lexaro;
using lexaro::test::ScopedEnv;
using lexaro::test::TempDir;

TEST(AddressList, InsertsOnceWithoutRegardToCaseAndKeepsTheListSorted) {
    struct Step {
        const char* address;
        bool added;
        QStringList after;
    };
    // The first spelling stays when the same address comes in another case. "aa" follows "A."
    // because the point sorts before letters. An empty address is accepted and sorts first, and
    // the pair with Ä and ä shows that case is ignored beyond ASCII too.
    const Step steps[] = {
        {"http://b.example/", true, {"http://b.example/"}},
        {"http://A.example/", true, {"http://A.example/", "http://b.example/"}},
        {"HTTP://B.EXAMPLE/", false, {"http://A.example/", "http://b.example/"}},
        {"http://a.example/", false, {"http://A.example/", "http://b.example/"}},
        {"http://c.example/",
         true,
         {"http://A.example/", "http://b.example/", "http://c.example/"}},
        {"http://aa.example/",
         true,
         {"http://A.example/", "http://aa.example/", "http://b.example/", "http://c.example/"}},
        {"",
         true,
         {"", "http://A.example/", "http://aa.example/", "http://b.example/", "http://c.example/"}},
        {"Http://Ä.example/",
         true,
         {"", "http://A.example/", "http://aa.example/", "http://b.example/", "http://c.example/",
          "Http://Ä.example/"}},
        {"http://ä.EXAMPLE/",
         false,
         {"", "http://A.example/", "http://aa.example/", "http://b.example/", "http://c.example/",
          "Http://Ä.example/"}},
    };
    QStringList list;
    for (const auto& s : steps) {
        const QString address = QString::fromUtf8(s.address);
        EXPECT_EQ(AddAddress(list, address), s.added) << s.address;
        EXPECT_EQ(list, s.after) << s.address;
    }
}

TEST(AddressList, PositionIsMinusOneForAnExistingEntry) {
    const QStringList list = {"http://a/", "http://m/", "http://z/"};
    // -1 means already present; otherwise the result is the index to insert at. N falls between m
    // and z, giving 2, and zz goes behind the last entry, giving the list size 3.
    EXPECT_EQ(AddressInsertPosition(list, "HTTP://M/"), -1);
    EXPECT_EQ(AddressInsertPosition(list, "http://0/"), 0);
    EXPECT_EQ(AddressInsertPosition(list, "http://N/"), 2);
    EXPECT_EQ(AddressInsertPosition(list, "http://zz/"), 3);
}

class Placement : public ::testing::Test {
protected:
    TempDir dir;
    // The folder "sub" does not exist at first, so saving has to create it.
    QString ini() const { return QString::fromStdString((dir / "sub/Form.ini").string()); }
};

TEST_F(Placement, RoundTripsNormalAndMaximised) {
    // Both placements go to the same file, so the second must fully replace the first. A negative
    // left edge has to survive as well.
    for (const FormPlacement p : {FormPlacement{QRect(10, 20, 700, 520), false},
                                  FormPlacement{QRect(-5, 0, 300, 200), true}}) {
        ASSERT_TRUE(SaveFormPlacement(ini(), p));
        const auto back = LoadFormPlacement(ini());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, p);
    }
    // Reads the key directly, because a key renamed in both saving and loading would still pass
    // the round trip. 300 is the width saved last.
    QSettings raw(ini(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("Position/Width").toInt(), 300);
}

TEST_F(Placement, MissingOrUnusableFileGivesNothing) {
    EXPECT_FALSE(LoadFormPlacement(ini()).has_value());
    std::filesystem::create_directories(dir / "sub");
    struct Row {
        const char* text;
    };
    // Each text spoils one thing, and a single unusable value rejects the whole placement.
    const Row rows[] = {
        {"[Position]\nLeft=1\nTop=2\nWidth=3\n"},             // a key missing
        {"[Position]\nLeft=1\nTop=2\nWidth=0\nHeight=5\n"},   // empty size
        {"[Position]\nLeft=a\nTop=2\nWidth=30\nHeight=5\n"},  // not a number
        {"[Other]\nLeft=1\nTop=2\nWidth=30\nHeight=50\n"},    // other section
    };
    for (const auto& r : rows) {
        lexaro::test::writeFile((dir / "sub/Form.ini"), r.text);
        ASSERT_TRUE(QFile::exists(ini()));
        EXPECT_FALSE(LoadFormPlacement(ini()).has_value()) << r.text;
    }
    lexaro::test::writeFile((dir / "sub/Form.ini"),
                            "[Position]\nLeft=1\nTop=2\nWidth=30\nHeight=50\n");
    const auto p = LoadFormPlacement(ini());
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->normal, QRect(1, 2, 30, 50));
    // The text has no key for the maximised state, which then counts as false.
    EXPECT_FALSE(p->maximized);
}

TEST(PlacementDefaults, FirstStartIsCentredAndMaximised) {
    const auto p = DefaultFormPlacement(QRect(0, 0, 1280, 1024), QSize(680, 500));
    // The window is centred: (1280 - 680) / 2 = 300 and (1024 - 500) / 2 = 262.
    EXPECT_EQ(p.normal, QRect(300, 262, 680, 500));
    EXPECT_TRUE(p.maximized);
    // A screen area that does not start at 0,0, so its offset has to be added in.
    const auto q = DefaultFormPlacement(QRect(1920, 30, 1920, 1050), QSize(680, 500));
    EXPECT_EQ(q.normal.center(), QRect(1920, 30, 1920, 1050).center());
}

TEST(PlacementDefaults, ReachableOnlyWhenTheTopEdgeShows) {
    const QRect screen(0, 0, 1024, 768);
    EXPECT_TRUE(PlacementReachable(QRect(100, 100, 680, 500), screen));
    // At x = -600 a window 680 wide still shows 80 pixels, enough to count as reachable.
    EXPECT_TRUE(PlacementReachable(QRect(-600, 10, 680, 500), screen));
    EXPECT_FALSE(PlacementReachable(QRect(3000, 100, 680, 500), screen));
    EXPECT_FALSE(PlacementReachable(QRect(100, -400, 680, 300), screen));
}

TEST(PlacementDefaults, FileLiesInTheUsersConfigFolder) {
    TempDir dir;
    ScopedEnv env("XDG_CONFIG_HOME", dir.path().string());
    EXPECT_EQ(FormIniPath(), QString::fromStdString((dir / "lexaro/Form.ini").string()));
}

TEST(MainFormCaptions, OneRowPerControlAndOnlyValueOneIsFrench) {
    std::set<std::string_view> names;
    for (const auto& row : MainFormCaptions) {
        // insert() reports false for a name already seen, so a control listed twice fails here.
        EXPECT_TRUE(names.insert(row.control).second) << row.control;
        EXPECT_NE(row.english, row.french) << row.control;
        // Values other than 1 fall back to English.
        for (int language : {0, 2, -1})
            EXPECT_EQ(MainFormCaption(row.control, language), row.english);
        EXPECT_EQ(MainFormCaption(row.control, 1), row.french);
    }
    EXPECT_EQ(MainFormCaption("CenterMenu", 0), "Launch \"Dovrel\"");
    // An unknown control gives an empty caption.
    EXPECT_TRUE(MainFormCaption("Status", 1).empty());
}
