#!/usr/bin/env python3
"""The peer of quillfen-serve in `make bench`: what a bot author writes with Pillow.

An HTTP server that draws the same strip (the same background JPEG, the term and the
underlined red words at the engine's positions and sizes, in Liberation Sans with WenQuanYi
Micro Hei for Chinese) and answers it as PNG at zlib level 1, or as JPEG at quality 95 with
full-resolution colour (4:4:4), as quillfen-serve does. One process per worker, forked after
the fonts and backgrounds are loaded, sharing one listening socket, keep-alive on (a thread per
connection, as ThreadingHTTPServer does). Written as its best users write it: Nagle's algorithm
off, and each answer, head and body, in one write, so that no answer waits for the client's
delayed ACK.

    pillow_server.py PORT WORKERS ASSETS_DIR
"""
import io
import os
import signal
import socket
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from PIL import Image, ImageDraw, ImageFont

LATIN = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
LATIN_BOLD = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"
CHINESE = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
PIXELS_PER_POINT = 96 / 72

# engine: background, (term x, y), (words x, y), term (points, bold), words (points, bold)
ENGINES = {
    "baidu": ("baidu-background.jpg", (24, 58), (132, 102), (12, False), (10, True)),
    "google": ("google-background.jpg", (170, 20), (284, 90), (14, False), (12, False)),
}
RED = (204, 0, 0)


def font(points, bold, chinese):
    path = CHINESE if chinese else (LATIN_BOLD if bold else LATIN)
    return ImageFont.truetype(path, round(points * PIXELS_PER_POINT))


class Engine:
    def __init__(self, assets, row):
        background, self.term_at, self.words_at, term_style, words_style = row
        self.background = Image.open(os.path.join(assets, background)).convert("RGB")
        self.term_fonts = (font(*term_style, False), font(*term_style, True))
        self.words_fonts = (font(*words_style, False), font(*words_style, True))


def runs(text):
    """The text in runs of Latin and of other (Chinese) characters, each drawn in its font."""
    run, chinese = "", False
    for ch in text:
        wide = ord(ch) > 0x2FF
        if run and wide != chinese:
            yield run, chinese
            run = ""
        run, chinese = run + ch, wide
    if run:
        yield run, chinese


def draw_text(draw, at, text, fonts, fill, underline):
    x, y = at
    for run, chinese in runs(text):
        f = fonts[1] if chinese else fonts[0]
        ascent, descent = f.getmetrics()
        draw.text((x, y - ascent), run, font=f, fill=fill)
        width = draw.textlength(run, font=f)
        if underline and run.strip():
            draw.line((x, y + 1, x + width, y + 1), fill=fill)
        x += width
    return x


def strip_file(engine, term, words, kind="PNG"):
    picture = engine.background.copy()
    draw = ImageDraw.Draw(picture)
    draw_text(draw, engine.term_at, term, engine.term_fonts, (0, 0, 0), False)
    x, y = engine.words_at
    for i, word in enumerate(words.split(" ")):
        if i:
            x = draw_text(draw, (x, y), " ", engine.words_fonts, RED, False)
        x = draw_text(draw, (x, y), word, engine.words_fonts, RED, True)
    out = io.BytesIO()
    if kind == "PNG":
        picture.save(out, "PNG", compress_level=1)
    else:
        picture.save(out, "JPEG", quality=95, subsampling=0)
    return out.getvalue()


def handler_for(engines):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            name, _, extension = url.path.lstrip("/").rpartition(".")
            engine = engines.get(name)
            kind = {"png": "PNG", "jpg": "JPEG"}.get(extension)
            if engine is None or kind is None:
                self.send_error(404)
                return
            query = urllib.parse.parse_qs(url.query)
            body = strip_file(engine, query.get("term", [""])[0], query.get("words", [""])[0], kind)
            head = (
                "HTTP/1.1 200 OK\r\n"
                f"Content-Type: image/{kind.lower()}\r\n"
                f"Content-Length: {len(body)}\r\n\r\n"
            )
            self.wfile.write(head.encode("ascii") + body)

        def log_message(self, *args):
            pass

    return Handler


class Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # wrk drops its connections when a run ends; that is no error of the peer's.
        if not isinstance(sys.exc_info()[1], (ConnectionError, BrokenPipeError)):
            super().handle_error(request, client_address)


def main():
    port, workers, assets = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    # SIGTERM ends serve_forever through SystemExit, so that the parent stops its workers too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    engines = {key: Engine(assets, row) for key, row in ENGINES.items()}
    strip_file(engines["baidu"], "Aa 夸克", "Aa 夸克")  # fonts loaded before the fork
    server = Server(("127.0.0.1", port), handler_for(engines), bind_and_activate=False)
    server.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.server_bind()
    server.server_activate()
    children = []
    for _ in range(workers - 1):
        pid = os.fork()
        if pid == 0:
            server.serve_forever()
            os._exit(0)
        children.append(pid)
    try:
        server.serve_forever()
    finally:
        for pid in children:
            os.kill(pid, 15)


if __name__ == "__main__":
    main()
