"""Starting and stopping quillfen-serve for the bench scripts.

started(serve, options, name) starts it on a free port of 127.0.0.1 (as the user nobody when run
as root, which the server requires), waits until /healthz answers 200, and gives the process and
its port; it stops the server (SIGTERM, then SIGKILL after 15 s) when the block ends. The script
ends with the server's own words when it does not start within 20 s.
"""
import contextlib
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time


def healthy(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.sendall(b"GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            return s.recv(64).startswith(b"HTTP/1.1 200")
    except OSError:
        return False


@contextlib.contextmanager
def started(serve, options, name):
    if os.geteuid() == 0 and "--user" not in options:
        options = options + ["--user", "nobody"]
    log = tempfile.TemporaryFile()
    server = subprocess.Popen([serve, "--listen", "127.0.0.1:0"] + options, stderr=log,
                              stdout=subprocess.DEVNULL)
    try:
        port = None
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and server.poll() is None:
            log.seek(0)
            match = re.search(rb"127\.0\.0\.1:(\d+)", log.read())
            if match and healthy(int(match.group(1))):
                port = int(match.group(1))
                break
            time.sleep(0.05)
        if port is None:
            log.seek(0)
            sys.exit("%s: the server did not start: %s" % (name, log.read().decode(errors="replace")))
        yield server, port
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(15)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
