// The window layer as a band sees it: the host's frame found by class and
// title, bars found among direct children only, text read within a limit,
// procedures replaced and chained, menus filled by position.

#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testsupport.h"

using namespace lexaro::win;

namespace {

// A frame as the browser host names its windows, destroyed with the test.
struct Frame {
    // The chain is frame, WorkerW, ReBarWindow32, ComboBoxEx32. Each handle is the parent argument
    // of the next call, so the windows must be created from the top down. The address becomes the
    // text of the innermost window.
    explicit Frame(const std::string& title, const std::string& address = "http://a/") {
        frame = CreateWindowHandle("IEFrame", title);
        worker = CreateWindowHandle("WorkerW", "", frame);
        rebar = CreateWindowHandle("ReBarWindow32", "", worker);
        combo = CreateWindowHandle("ComboBoxEx32", address, rebar);
    }
    // Only the top window is destroyed here. The windows below go with it, which
    // DestroyingAFrameForgetsItsDescendants checks for the combo.
    ~Frame() { DestroyWindowHandle(frame); }
    HWND frame, worker, rebar, combo;
};

}  // namespace

// Frames a and b share class and title, so the first search must give a, the one created earlier.
// Frame c shows that a title which merely begins the same way is no match.
TEST(WindowTree, FindWindowMatchesClassAndExactTitleInCreationOrder) {
    Frame a("Page");
    Frame b("Page");
    Frame c("Page two");
    EXPECT_EQ(FindWindow("IEFrame", "Page"), a.frame);
    EXPECT_EQ(FindWindow("ieframe", "Page two"), c.frame);  // class names ignore case
    EXPECT_EQ(FindWindow("IEFrame", "page"), 0u);           // titles do not
    EXPECT_EQ(FindWindow("IEFrame", "Pag"), 0u);
    EXPECT_EQ(FindWindow("WorkerW", nullptr), 0u);  // children are not top-level
    // Parent 0 searches the top-level windows, and a.frame makes the search resume behind a, so
    // the next match is b.
    EXPECT_EQ(FindWindowEx(0, a.frame, "IEFrame", "Page"), b.frame);
}

// The rebar is a grandchild of the frame, so a search from the frame misses it. Code that wants
// the combo has to walk down one level at a time.
TEST(WindowTree, FindWindowExSearchesDirectChildrenOnly) {
    Frame f("T");
    EXPECT_EQ(FindWindowEx(f.frame, 0, "WorkerW", nullptr), f.worker);
    EXPECT_EQ(FindWindowEx(f.frame, 0, "ReBarWindow32", nullptr), 0u);
    EXPECT_EQ(FindWindowEx(f.rebar, 0, "ComboBoxEx32", nullptr), f.combo);
    // This window needs no destroy call of its own, because it hangs below f and goes when f does.
    const HWND second = CreateWindowHandle("ComboBoxEx32", "other", f.rebar);
    EXPECT_EQ(FindWindowEx(f.rebar, 0, "ComboBoxEx32", nullptr), f.combo);
    EXPECT_EQ(FindWindowEx(f.rebar, f.combo, "ComboBoxEx32", nullptr), second);
    EXPECT_EQ(FindWindowEx(f.rebar, second, "ComboBoxEx32", nullptr), 0u);
    EXPECT_EQ(GetParent(second), f.rebar);
}

TEST(WindowTree, DestroyingAFrameForgetsItsDescendants) {
    // The handle is copied out of the block because f no longer exists when the checks after it
    // run.
    HWND combo = 0;
    {
        Frame f("Gone");
        combo = f.combo;
        EXPECT_TRUE(IsWindow(combo));
    }
    EXPECT_FALSE(IsWindow(combo));
    EXPECT_EQ(FindWindow("IEFrame", "Gone"), 0u);
    // A message to a destroyed window is answered with 0, the same value an existing window with
    // empty text would give.
    EXPECT_EQ(SendMessage(combo, WM_GETTEXTLENGTH, 0, 0), 0);
}

struct TextRow {
    const char* label;
    std::string text;
    // The limit counts the closing zero: "abc" with limit 3 leaves room for "ab", and limit 1 for
    // the zero alone.
    WPARAM limit;
    std::string expected;
};

class GetText : public testing::TestWithParam<TextRow> {};

TEST_P(GetText, CopiesAtMostLimitMinusOneBytesAndAZero) {
    const TextRow& row = GetParam();
    const HWND w = CreateWindowHandle("Edit", row.text);
    // The buffer must be larger than the largest limit in the rows, 255. The 'x' filling makes a
    // missing zero or an unwanted write visible.
    std::vector<char> buffer(300, 'x');
    const LRESULT n =
        SendMessage(w, WM_GETTEXT, row.limit, reinterpret_cast<LPARAM>(buffer.data()));
    // The result counts the copied bytes without the zero, so 300 bytes cut by limit 255 answer
    // 254.
    EXPECT_EQ(n, static_cast<LRESULT>(row.expected.size()));
    // With limit 0 the buffer holds no zero at all, so reading it as a C string would run past its
    // end. That case looks at the first byte instead.
    if (row.limit > 0) {
        EXPECT_EQ(std::string(buffer.data()), row.expected);
    } else {
        EXPECT_EQ(buffer[0], 'x');  // nothing written, not even the zero
    }
    DestroyWindowHandle(w);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, GetText,
    testing::Values(TextRow{"Whole", "http://a/b", 255, "http://a/b"},
                    TextRow{"LongCut", std::string(300, 'a'), 255, std::string(254, 'a')},
                    TextRow{"LimitThree", "abc", 3, "ab"}, TextRow{"LimitOne", "abc", 1, ""},
                    TextRow{"LimitZero", "abc", 0, ""}, TextRow{"EmptyText", "", 255, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(WindowProcs, ReplacedProcedureChainsToTheOneItReplaced) {
    const HWND w = CreateWindowHandle("TBandForm", "band");
    std::vector<unsigned> seen;
    // Declared before the lambda, which captures it by reference: it is still empty when the
    // lambda is made and must be filled before the first message arrives.
    WindowProc saved;
    saved = SetWindowProc(w, [&](HWND h, unsigned m, WPARAM wp, LPARAM lp) {
        seen.push_back(m);
        return saved(h, m, wp, lp);
    });
    EXPECT_TRUE(SetWindowText(w, "new text"));
    EXPECT_EQ(GetWindowText(w), "new text");  // the default procedure still answers
    SendMessage(w, WM_PARENTNOTIFY, WM_LBUTTONDOWN, 0);
    // Setting and reading the text reach the procedure as one message each, in call order, and the
    // notification follows.
    EXPECT_EQ(seen, (std::vector<unsigned>{WM_SETTEXT, WM_GETTEXT, WM_PARENTNOTIFY}));
    // The window is destroyed while seen and saved still exist, since its procedure refers to
    // both.
    DestroyWindowHandle(w);
    EXPECT_EQ(SendMessage(w, WM_PARENTNOTIFY, 0, 0), 0);
}

struct KeyRow {
    const char* label;
    unsigned message;
    WPARAM key;
    std::vector<std::pair<unsigned, WPARAM>> delivered;  // by TranslateMessage + DispatchMessage
};

class KeyMessages : public testing::TestWithParam<KeyRow> {};

TEST_P(KeyMessages, TranslateAddsCharactersForPrintableKeys) {
    const KeyRow& row = GetParam();
    const HWND w = CreateWindowHandle("Edit", "");
    std::vector<std::pair<unsigned, WPARAM>> got;
    // This procedure records and answers 0 without chaining, so got holds just what reached the
    // window, in order of arrival.
    SetWindowProc(w, [&](HWND, unsigned m, WPARAM wp, LPARAM) {
        got.emplace_back(m, wp);
        return 0;
    });
    MSG msg{w, row.message, row.key, 0, 0, {}};
    TranslateMessage(msg);
    DispatchMessage(msg);
    EXPECT_EQ(got, row.delivered);
    DestroyWindowHandle(w);
}

// Key 'A' gives the character 'a', which arrives before the key message itself. The arrow key has
// no character, and releasing a key adds none.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMessages,
    testing::Values(KeyRow{"Letter", WM_KEYDOWN, 'A', {{WM_CHAR, 'a'}, {WM_KEYDOWN, 'A'}}},
                    KeyRow{"Digit", WM_KEYDOWN, '7', {{WM_CHAR, '7'}, {WM_KEYDOWN, '7'}}},
                    KeyRow{"LeftArrow", WM_KEYDOWN, 0x25, {{WM_KEYDOWN, 0x25}}},
                    KeyRow{"KeyUp", WM_KEYUP, 'A', {{WM_KEYUP, 'A'}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Menus, InsertionByPositionPushesLaterItemsDown) {
    const HMENU m = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(m, MF_STRING, 1, "first"));
    ASSERT_TRUE(AppendMenu(m, MF_STRING, 2, "last"));
    // Three insertions at the same position read back in reverse order.
    ASSERT_TRUE(InsertMenu(m, 1, MF_BYPOSITION, 12, "c"));
    ASSERT_TRUE(InsertMenu(m, 1, MF_BYPOSITION, 11, "b"));
    ASSERT_TRUE(InsertMenu(m, 1, MF_BYPOSITION, 10, "a"));
    // A position beyond the last item is no error: the separator goes to the end.
    ASSERT_TRUE(InsertMenu(m, 99, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));  // past the end
    // By command, the 2 is an id and not a position, so the new item lands in front of "last",
    // wherever that stands by now.
    ASSERT_TRUE(InsertMenu(m, 2, MF_BYCOMMAND, 20, "before 2"));
    EXPECT_FALSE(InsertMenu(m, 77, MF_BYCOMMAND, 21, "no such command"));
    std::vector<std::string> texts;
    std::vector<unsigned> ids;
    for (const MenuItem& item : GetMenuItems(m)) {
        // The separator was inserted without a text, so a dash marks its place in the list.
        texts.push_back(item.separator ? "-" : item.text);
        ids.push_back(item.id);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "a", "b", "c", "before 2", "last", "-"}));
    EXPECT_EQ(ids, (std::vector<unsigned>{1, 10, 11, 12, 20, 2, 0}));
    EXPECT_EQ(GetMenuItemCount(m), 7);
    EXPECT_TRUE(DestroyMenu(m));
    // A destroyed menu counts -1, which keeps it apart from an empty one.
    EXPECT_EQ(GetMenuItemCount(m), -1);
    EXPECT_FALSE(InsertMenu(m, 0, MF_BYPOSITION, 1, "x"));
}

TEST(Connection, ForcedStatesOverrideTheInterfaces) {
    // Shared by all the calls below. Each one has to overwrite it, also when the answer is false.
    std::uint32_t flags = 0;
    {
        lexaro::test::ScopedEnv env("LEXARO_CONNECTION", "offline");
        EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
        EXPECT_EQ(flags, INTERNET_CONNECTION_OFFLINE);
    }
    {
        lexaro::test::ScopedEnv env("LEXARO_CONNECTION", "ONLINE");
        EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
        EXPECT_EQ(flags, INTERNET_CONNECTION_LAN);
    }
    // Without a forced state the answer and its flags agree.
    lexaro::test::ScopedEnv env("LEXARO_CONNECTION", std::nullopt);
    // The real answer depends on the machine running the test, so neither outcome is demanded.
    const bool up = InternetGetConnectedState(&flags, 0);
    EXPECT_EQ(flags, up ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE);
}
