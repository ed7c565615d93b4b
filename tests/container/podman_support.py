"""podman for the container tests, with a configuration and storage of the test's own.

Each test gets a folder: containers.conf (runc, cgroupfs, no default ulimits: this kernel's
cgroups are mixed v1/v2 and the file limit cannot be raised), storage.conf and the image store
itself, so the machine's own podman setup and images are left alone. Only podman's run-time
state (locks, sockets) lives in a short folder in /tmp: podman refuses a run root path over 50
characters. A missing piece is a
skip (exit 77) that names it.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

SKIP = 77
TIMEOUT = 20  # seconds for any one wait


def skip(reason):
    print("SKIP: " + reason, flush=True)
    sys.exit(SKIP)


def image_archive(source):
    return os.path.join(source, "build", "image", "quillfen-serve.oci.tar")


def version(source):
    return subprocess.run(["dpkg-parsechangelog", "-l", os.path.join(source, "debian/changelog"),
                           "-S", "Version"], check=True, capture_output=True,
                          text=True).stdout.strip()


def require_tools(*tools):
    for tool, package in tools:
        if not shutil.which(tool) and not shutil.which(tool, path="/usr/sbin"):
            skip("%s is not installed (apt-get install %s; tools/install-deps.sh test)"
                 % (tool, package))


class Podman:
    def __init__(self, folder):
        require_tools(("podman", "podman"), ("runc", "runc"))
        if os.getuid() != 0:
            skip("the container tests run podman as root (rootless podman needs subuid ranges)")
        self.folder = os.path.abspath(folder)
        self.runroot = None
        self.reset()
        os.makedirs(self.folder)
        self.runroot = tempfile.mkdtemp(prefix="quillfen-podman-")
        self.conf = os.path.join(self.folder, "containers.conf")
        with open(self.conf, "w") as conf:
            conf.write('[containers]\ndefault_ulimits = []\n\n'
                       '[engine]\ncgroup_manager = "cgroupfs"\nruntime = "runc"\n'
                       'events_logger = "file"\n')
        self.storage = os.path.join(self.folder, "storage.conf")
        with open(self.storage, "w") as conf:
            conf.write('[storage]\ndriver = "overlay"\n'
                       'graphroot = "%s/root"\nrunroot = "%s/run"\n'
                       % (self.folder, self.runroot))
        self.env = dict(os.environ, CONTAINERS_CONF=self.conf,
                        CONTAINERS_STORAGE_CONF=self.storage,
                        CONTAINERS_REGISTRIES_CONF=os.path.join(self.folder, "registries.conf"))
        with open(self.env["CONTAINERS_REGISTRIES_CONF"], "w") as conf:
            conf.write('unqualified-search-registries = []\n')
        probe = self.run("info", "--format", "{{.Host.OCIRuntime.Name}}", check=False)
        if probe.returncode != 0:
            skip("podman does not work here: " + (probe.stderr.strip().splitlines() or ["?"])[-1])

    def run(self, *arguments, check=True, timeout=120):
        command = ["podman", "--root", os.path.join(self.folder, "root"),
                   "--runroot", os.path.join(self.runroot, "run"),
                   "--tmpdir", os.path.join(self.runroot, "tmp"), *arguments]
        done = subprocess.run(command, env=getattr(self, "env", None), capture_output=True,
                              text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise AssertionError("%s: %s" % (" ".join(command), done.stderr.strip()))
        return done

    def load(self, archive, source):
        if not os.path.exists(archive):
            skip("no image at %s (test_container_image builds it, as make image does)" % archive)
        self.run("load", "--input", archive, timeout=300)
        name = "localhost/quillfen-serve:" + version(source)
        self.run("image", "exists", name)
        return name

    def inspect(self, *what):
        return json.loads(self.run(*what).stdout)[0]

    def reset(self):
        """Everything of the folder's podman gone: containers, pods, images, mounts."""
        if self.runroot and os.path.isdir(os.path.join(self.folder, "root")):
            self.run("pod", "rm", "--all", "--force", "--time", "5", check=False)
            self.run("rm", "--all", "--force", "--time", "5", check=False)
            self.run("system", "reset", "--force", check=False)
        if os.path.isdir(self.folder):
            shutil.rmtree(self.folder, ignore_errors=True)
        if self.runroot:
            shutil.rmtree(self.runroot, ignore_errors=True)


def http_get(port, path, timeout=TIMEOUT):
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path),
                                    timeout=timeout) as answer:
            return answer.status, dict(answer.headers), answer.read()
    except urllib.error.HTTPError as error:
        return error.code, dict(error.headers), error.read()


def wait_until(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError("timed out: " + what)


def main():
    unittest.main(argv=[sys.argv[0], "-v"])
