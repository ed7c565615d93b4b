#!/usr/bin/python3
"""deploy/kubernetes/quillfen-serve.yaml, played by podman kube play as a cluster would run
it: the Deployment (one replica here) answers /healthz and a picture, quillfen-strip's bytes,
under the manifest's security context.

usage: test_container_kube.py SOURCE_DIR QUILLFEN_STRIP WORK_DIR
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import podman_support as support  # noqa: E402

SOURCE, STRIP, WORK = sys.argv[1:4]
del sys.argv[1:4]
MANIFEST = os.path.join(SOURCE, "deploy", "kubernetes", "quillfen-serve.yaml")


def deployment_only(manifest):
    """The manifest's Deployment, with one replica: podman plays Pods and Deployments, and
    the Service, autoscaler and disruption budget are the cluster's business. podman would
    also publish each containerPort on the host's same port (8080, on every address), so the
    played copy names no ports, and the probes give the port by number."""
    documents = re.split(r"^---\n", manifest, flags=re.M)
    deployment = [d for d in documents if re.search(r"^kind: Deployment$", d, re.M)]
    assert len(deployment) == 1, "one Deployment in the manifest"
    played, replicas = re.subn(r"^  replicas: \d+$", "  replicas: 1", deployment[0], flags=re.M)
    played, ports = re.subn(r"^          ports:\n(            .*\n)+", "", played, flags=re.M)
    played, probes = re.subn(r"^              port: http$", "              port: 8080", played,
                             flags=re.M)
    assert (replicas, ports, probes) == (1, 1, 2), "the Deployment as the test knows it"
    return played


class KubePlay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A pod's pause process, which podman builds its infra image from.
        support.require_tools(("catatonit", "catatonit"))
        cls.podman = support.Podman(os.path.join(WORK, "kube"))
        cls.addClassCleanup(cls.podman.reset)
        cls.image = cls.podman.load(support.image_archive(SOURCE), SOURCE)
        with open(MANIFEST) as file:
            manifest = file.read()
        # The manifest names the image as a registry would hold it; here it is the loaded one.
        tag = cls.image.split("/", 1)[1]
        cls.assert_names_image = "image: " + tag in manifest
        cls.played = os.path.join(cls.podman.folder, "deployment.yaml")
        with open(cls.played, "w") as file:
            file.write(deployment_only(manifest))
        # Its own network namespace; the test asks from inside, as a probe does.
        cls.podman.run("kube", "play", "--network", "none", cls.played, timeout=120)
        cls.container = cls.podman.run(
            "ps", "--filter", "label=app.kubernetes.io/name=quillfen-serve", "--format",
            "{{.Names}}", "--no-trunc").stdout.split()
        cls.container = [c for c in cls.container if not c.endswith("-infra")]

    @classmethod
    def tearDownClass(cls):
        cls.podman.run("kube", "down", cls.played, check=False)

    def inside(self, path, output):
        """GET path from inside the pod, by bash's /dev/tcp (the image holds no HTTP client);
        the answer's body lands in the pod's /tmp and is copied out."""
        script = ("exec 3<>/dev/tcp/127.0.0.1/8080 && "
                  "printf '%%s\\r\\n\\r\\n' 'GET %s HTTP/1.0' >&3 && cat <&3 > /tmp/answer" % path)
        done = self.podman.run("exec", self.container[0], "bash", "-c", script, check=False)
        if done.returncode != 0:
            return None, b""
        self.podman.run("cp", self.container[0] + ":/tmp/answer", output)
        with open(output, "rb") as file:
            answer = file.read()
        head, _, body = answer.partition(b"\r\n\r\n")
        return int(head.split()[1]), body

    def test_the_deployment_answers(self):
        self.assertTrue(self.assert_names_image, "the manifest names quillfen-serve:VERSION")
        self.assertEqual(len(self.container), 1, self.container)
        with tempfile.TemporaryDirectory() as folder:
            answer = os.path.join(folder, "answer")
            support.wait_until(lambda: self.inside("/healthz", answer)[0] == 200,
                               "/healthz in the pod")
            status, body = self.inside("/google.png?term=lorvane&words=Tamsel%20Ravik", answer)
            self.assertEqual(status, 200)
            made = os.path.join(folder, "strip.png")
            subprocess.run([STRIP, "--engine", "google", "--term", "lorvane", "--words",
                            "Tamsel Ravik", "-o", made], check=True,
                           env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            with open(made, "rb") as file:
                self.assertEqual(body, file.read())

    def test_the_manifests_security_context_holds(self):
        inspected = self.podman.inspect("container", "inspect", self.container[0])
        self.assertTrue(inspected["HostConfig"]["ReadonlyRootfs"])
        status = self.podman.run("exec", self.container[0], "cat", "/proc/1/status").stdout
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        self.assertEqual(fields["Uid"].split(), ["65534"] * 4)
        self.assertEqual(int(fields["CapEff"], 16), 0)
        self.assertEqual(int(fields["CapBnd"], 16), 0)
        self.assertEqual(fields["NoNewPrivs"].strip(), "1")
        # /tmp is the manifest's emptyDir, the one place that can be written.
        self.assertEqual(self.podman.run("exec", self.container[0], "touch", "/tmp/x",
                                         check=False).returncode, 0)
        self.assertNotEqual(self.podman.run("exec", self.container[0], "touch", "/x",
                                            check=False).returncode, 0)


if __name__ == "__main__":
    support.main()
