#!/usr/bin/python3
"""The Writer side of lexaro-writer: reaches a running LibreOffice over UNO.

lexaro-writer runs this script as a child and speaks JSON lines with it: one
request a line on standard input, one answer a line on standard output
({"ok": true, ...} or {"ok": false, "error": text}). The first line it writes
tells whether the office could be reached.

The office is reached over the socket the Writer extension listens on in the
session's private runtime folder (--office PATH): a URP bridge of our own
over that socket, whose other end must be this user's.

Requests (positions count UTF-16 units of the document text, in which every
paragraph ends with "\\r"):
  {"op": "document"}   -> open, text, start, end, readOnly of the active
                           Writer document and its selection
  {"op": "paste", "start", "end", "html", "text"}
                        -> the range replaced by the HTML (or the plain text)
  {"op": "bars", "bars": [{"name", "visible", "controls": [{"id", "caption",
                          "visible"}]}]}
                        -> Writer's toolbars made to match the command bars
  {"op": "ping"}

A ping also shows the bars in Writer windows opened since the last request.
The buttons' commands ("vnd.lexaro.bridge:Click?id=N") are handled by the
Writer extension, which tells lexaro-writer over its local socket; nothing
of this script stays inside the office, so a bridge that ends abnormally
leaves Writer working.

Only Python and UNO run here; Qt stays in lexaro-writer.
"""

import json
import os
import socket
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue

# lexarosocket.py is installed beside this script.
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from lexarosocket import SocketConnection, peer_uid  # noqa: E402

TOOLBAR_PREFIX = "private:resource/toolbar/custom_lexaro_"
PROTOCOL = "vnd.lexaro.bridge:"
COMMAND_PREFIX = PROTOCOL + "Click?id="
WRITER_MODULE = "com.sun.star.text.TextDocument"
TOOLBAR_TYPE = 3  # com.sun.star.ui.UIElementType.TOOLBAR
ITEM_STYLE_TEXT = 64  # com.sun.star.ui.ItemStyle.TEXT


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def utf16_len(s):
    return len(s.encode("utf-16-le")) // 2


def word_text(s):
    # Writer ends paragraphs with "\n" in getString(); Word's object model
    # with "\r". Both are one unit, so positions stay the same.
    return s.replace("\r\n", "\r").replace("\n", "\r")


def connect_office(path, deadline):
    """A socket connected to the office's, once it listens; its other end
    must be our own user."""
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
            break
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)
    uid = peer_uid(sock)
    if uid != os.getuid():
        sock.close()
        raise RuntimeError("the socket is served by user %d, not by this user" % uid)
    return sock


class Office:
    def __init__(self, office, timeout):
        self.adopted = []  # frames that show the current bars
        # Writer does not take back a toolbar resource it has removed in the
        # same run, so each bar that appears gets a name not used before.
        self.session = os.urandom(4).hex()
        self.generation = 0
        self.urls = {}  # bar name -> its toolbar resource
        self.last_bars = []
        local = uno.getComponentContext()
        factory = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.BridgeFactory", local)
        sock = connect_office(office, time.monotonic() + timeout)
        self.bridge = factory.createBridge("", "urp", SocketConnection(sock, office), None)
        self.ctx = self.bridge.getInstance("StarOffice.ComponentContext")
        if self.ctx is None:
            raise RuntimeError("the office offers no component context")
        self.smgr = self.ctx.ServiceManager
        self.desktop = self.smgr.createInstanceWithContext(
            "com.sun.star.frame.Desktop", self.ctx)

    def frames(self):
        return [d.getCurrentController().getFrame() for d in self.writer_docs()]

    def adopt_frames(self):
        """Windows opened since the bars were last shown get them too."""
        frames = self.frames()
        new = [f for f in frames if not any(f == a for a in self.adopted)]
        self.adopted = frames
        if new and self.last_bars:
            self.show_bars(new)

    def writer_docs(self):
        docs = []
        components = self.desktop.getComponents().createEnumeration()
        while components.hasMoreElements():
            c = components.nextElement()
            if c.supportsService(WRITER_MODULE):
                docs.append(c)
        return docs

    def active_doc(self):
        current = self.desktop.getCurrentComponent()
        if current is not None and current.supportsService(WRITER_MODULE):
            return current
        docs = self.writer_docs()
        return docs[0] if docs else None

    def document(self, _req):
        doc = self.active_doc()
        if doc is None:
            return {"open": False}
        text = doc.getText()
        whole = word_text(text.getString())
        start = end = 0
        try:
            selection = doc.getCurrentController().getSelection()
            rng = selection.getByIndex(0)
            cursor = text.createTextCursor()
            cursor.gotoStart(False)
            cursor.gotoRange(rng.getStart(), True)
            start = utf16_len(word_text(cursor.getString()))
            cursor.gotoStart(False)
            cursor.gotoRange(rng.getEnd(), True)
            end = utf16_len(word_text(cursor.getString()))
        except Exception:
            # A selection outside the body text (a frame, a shape, a table
            # cell of another text) reads as the insertion point at the start.
            start = end = 0
        return {"open": True, "text": whole, "start": min(start, end),
                "end": max(start, end), "readOnly": bool(doc.isReadonly())}

    def paste(self, req):
        doc = self.active_doc()
        if doc is None:
            raise RuntimeError("No document is open.")
        if doc.isReadonly():
            raise RuntimeError("This document is read-only and cannot be changed.")
        text = doc.getText()
        cursor = text.createTextCursor()
        cursor.gotoStart(False)
        self.go_right(cursor, int(req["start"]), False)
        self.go_right(cursor, int(req["end"]) - int(req["start"]), True)
        cursor.setString("")
        html = req.get("html") or ""
        if html:
            fd, path = tempfile.mkstemp(prefix="lexaro-paste-", suffix=".html")
            try:
                with os.fdopen(fd, "w", encoding="utf-8") as f:
                    f.write(html)
                cursor.insertDocumentFromURL(
                    uno.systemPathToFileUrl(path),
                    (prop("FilterName", "HTML (StarWriter)"),))
            finally:
                os.unlink(path)
        else:
            from com.sun.star.text.ControlCharacter import PARAGRAPH_BREAK
            lines = (req.get("text") or "").replace("\r\n", "\n").replace("\r", "\n")
            for i, line in enumerate(lines.split("\n")):
                if i:
                    text.insertControlCharacter(cursor, PARAGRAPH_BREAK, False)
                text.insertString(cursor, line, False)
        return {}

    @staticmethod
    def go_right(cursor, count, expand):
        while count > 0:
            step = min(count, 32767)  # goRight takes a 16-bit count
            if not cursor.goRight(step, expand):
                break
            count -= step

    def bars(self, req):
        self.last_bars = req.get("bars", [])
        self.adopted = self.frames()
        self.show_bars(self.adopted)
        return {}

    def show_bars(self, frames):
        supplier = self.smgr.createInstanceWithContext(
            "com.sun.star.ui.ModuleUIConfigurationManagerSupplier", self.ctx)
        cfg = supplier.getUIConfigurationManager(WRITER_MODULE)
        wanted = {}
        for bar in self.last_bars:
            wanted[self.toolbar_url(bar["name"])] = bar
        self.urls = {name: url for name, url in self.urls.items()
                     if any(b["name"] == name for b in self.last_bars)}
        for info in cfg.getUIElementsInfo(TOOLBAR_TYPE):
            url = next((p.Value for p in info if p.Name == "ResourceURL"), "")
            if url.startswith(TOOLBAR_PREFIX) and url not in wanted:
                for frame in frames:
                    frame.LayoutManager.destroyElement(url)
                cfg.removeSettings(url)
        for url, bar in wanted.items():
            settings = cfg.createSettings()
            settings.UIName = bar["name"]
            for i, control in enumerate(bar.get("controls", [])):
                item = (
                    prop("CommandURL", COMMAND_PREFIX + str(control["id"])),
                    prop("Label", control.get("caption", "").replace("&", "~")),
                    prop("Type", 0),
                    prop("Style", ITEM_STYLE_TEXT),
                    prop("IsVisible", bool(control.get("visible", True))),
                )
                uno.invoke(settings, "insertByIndex",
                           (i, uno.Any("[]com.sun.star.beans.PropertyValue", item)))
            if cfg.hasSettings(url):
                cfg.replaceSettings(url, settings)
            else:
                cfg.insertSettings(url, settings)
            for frame in frames:
                layout = frame.LayoutManager
                if bar.get("visible", True):
                    # Docked where Writer puts new toolbars: floating a
                    # toolbar with a live command aborts a headless office.
                    layout.createElement(url)
                    layout.showElement(url)
                else:
                    layout.hideElement(url)

    def toolbar_url(self, name):
        # Resource names take letters, digits and "_"; the bar's own name is
        # the toolbar's UIName.
        if name not in self.urls:
            self.generation += 1
            self.urls[name] = "%s%s_%d_%s" % (TOOLBAR_PREFIX, self.session, self.generation,
                                             name.encode("utf-8").hex())
        return self.urls[name]

    def ping(self, _req):
        self.adopt_frames()  # also a round trip to the office
        return {}


def main():
    office_path = ""
    timeout = 30.0
    args = sys.argv[1:]
    while args:
        a = args.pop(0)
        if a == "--office" and args:
            office_path = args.pop(0)
        elif a == "--timeout" and args:
            timeout = float(args.pop(0))
    def write(obj):
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()

    try:
        office = Office(office_path, timeout)
    except Exception as e:
        message = getattr(e, "Message", "") or str(e)
        write({"ok": False,
               "error": "LibreOffice cannot be reached at " + office_path + ": " + message})
        return 1
    handlers = {"document": office.document, "paste": office.paste,
                "bars": office.bars, "ping": office.ping}
    write({"ok": True})
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            req = json.loads(line)
            handler = handlers.get(req.get("op"))
            if handler is None:
                raise RuntimeError("unknown request " + str(req.get("op")))
            answer = handler(req)
            answer["ok"] = True
        except Exception as e:
            message = getattr(e, "Message", "") or str(e)
            answer = {"ok": False, "error": message}
        write(answer)
    office.bridge.dispose()
    return 0


if __name__ == "__main__":
    # Ended without Python's shutdown: the bridge's reader thread runs in
    # SocketConnection.read, and a thread that shutdown tears out of Python
    # code aborts the process.
    code = main()
    sys.stdout.flush()
    os._exit(code)
