#!/usr/bin/python3
"""What the tests do to Writer by hand, over UNO: one action a run.

  writerdriver.py --office SOCKET [--timeout S] install OXT
  writerdriver.py --office SOCKET [--timeout S] open FILE [readonly]   (closes the others)
  writerdriver.py --office SOCKET [--timeout S] select START LENGTH    (characters of the body text)
  writerdriver.py --office SOCKET [--timeout S] text
  writerdriver.py --office SOCKET [--timeout S] toolbar NAME            (the bar in the layout)
  writerdriver.py --office SOCKET [--timeout S] press NAME              (dispatches its first command)
  writerdriver.py --office SOCKET [--timeout S] dispatch URL

SOCKET is the one the Lexaro extension listens on in the office's runtime
folder; S bounds the wait for it (60 seconds). Prints one JSON object. Kept
apart from the bridge's own helper so that what the tests read back does
not pass through the code under test; it does not check who serves the
socket, so that run as another user it shows what the office lets through.
"""

import json
import os
import socket
import sys
import time

import uno
import unohelper
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import XConnection


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


class Connection(unohelper.Base, XConnection):
    def __init__(self, sock):
        self.sock = sock

    def read(self, _bytes, count):
        data = bytearray()
        while len(data) < count:
            try:
                chunk = self.sock.recv(count - len(data))
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        return len(data), uno.ByteSequence(bytes(data))

    def write(self, data):
        self.sock.sendall(data.value)

    def flush(self):
        pass

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def getDescription(self):
        return "writerdriver"


def connect(path, timeout):
    deadline = time.monotonic() + timeout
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
    local = uno.getComponentContext()
    factory = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.BridgeFactory", local)
    bridge = factory.createBridge("", "urp", Connection(sock), None)
    return bridge.getInstance("StarOffice.ComponentContext")


def writer_doc(desktop):
    components = desktop.getComponents().createEnumeration()
    while components.hasMoreElements():
        c = components.nextElement()
        if c.supportsService("com.sun.star.text.TextDocument"):
            return c
    raise RuntimeError("no Writer document is open")


def toolbar(ctx, doc, name):
    """The toolbar of that UI name in the document's window, as Writer's
    layout manager has it."""
    supplier = ctx.ServiceManager.createInstanceWithContext(
        "com.sun.star.ui.ModuleUIConfigurationManagerSupplier", ctx)
    cfg = supplier.getUIConfigurationManager("com.sun.star.text.TextDocument")
    layout = doc.getCurrentController().getFrame().LayoutManager
    for element in layout.getElements():
        url = element.ResourceURL
        if not url.startswith("private:resource/toolbar/") or not cfg.hasSettings(url):
            continue
        settings = cfg.getSettings(url, False)
        try:
            ui_name = settings.getPropertyValue("UIName")
        except Exception:
            ui_name = ""
        if ui_name != name:
            continue
        shown = element.getSettings(False)  # what the toolbar itself holds
        buttons = []
        for i in range(shown.getCount()):
            item = {p.Name: p.Value for p in shown.getByIndex(i)}
            buttons.append({"command": item.get("CommandURL", ""), "label": item.get("Label", ""),
                            "visible": bool(item.get("IsVisible", True))})
        return {"url": url, "visible": bool(layout.isElementVisible(url)), "buttons": buttons}
    return None


def main():
    args = sys.argv[1:]
    office = ""
    timeout = 60.0
    while args[:1] in (["--office"], ["--timeout"]):
        if args[0] == "--office":
            office = args[1]
        else:
            timeout = float(args[1])
        args = args[2:]
    op = args[0]
    ctx = connect(office, timeout)
    smgr = ctx.ServiceManager
    desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    result = {}
    if op == "install":
        manager = ctx.getValueByName("/singletons/com.sun.star.deployment.ExtensionManager")
        manager.addExtension(uno.systemPathToFileUrl(args[1]), (), "user", None, None)
    elif op == "open":
        components = desktop.getComponents().createEnumeration()
        while components.hasMoreElements():
            components.nextElement().close(True)
        readonly = len(args) > 2 and args[2] == "readonly"
        desktop.loadComponentFromURL(uno.systemPathToFileUrl(args[1]), "_blank", 0,
                                     (prop("ReadOnly", readonly), prop("Hidden", False)))
    elif op == "select":
        doc = writer_doc(desktop)
        cursor = doc.getText().createTextCursor()
        cursor.gotoStart(False)
        cursor.goRight(int(args[1]), False)
        cursor.goRight(int(args[2]), True)
        doc.getCurrentController().select(cursor)
        result["selected"] = cursor.getString()
    elif op == "text":
        doc = writer_doc(desktop)
        paragraphs = []
        enum = doc.getText().createEnumeration()
        while enum.hasMoreElements():
            paragraphs.append(enum.nextElement().getString())
        result["paragraphs"] = paragraphs
        result["modified"] = bool(doc.isModified())
    elif op == "toolbar":
        result["toolbar"] = toolbar(ctx, writer_doc(desktop), args[1])
    elif op in ("press", "dispatch"):
        doc = writer_doc(desktop)
        url = args[1]
        if op == "press":
            bar = toolbar(ctx, doc, args[1])
            if not bar or not bar["buttons"]:
                raise RuntimeError("no toolbar " + args[1])
            url = bar["buttons"][0]["command"]
        helper = smgr.createInstanceWithContext("com.sun.star.frame.DispatchHelper", ctx)
        helper.executeDispatch(doc.getCurrentController().getFrame(), url, "", 0, ())
        result["url"] = url
    else:
        raise RuntimeError("unknown action " + op)
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    # Ended without Python's shutdown, which would tear the bridge's reader
    # thread out of Connection.read and abort.
    try:
        code = main()
    except Exception as e:
        print("writerdriver: %s" % (getattr(e, "Message", "") or e), file=sys.stderr)
        code = 1
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(code)
