#!/usr/bin/python3
"""The image from make image, loaded into a podman of the test's own and run as an operator
would: read-only root, no capabilities, its own default arguments or the operator's. Its
pictures are quillfen-strip's bytes; podman stop (SIGTERM) lets it finish and exit 0.

usage: test_container_run.py SOURCE_DIR QUILLFEN_STRIP WORK_DIR
"""

import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import podman_support as support  # noqa: E402

SOURCE, STRIP, WORK = sys.argv[1:4]
del sys.argv[1:4]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ContainerRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.podman = support.Podman(os.path.join(WORK, "run"))
        cls.addClassCleanup(cls.podman.reset)
        cls.image = cls.podman.load(support.image_archive(SOURCE), SOURCE)
        cls.port = free_port()
        # As the README runs it, on the host's network, here on 127.0.0.1 and a free port.
        cls.podman.run("run", "--detach", "--name", "served", "--network", "host",
                       "--read-only", "--cap-drop", "all", "--security-opt", "no-new-privileges",
                       cls.image, "--listen", "127.0.0.1:%d" % cls.port, "--workers", "2")
        support.wait_until(lambda: cls.healthy(cls.port), "the container's /healthz")

    @staticmethod
    def healthy(port):
        try:
            return support.http_get(port, "/healthz", timeout=2)[0] == 200
        except OSError:
            return False

    def test_pictures_are_the_commands_bytes(self):
        cases = [  # engine, term, words, extension, scale
            ("baidu", "夸克 lorvane", "Tamsel Ravik", "png", 1),
            ("google", "lorvane", "百度一下 你就知道", "jpg", 1),
            ("baidu", "", "", "bmp", 1),
            ("google", "夸克", "Tamsel", "png", 2),
            ("baidu", "🐶 lorvane", "Tamsel 🐶", "png", 1),  # the emoji font is in the image
        ]
        with tempfile.TemporaryDirectory() as folder:
            for engine, term, words, kind, scale in cases:
                with self.subTest(engine=engine, kind=kind, scale=scale):
                    path = "/%s.%s?term=%s&words=%s&scale=%d" % (
                        engine, kind, urllib.parse.quote(term), urllib.parse.quote(words), scale)
                    status, headers, body = support.http_get(self.port, path)
                    self.assertEqual(status, 200)
                    target = os.path.join(folder, "strip." + kind)
                    subprocess.run([STRIP, "--engine", engine, "--term", term, "--words", words,
                                    "--scale", str(scale), "-o", target], check=True,
                                   env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
                    with open(target, "rb") as made:
                        self.assertEqual(body, made.read())

    def test_unprivileged_and_read_only(self):
        config = self.podman.inspect("image", "inspect", self.image)["Config"]
        self.assertEqual(config["User"], "65534:65534")
        self.assertEqual(config["Entrypoint"], ["/usr/bin/quillfen-serve"])
        self.assertEqual(config["Cmd"], ["--listen", "0.0.0.0:8080"])
        self.assertIn("8080/tcp", config["ExposedPorts"])
        self.assertEqual(config["Labels"]["org.opencontainers.image.licenses"], "MIT")
        self.assertEqual(config["Labels"]["org.opencontainers.image.version"],
                         self.image.rsplit(":", 1)[1])
        # The server itself, process 1 of the container: user and group 65534, no capability.
        status = self.podman.run("exec", "served", "cat", "/proc/1/status").stdout
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        self.assertEqual(fields["Name"].strip(), "quillfen-serve")
        self.assertEqual(fields["Uid"].split(), ["65534"] * 4)
        self.assertEqual(fields["Gid"].split(), ["65534"] * 4)
        for capabilities in ("CapPrm", "CapEff", "CapBnd", "CapAmb"):
            self.assertEqual(int(fields[capabilities], 16), 0, capabilities)
        self.assertEqual(fields["NoNewPrivs"].strip(), "1")
        wrote = self.podman.run("exec", "served", "touch", "/usr/x", check=False)
        self.assertNotEqual(wrote.returncode, 0)
        self.assertIn("Read-only file system", wrote.stderr)
        # What the server needs is in the image, and what only a desktop needs is not.
        listed = self.podman.run("run", "--rm", "--network", "none", "--entrypoint",
                                 "dpkg-query", self.image, "-W", "-f", "${Package}\\n").stdout
        packages = set(listed.split())
        self.assertIn("quillfen-server", packages)
        self.assertIn("fonts-wqy-microhei", packages)
        self.assertIn("fonts-noto-color-emoji", packages)
        for unwanted in ("libqt6widgets6", "hicolor-icon-theme", "adwaita-icon-theme",
                         "quillfen", "apt", "gcc", "perl"):
            self.assertNotIn(unwanted, packages)

    def test_default_arguments_and_the_health_command(self):
        # Without arguments it listens on 0.0.0.0:8080: here in a network of its own, asked
        # from inside by the health command deploy/README.md gives (bash has /dev/tcp).
        self.podman.run("run", "--detach", "--name", "defaults", "--network", "none",
                        "--read-only", "--cap-drop", "all", self.image)
        health = ("exec 3<>/dev/tcp/127.0.0.1/8080 && printf 'GET /healthz HTTP/1.0\\r\\n\\r\\n' >&3"
                  " && head -n 1 <&3 | grep -q ' 200 '")

        def answers():
            return self.podman.run("exec", "defaults", "bash", "-c", health,
                                   check=False).returncode == 0
        support.wait_until(answers, "/healthz on 0.0.0.0:8080 inside the container")
        self.assertIn("0.0.0.0:8080", self.podman.run("logs", "defaults").stderr)
        self.podman.run("rm", "--force", "--time", "5", "defaults")

    def test_stop_finishes_the_requests_and_exits_0(self):
        port = free_port()
        self.podman.run("run", "--detach", "--name", "stopped", "--network", "host",
                        "--read-only", "--cap-drop", "all", self.image,
                        "--listen", "127.0.0.1:%d" % port, "--workers", "2")
        support.wait_until(lambda: self.healthy(port), "the second container's /healthz")
        # Clients keep asking while podman stop sends SIGTERM: every answer that comes is whole.
        answers, failures, stop = [], [], threading.Event()

        def client():
            while not stop.is_set():
                try:
                    status, headers, body = support.http_get(port, "/baidu.png?scale=3&term=x")
                    answers.append(int(headers["Content-Length"]) == len(body) and status == 200)
                except OSError as error:  # refused once it stopped listening
                    failures.append(error)
                    return
        threads = [threading.Thread(target=client) for _ in range(4)]
        for thread in threads:
            thread.start()
        support.wait_until(lambda: len(answers) >= 20, "answers before the stop")
        started = time.monotonic()
        self.podman.run("stop", "--time", "15", "stopped")
        took = time.monotonic() - started
        stop.set()
        for thread in threads:
            thread.join(timeout=support.TIMEOUT)
        state = self.podman.inspect("container", "inspect", "stopped")["State"]
        print("podman stop: %.2f s, exit code %d, %d answers, all whole: %s"
              % (took, state["ExitCode"], len(answers), all(answers)), flush=True)
        self.assertEqual(state["ExitCode"], 0)
        self.assertLess(took, 12)  # by itself, not killed at the 15 s mark
        self.assertTrue(all(answers))
        self.podman.run("rm", "stopped")


if __name__ == "__main__":
    support.main()
