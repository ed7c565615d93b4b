#!/usr/bin/python3
"""One client against quillfen-serve's share for each client, and what a second client meets
meanwhile (127.0.0.2 is the greedy one, 127.0.0.1 the normal one):

  client_share.py SERVE hog [--hold N] -- [server options]
      the greedy client opens N idle connections; the normal one then makes 150 requests,
      each on a new connection, and counts the 503s.
  client_share.py SERVE stall [--hold N] -- [server options]
      the same, but each of the greedy client's connections sends a request's head and stops
      before its end.
  client_share.py SERVE flood [--seconds S] -- [server options]
      the greedy client asks for distinct pictures as fast as 8 connections go; the normal one
      asks for one every 100 ms; the greedy client's answers a second by status, and the
      normal one's times.

Every phase is bounded in count and time; the server is stopped at the end.
"""
import argparse
import re
import resource
import socket
import statistics
import sys
import threading
import time

import bench_server


def connect(port, source, timeout=5.0):
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def exchange(s, path):
    """Status of one GET on a kept-alive connection, reading the whole answer; 0 on failure."""
    s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path).encode())
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            return 0, True
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = int(re.search(rb"(?i)content-length: *(\d+)", head).group(1))
    while len(body) < length:
        chunk = s.recv(65536)
        if not chunk:
            return 0, True
        body += chunk
    return int(head.split(b" ", 2)[1]), b"connection: close" in head.lower()


STALLED_HEAD = b"GET /baidu.png?term=slow HTTP/1.1\r\nHost: 127.0.0.1\r\nAcc"


def hog(port, hold, head=b""):
    held = []
    for _ in range(hold):
        try:
            s = connect(port, "127.0.0.2")
            s.sendall(head)
            held.append(s)
        except OSError:
            break
    time.sleep(0.5)  # the workers take them
    statuses = {}
    times = []
    for i in range(150):
        begin = time.monotonic()
        try:
            with connect(port, "127.0.0.1") as s:
                status = exchange(s, "/baidu.png?term=real-%d" % i)[0]
        except OSError:
            status = 0
        times.append((time.monotonic() - begin) * 1000)
        statuses[status] = statuses.get(status, 0) + 1
    for s in held:
        s.close()
    times.sort()
    print("greedy client: %d %s; normal client: 150 requests, statuses %s, median %.1f ms, "
          "slowest %.1f ms" % (len(held), "stalled heads" if head else "idle connections",
                               dict(sorted(statuses.items())), statistics.median(times),
                               times[-1]))


def flood(port, seconds):
    stop = time.monotonic() + seconds
    counts = {}
    lock = threading.Lock()

    def greedy(n):
        s = None
        i = 0
        while time.monotonic() < stop:
            try:
                if s is None:
                    s = connect(port, "127.0.0.2")
                status, closed = exchange(s, "/baidu.png?term=flood-%d-%d" % (n, i))
            except OSError:
                status, closed = 0, True
            i += 1
            with lock:
                counts[status] = counts.get(status, 0) + 1
            if closed and s is not None:
                s.close()
                s = None
        if s is not None:
            s.close()

    threads = [threading.Thread(target=greedy, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    times = []
    statuses = {}
    i = 0
    while time.monotonic() < stop:
        begin = time.monotonic()
        try:
            with connect(port, "127.0.0.1") as s:
                status = exchange(s, "/google.png?term=normal-%d" % i)[0]
        except OSError:
            status = 0
        times.append((time.monotonic() - begin) * 1000)
        statuses[status] = statuses.get(status, 0) + 1
        i += 1
        time.sleep(max(0.0, 0.1 - (time.monotonic() - begin)))
    for t in threads:
        t.join()
    times.sort()
    print("greedy client, 8 connections for %.0f s: %s a second by status" %
          (seconds, {k: round(v / seconds) for k, v in sorted(counts.items())}))
    print("normal client, one every 100 ms: statuses %s, median %.1f ms, p99 %.1f ms" %
          (dict(sorted(statuses.items())), statistics.median(times),
           times[min(len(times) - 1, int(len(times) * 0.99))]))


def main():
    # A socket per connection: as many as the system lets this process have.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    parser = argparse.ArgumentParser()
    parser.add_argument("serve")
    parser.add_argument("mode", choices=["hog", "stall", "flood"])
    parser.add_argument("--hold", type=int, default=3000)
    parser.add_argument("--seconds", type=float, default=5)
    args = parser.parse_args(argv[:split])
    with bench_server.started(args.serve, argv[split + 1:], "client_share.py") as (_, port):
        if args.mode == "hog":
            hog(port, args.hold)
        elif args.mode == "stall":
            hog(port, args.hold, STALLED_HEAD)
        else:
            flood(port, args.seconds)

if __name__ == "__main__":
    main()
