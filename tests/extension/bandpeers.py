"""Peers shared by the browser tests of the band extension: the local
service (marking engine) serving a sample page on 127.0.0.1, a private
registry and settings, and the host registered with the real command."""

import os
import re
import subprocess
import tempfile


def band_encoding(address):
    # The band's spelling, written out independently of the host's code.
    table = {"/": "%2F", ":": "%3A", " ": "%20", "#": "%23", "%": "%25"}
    return "".join(table.get(ch, ch) for ch in address)


class LocalPeers:
    def __init__(self, bin_dir, browser):
        self.bin_dir = bin_dir
        self.tmp = tempfile.TemporaryDirectory(prefix="lexaro-ext-")
        self.home = self.tmp.name
        site = os.path.join(self.home, "site")
        os.makedirs(site)
        with open(os.path.join(site, "page.html"), "w") as f:
            f.write("<html><head><title>Sample</title></head>"
                    "<body><p id='text'>Good morning</p></body></html>")
        registry = os.path.join(self.home, "registry")
        os.makedirs(registry)
        self.env = dict(os.environ, HOME=self.home, LEXARO_REGISTRY_DIR=registry,
                        LEXARO_SETTINGS=os.path.join(self.home, "lexaro.conf"))
        self.env.pop("XDG_CONFIG_HOME", None)
        self.service = subprocess.Popen(
            [os.path.join(bin_dir, "lexaro-service"), "--engine", "marking", "--port", "0",
             "--root", site], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True)
        seen = ""
        for line in self.service.stdout:
            seen += line
            m = re.search(r"^listening on ([\d.]+):(\d+)", line)
            if m:
                break
        else:
            self.service.kill()
            raise RuntimeError("service did not start: " + seen)
        self.base = f"http://127.0.0.1:{m.group(2)}"
        self.service_url = self.base + "/babelfish/trurl_pagecontent?url="
        try:
            self.point_at(self.service_url)
            subprocess.run([os.path.join(bin_dir, "lexaro-band-host"), "install", "--browser",
                            browser], env=self.env, check=True, capture_output=True)
        except BaseException:
            self.close()
            raise

    def point_at(self, service_url):
        with open(self.env["LEXARO_SETTINGS"], "w") as f:
            f.write(f"[Service]\nTranslationServiceUrl={service_url}\n")

    def set_language(self, value):
        reg = os.path.join(self.bin_dir, "lexaro-reg")
        key = r"HKLM\SOFTWARE\Velmora\Lexaro"
        if value is None:
            subprocess.run([reg, "delete", key, "/f"], env=self.env, capture_output=True)
        else:
            subprocess.run([reg, "add", key, "/v", "Language", "/t", "REG_DWORD", "/d",
                            str(value), "/f"], env=self.env, check=True, capture_output=True)

    def close(self):
        self.service.terminate()
        self.service.wait(10)
        self.tmp.cleanup()
