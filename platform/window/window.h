#pragma once

// Window handles, window messages and popup menus as the band and its host
// know them from the Windows API: a handle per host window with a class name,
// a text and a parent; FindWindow / FindWindowEx; SendMessage through a
// window procedure that can be replaced (subclassing); popup menus with
// insertion by position; the connection state.
//
// One table serves the whole process, so this library is a shared object
// that the host and every module it loads link (as every Windows program
// shares user32): a handle the host made is one the band can look up. The
// table holds no Qt type; a host keeps its widget in the handle's `native`
// pointer. Calls are safe from any thread; window procedures run on the
// caller's thread, outside the table's lock.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#define LEXARO_WINDOW_API __attribute__((visibility("default")))

namespace lexaro::win {

using HWND = std::uintptr_t;  // 0: no window
using HMENU = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr unsigned WM_SETTEXT = 0x000C;
inline constexpr unsigned WM_GETTEXT = 0x000D;
inline constexpr unsigned WM_GETTEXTLENGTH = 0x000E;
inline constexpr unsigned WM_KEYDOWN = 0x0100;
inline constexpr unsigned WM_KEYUP = 0x0101;
inline constexpr unsigned WM_CHAR = 0x0102;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_RBUTTONDOWN = 0x0204;
inline constexpr unsigned WM_PARENTNOTIFY = 0x0210;
inline constexpr unsigned WM_THEMECHANGED = 0x031A;

inline constexpr unsigned VK_TAB = 0x09;

struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct MSG {
    HWND hwnd = 0;
    std::uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::uint32_t time = 0;
    POINT pt;
};

using WindowProc = std::function<LRESULT(HWND, unsigned, WPARAM, LPARAM)>;

// A new handle: child of `parent` (0: a top-level window), appended after
// its existing siblings. `native` is the host's own object for the window.
LEXARO_WINDOW_API HWND CreateWindowHandle(std::string_view className, std::string_view text,
                                          HWND parent = 0, void* native = nullptr);
// Forgets the window and all its descendants; false for an unknown handle.
LEXARO_WINDOW_API bool DestroyWindowHandle(HWND window);
LEXARO_WINDOW_API bool IsWindow(HWND window);
LEXARO_WINDOW_API HWND GetParent(HWND window);
LEXARO_WINDOW_API std::string GetClassName(HWND window);
LEXARO_WINDOW_API void* WindowNative(HWND window);
// The handle whose native pointer is `native`, 0 when none.
LEXARO_WINDOW_API HWND WindowFromNative(const void* native);

// The first top-level window, in creation order, whose class name and text
// equal the given ones exactly; a null argument matches any. 0 when none.
LEXARO_WINDOW_API HWND FindWindow(const char* className, const char* windowName);
// The first direct child of `parent` after `childAfter` (0: from the first
// child) that matches; parent 0 searches the top-level windows.
LEXARO_WINDOW_API HWND FindWindowEx(HWND parent, HWND childAfter, const char* className,
                                    const char* windowName);

// Calls the window's procedure; 0 for an unknown handle.
LEXARO_WINDOW_API LRESULT SendMessage(HWND window, unsigned message, WPARAM wParam, LPARAM lParam);
// What a window does with a message it does not handle: WM_SETTEXT stores the
// text (lParam: const char*), WM_GETTEXT copies at most wParam - 1 bytes and
// a terminating zero into the buffer at lParam and returns the bytes copied
// (nothing for wParam 0), WM_GETTEXTLENGTH gives the stored length, every
// other message gives 0.
LEXARO_WINDOW_API LRESULT DefWindowProc(HWND window, unsigned message, WPARAM wParam,
                                        LPARAM lParam);
// Puts `proc` in place of the window's procedure and returns the one it
// replaced (the default procedure as a callable when none was set).
LEXARO_WINDOW_API WindowProc SetWindowProc(HWND window, WindowProc proc);

// WM_SETTEXT / WM_GETTEXT through the window's procedure.
LEXARO_WINDOW_API bool SetWindowText(HWND window, std::string_view text);
LEXARO_WINDOW_API std::string GetWindowText(HWND window, std::size_t limit = 256);

// The character messages of a key press (WM_KEYDOWN of a printable key
// sends WM_CHAR to the same window); true when it made one.
LEXARO_WINDOW_API bool TranslateMessage(const MSG& message);
// Hands the message to its window's procedure.
LEXARO_WINDOW_API LRESULT DispatchMessage(const MSG& message);

// Popup menus.
inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_BYCOMMAND = 0x0000;
inline constexpr unsigned MF_SEPARATOR = 0x0800;
inline constexpr unsigned MF_BYPOSITION = 0x0400;

struct MenuItem {
    unsigned id = 0;
    std::string text;
    bool separator = false;
};

LEXARO_WINDOW_API HMENU CreatePopupMenu();
LEXARO_WINDOW_API bool DestroyMenu(HMENU menu);
// MF_BYPOSITION: the item goes before the item at `position` (at the end
// when there are fewer items). By command: before the item whose id is
// `position`; false when there is none.
LEXARO_WINDOW_API bool InsertMenu(HMENU menu, unsigned position, unsigned flags, unsigned id,
                                  const char* text);
LEXARO_WINDOW_API bool AppendMenu(HMENU menu, unsigned flags, unsigned id, const char* text);
// -1 for an unknown menu.
LEXARO_WINDOW_API int GetMenuItemCount(HMENU menu);
LEXARO_WINDOW_API std::vector<MenuItem> GetMenuItems(HMENU menu);

// InternetGetConnectedState: true, with INTERNET_CONNECTION_LAN in `flags`,
// when a network interface other than loopback is up and has an address.
// LEXARO_CONNECTION=offline makes it report no connection (tests, and
// trying the band's warning), =online a connection whatever the interfaces.
inline constexpr std::uint32_t INTERNET_CONNECTION_LAN = 0x02;
inline constexpr std::uint32_t INTERNET_CONNECTION_OFFLINE = 0x20;
LEXARO_WINDOW_API bool InternetGetConnectedState(std::uint32_t* flags, std::uint32_t reserved);

}  // namespace lexaro::win
