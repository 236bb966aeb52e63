#!/usr/bin/env python3
"""The band extension in Debian's Chromium, headless, driven over the DevTools
protocol on a pipe: the extension is loaded unpacked (its id fixed by the
manifest's key), its native host is registered with the real install command,
pages come from the local service (marking engine) on 127.0.0.1. One Chromium
process serves every case.

Usage: chromium_band_test.py BIN_DIR EXTENSION_DIR
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from bandpeers import LocalPeers, band_encoding

BIN_DIR = EXT_DIR = None
EXTENSION_ID = "djhhgickkomcnnlppabdldbpjckffhcb"
TIMEOUT = 30.0


class DevTools:
    """CDP over --remote-debugging-pipe: NUL-terminated JSON on fds 3 (in) and 4 (out)."""

    def __init__(self, argv, env):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def child_fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(argv, env=env, preexec_fn=child_fds,
                                     pass_fds=(3, 4, to_browser_r, from_browser_w),
                                     stdout=self.log, stderr=subprocess.STDOUT)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 1
        self.events = []

    def _read_message(self, deadline):
        import select
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from Chromium")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 65536)
                if not chunk:
                    raise RuntimeError("Chromium closed the pipe:\n" + self.output())
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, timeout=TIMEOUT):
        mid = self.next_id
        self.next_id += 1
        msg = {"id": mid, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.to_browser, json.dumps(msg).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            m = self._read_message(deadline)
            if m.get("id") == mid:
                if "error" in m:
                    raise RuntimeError(f"{method}: {m['error']}")
                return m["result"]
            self.events.append(m)

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-4000:]

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)


class Tab:
    def __init__(self, cdp, url):
        self.cdp = cdp
        self.target = cdp.call("Target.createTarget", {"url": url})["targetId"]
        self.session = cdp.call("Target.attachToTarget",
                                {"targetId": self.target, "flatten": True})["sessionId"]

    def eval(self, expression):
        r = self.cdp.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                               "returnByValue": True}, self.session)
        if "exceptionDetails" in r:
            raise RuntimeError(f"{expression}: {r['exceptionDetails']}")
        return r["result"].get("value")

    def url(self):
        for t in self.cdp.call("Target.getTargets")["targetInfos"]:
            if t["targetId"] == self.target:
                return t["url"]
        return None

    def wait_for(self, expression, what):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            try:
                value = self.eval(expression)
                if value:
                    return value
            except RuntimeError:
                pass  # the page is between two documents
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what}")

    def close(self):
        self.cdp.call("Target.closeTarget", {"targetId": self.target})


class ChromiumBand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.peers = LocalPeers(BIN_DIR, "chromium")
        cls.env = cls.peers.env
        cls.base, cls.service_url = cls.peers.base, cls.peers.service_url
        # Chromium reads user host manifests from its profile folder, which is
        # ~/.config/chromium here, where the install command wrote them.
        profile = os.path.join(cls.peers.home, ".config", "chromium")
        # This Chromium ignores --load-extension; the DevTools pipe loads the
        # unpacked folder instead (what "Load unpacked" does).
        argv = [shutil.which("chromium"), "--headless", "--remote-debugging-pipe",
                "--enable-unsafe-extension-debugging", "--user-data-dir=" + profile,
                "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "about:blank"]
        if os.geteuid() == 0:
            argv.insert(1, "--no-sandbox")
        try:
            cls.cdp = DevTools(argv, cls.env)
        except BaseException:
            cls.peers.close()
            raise
        try:
            loaded = cls.cdp.call("Extensions.loadUnpacked", {"path": EXT_DIR})
            if loaded.get("id") != EXTENSION_ID:
                raise RuntimeError(f"extension loaded as {loaded}, not {EXTENSION_ID}")
        except BaseException:
            # No tearDownClass after a failed set-up: leave no browser behind.
            cls.cdp.close()
            cls.peers.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.cdp.close()
        cls.peers.close()

    def set_language(self, value):
        self.peers.set_language(value)

    def open_band_for(self, page_url):
        """Opens the page in a tab, then the band as a page of its own for that tab."""
        page = Tab(self.cdp, page_url)
        page.wait_for("document.readyState === 'complete'", "the page")
        band = Tab(self.cdp, f"chrome-extension://{EXTENSION_ID}/band.html")
        band.wait_for("document.body.dataset.ready === 'true' || "
                      "!document.getElementById('Status').hidden", "the band")
        tab_id = band.eval("chrome.tabs.query({}).then(tabs => "
                           f"(tabs.find(t => t.url === {json.dumps(page_url)}) || {{}}).id)")
        self.assertIsNotNone(tab_id)
        band.eval(f"location.href = 'band.html?tab={tab_id}'")
        band.wait_for(f"location.search === '?tab={tab_id}' && "
                      "document.body.dataset.ready === 'true'", "the band for the tab")
        self.addCleanup(page.close)
        self.addCleanup(band.close)
        return page, band

    def pick(self, band, box, index):
        band.eval(f"document.getElementById('{box}').click(),"
                  f"document.getElementById('{box}Item{index}').click()")

    def go_enabled(self, band, expected):
        band.wait_for(f"document.getElementById('GoButton').disabled === {json.dumps(not expected)}",
                      f"Translate {'enabled' if expected else 'disabled'}")

    def test_translate_navigates_tab_to_the_service(self):
        self.set_language(None)
        rows = [  # page path and query, source index, target index, pair
            ("/page.html?x=1&y=a%20b", 0, 4, "en_es"),
            ("/page.html", 2, 0, "fr_en"),
        ]
        for path, source, target, pair in rows:
            with self.subTest(path=path, pair=pair):
                page_url = self.base + path
                page, band = self.open_band_for(page_url)
                self.pick(band, "SourceBox", source)
                self.pick(band, "DestinationBox", target)
                self.go_enabled(band, True)
                band.eval("document.getElementById('GoButton').click()")
                expected = self.service_url + band_encoding(page_url) + "&lp=" + pair
                deadline = time.monotonic() + TIMEOUT
                while page.url() != expected and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(page.url(), expected)
                text = page.wait_for(f"location.href === {json.dumps(expected)} && "
                                     "document.readyState === 'complete' && "
                                     "document.getElementById('text') && "
                                     "document.getElementById('text').innerText",
                                     "the translated page")
                self.assertEqual(text, f"[{pair}] Good morning")

    def test_unreachable_service_warns_and_leaves_the_tab(self):
        self.set_language(1)  # the warning reads the same in French
        page_url = self.base + "/page.html?case=offline"
        page, band = self.open_band_for(page_url)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            closed = s.getsockname()[1]
        self.peers.point_at(f"http://127.0.0.1:{closed}/babelfish/trurl_pagecontent?url=")
        try:
            band.eval("document.getElementById('GoButton').click()")
            text = band.wait_for("document.getElementById('Warning').open && "
                                 "document.getElementById('WarningText').textContent",
                                 "the warning")
        finally:
            self.peers.point_at(self.service_url)
            self.set_language(None)
        self.assertEqual(text, "Could not establish connection with server. Please check your "
                               "internet connection and try again.")
        self.assertEqual(page.url(), page_url)

    def test_unsupported_pair_disables_translate(self):
        self.set_language(None)
        _, band = self.open_band_for(self.base + "/page.html?case=pairs")
        rows = [  # source, target, enabled
            (0, 0, False),   # en_en
            (11, 2, False),  # ja_fr
            (11, 0, True),   # ja_en
            (2, 11, False),  # fr_ja
            (10, 0, True),   # zt_en
        ]
        for source, target, enabled in rows:
            with self.subTest(source=source, target=target):
                self.pick(band, "SourceBox", source)
                self.pick(band, "DestinationBox", target)
                self.go_enabled(band, enabled)

    def test_interface_language_sets_captions(self):
        rows = [  # registry value, caption, source box text, about label
            (1, "Traduire", "Anglais", "A Propos"),
            (2, "Translate", "English", "About"),
            (None, "Translate", "English", "About"),
        ]
        for value, caption, first, about in rows:
            with self.subTest(value=value):
                self.set_language(value)
                _, band = self.open_band_for(self.base + f"/page.html?lang={value}")
                self.assertEqual(band.eval("document.getElementById('GoButton').innerText.trim()"),
                                 caption)
                self.assertEqual(band.eval("document.getElementById('SourceBox').innerText.trim()"),
                                 first)
                self.assertEqual(band.eval(
                    "document.getElementById('AboutButton').getAttribute('aria-label')"), about)
                # The start pair is English to French in both interfaces.
                self.assertEqual(band.eval(
                    "document.getElementById('DestinationBox').innerText.trim()"),
                    "Français" if value == 1 else "French")
        self.set_language(None)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BIN_DIR, EXT_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
