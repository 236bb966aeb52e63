#!/usr/bin/env python3
"""The same extension in Debian's Firefox ESR, headless, driven over
Marionette: installed as a temporary add-on, its host registered with the
real install command for Firefox, pages from the local service on 127.0.0.1.
One Firefox process serves every case.

Usage: firefox_band_test.py BIN_DIR EXTENSION_DIR
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest

from bandpeers import LocalPeers, band_encoding

BIN_DIR = EXT_DIR = None
GECKO_ID = "ostrel@lexaro.velmora"
# Fixed through a preference, so the test knows the extension's page addresses.
UUID = "4b1c3d9e-1111-4222-8333-944455556666"
TIMEOUT = 30.0


class Marionette:
    """Marionette's protocol: "length:" then JSON [0, id, command, params]."""

    def __init__(self, port, proc):
        deadline = time.monotonic() + 60
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
                break
            except OSError:
                if time.monotonic() > deadline or proc.poll() is not None:
                    raise RuntimeError("Firefox did not open Marionette")
                time.sleep(0.3)
        self.buffer = b""
        self.next_id = 0
        self._read()  # the greeting

    def _read(self):
        while b":" not in self.buffer:
            self._fill()
        length, rest = self.buffer.split(b":", 1)
        length = int(length)
        self.buffer = rest
        while len(self.buffer) < length:
            self._fill()
        message, self.buffer = self.buffer[:length], self.buffer[length:]
        return json.loads(message)

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise RuntimeError("Firefox closed Marionette")
        self.buffer += chunk

    def call(self, command, params=None):
        self.next_id += 1
        data = json.dumps([0, self.next_id, command, params or {}]).encode()
        self.sock.sendall(str(len(data)).encode() + b":" + data)
        while True:
            reply = self._read()
            if reply[1] == self.next_id:
                if reply[2]:
                    raise RuntimeError(f"{command}: {reply[2].get('message')}")
                return reply[3]

    def run(self, script, *args):
        return self.call("WebDriver:ExecuteScript", {"script": script, "args": list(args)})["value"]

    def wait_for(self, script, what):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            try:
                value = self.run(script)
                if value:
                    return value
            except RuntimeError:
                pass  # between two documents
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what}")


class FirefoxBand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.peers = LocalPeers(BIN_DIR, "firefox")
        profile = os.path.join(cls.peers.home, "profile")
        os.makedirs(profile)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        with open(os.path.join(profile, "user.js"), "w") as f:
            uuids = json.dumps(json.dumps({GECKO_ID: UUID}))
            f.write(f'user_pref("extensions.webextensions.uuids", {uuids});\n'
                    f'user_pref("marionette.port", {port});\n'
                    'user_pref("browser.shell.checkDefaultBrowser", false);\n'
                    'user_pref("app.update.disabledForTesting", true);\n')
        cls.log = open(os.path.join(cls.peers.home, "firefox.log"), "w")
        # System access lets the test open the extension's page in a tab, as
        # the toolbar button would; a page may not navigate there itself.
        cls.firefox = subprocess.Popen(
            [shutil.which("firefox-esr"), "--headless", "--marionette",
             "-remote-allow-system-access", "--no-remote", "--profile", profile, "about:blank"],
            env=dict(cls.peers.env, MOZ_CRASHREPORTER_DISABLE="1"), stdout=cls.log, stderr=subprocess.STDOUT)
        try:
            cls.m = Marionette(port, cls.firefox)
            cls.m.call("WebDriver:NewSession", {})
            installed = cls.m.call("Addon:Install", {"path": EXT_DIR, "temporary": True})
            if installed.get("value") != GECKO_ID:
                raise RuntimeError(f"installed as {installed}")
        except BaseException:
            # No tearDownClass after a failed set-up: leave no browser behind.
            cls.firefox.kill()
            cls.firefox.wait()
            cls.log.close()
            cls.peers.close()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.m.call("Marionette:Quit", {"flags": ["eForceQuit"]})
        except Exception:
            pass
        try:
            cls.firefox.wait(20)
        except subprocess.TimeoutExpired:
            cls.firefox.kill()
            cls.firefox.wait()
        cls.log.close()
        cls.peers.close()

    def open_band_for(self, page_url):
        """The page in the first tab, the band in a second tab for that one."""
        m = self.m
        m.call("WebDriver:Navigate", {"url": page_url})
        page = m.call("WebDriver:GetWindowHandle")["value"]
        band = m.call("WebDriver:NewWindow", {"type": "tab", "focus": True})["handle"]
        m.call("WebDriver:SwitchToWindow", {"handle": band, "focus": True})
        m.call("Marionette:SetContext", {"value": "chrome"})
        m.run("const w = Services.wm.getMostRecentWindow('navigator:browser');"
              "w.gBrowser.selectedBrowser.loadURI(Services.io.newURI(arguments[0]),"
              "{triggeringPrincipal: Services.scriptSecurityManager.getSystemPrincipal()});",
              f"moz-extension://{UUID}/band.html")
        m.call("Marionette:SetContext", {"value": "content"})
        m.wait_for("return document.body && document.body.dataset.ready === 'true'", "the band")
        tab_id = m.call("WebDriver:ExecuteAsyncScript", {
            "script": "const done = arguments[arguments.length - 1];"
                      "browser.tabs.query({}).then(t => done((t.find(x => x.url === arguments[0])"
                      " || {}).id));", "args": [page_url]})["value"]
        self.assertIsNotNone(tab_id)
        m.run("location.href = 'band.html?tab=' + arguments[0]", tab_id)
        m.wait_for(f"return location.search === '?tab={tab_id}' && "
                   "document.body.dataset.ready === 'true'", "the band for the tab")

        def close():
            m.call("WebDriver:SwitchToWindow", {"handle": band})
            m.call("WebDriver:CloseWindow")
            m.call("WebDriver:SwitchToWindow", {"handle": page})
        self.addCleanup(close)
        return page, band

    def pick(self, box, index):
        self.m.run(f"document.getElementById('{box}').click();"
                   f"document.getElementById('{box}Item{index}').click();")

    def go_enabled(self, expected):
        self.m.wait_for(f"return document.getElementById('GoButton').disabled === "
                        f"{json.dumps(not expected)}", f"Translate {expected}")

    def test_translate_navigates_tab_to_the_service(self):
        self.peers.set_language(None)
        page_url = self.peers.base + "/page.html?x=1&y=2"
        page, band = self.open_band_for(page_url)
        self.pick("DestinationBox", 4)
        self.go_enabled(True)
        self.m.run("document.getElementById('GoButton').click()")
        self.m.call("WebDriver:SwitchToWindow", {"handle": page})
        expected = self.peers.service_url + band_encoding(page_url) + "&lp=en_es"
        text = self.m.wait_for(
            f"return location.href === {json.dumps(expected)} && "
            "document.readyState === 'complete' && document.getElementById('text') && "
            "document.getElementById('text').textContent", "the translated page")
        self.assertEqual(text, "[en_es] Good morning")
        self.m.call("WebDriver:SwitchToWindow", {"handle": band})

    def test_unsupported_pair_disables_and_french_captions(self):
        self.peers.set_language(1)
        try:
            self.open_band_for(self.peers.base + "/page.html?case=fr")
            self.assertEqual(self.m.run("return document.getElementById('GoButton').textContent"
                                        ".trim()"), "Traduire")
            self.assertEqual(self.m.run("return document.getElementById('SourceBox').textContent"
                                        ".trim()"), "Anglais")
            for source, target, enabled in [(0, 0, False), (11, 2, False), (11, 0, True)]:
                with self.subTest(source=source, target=target):
                    self.pick("SourceBox", source)
                    self.pick("DestinationBox", target)
                    self.go_enabled(enabled)
        finally:
            self.peers.set_language(None)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BIN_DIR, EXT_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
