#!/usr/bin/env python3
"""The delay from a batch line's file to its --json report, as a bot reading the reports meets it.

  bench/report_delay.py STRIP file [LINES]        a batch file of slow lines (default 300)
  bench/report_delay.py STRIP pipe [SECONDS]      a pipe fed 100 lines a second, every tenth slow
                                                  (default 5 s)

SLOW_EVERY=N makes every Nth line of the pipe slow; JOBS=N passes --jobs N.

A line's delay is the time its report was read, less the time its file was last written (the
file's mtime, set as its last byte went in, before it took its name). Prints the median and the
largest delay in milliseconds, and the batch's status.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SLOW_EVERY = int(os.environ.get("SLOW_EVERY", "10"))
SLOW_WORDS = "字 " * 250000  # about 0.15 s of drawing for a worker, a line of 1 MB


def line(i, slow):
    return json.dumps({"engine": "google" if i % 2 else "baidu", "term": "夸克 %d" % i,
                       "words": SLOW_WORDS if slow else "百度一下 %d" % i,
                       "output": "%d.bmp" % i}, ensure_ascii=False) + "\n"


def main():
    strip, mode = sys.argv[1], sys.argv[2]
    count = sys.argv[3] if len(sys.argv) > 3 else None
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "o")
        os.mkdir(out)
        arguments = [strip, "--batch", "-", "--output-dir", out, "--json"]
        if os.environ.get("JOBS"):
            arguments += ["--jobs", os.environ["JOBS"]]
        lines = []
        if mode == "file":
            batch = os.path.join(folder, "batch.jsonl")
            with open(batch, "w") as f:
                for i in range(1, int(count or 300) + 1):
                    f.write(line(i, True))
            arguments[2] = batch
        process = subprocess.Popen(arguments, stdin=subprocess.PIPE if mode == "pipe" else None,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if mode == "pipe":
            def feed():
                seconds = float(count or 5)
                start = time.monotonic()
                i = 0
                while time.monotonic() - start < seconds:
                    i += 1
                    process.stdin.write(line(i, i % SLOW_EVERY == 0).encode())
                    process.stdin.flush()
                    wait = start + i / 100 - time.monotonic()
                    if wait > 0:
                        time.sleep(wait)
                process.stdin.close()
            feeder = threading.Thread(target=feed)
            feeder.start()
        for raw in process.stdout:
            lines.append((time.time_ns(), raw))
        status = process.wait()
        if mode == "pipe":
            feeder.join()
        delays = []
        for read_at, raw in lines:
            record = json.loads(raw)
            if record.get("ok"):
                written = os.stat(os.path.join(out, record["output"])).st_mtime_ns
                delays.append((read_at - written) / 1e6)
        if not delays:
            print("no line was made; status %d" % status)
            return 1
        print("%s: %d reports, delay median %.1f ms, max %.1f ms; status %d"
              % (mode, len(delays), statistics.median(delays), max(delays), status))
    return 0


if __name__ == "__main__":
    sys.exit(main())
