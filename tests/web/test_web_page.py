#!/usr/bin/python3
"""The web page in a real browser: Debian's chromium, headless, driven by chromedriver.

Starts quillfen-serve on 127.0.0.1 on a port the system picks, and acts as a person would:
types Latin and Chinese into both fields, switches the engine, copies, downloads, reloads,
and uses a phone's viewport and the keyboard. Every picture the page shows is held against a
direct GET of the same URL. Prints the page's own figure, input to the new picture's load.

usage: test_web_page.py QUILLFEN_SERVE [SCREENSHOT_DIR [TEST...]]
"""

import base64
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

SERVE = sys.argv[1] if len(sys.argv) > 1 else "quillfen-serve"
SCREENSHOTS = sys.argv[2] if len(sys.argv) > 2 else None
TIMEOUT = 10  # seconds for any one wait


def find_browser():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    raise unittest.SkipTest("no chromium on PATH")


class Server:
    """quillfen-serve on 127.0.0.1, on the port it reports once it listens."""

    def __init__(self):
        # It refuses to serve as root: there it becomes nobody once it listens.
        user = ["--user", "nobody"] if os.geteuid() == 0 else []
        self.process = subprocess.Popen(
            [SERVE, "--listen", "127.0.0.1:0", "--workers", "2"] + user,
            stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        deadline = time.monotonic() + TIMEOUT
        self.base = None
        while time.monotonic() < deadline:
            line = self.process.stderr.readline()
            match = re.search(r"127\.0\.0\.1:(\d+)", line)
            if match:
                self.base = "http://127.0.0.1:%s" % match.group(1)
                break
        if not self.base:
            self.stop()
            raise RuntimeError("quillfen-serve did not say where it listens")
        # The access log goes on; nothing needs it, but the pipe must not fill.
        self.drain = subprocess.Popen(["cat"], stdin=self.process.stderr,
                                      stdout=subprocess.DEVNULL)

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=TIMEOUT) as answer:
            return answer.status, dict(answer.headers), answer.read()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.drain.wait(timeout=TIMEOUT)  # ends with the log's last line
        self.process.stderr.close()


def start_browser(downloads, javascript=True, phone=False, pixel_ratio=1):
    options = webdriver.ChromeOptions()
    options.binary_location = find_browser()
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-extensions", "--lang=zh-CN",
                 "--window-size=1000,800", "--disable-renderer-backgrounding",
                 "--disable-background-timer-throttling",
                 "--disable-backgrounding-occluded-windows", "--disable-gpu-vsync",
                 "--disable-frame-rate-limit"):
        options.add_argument(flag)
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp(prefix="quillfen-chromium-"))
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium refuses to start as root without it
    prefs = {"download.default_directory": downloads, "download.prompt_for_download": False}
    if not javascript:
        prefs["profile.managed_default_content_settings.javascript"] = 2
    options.add_experimental_option("prefs", prefs)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or
                                              "/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(TIMEOUT)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    if phone or pixel_ratio != 1:
        width, height = (390, 844) if phone else (1000, 800)
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": height,
                                "deviceScaleFactor": pixel_ratio, "mobile": phone})
    return driver


@contextlib.contextmanager
def session(**browser):
    """A server, a browser on it and a downloads folder, for a test of its own."""
    find_browser()
    server = Server()
    downloads = tempfile.mkdtemp(prefix="quillfen-downloads-")
    try:
        driver = start_browser(downloads, **browser)
        try:
            yield server, driver, downloads
        finally:
            driver.quit()
    finally:
        server.stop()
        shutil.rmtree(downloads, ignore_errors=True)


def wait_for_file(path):
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.05)
    return os.path.exists(path)


def picture_path(engine, term, words, kind="png", scale=1):
    quote = lambda text: urllib.parse.quote(text, safe="")
    return "/%s.%s?term=%s&words=%s%s" % (engine, kind, quote(term), quote(words),
                                          "&scale=%d" % scale if scale > 1 else "")


# Decodes both pictures in the page and compares their pixels: the shown one and the bytes of
# a direct GET. Resolves to "" when equal, else a reason.
SAME_PIXELS = """
const [shownSelector, encoded, done] = arguments;
const pixels = (source) => {
  const canvas = document.createElement("canvas");
  canvas.width = source.naturalWidth || source.width;
  canvas.height = source.naturalHeight || source.height;
  const context = canvas.getContext("2d");
  context.drawImage(source, 0, 0);
  return context.getImageData(0, 0, canvas.width, canvas.height).data;
};
const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
createImageBitmap(new Blob([bytes], {type: "image/png"})).then((direct) => {
  const shown = document.querySelector(shownSelector);
  if (shown.naturalWidth !== direct.width || shown.naturalHeight !== direct.height)
    return done(`size ${shown.naturalWidth}x${shown.naturalHeight} against ${direct.width}x${direct.height}`);
  const a = pixels(shown), b = pixels(direct);
  for (let i = 0; i < a.length; ++i)
    if (a[i] !== b[i]) return done(`pixel ${i / 4} differs`);
  done("");
}, (error) => done(String(error)));
"""


class WebPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        find_browser()
        cls.server = Server()
        cls.downloads = tempfile.mkdtemp(prefix="quillfen-downloads-")
        cls.driver = start_browser(cls.downloads)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()
        shutil.rmtree(cls.downloads, ignore_errors=True)

    def open(self, query=""):
        self.driver.get(self.server.base + "/" + query)
        self.wait_for_picture()

    def wait_for_picture(self):
        WebDriverWait(self.driver, TIMEOUT).until(lambda d: d.execute_script(
            "const i = document.getElementById('strip');"
            "return i.complete && i.naturalWidth > 0 && !window.quillfenLoading?.();"))

    def shown_path(self):
        src = self.driver.execute_script("return document.getElementById('strip').currentSrc")
        parts = urllib.parse.urlsplit(src)
        return parts.path + "?" + parts.query

    def wait_until_shown(self, path):
        WebDriverWait(self.driver, TIMEOUT).until(
            lambda d: self.shown_path() == path and d.execute_script(
                "const i = document.getElementById('strip');"
                "return i.complete && i.naturalWidth > 0;"),
            "the page did not show " + path)

    def assert_shows(self, path):
        """The picture shown is `path`, pixel for pixel what a direct GET of it gives."""
        self.wait_until_shown(path)
        status, headers, body = self.server.get(path)
        self.assertEqual(status, 200)
        self.driver.set_script_timeout(TIMEOUT)
        reason = self.driver.execute_async_script(
            SAME_PIXELS, "#strip", base64.b64encode(body).decode())
        self.assertEqual(reason, "", path)

    def field(self, name):
        return self.driver.find_element(By.ID, name)

    def set_field(self, name, text):
        element = self.field(name)
        element.clear()
        element.send_keys(text)

    def engine(self, key):
        self.driver.find_element(By.CSS_SELECTOR, "input[name=engine][value=%s]" % key).click()

    def console_errors(self):
        return [entry for entry in self.driver.get_log("browser")
                if entry["level"] in ("SEVERE", "ERROR")]

    # --- what the page does ---

    def test_typing_follows_every_field_and_engine(self):
        cases = [
            ("Latin into 搜索词", "term", "lorvane quill", "baidu"),
            ("Chinese into 搜索词", "term", "夸克 搜索", "baidu"),
            ("Latin into 你要找的是不是", "words", "Tamsel Ravik", "google"),
            ("Chinese into 你要找的是不是", "words", "百度一下 你就知道", "google"),
        ]
        self.open()
        for name, field, text, engine in cases:
            with self.subTest(name):
                self.engine(engine)
                self.set_field(field, text)
                term, words = self.field("term").get_attribute("value"), \
                    self.field("words").get_attribute("value")
                self.assertEqual(self.field(field).get_attribute("value"), text)
                self.assert_shows(picture_path(engine, term, words))
                alt = self.driver.find_element(By.ID, "strip").get_attribute("alt")
                for part in ({"baidu": "百度", "google": "谷歌"}[engine], term, words):
                    self.assertIn(part, alt)
        self.assertEqual(self.console_errors(), [])

    def test_switching_the_engine(self):
        self.open("?engine=baidu&term=lorvane&words=Tamsel%20Ravik")
        self.assert_shows(picture_path("baidu", "lorvane", "Tamsel Ravik"))
        self.engine("google")
        self.assert_shows(picture_path("google", "lorvane", "Tamsel Ravik"))
        self.engine("baidu")
        self.assert_shows(picture_path("baidu", "lorvane", "Tamsel Ravik"))

    def test_the_address_reopens_the_same_strip(self):
        self.open()
        self.engine("google")
        self.set_field("term", "夸克 lorvane")
        self.set_field("words", "Tamsel 你就知道")
        expected = picture_path("google", "夸克 lorvane", "Tamsel 你就知道")
        self.assert_shows(expected)
        address = self.driver.current_url
        self.assertIn("engine=google", address)
        self.driver.get(address)  # as a link shared in a chat would open it
        self.wait_for_picture()
        self.assertEqual(self.field("term").get_attribute("value"), "夸克 lorvane")
        self.assertEqual(self.field("words").get_attribute("value"), "Tamsel 你就知道")
        self.assertTrue(self.driver.find_element(
            By.CSS_SELECTOR, "input[value=google]").is_selected())
        self.assert_shows(expected)

    def test_copy_picture_puts_png_on_the_clipboard(self):
        self.open("?engine=google&term=lorvane&words=Tamsel%20Ravik")
        origin = self.server.base
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        self.driver.find_element(By.ID, "copy-picture").click()
        WebDriverWait(self.driver, TIMEOUT).until(
            lambda d: d.find_element(By.ID, "status").text != "")
        self.assertIn("已复制图片", self.field("status").text)
        self.driver.set_script_timeout(TIMEOUT)
        # The clipboard's PNG, shown in an image of its own, against a direct GET.
        kind = self.driver.execute_async_script("""
            const done = arguments[0];
            navigator.clipboard.read().then(async (items) => {
              const item = items.find((i) => i.types.includes("image/png"));
              if (!item) return done("no image/png: " + items.map((i) => i.types).join());
              const image = new Image();
              image.id = "pasted";
              image.onload = () => done("image/png");
              image.src = URL.createObjectURL(await item.getType("image/png"));
              document.body.append(image);
            }, (error) => done(String(error)));""")
        self.assertEqual(kind, "image/png")
        _, _, body = self.server.get(picture_path("google", "lorvane", "Tamsel Ravik"))
        reason = self.driver.execute_async_script(
            SAME_PIXELS, "#pasted", base64.b64encode(body).decode())
        self.assertEqual(reason, "")

    def test_copy_picture_says_why_without_clipboard_access(self):
        self.open()
        self.driver.execute_cdp_cmd("Browser.resetPermissions", {})
        # A browser that allows no clipboard access to this page.
        self.driver.execute_script(
            "Object.defineProperty(navigator, 'clipboard', {value: undefined});")
        self.driver.find_element(By.ID, "copy-picture").click()
        status = self.field("status")
        self.assertIn("无法复制图片", status.text)
        self.assertIn("failed", status.get_attribute("class"))

    def test_copy_link_copies_the_pictures_own_url(self):
        self.open("?engine=baidu&term=%E5%A4%B8%E5%85%8B&words=a%20b")
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": self.server.base, "permissions": ["clipboardReadWrite",
                                                        "clipboardSanitizedWrite"]})
        self.driver.find_element(By.ID, "copy-link").click()
        WebDriverWait(self.driver, TIMEOUT).until(
            lambda d: "已复制图片链接" in d.find_element(By.ID, "status").text)
        self.driver.set_script_timeout(TIMEOUT)
        copied = self.driver.execute_async_script(
            "navigator.clipboard.readText().then(arguments[0], (e) => arguments[0](String(e)))")
        self.assertEqual(copied, self.server.base + picture_path("baidu", "夸克", "a b"))
        status, headers, _ = self.server.get(urllib.parse.urlsplit(copied).path + "?" +
                                             urllib.parse.urlsplit(copied).query)
        self.assertEqual((status, headers["Content-Type"]), (200, "image/png"))

    def test_download_writes_the_file_named_after_the_texts(self):
        cases = [  # term, words, format, the file's name
            ("lorvane", "Tamsel Ravik", "jpg", "lorvane Tamsel Ravik.jpg"),
            ("lorvane", "Tamsel Ravik", "png", "lorvane Tamsel Ravik.png"),
            ("a/b:c", "", "png", "a b c.png"),  # no character a file system refuses
            ("", "", "png", "谷歌.png"),  # no texts: the engine's name
        ]
        for term, words, kind, name in cases:
            with self.subTest(name):
                self.open("?engine=google&term=%s&words=%s" % (
                    urllib.parse.quote(term, safe=""), urllib.parse.quote(words, safe="")))
                self.driver.find_element(By.CSS_SELECTOR,
                                         "#format option[value=%s]" % kind).click()
                self.driver.find_element(By.ID, "download").click()
                target = os.path.join(self.downloads, name)
                self.assertTrue(wait_for_file(target), os.listdir(self.downloads))
                _, _, body = self.server.get(picture_path("google", term, words, kind))
                with open(target, "rb") as file:
                    self.assertEqual(file.read(), body)

    def test_keyboard_alone(self):
        self.open("?engine=baidu&term=&words=")
        body = self.driver.find_element(By.TAG_NAME, "body")
        body.click()
        active = lambda: self.driver.switch_to.active_element
        # Tab reaches the engine choice; the arrow keys move it, as in the window.
        for _ in range(12):
            active().send_keys(Keys.TAB)
            if active().get_attribute("name") == "engine":
                break
        self.assertEqual(active().get_attribute("value"), "baidu")
        active().send_keys(Keys.ARROW_RIGHT)
        self.assertEqual(active().get_attribute("value"), "google")
        active().send_keys(Keys.TAB)
        self.assertEqual(active().get_attribute("id"), "term")
        active().send_keys("lorvane")
        active().send_keys(Keys.TAB)
        self.assertEqual(active().get_attribute("id"), "words")
        active().send_keys("Tamsel")
        self.assert_shows(picture_path("google", "lorvane", "Tamsel"))
        # On to 下载图片, pressed with Enter.
        for _ in range(6):
            active().send_keys(Keys.TAB)
            if active().get_attribute("id") == "download":
                break
        self.assertEqual(active().get_attribute("id"), "download")
        active().send_keys(Keys.ENTER)
        WebDriverWait(self.driver, TIMEOUT).until(
            lambda d: "正在下载" in d.find_element(By.ID, "status").text)

    def test_nothing_from_outside_and_a_strict_policy(self):
        status, headers, page = self.server.get("/")
        self.assertEqual(status, 200)
        policy = headers.get("Content-Security-Policy", "")
        self.assertIn("default-src 'self'", policy)
        self.assertNotRegex(policy, r"unsafe-inline|unsafe-eval|\*|https?:")
        self.assertNotRegex(page.decode(), r"(src|href)=\"(https?:)?//")
        self.open()
        origins = self.driver.execute_script(
            "return performance.getEntriesByType('resource').map((e) => new URL(e.name).origin)")
        self.assertTrue(origins)
        self.assertEqual(set(origins), {self.server.base})
        self.assertEqual(self.driver.execute_script(
            "return document.documentElement.lang"), "zh-CN")

    def test_typing_speed(self):
        """Input to the new picture's load, in the page, printed against its goal of one frame
        at 60 Hz (16 ms) for the 95th percentile. The test holds a bound that a shared CI
        machine keeps: a page that queued stale pictures or drew late would pass it by far."""
        self.open("?engine=baidu&term=&words=")
        text = "lorvane 夸克 Tamsel 百度一下 Ravik 你就知道"
        self.driver.execute_script("window.quillfenTimings.length = 0")
        for field in ("term", "words"):
            element = self.field(field)
            element.click()
            for character in text:
                element.send_keys(character)
        self.assert_shows(picture_path("baidu", text, text))
        timings = sorted(self.driver.execute_script("return window.quillfenTimings"))
        self.assertGreaterEqual(len(timings), 2 * len(text))
        p50 = timings[len(timings) // 2]
        p95 = timings[min(len(timings) - 1, int(len(timings) * 0.95))]
        print("\ninput to the new picture's load: %d keystrokes, median %.1f ms, p95 %.1f ms "
              "(goal 16 ms: %s), max %.1f ms" % (len(timings), p50, p95,
                                                "met" if p95 <= 16.0 else "missed", timings[-1]),
              file=sys.stderr)
        self.assertLessEqual(p95, 50.0)

    def test_desktop_screenshot(self):
        self.open("?engine=google&term=%E5%A4%B8%E5%85%8B%20lorvane&words=Tamsel%20Ravik")
        if SCREENSHOTS:
            self.driver.save_screenshot(os.path.join(SCREENSHOTS, "web-page.png"))


class PixelRatioTest(unittest.TestCase):
    """A screen with more pixels than the page: the picture at its ratio, the page's size alike,
    and 2x offered for copying and downloading on any screen."""

    def test_picture_at_the_screens_pixel_ratio(self):
        for ratio, scale in ((2, 2), (3, 3), (1.5, 2)):
            with self.subTest(ratio=ratio), session(pixel_ratio=ratio) as (server, driver, _):
                test = WebPageTest()
                test.driver, test.server = driver, server
                test.open("?engine=google&term=lorvane&words=Tamsel%20Ravik")
                test.set_field("words", "Tamsel 夸克")
                path = picture_path("google", "lorvane", "Tamsel 夸克", scale=scale)
                test.wait_until_shown(path)
                # The picture a srcset picked counts its pixels by its density, so the page
                # holds its bytes against a direct GET, and its size in the page's pixels.
                driver.set_script_timeout(TIMEOUT)
                shown = driver.execute_async_script("""
                    const done = arguments[0], i = document.getElementById('strip');
                    fetch(i.currentSrc).then((r) => r.blob()).then((blob) => {
                      const reader = new FileReader();
                      reader.onload = () => done([reader.result.split(",")[1], i.naturalWidth,
                                                  i.getBoundingClientRect().width]);
                      reader.readAsDataURL(blob);
                    }).catch((e) => done([String(e)]));""")
                _, _, body = server.get(path)
                self.assertEqual(base64.b64decode(shown[0]), body)
                self.assertEqual(shown[1], 659)
                self.assertLessEqual(shown[2], 659)

    def test_download_at_2x(self):
        with session() as (server, driver, downloads):
            driver.get(server.base + "/?engine=baidu&term=lorvane&words=Ravik")
            driver.find_element(By.CSS_SELECTOR, "#size option[value='2']").click()
            driver.find_element(By.ID, "download").click()
            target = os.path.join(downloads, "lorvane Ravik@2x.png")
            self.assertTrue(wait_for_file(target), os.listdir(downloads))
            _, _, body = server.get(picture_path("baidu", "lorvane", "Ravik", scale=2))
            with open(target, "rb") as file:
                self.assertEqual(file.read(), body)


class PhoneTest(unittest.TestCase):
    """A 390 x 844 viewport: the strip takes the page's width and nothing scrolls sideways."""

    def test_phone_layout(self):
        with session(phone=True) as (server, driver, _):
            driver.get(server.base + "/?engine=baidu&term=lorvane&words=Tamsel%20Ravik")
            WebDriverWait(driver, TIMEOUT).until(lambda d: d.execute_script(
                "return document.getElementById('strip').naturalWidth > 0"))
            sizes = driver.execute_script("""
                const d = document.documentElement, r = (id) => document.getElementById(id)
                  .getBoundingClientRect();
                return {inner: innerWidth, scroll: d.scrollWidth, strip: r('strip').width,
                        term: r('term').width, words: r('words').width,
                        main: document.querySelector('main').clientWidth};""")
            self.assertEqual(sizes["inner"], 390)
            self.assertLessEqual(sizes["scroll"], sizes["inner"], sizes)
            self.assertLess(sizes["strip"], 659)  # scaled down to the page
            self.assertGreater(sizes["strip"], 0.9 * sizes["main"] - 2)
            for field in ("term", "words"):
                self.assertGreater(sizes[field], 0.8 * sizes["main"], sizes)
            if SCREENSHOTS:
                driver.save_screenshot(os.path.join(SCREENSHOTS, "web-page-phone.png"))


class WithoutJavaScriptTest(unittest.TestCase):
    """The form and its button still make the picture."""

    def test_form_makes_the_picture(self):
        with session(javascript=False) as (server, driver, _):
            driver.get(server.base + "/")
            driver.find_element(By.CSS_SELECTOR, "input[value=google]").click()
            for name, text in (("term", "夸克"), ("words", "Tamsel Ravik")):
                element = driver.find_element(By.ID, name)
                element.clear()
                element.send_keys(text)
            driver.find_element(By.ID, "make").click()
            WebDriverWait(driver, TIMEOUT).until(lambda d: "term=" in d.current_url)
            src = driver.find_element(By.ID, "strip").get_attribute("src")
            parts = urllib.parse.urlsplit(src)
            self.assertEqual(parts.path, "/google.png")
            self.assertEqual(urllib.parse.parse_qs(parts.query),
                             {"term": ["夸克"], "words": ["Tamsel Ravik"]})
            self.assertTrue(driver.find_element(By.ID, "share").get_attribute("hidden"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
