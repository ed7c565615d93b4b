#!/usr/bin/python3
"""Builds the packages and the image once for the container tests, as make image does
(without the package build's own run of the tests, which make test runs anyway), unless
build/image already holds the image of these very sources.

usage: build_image.py SOURCE_DIR
"""

import hashlib
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import podman_support as support  # noqa: E402

SOURCE = os.path.abspath(sys.argv[1])


def sources_key():
    """A hash of every file make deb copies (tracked and new, not ignored), and their names."""
    names = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           cwd=SOURCE, check=True, capture_output=True).stdout.split(b"\0")
    digest = hashlib.sha256()
    for name in sorted(n for n in names if n):
        path = os.path.join(SOURCE, os.fsdecode(name))
        if os.path.isfile(path):
            digest.update(name + b"\0")
            with open(path, "rb") as file:
                digest.update(hashlib.sha256(file.read()).digest())
    return digest.hexdigest()


def main():
    support.require_tools(("podman", "podman"), ("runc", "runc"),
                          ("mmdebstrap", "mmdebstrap"), ("umoci", "umoci"),
                          ("dpkg-buildpackage", "dpkg-dev"))
    archive = support.image_archive(SOURCE)
    stamp = os.path.join(os.path.dirname(archive), "sources.sha256")
    key = sources_key()
    if os.path.exists(archive) and os.path.exists(stamp) and open(stamp).read().strip() == key:
        print("build_image: %s is the image of these sources; kept" % archive)
        return 0
    started = time.monotonic()
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    # Every core, but at a lower priority: the other tests run meanwhile, some of them timed.
    done = subprocess.run(["nice", "-n", "10", "make", "--no-print-directory", "-C", SOURCE,
                           "image", "DEB_OPTIONS=nocheck", "JOBS=%d" % os.cpu_count()], env=env)
    if done.returncode != 0:
        print("build_image: make image failed", file=sys.stderr)
        return 1
    with open(stamp, "w") as file:
        file.write(key + "\n")
    print("build_image: packages and image in %.0f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
