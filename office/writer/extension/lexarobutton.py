# Runs inside LibreOffice: the small pieces lexaro-writer needs there.
#
# WriterButton handles the commands "vnd.lexaro.bridge:Click?id=N" of the
# buttons lexaro-writer puts on Writer's toolbars: it tells lexaro-writer
# over its local socket and returns at once (the bridge then reads the
# document over UNO, which must not wait on this call).
#
# BridgeStarter runs when the office starts and when Writer shows its first
# window. It makes the office listen for lexaro-writer on a socket of its
# own in the session's private runtime folder ($XDG_RUNTIME_DIR, never a
# shared folder such as /tmp) and, at the first window, starts the bridge
# with that socket's path. Whoever connects must be this office's own user
# (SO_PEERCRED); anyone else is cut off before a byte of UNO is spoken.
#
# No Qt and no Lexaro code are loaded into the office.

import os
import shutil
import socket
import stat
import subprocess
import sys
import threading

import unohelper
from com.sun.star.frame import XDispatch, XDispatchProvider, XTerminateListener
from com.sun.star.lang import XEventListener, XInitialization, XServiceInfo
from com.sun.star.bridge import XInstanceProvider
from com.sun.star.task import XJob

# pythonpath/ beside this file is on the path of the office's Python.
from lexarosocket import SocketConnection, peer_uid

PROTOCOL = "vnd.lexaro.bridge:"
BRIDGE_PROGRAM = "/usr/lib/lexaro/lexaro-writer"
CLICK_SOCKET = "lexaro-writer.sock"
OFFICE_SOCKET_PREFIX = "lexaro-writer-office-"


def log(message):
    sys.stderr.write("lexaro-writer extension: %s\n" % message)
    sys.stderr.flush()


def runtime_folder():
    """$XDG_RUNTIME_DIR when it is a folder only this user can enter, else
    None: nothing of the bridge goes anywhere another account could reach."""
    path = os.environ.get("XDG_RUNTIME_DIR")
    if not path or not os.path.isabs(path):
        return None
    try:
        st = os.stat(path)
    except OSError:
        return None
    if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.getuid() or st.st_mode & 0o077:
        return None
    return path


class ContextProvider(unohelper.Base, XInstanceProvider):
    def __init__(self, ctx):
        self.ctx = ctx

    def getInstance(self, name):
        if name == "StarOffice.ComponentContext":
            return self.ctx
        return None


class BridgeEnd(unohelper.Base, XEventListener):
    """Forgets a bridge once it is disposed (its connection ended)."""

    def __init__(self, bridges):
        self.bridges = bridges

    def disposing(self, event):
        self.bridges[:] = [b for b in self.bridges if b != event.Source]


class OfficeListener(unohelper.Base, XTerminateListener):
    """The office's end of lexaro-writer's connection: one socket per office
    process in the private runtime folder, each connection of our own user
    made a URP bridge to the office."""

    def __init__(self, ctx, folder):
        self.ctx = ctx
        self.path = os.path.join(folder, "%s%d.sock" % (OFFICE_SOCKET_PREFIX, os.getpid()))
        self.bridges = []
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            os.unlink(self.path)  # left by an office of the same number that ended abnormally
        except OSError:
            pass
        self.server.bind(self.path)
        os.chmod(self.path, 0o600)
        self.server.listen(8)
        threading.Thread(target=self.serve, name="lexaro-writer office", daemon=True).start()
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        desktop.addTerminateListener(self)

    def serve(self):
        factory = self.ctx.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.BridgeFactory", self.ctx)
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return  # closed at the office's end
            try:
                uid = peer_uid(conn)
                if uid != os.getuid():
                    log("refused a connection of user %d" % uid)
                    conn.close()
                    continue
                bridge = factory.createBridge("", "urp", SocketConnection(conn, "lexaro-writer"),
                                              ContextProvider(self.ctx))
                self.bridges.append(bridge)
                bridge.addEventListener(BridgeEnd(self.bridges))
            except Exception as e:
                log("connection failed: %s" % e)
                conn.close()

    def close(self):
        try:
            os.unlink(self.path)
        except OSError:
            pass
        try:
            self.server.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.server.close()

    def queryTermination(self, event):
        pass

    def notifyTermination(self, event):
        self.close()

    def disposing(self, event):
        pass


_listener = None
_listener_lock = threading.Lock()


def office_socket(ctx):
    """The office's socket for lexaro-writer, listening from the first call;
    None without a private runtime folder."""
    global _listener
    with _listener_lock:
        if _listener is None:
            folder = runtime_folder()
            if folder is None:
                log("XDG_RUNTIME_DIR is not set or not private to this user: "
                    "lexaro-writer cannot be reached safely and is not started")
                return None
            try:
                _listener = OfficeListener(ctx, folder)
            except OSError as e:
                log("cannot listen in %s: %s" % (folder, e))
                return None
        return _listener.path


class WriterButton(unohelper.Base, XDispatchProvider, XDispatch, XInitialization, XServiceInfo):
    IMPLEMENTATION = "com.velmora.lexaro.WriterButton"
    SERVICES = ("com.sun.star.frame.ProtocolHandler",)

    def __init__(self, ctx, *args):
        self.ctx = ctx

    def initialize(self, args):
        pass

    def queryDispatch(self, url, target, flags):
        return self if url.Protocol == PROTOCOL else None

    def queryDispatches(self, requests):
        return tuple(self.queryDispatch(r.FeatureURL, r.FrameName, r.SearchFlags)
                     for r in requests)

    def dispatch(self, url, args):
        command = url.Complete[len(PROTOCOL):]
        folder = runtime_folder()
        if folder is None:
            return
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(2)
                s.connect(os.path.join(folder, CLICK_SOCKET))
                if peer_uid(s) != os.getuid():
                    return
                s.sendall((command + "\n").encode("utf-8"))
        except OSError:
            # No bridge listening: the button does nothing, as a button of
            # an unloaded add-in would.
            pass

    def addStatusListener(self, listener, url):
        pass

    def removeStatusListener(self, listener, url):
        pass

    def getImplementationName(self):
        return self.IMPLEMENTATION

    def supportsService(self, name):
        return name in self.SERVICES

    def getSupportedServiceNames(self):
        return self.SERVICES


def event_name(args):
    for arg in args or ():
        if arg.Name == "Environment":
            for item in arg.Value:
                if item.Name == "EventName":
                    return item.Value
    return ""


class BridgeStarter(unohelper.Base, XJob, XServiceInfo):
    IMPLEMENTATION = "com.velmora.lexaro.BridgeStarter"
    SERVICES = ("com.sun.star.task.Job",)

    def __init__(self, ctx, *args):
        self.ctx = ctx

    def execute(self, args):
        path = office_socket(self.ctx)
        if path is None or event_name(args) != "onFirstVisibleTask":
            return None
        if os.environ.get("LEXARO_WRITER_NO_AUTOSTART"):
            return None
        program = os.environ.get("LEXARO_WRITER_BRIDGE") or BRIDGE_PROGRAM
        if not os.access(program, os.X_OK):
            program = shutil.which("lexaro-writer")
        if not program:
            return None
        # Its messages (a refusal, say) go where the office's own go.
        subprocess.Popen([program, "--office", path], start_new_session=True,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return None

    def getImplementationName(self):
        return self.IMPLEMENTATION

    def supportsService(self, name):
        return name in self.SERVICES

    def getSupportedServiceNames(self):
        return self.SERVICES


g_ImplementationHelper = unohelper.ImplementationHelper()
g_ImplementationHelper.addImplementation(WriterButton, WriterButton.IMPLEMENTATION,
                                         WriterButton.SERVICES)
g_ImplementationHelper.addImplementation(BridgeStarter, BridgeStarter.IMPLEMENTATION,
                                         BridgeStarter.SERVICES)
