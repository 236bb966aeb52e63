#!/usr/bin/python3
"""Time from running `pellisk --hotkey` to the "Interface Translator" dialog
mapped on the X server (MapNotify on the root window, no window manager),
then hides it again with Esc. Runs alternate with the same message sent by
dbus-send to the first copy: the floor a command can reach on this machine
at this moment. Prints "pellisk ms" and "dbus-send ms" lines.

    maplatency.py PELLISK RUNS"""
import ctypes
import ctypes.util
import statistics
import subprocess
import sys
import time

X = ctypes.CDLL(ctypes.util.find_library("X11"))
X.XOpenDisplay.restype = ctypes.c_void_p
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
X.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
X.XPending.argtypes = [ctypes.c_void_p]
SUBSTRUCTURE_NOTIFY = 1 << 19
MAP_NOTIFY, UNMAP_NOTIFY = 19, 18
TITLE = b"Interface Translator"

pellisk, runs = sys.argv[1], int(sys.argv[2])
# A window that goes away between its event and our look at it is no error.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_errors = ERROR_HANDLER(lambda d, e: 0)
X.XSetErrorHandler(ignore_errors)
dpy = X.XOpenDisplay(None)
root = X.XDefaultRootWindow(dpy)
X.XFlush.argtypes = [ctypes.c_void_p]
X.XSelectInput(dpy, root, SUBSTRUCTURE_NOTIFY)
# Sent now, not with the first wait: a map before that would go unseen.
X.XFlush(dpy)
event = (ctypes.c_long * 24)()


def wait_for(kind, known=None):
    """Window id of the next map of the dialog, or of the next unmap of the
    known dialog window (its name can't be read any more by then)."""
    while True:
        X.XNextEvent(dpy, event)
        if event[0] & 0xffffffff != kind:
            continue
        window = ctypes.c_ulong(event[5]).value  # XMapEvent.window
        if known is not None:
            if window == known:
                return window
            continue
        name = ctypes.c_char_p()
        if X.XFetchName(dpy, window, ctypes.byref(name)) and name.value == TITLE:
            return window


commands = {
    "pellisk": [pellisk, "--hotkey"],
    "dbus-send": ["dbus-send", "--session", "--print-reply", "--dest=org.lexaro.Pellisk",
                  "/org/lexaro/Pellisk", "org.lexaro.Pellisk.HotKey"],
}
times = {name: [] for name in commands}
for _ in range(runs):
    for name, argv in commands.items():
        start = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        window = wait_for(MAP_NOTIFY)
        times[name].append((time.perf_counter() - start) * 1000)
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window), "key", "Escape"],
                       check=True)
        wait_for(UNMAP_NOTIFY, window)
for name, ts in times.items():
    for t in ts:
        print(f"{name} {t:.1f}")
    print(f"{name}: median {statistics.median(ts):.1f} ms, min {min(ts):.1f}, max {max(ts):.1f}",
          file=sys.stderr)
