# Runs inside LibreOffice: the two small pieces lexaro-writer needs there.
#
# WriterButton handles the commands "vnd.lexaro.bridge:Click?id=N" of the
# buttons lexaro-writer puts on Writer's toolbars: it tells lexaro-writer
# over its local socket and returns at once (the bridge then reads the
# document over UNO, which must not wait on this call).
#
# BridgeStarter runs when Writer shows its first window and starts
# lexaro-writer, which connects over the pipe the office listens on from its
# start (Setup.xcu).
#
# No Qt and no Lexaro code are loaded into the office.

import os
import shutil
import socket
import subprocess

import uno
import unohelper
from com.sun.star.frame import XDispatch, XDispatchProvider
from com.sun.star.lang import XInitialization, XServiceInfo
from com.sun.star.task import XJob

PROTOCOL = "vnd.lexaro.bridge:"
PIPE_NAME = "lexaro-writer"
BRIDGE_PROGRAM = "/usr/lib/lexaro/lexaro-writer"


def socket_path():
    explicit = os.environ.get("LEXARO_WRITER_SOCKET")
    if explicit:
        return explicit
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime:
        return os.path.join(runtime, "lexaro-writer.sock")
    return "/tmp/lexaro-writer-%d.sock" % os.getuid()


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
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(2)
                s.connect(socket_path())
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


class BridgeStarter(unohelper.Base, XJob, XServiceInfo):
    IMPLEMENTATION = "com.velmora.lexaro.BridgeStarter"
    SERVICES = ("com.sun.star.task.Job",)

    def __init__(self, ctx, *args):
        self.ctx = ctx

    def execute(self, args):
        if os.environ.get("LEXARO_WRITER_NO_AUTOSTART"):
            return None
        program = os.environ.get("LEXARO_WRITER_BRIDGE") or BRIDGE_PROGRAM
        if not os.access(program, os.X_OK):
            program = shutil.which("lexaro-writer")
        if not program:
            return None
        subprocess.Popen([program, "--connect", "pipe,name=" + PIPE_NAME], start_new_session=True,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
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
