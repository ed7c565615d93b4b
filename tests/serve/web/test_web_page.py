#!/usr/bin/python3
"""The web page in a real browser: Debian's chromium, headless, driven by chromedriver.

Starts quillfen-serve on 127.0.0.1 on a port the system picks, and acts as a person would:
types Latin and Chinese into both fields, switches the engine, copies, downloads, reloads,
shares a link with a second browser, loses the server and the network, types texts too long
for a URL, and uses a phone's viewport (390 x 844 at ratio 3), dark mode and the keyboard. Every
picture the page shows is held against a direct GET of the same URL. Timing goals are not held
here: QUILLFEN_WEB_BENCH=1 runs WebBench, the figures make bench prints (bench/web-page.sh).

usage: test_web_page.py QUILLFEN_SERVE [SCREENSHOT_DIR [TEST...]]
"""

import base64
import json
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
from selenium.common.exceptions import TimeoutException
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

    def __init__(self, port=0, arguments=()):
        # It refuses to serve as root: there it becomes nobody once it listens.
        user = ["--user", "nobody"] if os.geteuid() == 0 else []
        self.process = subprocess.Popen(
            [SERVE, "--listen", "127.0.0.1:%d" % port, "--workers", "2"] + user + list(arguments),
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


def start_browser(downloads, javascript=True, phone=False, pixel_ratio=1, network_log=False,
                  dark=False):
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
    options.set_capability("goog:loggingPrefs", dict({"browser": "ALL"}, **(
        {"performance": "ALL"} if network_log else {})))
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
    if phone:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                               {"enabled": True, "maxTouchPoints": 5})
    if dark:
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
    if network_log:
        driver.execute_cdp_cmd("Network.enable", {})
    return driver


def network_events(driver, method):
    """The CDP network events of `method` logged since the last call, as dicts."""
    events = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == method:
            events.append(message["params"])
    return events


@contextlib.contextmanager
def session(server_arguments=(), **browser):
    """A server, a browser on it and a downloads folder, for a test of its own."""
    find_browser()
    server = Server(arguments=server_arguments)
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


TYPED = "lorvane 夸克 Tamsel 百度一下 Ravik 你就知道"


def type_and_time(test):
    """Types TYPED into both fields, key by key; the page's figures, input to the new picture's
    load, in milliseconds."""
    test.open("?engine=baidu&term=&words=")
    test.driver.execute_script("window.quillfenTimings.length = 0")
    for field in ("term", "words"):
        element = test.field(field)
        element.click()
        for character in TYPED:
            element.send_keys(character)
    test.assert_shows(picture_path("baidu", TYPED, TYPED))
    return sorted(test.driver.execute_script("return window.quillfenTimings"))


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
        # A moment after the last edit (not at every keystroke, which a browser throttles). The
        # engine's click alone may have put engine=google there already: wait for every field.
        def carries_the_strip(driver):
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(driver.current_url).query)
            return (query.get("engine") == ["google"] and query.get("term") == ["夸克 lorvane"]
                    and query.get("words") == ["Tamsel 你就知道"])
        WebDriverWait(self.driver, TIMEOUT).until(carries_the_strip)
        address = self.driver.current_url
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

    def read_clipboard_after(self, button, said):
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": self.server.base, "permissions": ["clipboardReadWrite",
                                                        "clipboardSanitizedWrite"]})
        self.driver.find_element(By.ID, button).click()
        WebDriverWait(self.driver, TIMEOUT).until(
            lambda d: said in d.find_element(By.ID, "status").text)
        self.driver.set_script_timeout(TIMEOUT)
        return self.driver.execute_async_script(
            "navigator.clipboard.readText().then(arguments[0], (e) => arguments[0](String(e)))")

    def test_copy_link_copies_the_pages_address(self):
        """The link opens the joke ready to remix: in a browser of its own, the same texts, the
        same engine and the same strip."""
        self.open("?engine=google&term=%E5%A4%B8%E5%85%8B&words=a%20b")
        self.set_field("words", "你就 知道")
        expected = picture_path("google", "夸克", "你就 知道")
        self.assert_shows(expected)
        copied = self.read_clipboard_after("copy-link", "已复制链接")
        parts = urllib.parse.urlsplit(copied)
        self.assertEqual(parts.scheme + "://" + parts.netloc, self.server.base)
        self.assertEqual(parts.path, "/")
        self.assertEqual(urllib.parse.parse_qs(parts.query),
                         {"engine": ["google"], "term": ["夸克"], "words": ["你就 知道"]})
        friend = start_browser(self.downloads)
        try:
            other = WebPageTest()
            other.driver, other.server = friend, self.server
            friend.get(copied)
            other.wait_for_picture()
            self.assertEqual(other.field("term").get_attribute("value"), "夸克")
            self.assertEqual(other.field("words").get_attribute("value"), "你就 知道")
            self.assertTrue(friend.find_element(By.CSS_SELECTOR, "input[value=google]").is_selected())
            other.assert_shows(expected)
        finally:
            friend.quit()

    def test_copy_picture_link_copies_the_pictures_own_url(self):
        self.open("?engine=baidu&term=%E5%A4%B8%E5%85%8B&words=a%20b")
        copied = self.read_clipboard_after("copy-picture-link", "已复制图片地址")
        self.assertEqual(copied, self.server.base + picture_path("baidu", "夸克", "a b"))
        parts = urllib.parse.urlsplit(copied)
        status, headers, _ = self.server.get(parts.path + "?" + parts.query)
        self.assertEqual((status, headers["Content-Type"]), (200, "image/png"))

    def test_a_failed_copy_link_leaves_no_stale_link(self):
        """The link shown to copy by hand goes when the texts change, and so does its message."""
        self.open("?engine=baidu&term=a&words=b")
        self.driver.execute_script(
            "Object.defineProperty(navigator, 'clipboard', {value: undefined});")
        self.field("copy-link").click()
        self.assertTrue(self.field("link").is_displayed())
        self.assertIn("term=a", self.field("link").get_attribute("value"))
        self.assertIn("failed", self.field("status").get_attribute("class"))
        self.field("words").send_keys("c")
        self.assertFalse(self.field("link").is_displayed())
        self.assertEqual(self.field("status").text, "")

    def test_half_width_spaces_in_one_tap(self):
        self.open("?engine=baidu&term=a&words=")
        self.assertFalse(self.field("half-width").is_displayed())
        self.set_field("words", "你就\u3000知道")
        self.assertTrue(self.field("half-width").is_displayed())
        self.field("half-width").click()
        self.assertEqual(self.field("words").get_attribute("value"), "你就 知道")
        self.assertFalse(self.field("half-width").is_displayed())
        self.assert_shows(picture_path("baidu", "a", "你就 知道"))

    def test_another_example(self):
        """换一个例子 fills in a ready joke, a different one each time, and shows its strip."""
        self.open()
        seen = set()
        for _ in range(3):
            self.field("another").click()
            term = self.field("term").get_attribute("value")
            words = self.field("words").get_attribute("value")
            engine = self.driver.execute_script(
                "return document.querySelector('input[name=engine]:checked').value")
            self.assertTrue(term and words)
            self.assertRegex(term, r"[\u4e00-\u9fff]")  # our own Chinese texts
            self.assert_shows(picture_path(engine, term, words))
            seen.add(term)
        self.assertEqual(len(seen), 3)

    def test_term_past_the_search_box(self):
        self.open("?engine=google&term=a&words=b")
        hint = self.field("box-hint")
        self.assertFalse(hint.is_displayed())
        self.set_field("term", "中" * 30)
        WebDriverWait(self.driver, TIMEOUT).until(lambda d: hint.is_displayed())
        self.assertIn("搜索框里放不下了", hint.text)
        self.set_field("term", "中" * 10)
        WebDriverWait(self.driver, TIMEOUT).until(lambda d: not hint.is_displayed())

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
        self.assertEqual(active().get_attribute("id"), "another")  # 换一个例子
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

    def test_typing_follows_every_keystroke(self):
        """Typing letter by letter ends on the picture of the whole text, and every keystroke is
        shown by some picture (the page's figures; their goal is in `make bench`)."""
        timings = type_and_time(self)
        self.assertGreaterEqual(len(timings), 2 * len(TYPED))


class ScreenshotTest(unittest.TestCase):
    """The page as a new visitor first sees it on a 1366 x 768 desktop, light and dark: the
    first example's strip, and the form in the strip's column."""

    def test_desktop_screenshots(self):
        for dark, name in ((False, "web-page.png"), (True, "web-page-dark.png")):
            with self.subTest(dark=dark), session(dark=dark) as (server, driver, _):
                driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": 1366, "height": 768, "deviceScaleFactor": 1, "mobile": False})
                test = WebPageTest()
                test.driver, test.server = driver, server
                test.open()
                column = driver.execute_script("""
                    const r = (s) => document.querySelector(s).getBoundingClientRect();
                    return [r('.strip'), r('#words'), r('.share')].map((b) => [b.left, b.right]);""")
                # Strip, fields and buttons end on the same right edge; all start on the left one
                # but the fields, which have their labels before them.
                self.assertEqual(len({round(right) for _, right in column}), 1, column)
                self.assertEqual(round(column[0][0]), round(column[2][0]), column)
                if SCREENSHOTS:
                    driver.save_screenshot(os.path.join(SCREENSHOTS, name))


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
    """A 390 x 844 viewport at ratio 3: the strip takes the page's width and nothing scrolls
    sideways."""

    def test_phone_layout(self):
        with session(phone=True, pixel_ratio=3) as (server, driver, _):
            driver.get(server.base + "/")  # the first example, as a new visitor sees it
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

def picture_requests(driver):
    """The picture requests the browser sent since the last call."""
    return [e["request"]["url"] for e in network_events(driver, "Network.requestWillBeSent")
            if re.search(r"/(baidu|google)\.png\?", e["request"]["url"])]


def page_state(driver):
    return driver.execute_script("""
        const i = document.getElementById('strip'), f = document.getElementById('figure');
        return {src: i.currentSrc, complete: i.complete, width: i.naturalWidth,
                visible: getComputedStyle(i).visibility, stale: f.classList.contains('stale'),
                note: document.getElementById('picture-note').textContent,
                failed: !document.getElementById('picture-note').hidden};""")


class OutageTest(unittest.TestCase):
    """A lost server or network: a few requests that back off, the last good picture dimmed
    with one message and never a broken-image icon, and the new picture once it is back."""

    def start(self):
        find_browser()
        self.server = Server()
        self.port = int(self.server.base.rsplit(":", 1)[1])
        self.downloads = tempfile.mkdtemp(prefix="quillfen-downloads-")
        self.driver = start_browser(self.downloads, network_log=True)
        self.test = WebPageTest()
        self.test.driver, self.test.server = self.driver, self.server
        self.addCleanup(shutil.rmtree, self.downloads, True)
        self.addCleanup(lambda: self.server.stop())
        self.addCleanup(self.driver.quit)
        self.test.open("?engine=baidu&term=a&words=b")
        self.good = self.test.shown_path()

    def assert_dimmed_not_broken(self):
        state = page_state(self.driver)
        self.assertTrue(state["complete"] and state["width"] > 0, state)  # no broken image
        self.assertEqual(urllib.parse.urlsplit(state["src"]).query,
                         urllib.parse.urlsplit(self.good).query, state)  # the last good one
        self.assertEqual(state["visible"], "visible")
        self.assertTrue(state["stale"], state)
        self.assertTrue(state["failed"] and "连不上服务器" in state["note"], state)

    def wait_recovered(self, path, timeout=TIMEOUT):
        WebDriverWait(self.driver, timeout).until(
            lambda d: self.test.shown_path() == path and not page_state(d)["stale"] and
            not page_state(d)["failed"], "the page did not show " + path)

    def test_a_stopped_server(self):
        self.start()
        self.server.stop()
        picture_requests(self.driver)  # what came before
        self.test.set_field("words", "bc")
        started = time.monotonic()
        WebDriverWait(self.driver, TIMEOUT).until(lambda d: page_state(d)["failed"])
        while time.monotonic() - started < 5:
            time.sleep(0.1)  # the outage itself: its length is what is measured
        sent = picture_requests(self.driver)
        print("\nrequests during a 5 s outage: %d" % len(sent), file=sys.stderr)
        self.assertGreaterEqual(len(sent), 2)  # asked again, after a pause
        self.assertLessEqual(len(sent), 10)
        self.assert_dimmed_not_broken()
        self.assertEqual([e for e in self.test.console_errors()
                          if "ERR_CONNECTION_REFUSED" not in e["message"]], [])
        # Back: shown at the next try. After 5 s of failures the pause before it may be up to
        # 8 s (+20% jitter), so the wait is longer than that.
        self.server = Server(port=self.port)
        back = time.monotonic()
        self.wait_recovered(picture_path("baidu", "a", "bc"), timeout=10 + TIMEOUT)
        print("shown again %.2f s after the server's return" % (time.monotonic() - back),
              file=sys.stderr)

    def test_offline_and_back_online(self):
        self.start()
        conditions = {"latency": 0, "downloadThroughput": -1, "uploadThroughput": -1}
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                                    dict(conditions, offline=True))
        picture_requests(self.driver)
        self.test.set_field("words", "bcd")
        # Five tries have failed (about 7.5 s, backing off 0.5, 1, 2 and 4 s) and none is in
        # flight: the next one is 8 s away, 6.4 s at the least with the jitter.
        sent = []

        def fifth_failed(driver):
            sent.extend(picture_requests(driver))
            return len(sent) >= 5 and not driver.execute_script(
                "return window.quillfenLoading()")
        WebDriverWait(self.driver, 10 + TIMEOUT, poll_frequency=0.05).until(fifth_failed)
        self.assertLessEqual(len(sent), 6)  # backed off, not asked again and again
        self.assert_dimmed_not_broken()
        # The browser's `online` event: asked for at once, not at the next back-off step. The
        # wait is long for a busy machine (at once is about 0.05 s) and short of that step.
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                                    dict(conditions, offline=False))
        back = time.monotonic()
        try:
            self.wait_recovered(picture_path("baidu", "a", "bcd"), timeout=5)
        except TimeoutException:
            self.fail("not shown within 5 s of the network's return: "
                      "the page waits for its next try")
        print("\nshown %.2f s after the network's return" % (time.monotonic() - back),
              file=sys.stderr)

    def test_new_texts_are_asked_for_at_once(self):
        """During the back-off an edit is tried at once; one request in flight, ever."""
        self.start()
        self.server.stop()
        self.test.set_field("words", "x")
        WebDriverWait(self.driver, TIMEOUT).until(lambda d: page_state(d)["failed"])
        self.server = Server(port=self.port)
        self.test.set_field("words", "xy")
        self.wait_recovered(picture_path("baidu", "a", "xy"))
        # Fast typing with the server up: never two pictures in flight at once.
        self.driver.get_log("performance")
        self.test.field("words").send_keys("一二三四五六七八九十")
        self.wait_recovered(picture_path("baidu", "a", "xy一二三四五六七八九十"))
        events = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            events.append((message["method"], message["params"]))
        pictures = {p["requestId"] for m, p in events if m == "Network.requestWillBeSent"
                    and re.search(r"/baidu\.png\?", p["request"]["url"])}
        open_now, most = set(), 0
        for method, params in events:
            if params.get("requestId") not in pictures:
                continue
            if method == "Network.requestWillBeSent":
                open_now.add(params["requestId"])
                most = max(most, len(open_now))
            elif method in ("Network.loadingFinished", "Network.loadingFailed"):
                open_now.discard(params["requestId"])
        self.assertGreaterEqual(len(pictures), 2)
        self.assertEqual(most, 1)


class PhoneRatioTest(unittest.TestCase):
    """A phone at ratio 3 shows the strip about 1,100 device pixels wide: the 2x picture
    covers it, and the 3x one is never fetched; sharing defaults to 2x."""

    def test_phone_fetches_2x(self):
        with session(phone=True, pixel_ratio=3, network_log=True) as (server, driver, _):
            test = WebPageTest()
            test.driver, test.server = driver, server
            test.open("?engine=baidu&term=lorvane&words=Ravik")
            test.set_field("words", "Ravik 夸克")
            test.wait_until_shown(picture_path("baidu", "lorvane", "Ravik 夸克", scale=2))
            fetched = picture_requests(driver)
            self.assertTrue(fetched)
            self.assertEqual([u for u in fetched if "scale=2" not in u], [], fetched)
            self.assertEqual(driver.find_element(By.ID, "size").get_attribute("value"), "2")


class ShareTest(unittest.TestCase):
    """Where the browser can share files (a phone's share sheet), 分享图片 hands over the PNG
    itself at the scale the screen shows; elsewhere the button is not there and a hint is."""

    # The share sheet, stood in for before the page's script runs: it keeps what it was given.
    SHEET = """
        navigator.canShare = (data) => !!(data && data.files && data.files.length);
        navigator.share = async (data) => {
          const file = data.files[0];
          const bytes = new Uint8Array(await file.arrayBuffer());
          let text = "";
          for (const b of bytes) text += String.fromCharCode(b);
          window.shared = {name: file.name, type: file.type, body: btoa(text)};
        };"""

    def test_share_sheet_gets_the_png(self):
        with session(phone=True, pixel_ratio=3) as (server, driver, _):
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": self.SHEET})
            test = WebPageTest()
            test.driver, test.server = driver, server
            test.open("?engine=google&term=%E5%A4%B8%E5%85%8B&words=a%20b")
            self.assertFalse(test.field("press-hint").is_displayed())
            test.field("share-file").click()
            WebDriverWait(driver, TIMEOUT).until(lambda d: d.execute_script("return window.shared"))
            shared = driver.execute_script("return window.shared")
            self.assertEqual((shared["name"], shared["type"]), ("夸克 a b@2x.png", "image/png"))
            _, _, body = server.get(picture_path("google", "夸克", "a b", scale=2))
            self.assertEqual(base64.b64decode(shared["body"]), body)

    def test_no_share_sheet(self):
        with session(phone=True) as (server, driver, _):
            test = WebPageTest()
            test.driver, test.server = driver, server
            test.open()
            if driver.execute_script("return !!navigator.canShare"):
                self.skipTest("this chromium can share files")
            self.assertFalse(test.field("share-file").is_displayed())
            self.assertIn("长按", test.field("press-hint").text)


class LongTextTest(unittest.TestCase):
    """Texts past the server's request line: kept, with the last good picture and how many
    characters to remove; a reload keeps them; never a 414."""

    def test_over_long_texts_are_kept(self):
        with session(network_log=True) as (server, driver, _):
            test = WebPageTest()
            test.driver, test.server = driver, server
            test.open("?engine=baidu&term=a&words=b")
            good = test.shown_path()
            long_words = "夸克" * 500  # 9 bytes a character in the URL: past 8,192
            driver.execute_script("""
                const w = document.getElementById('words');
                w.value = arguments[0];
                w.dispatchEvent(new Event('input', {bubbles: true}));""", long_words)
            status = test.field("picture-note")
            WebDriverWait(driver, TIMEOUT).until(lambda d: "删掉" in status.text)
            remove = int(re.search(r"删掉 (\d+) 个字", status.text).group(1))
            self.assertEqual(test.shown_path(), good)
            self.assertTrue(page_state(driver)["stale"])
            # The address keeps the texts where the browser never sends them.
            WebDriverWait(driver, TIMEOUT).until(lambda d: "#" in d.current_url)
            driver.refresh()
            WebDriverWait(driver, TIMEOUT).until(lambda d: "删掉" in d.find_element(
                By.ID, "picture-note").text)
            self.assertEqual(test.field("words").get_attribute("value"), long_words)
            self.assertEqual(test.field("term").get_attribute("value"), "a")
            status = test.field("picture-note")
            # Taking off what the page said is enough, and one fewer is not.
            for cut, fits in ((remove - 1, False), (remove, True)):
                driver.execute_script("""
                    const w = document.getElementById('words');
                    w.value = arguments[0];
                    w.dispatchEvent(new Event('input', {bubbles: true}));""",
                    long_words[:len(long_words) - cut])
                if fits:
                    test.wait_until_shown(picture_path("baidu", "a", long_words[:-cut]))
                else:
                    self.assertIn("删掉 1 个字", test.field("picture-note").text)
            statuses = [e["response"]["status"] for e in
                        network_events(driver, "Network.responseReceived")]
            self.assertNotIn(414, statuses)
            self.assertEqual(test.field("picture-note").text, "")

    def test_over_long_address_from_elsewhere_gets_the_page(self):
        """An address already past the limit (an old link, say): the page with the limit's
        message, not a plain-text 414; with its texts while the server read the line whole."""
        cases = [  # words in the address, what the field holds after
            ("%E5%A4%B8" * 1000, "夸" * 1000),  # within what the server reads of a head
            ("%E5%A4%B8" * 3000, None),  # past it: the page without the texts
        ]
        with session() as (server, driver, _):
            for encoded, kept in cases:
                with self.subTest(kept=kept is not None):
                    driver.get(server.base + "/?engine=google&term=a&words=" + encoded)
                    WebDriverWait(driver, TIMEOUT).until(
                        lambda d: "太长" in d.find_element(By.ID, "picture-note").text)
                    words = driver.find_element(By.ID, "words").get_attribute("value")
                    if kept:
                        self.assertEqual(words, kept)
                        self.assertTrue(driver.find_element(
                            By.CSS_SELECTOR, "input[value=google]").is_selected())
                        # Now an address a reload can take.
                        WebDriverWait(driver, TIMEOUT).until(lambda d: "#" in d.current_url)
                    else:
                        self.assertIn("没能带过来", driver.find_element(By.ID, "picture-note").text)
                    self.assertTrue(page_state(driver)["stale"])


class AddressTest(unittest.TestCase):
    """A burst of edits faster than a browser takes replaceState, then a reload: the fields
    hold what they held, not an older address."""

    def test_burst_then_reload(self):
        with session() as (server, driver, _):
            test = WebPageTest()
            test.driver, test.server = driver, server
            test.open("?engine=baidu&term=a&words=")
            # More edits than Chrome takes replaceState calls in 10 s (200).
            final = driver.execute_script("""
                const w = document.getElementById('words');
                let text = '';
                for (let i = 0; i < 300; ++i) {
                  text = i % 3 == 2 ? text.slice(0, -1) : text + String.fromCharCode(0x4e00 + i);
                  w.value = text;
                  w.dispatchEvent(new Event('input', {bubbles: true}));
                }
                return text;""")
            WebDriverWait(driver, TIMEOUT).until(
                lambda d: urllib.parse.parse_qs(urllib.parse.urlsplit(d.current_url).query)
                .get("words") == [final], "the address did not follow the last edit")
            driver.refresh()
            test.wait_for_picture()
            self.assertEqual(test.field("words").get_attribute("value"), final)
            test.assert_shows(picture_path("baidu", "a", final))


def contrast(a, b):
    def luminance(rgb):
        channel = [c / 255 for c in rgb]
        linear = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in channel]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


class LookTest(unittest.TestCase):
    """The page's own colours in light and dark: the chrome follows the system, the strip does
    not; every text at least 4.5:1; inputs at 16 px and controls at least 44 px."""

    COLOURS = """
        const rgb = (c) => c.match(/\\d+(\\.\\d+)?/g).slice(0, 3).map(Number);
        const style = (e) => getComputedStyle(e);
        const page = rgb(style(document.documentElement).backgroundColor);
        const pick = (selector) => document.querySelector(selector);
        const texts = {};
        for (const [name, selector] of [["heading", "h1"], ["lead", ".lead"],
            ["label", ".texts label"], ["hint", "#words-hint"], ["footer", "footer"],
            ["link", "footer a"], ["button", "#download"], ["input", "#term"]]) {
          const e = pick(selector), back = rgb(style(e).backgroundColor);
          const transparent = style(e).backgroundColor.startsWith("rgba(0, 0, 0, 0)");
          texts[name] = {fore: rgb(style(e).color), back: transparent ? page : back};
        }
        document.getElementById('status').classList.add('failed');
        document.getElementById('status').textContent = 'x';
        texts.failed = {fore: rgb(style(pick('#status')).color), back: page};
        const sizes = [...document.querySelectorAll('button, select, input[type=text]')]
          .filter((e) => e.offsetParent !== null)
          .map((e) => [e.id || e.tagName, e.getBoundingClientRect().height,
                       parseFloat(style(e).fontSize)]);
        const radios = [...document.querySelectorAll('.engines label')]
          .map((e) => ['radio ' + e.textContent.trim(), e.getBoundingClientRect().height, 16]);
        return {page, texts, strip: rgb(style(pick('.strip')).backgroundColor),
                sizes: sizes.concat(radios)};"""

    def test_light_and_dark(self):
        seen = {}
        for dark in (False, True):
            with self.subTest(dark=dark), session(dark=dark) as (server, driver, _):
                driver.get(server.base + "/?engine=baidu&term=a&words=b")
                found = driver.execute_script(self.COLOURS)
                seen[dark] = found
                for name, pair in found["texts"].items():
                    self.assertGreaterEqual(contrast(pair["fore"], pair["back"]), 4.5,
                                            (name, pair))
                self.assertEqual(found["strip"], [255, 255, 255])  # the strip stays light
                for name, height, font in found["sizes"]:
                    self.assertGreaterEqual(height, 44, name)
                    if name in ("term", "words"):
                        self.assertGreaterEqual(font, 16, name)
        self.assertLess(sum(seen[True]["page"]), 3 * 60)  # dark behind the chrome
        self.assertGreater(sum(seen[False]["page"]), 3 * 200)
        self.assertNotEqual(seen[True]["texts"]["heading"]["fore"],
                            seen[False]["texts"]["heading"]["fore"])


@unittest.skipUnless(os.environ.get("QUILLFEN_WEB_BENCH"), "figures for make bench")
class WebBench(unittest.TestCase):
    """The page's figures against their goals, for make bench: no test holds them, since a
    busy machine misses a timing goal without a fault."""

    def test_typing_speed(self):
        with session() as (server, driver, _):
            test = WebPageTest()
            test.driver, test.server = driver, server
            timings = type_and_time(test)
            p50 = timings[len(timings) // 2]
            p95 = timings[min(len(timings) - 1, int(len(timings) * 0.95))]
            print("\nweb page, input to the new picture's load: %d keystrokes, median %.1f ms, "
                  "p95 %.1f ms (goal: p95 <= 16 ms, one frame at 60 Hz: %s), max %.1f ms" % (
                      len(timings), p50, p95, "met" if p95 <= 16.0 else "missed", timings[-1]),
                  file=sys.stderr)

    def test_phone_bytes_for_26_keystrokes(self):
        goal = 26 * 100 * 1024  # the 2x picture, about 95 KB, at most once a keystroke
        with session(phone=True, pixel_ratio=3, network_log=True) as (server, driver, _):
            test = WebPageTest()
            test.driver, test.server = driver, server
            test.open("?engine=baidu&term=&words=")
            network_events(driver, "Network.loadingFinished")
            element = test.field("term")
            element.click()
            typed = "lorvane quill tamsel ravik"
            for character in typed:
                element.send_keys(character)
            test.wait_until_shown(picture_path("baidu", typed, "", scale=2))
            total = sum(e["encodedDataLength"] for e in
                        network_events(driver, "Network.loadingFinished"))
            print("\nweb page, a phone at ratio 3 typing %d keystrokes: %d bytes (goal <= %d: %s)"
                  % (len(typed), total, goal, "met" if total <= goal else "missed"),
                  file=sys.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
