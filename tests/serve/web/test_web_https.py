#!/usr/bin/python3
"""The web page behind nginx over HTTPS, in Debian's chromium, as an operator ships it.

Two copies of quillfen-serve behind nginx with deploy/nginx/quillfen.conf, changed only as
tests/serve/nginx-in-front.sh says, under its own server name and a certificate the test makes.
Chromium trusts that certificate alone (by its key's hash) and reaches the name on the test's
ports. There 复制图片 puts the PNG on the clipboard; on the same page over plain HTTP the
browser allows no clipboard, and the page does not offer it.

usage: test_web_https.py QUILLFEN_SERVE [SCREENSHOT_DIR]
"""

import base64
import http.client
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SERVE = sys.argv[1] if len(sys.argv) > 1 else "quillfen-serve"
SCREENSHOTS = sys.argv[2] if len(sys.argv) > 2 else None
HERE = os.path.dirname(os.path.abspath(__file__))
NAME = "quillfen.example.org"
PLAIN_NAME = "copy.example.org"  # another name: the first one's page sets HSTS
TIMEOUT = 10  # seconds for any one wait
PICTURE = "/google.png?term=lorvane&words=Tamsel%20Ravik"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def tool(name):
    path = shutil.which(name) or shutil.which(name, path="/usr/sbin")
    if not path:
        raise unittest.SkipTest(name + " is not installed (tools/install-deps.sh test)")
    return path


def wait_until(condition, what):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError("timed out: " + what)


class ByName(http.client.HTTPSConnection):
    """HTTPS to the server's name (in TLS and in Host), connected to 127.0.0.1."""

    def connect(self):
        self.sock = self._context.wrap_socket(
            socket.create_connection(("127.0.0.1", self.port), self.timeout),
            server_hostname=self.host)


class Server:
    """quillfen-serve on 127.0.0.1, on the port it reports once it listens."""

    def __init__(self):
        # It refuses to serve as root: there it becomes nobody once it listens. It trusts
        # nginx, as the README runs it.
        user = ["--user", "nobody"] if os.geteuid() == 0 else []
        self.process = subprocess.Popen(
            [SERVE, "--listen", "127.0.0.1:0", "--workers", "1", "--trust-proxy", "127.0.0.1"]
            + user, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        self.port = None
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and not self.port:
            match = re.search(r"127\.0\.0\.1:(\d+)", self.process.stderr.readline())
            if match:
                self.port = int(match.group(1))
        if not self.port:
            self.stop()
            raise RuntimeError("quillfen-serve did not say where it listens")
        # The access log goes on; the pipe must not fill.
        self.drain = subprocess.Popen(["cat"], stdin=self.process.stderr,
                                      stdout=subprocess.DEVNULL)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        if hasattr(self, "drain"):
            self.drain.wait(timeout=TIMEOUT)
        self.process.stderr.close()


class WebPageOverHttps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        nginx = tool("nginx")
        browser = next((shutil.which(n) for n in ("chromium", "chromium-browser")
                        if shutil.which(n)), None)
        if not browser:
            raise unittest.SkipTest("no chromium on PATH")
        cls.folder = tempfile.mkdtemp(prefix="quillfen-https-")
        cls.servers = [Server(), Server()]
        cls.http, cls.https = free_port(), free_port()
        subprocess.run(["bash", os.path.join(HERE, "..", "nginx-in-front.sh"),
                        cls.folder, str(cls.http), str(cls.https),
                        str(cls.servers[0].port), str(cls.servers[1].port)], check=True)
        cls.nginx = subprocess.Popen(
            [nginx, "-p", cls.folder, "-c", os.path.join(cls.folder, "nginx.conf"),
             "-e", os.path.join(cls.folder, "error.log")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.tls = ssl.create_default_context(cafile=os.path.join(cls.folder, "fullchain.pem"))

        def ready():
            try:
                return cls.get("/healthz")[0] == 200
            except OSError:
                return False
        wait_until(ready, "nginx in front of the copies")

        with open(os.path.join(cls.folder, "spki.txt")) as spki:
            fingerprint = spki.read().strip()
        options = webdriver.ChromeOptions()
        options.binary_location = browser
        for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-extensions", "--lang=zh-CN",
                     "--window-size=1000,800",
                     # The test's certificate, and no other that the system does not trust.
                     "--ignore-certificate-errors-spki-list=" + fingerprint,
                     # The server's name, on the test's ports instead of 80 and 443.
                     "--host-resolver-rules=MAP %s:443 127.0.0.1:%d, MAP %s:80 127.0.0.1:%d, "
                     "MAP %s 127.0.0.1, MAP %s 127.0.0.1"
                     % (NAME, cls.https, NAME, cls.http, NAME, PLAIN_NAME),
                     "--user-data-dir=" + os.path.join(cls.folder, "chromium")):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # chromium refuses to start as root without it
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or
                                                      "/usr/bin/chromedriver"), options=options)
        cls.driver.set_page_load_timeout(TIMEOUT)
        cls.driver.set_script_timeout(TIMEOUT)

    @classmethod
    def tearDownClass(cls):
        for stop in (lambda: cls.driver.quit(), cls.nginx.terminate,
                     lambda: cls.nginx.wait(timeout=TIMEOUT),
                     *[server.stop for server in cls.servers]):
            try:
                stop()
            except Exception:  # the rest still stops
                pass
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def get(cls, path):
        """A GET through nginx by the server's name, trusting only the test's certificate."""
        connection = ByName(NAME, cls.https, context=cls.tls, timeout=TIMEOUT)
        try:
            connection.request("GET", path)
            answer = connection.getresponse()
            return answer.status, answer.read()
        finally:
            connection.close()

    def wait_for_picture(self):
        WebDriverWait(self.driver, TIMEOUT).until(lambda d: d.execute_script(
            "const i = document.getElementById('strip');"
            "return i.complete && i.naturalWidth > 0;"))

    def copy_picture(self, origin):
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        self.driver.find_element(By.ID, "copy-picture").click()
        WebDriverWait(self.driver, TIMEOUT).until(
            lambda d: d.find_element(By.ID, "status").text != "")
        return self.driver.find_element(By.ID, "status").text

    def test_copy_picture_over_https(self):
        # Typed as http://: nginx sends the browser to https://, the same name and path.
        self.driver.get("http://%s/?engine=google&term=lorvane&words=Tamsel%%20Ravik" % NAME)
        self.wait_for_picture()
        self.assertEqual(self.driver.current_url,
                         "https://%s/?engine=google&term=lorvane&words=Tamsel%%20Ravik" % NAME)
        self.assertTrue(self.driver.execute_script("return window.isSecureContext"))
        if SCREENSHOTS:
            self.driver.save_screenshot(os.path.join(SCREENSHOTS, "web-page-https.png"))

        self.assertIn("已复制图片", self.copy_picture("https://" + NAME))
        # The clipboard's PNG, decoded in the page, pixel for pixel a direct GET's.
        status, body = self.get(PICTURE)
        self.assertEqual(status, 200)
        reason = self.driver.execute_async_script("""
            const [encoded, done] = arguments;
            const pixels = (bitmap) => {
              const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
              const context = canvas.getContext("2d");
              context.drawImage(bitmap, 0, 0);
              return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
            };
            navigator.clipboard.read().then(async (items) => {
              const item = items.find((i) => i.types.includes("image/png"));
              if (!item) return done("no image/png: " + items.map((i) => i.types).join());
              const pasted = await createImageBitmap(await item.getType("image/png"));
              const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
              const direct = await createImageBitmap(new Blob([bytes], {type: "image/png"}));
              if (pasted.width !== direct.width || pasted.height !== direct.height)
                return done(`size ${pasted.width}x${pasted.height}`);
              const a = pixels(pasted), b = pixels(direct);
              for (let i = 0; i < a.length; ++i)
                if (a[i] !== b[i]) return done(`pixel ${i / 4} differs`);
              done("");
            }, (error) => done(String(error)));""", base64.b64encode(body).decode())
        self.assertEqual(reason, "")
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def test_plain_http_allows_no_clipboard(self):
        # The same page from a copy itself, by a name over plain HTTP: not a secure page.
        origin = "http://%s:%d" % (PLAIN_NAME, self.servers[0].port)
        self.driver.get(origin + "/?engine=google&term=lorvane")
        self.wait_for_picture()
        self.assertFalse(self.driver.execute_script("return window.isSecureContext"))
        # 复制图片 could never work here, so it is not offered; the picture's address still is.
        self.assertFalse(self.driver.find_element(By.ID, "copy-picture").is_displayed())
        self.assertTrue(self.driver.find_element(By.ID, "copy-picture-link").is_displayed())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
