/*
 * Keeps an in-process registry of windows and menus and answers window calls from it; nothing here
 * draws. Functions that read or change the registry hold its one mutex, which is not recursive, so
 * none may call another public function while holding it. Messages go through SendMessage, which
 * picks the window's own procedure or DefWindowProc, and the text helpers and key translation use
 * that same path, so a replaced procedure sees them too. The connection query at the end is
 * separate and reads the network interfaces.
 */
#include "platform/window/window.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/text/ascii.h"

namespace lexaro::win {

namespace {

struct Window {
    std::string className;
    std::string text;
    // 0 for a top-level window, else a handle present in the table: a window never outlives its
    // parent there, because destroying the parent removes the whole subtree.
    HWND parent = 0;
    void* native = nullptr;
    std::vector<HWND> children;
    std::shared_ptr<WindowProc> proc;  // null: the default procedure
};

struct Menu {
    std::vector<MenuItem> items;
};

struct Table {
    std::mutex mutex;
    // Windows and menus draw from this one counter, which only grows, so a menu never shares a
    // window's value and a destroyed handle is not handed out again. It is raised before use: the
    // first handle is 0x10020.
    std::uintptr_t next = 0x10010;  // handles look like the platform's: never small
    std::map<HWND, Window> windows;
    std::vector<HWND> topLevel;
    std::map<HMENU, Menu> menus;
};

Table& table() {
    static Table t;
    return t;
}

bool Matches(const Window& w, const char* className, const char* windowName) {
    // Class names compare without regard to case, as the platform's do;
    // titles compare exactly.
    if (className && !ascii::EqualNoCase(w.className, className))
        return false;
    return !windowName || w.text == windowName;
}

// Removes a window and its descendants, deepest first. The caller holds the mutex and has already
// unlinked `h` from its parent's list or the top-level list, which this leaves alone.
void Forget(Table& t, HWND h) {
    auto it = t.windows.find(h);
    if (it == t.windows.end())
        return;
    const std::vector<HWND> children = it->second.children;
    for (HWND c : children) Forget(t, c);
    t.windows.erase(h);
}

}  // namespace

HWND CreateWindowHandle(std::string_view className, std::string_view text, HWND parent,
                        void* native) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // An unknown parent makes the window top-level instead of failing the call.
    if (parent && !t.windows.count(parent))
        parent = 0;
    const HWND h = (t.next += 0x10);
    t.windows[h] = Window{std::string(className), std::string(text), parent, native, {}, nullptr};
    if (parent)
        t.windows[parent].children.push_back(h);
    else
        t.topLevel.push_back(h);
    return h;
}

bool DestroyWindowHandle(HWND window) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(window);
    if (it == t.windows.end())
        return false;
    const HWND parent = it->second.parent;
    // Indexing the map by parent adds no entry, since a listed window's parent is still in the
    // table.
    std::vector<HWND>& siblings = parent ? t.windows[parent].children : t.topLevel;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    Forget(t, window);
    return true;
}

bool IsWindow(HWND window) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.windows.count(window) != 0;
}

HWND GetParent(HWND window) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(window);
    return it == t.windows.end() ? 0 : it->second.parent;
}

std::string GetClassName(HWND window) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(window);
    return it == t.windows.end() ? std::string() : it->second.className;
}

void* WindowNative(HWND window) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(window);
    return it == t.windows.end() ? nullptr : it->second.native;
}

// A null pointer is refused first, or it would match a window created without a native object. The
// scan runs in handle order, so of several windows sharing one object the earliest created is
// found.
HWND WindowFromNative(const void* native) {
    if (!native)
        return 0;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    for (const auto& [h, w] : t.windows)
        if (w.native == native)
            return h;
    return 0;
}

HWND FindWindow(const char* className, const char* windowName) {
    return FindWindowEx(0, 0, className, windowName);
}

// Searches only direct children, or the top-level windows when parent is 0, in creation order.
// Passing the previous result as `childAfter` steps through all matches; a `childAfter` that is
// not in the searched list gives 0.
HWND FindWindowEx(HWND parent, HWND childAfter, const char* className, const char* windowName) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const std::vector<HWND>* list = &t.topLevel;
    if (parent) {
        auto it = t.windows.find(parent);
        if (it == t.windows.end())
            return 0;
        list = &it->second.children;
    }
    auto from = list->begin();
    if (childAfter) {
        from = std::find(list->begin(), list->end(), childAfter);
        if (from == list->end())
            return 0;
        ++from;
    }
    for (auto it = from; it != list->end(); ++it)
        if (Matches(t.windows[*it], className, windowName))
            return *it;
    return 0;
}

LRESULT DefWindowProc(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(window);
    if (it == t.windows.end())
        return 0;
    std::string& text = it->second.text;
    switch (message) {
        case WM_SETTEXT:
            text = lParam ? reinterpret_cast<const char*>(lParam) : "";
            return 1;
        case WM_GETTEXT: {
            char* buffer = reinterpret_cast<char*>(lParam);
            if (wParam == 0 || !buffer)
                return 0;
            // wParam counts the terminator: with room for 5, a text of 6 bytes is cut to 4 plus
            // the zero byte, and 4 is returned.
            const std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
            std::memcpy(buffer, text.data(), n);
            buffer[n] = '\0';
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(text.size());
        default:
            return 0;
    }
}

LRESULT SendMessage(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
    // The shared pointer is copied under the lock and called after its release. The procedure can
    // then call back into these functions without deadlock, and it stays alive even if it replaces
    // itself or destroys its window during the call.
    std::shared_ptr<WindowProc> proc;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.windows.find(window);
        if (it == t.windows.end())
            return 0;
        proc = it->second.proc;
    }
    if (proc)
        return (*proc)(window, message, wParam, lParam);
    return DefWindowProc(window, message, wParam, lParam);
}

WindowProc SetWindowProc(HWND window, WindowProc proc) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(window);
    if (it == t.windows.end())
        return {};
    std::shared_ptr<WindowProc> old =
        std::exchange(it->second.proc, std::make_shared<WindowProc>(std::move(proc)));
    if (old)
        return *old;
    // A window without its own procedure reports the default one, so the caller can pass messages
    // on to the result either way. Only an unknown window gives an empty result.
    return &DefWindowProc;
}

bool SetWindowText(HWND window, std::string_view text) {
    // The message carries just a pointer, so the view is copied to gain a terminating zero byte.
    const std::string copy(text);
    return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str())) != 0;
}

std::string GetWindowText(HWND window, std::size_t limit) {
    // `limit` includes the terminator, so at most limit - 1 bytes of text come back. The extra
    // byte keeps the buffer non-empty when limit is 0.
    std::vector<char> buffer(limit + 1, '\0');
    const LRESULT n =
        SendMessage(window, WM_GETTEXT, limit, reinterpret_cast<LPARAM>(buffer.data()));
    return std::string(buffer.data(), static_cast<std::size_t>(std::max<LRESULT>(n, 0)));
}

bool TranslateMessage(const MSG& message) {
    if (message.message != WM_KEYDOWN)
        return false;
    const WPARAM key = message.wParam;
    // Letters, digits and the space bar give characters; other keys do not.
    const bool printable = key == 0x20 || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z');
    if (!printable)
        return false;
    // No shift state is consulted, so letters come out in lower case: key 0x41 ('A') sends 0x61
    // ('a'). The character is sent at once, before this function returns.
    const WPARAM ch = key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
    SendMessage(message.hwnd, WM_CHAR, ch, message.lParam);
    return true;
}

LRESULT DispatchMessage(const MSG& message) {
    return SendMessage(message.hwnd, message.message, message.wParam, message.lParam);
}

HMENU CreatePopupMenu() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const HMENU h = (t.next += 0x10);
    t.menus[h] = Menu{};
    return h;
}

bool DestroyMenu(HMENU menu) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.menus.erase(menu) != 0;
}

bool InsertMenu(HMENU menu, unsigned position, unsigned flags, unsigned id, const char* text) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.menus.find(menu);
    if (it == t.menus.end())
        return false;
    std::vector<MenuItem>& items = it->second.items;
    MenuItem item{id, (flags & MF_SEPARATOR) || !text ? std::string() : std::string(text),
                  (flags & MF_SEPARATOR) != 0};
    if (flags & MF_BYPOSITION) {
        // A position past the end appends: 7 in a menu of three items becomes 3.
        const std::size_t at = std::min<std::size_t>(position, items.size());
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
        return true;
    }
    // Without MF_BYPOSITION, `position` is the id of the item to insert before. Separators are
    // skipped even if their id matches, and an id not found leaves the menu unchanged.
    auto before = std::find_if(items.begin(), items.end(),
                               [&](const MenuItem& m) { return !m.separator && m.id == position; });
    if (before == items.end())
        return false;
    items.insert(before, std::move(item));
    return true;
}

bool AppendMenu(HMENU menu, unsigned flags, unsigned id, const char* text) {
    // The largest position is clamped to the item count, which puts the item last.
    return InsertMenu(menu, 0xFFFFFFFFu, flags | MF_BYPOSITION, id, text);
}

int GetMenuItemCount(HMENU menu) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.menus.find(menu);
    // -1 tells an unknown menu from an empty one, which gives 0; GetMenuItems returns an empty
    // list for both.
    return it == t.menus.end() ? -1 : static_cast<int>(it->second.items.size());
}

std::vector<MenuItem> GetMenuItems(HMENU menu) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.menus.find(menu);
    return it == t.menus.end() ? std::vector<MenuItem>{} : it->second.items;
}

bool InternetGetConnectedState(std::uint32_t* flags, std::uint32_t) {
    auto answer = [&](bool connected) {
        if (flags)
            *flags = connected ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
        return connected;
    };
    // Any value other than these two words is ignored and the interfaces decide.
    if (const char* forced = std::getenv("LEXARO_CONNECTION")) {
        if (ascii::EqualNoCase(forced, "offline"))
            return answer(false);
        if (ascii::EqualNoCase(forced, "online"))
            return answer(true);
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return answer(false);
    bool up = false;
    for (ifaddrs* a = list; a && !up; a = a->ifa_next) {
        // An interface entry may come without an address, so the pointer is tested before its
        // family is read. Loopback is skipped because it is up even on a machine with no network.
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        const bool running = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
        const int family = a->ifa_addr->sa_family;
        // One running interface with an IPv4 or IPv6 address is enough. No traffic is sent, so
        // this does not show that any host can be reached.
        up = running && (family == AF_INET || family == AF_INET6);
    }
    freeifaddrs(list);
    return answer(up);
}

}  // namespace lexaro::win
