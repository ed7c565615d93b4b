#!/usr/bin/python3
"""Slow readers against quillfen-serve: N connections ask for a large picture and read it a
little at a time, while a normal request is timed once a second; then they go, and the
workers' memory is watched until it is back under a bound.

  slow_readers.py SERVE [--readers N] [--hold SECONDS] [--after SECONDS] [--sources K]
                  [--target PATH] -- [server options]

Prints one line per figure. Every phase is bounded in time; the server is stopped at the end.
"""
import argparse
import os
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import time

import bench_server


def worker_pids(parent):
    try:
        with open("/proc/%d/task/%d/children" % (parent, parent)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def rss_mib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def tcp_memory_mib():
    """The kernel's memory for TCP buffers, all sockets of the host (pages in sockstat)."""
    try:
        with open("/proc/net/sockstat") as f:
            for line in f:
                if line.startswith("TCP:"):
                    fields = line.split()
                    return int(fields[fields.index("mem") + 1]) * os.sysconf("SC_PAGE_SIZE") / 2**20
    except (OSError, ValueError):
        pass
    return 0.0


def timed_get(port, path, timeout=5.0):
    """(status, milliseconds) of one GET on a new connection; status 0 when it failed."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % path).encode())
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        status = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/") else 0
    except (OSError, ValueError, IndexError):
        status = 0
    return status, (time.monotonic() - start) * 1000


def main():
    # A socket per reader: as many as the system lets this process have.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    parser = argparse.ArgumentParser()
    parser.add_argument("serve")
    parser.add_argument("--readers", type=int, default=1000)
    parser.add_argument("--hold", type=float, default=20)
    parser.add_argument("--after", type=float, default=60)
    parser.add_argument("--bound", type=float, default=60, help="MiB a worker is to fall under")
    parser.add_argument("--sources", type=int, default=1, help="client addresses 127.0.0.2..")
    parser.add_argument("--target", default="/baidu.bmp?scale=3")
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    args = parser.parse_args(argv[:split])
    args.options = argv[split + 1:]

    with bench_server.started(args.serve, args.options, "slow_readers.py") as (server, port):
        workers = worker_pids(server.pid)
        idle = max(rss_mib(p) for p in workers)

        # The readers: a small receive buffer, a request, then 1 KiB a second.
        selector = selectors.DefaultSelector()
        readers = []
        request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % args.target).encode()
        for i in range(args.readers):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            if args.sources > 1:
                s.bind(("127.0.0.%d" % (2 + i % args.sources), 0))
            try:
                s.connect(("127.0.0.1", port))
                s.sendall(request)
            except OSError:
                s.close()
                continue
            s.setblocking(False)
            readers.append(s)
        heads = {}
        peak = {p: 0.0 for p in workers}
        tcp_before = tcp_memory_mib()
        tcp_peak = tcp_before
        probes = []
        start = time.monotonic()
        next_probe = start + 1
        while time.monotonic() - start < args.hold:
            for s in readers:
                if s.fileno() < 0:
                    continue
                try:
                    data = s.recv(1024)
                    if not data:
                        s.close()
                    elif s not in heads and data.startswith(b"HTTP/"):
                        heads[s] = int(data.split(b" ", 2)[1])
                except BlockingIOError:
                    pass
                except OSError:
                    s.close()
            for p in workers:
                peak[p] = max(peak[p], rss_mib(p))
            tcp_peak = max(tcp_peak, tcp_memory_mib())
            if time.monotonic() >= next_probe:
                probes.append(timed_get(port, "/baidu.png?term=probe-%d" % len(probes)))
                next_probe += 1
            time.sleep(max(0.0, 1 - (time.monotonic() - start) % 1) if len(readers) else 0.5)
        statuses = {}
        for status in heads.values():
            statuses[status] = statuses.get(status, 0) + 1
        for s in readers:
            s.close()
        gone = time.monotonic()
        under = None
        while time.monotonic() - gone < args.after:
            now = max(rss_mib(p) for p in workers)
            if now < args.bound:
                under = time.monotonic() - gone
                break
            time.sleep(0.5)
        final = {p: rss_mib(p) for p in workers}
        times = sorted(ms for status, ms in probes)
        print("readers: %d connected, first answers %s" % (len(readers), dict(sorted(statuses.items()))))
        print("worker memory idle: %.0f MiB; peak with the readers: %s MiB" %
              (idle, ", ".join("%.0f" % v for v in peak.values())))
        print("kernel TCP memory (the whole host): %.0f MiB before, %.0f MiB at the peak" %
              (tcp_before, tcp_peak))
        print("normal request meanwhile: statuses %s, median %.1f ms, slowest %.1f ms" %
              (sorted(set(status for status, _ in probes)), statistics.median(times) if times else -1,
               times[-1] if times else -1))
        print("after they went: under %.0f MiB in %s; then %s MiB" %
              (args.bound, "%.1f s" % under if under is not None else "more than %.0f s" % args.after,
               ", ".join("%.0f" % v for v in final.values())))
        metrics = subprocess.run(["curl", "-s", "http://127.0.0.1:%d/metrics" % port],
                                 capture_output=True, text=True).stdout
        for line in metrics.splitlines():
            if line.startswith("quillfen_refusals_total") or line.startswith("quillfen_worker_restarts_total"):
                print("  " + line)

if __name__ == "__main__":
    main()
