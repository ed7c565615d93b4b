#!/usr/bin/python3
"""The packages make deb builds, as a headless host takes them: quillfen-cli holds
quillfen-strip, quillfen-server the service, and neither depends on Qt Widgets, nor holds a
desktop file or an icon; their programs link no Qt Widgets. The desktop package depends on
quillfen-cli, so installing quillfen still brings the command.

usage: test_package_split.py SOURCE_DIR QUILLFEN_STRIP WORK_DIR
"""

import glob
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import podman_support as support  # noqa: E402

SOURCE = sys.argv[1]
del sys.argv[1:4]
DESKTOP_ONLY = ("libqt6widgets6", "hicolor-icon-theme", "adwaita-icon-theme", "qt6-wayland",
                "desktop-file-utils")


def deb(package):
    version = support.version(SOURCE)
    found = glob.glob(os.path.join(SOURCE, "build", "deb", "%s_%s_*.deb" % (package, version)))
    if not found:
        support.skip("no %s package in build/deb (test_container_image builds it, as make deb "
                     "does)" % package)
    return found[0]


def field(path, name):
    return subprocess.run(["dpkg-deb", "-f", path, name], check=True, capture_output=True,
                          text=True).stdout.strip()


def needed(path, program):
    """The shared libraries the packaged program asks for."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["dpkg-deb", "-x", path, folder], check=True)
        dynamic = subprocess.run(["objdump", "-p", os.path.join(folder, "usr/bin", program)],
                                 check=True, capture_output=True, text=True).stdout
    return [line.split()[1] for line in dynamic.splitlines() if line.strip().startswith("NEEDED")]


def files(path):
    listing = subprocess.run(["dpkg-deb", "-c", path], check=True, capture_output=True,
                             text=True).stdout
    return [line.split()[-1].lstrip(".") for line in listing.splitlines()]


class PackageSplit(unittest.TestCase):
    def test_headless_packages(self):
        for package, program in (("quillfen-cli", "quillfen-strip"),
                                 ("quillfen-server", "quillfen-serve")):
            with self.subTest(package):
                path = deb(package)
                depends = field(path, "Depends")
                print("%s Depends: %s" % (package, depends))
                libraries = needed(path, program)
                print("%s NEEDED: %s" % (program, " ".join(libraries)))
                for unwanted in DESKTOP_ONLY:
                    self.assertNotIn(unwanted, depends)
                self.assertIn("libqt6gui6", depends)  # it draws, with fonts and no display
                self.assertFalse([lib for lib in libraries if "Widgets" in lib], libraries)
                self.assertIn("libQt6Gui.so.6", libraries)
                contents = files(path)
                self.assertIn("/usr/bin/" + program, contents)
                self.assertFalse([f for f in contents if f.startswith(
                    ("/usr/share/applications/", "/usr/share/icons/", "/usr/share/metainfo/"))
                    and not f.endswith("/")])
                # Its manual page in English and Chinese.
                self.assertIn("/usr/share/man/man1/%s.1.gz" % program, contents)
                self.assertIn("/usr/share/man/zh_CN/man1/%s.1.gz" % program, contents)

    def test_command_needs_what_the_image_holds(self):
        # The image, quillfen-server and all it pulls in, holds no Qt Widgets and no icon
        # theme (test_container_run); neither package asks for them, and the command needs
        # nothing beyond the server's but the batch's keyed hash (libsodium).
        def names(path):
            return {part.split("(")[0].strip() for part in field(path, "Depends").split(",")}
        command, server = names(deb("quillfen-cli")), names(deb("quillfen-server"))
        for name in command | server:
            self.assertNotIn("widgets", name)
            self.assertNotIn("icon-theme", name)
        self.assertLessEqual(command - server, {"libsodium23"})

    def test_desktop_package_brings_the_command(self):
        path = deb("quillfen")
        version = support.version(SOURCE)
        self.assertIn("quillfen-cli (= %s)" % version, field(path, "Depends"))
        contents = files(path)
        self.assertIn("/usr/bin/quillfen", contents)
        self.assertNotIn("/usr/bin/quillfen-strip", contents)
        self.assertIn("/usr/bin/quillfen-strip", files(deb("quillfen-cli")))


if __name__ == "__main__":
    support.main()
