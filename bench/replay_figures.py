#!/usr/bin/env python3
"""Prints the figures of a replay, on logs it writes into a temporary directory:

- timing: an hour of log (one epoch a second) played by `norvgps send --replay --rate 100`
  through the port, read by a reader of the port; each epoch's arrival against the time it is due
  (the first epoch's arrival plus its offset in the log, divided by the rate): the median, the
  99th percentile (target: under 1 ms) and the largest error;
- memory: a log of SIZE MB (default 1024) replayed by `norvgps render --replay` to /dev/null; the
  most resident memory the process had (target: under 30 MB) and how fast it read the log;
- epochs: the logs that make the largest epochs, replayed by `norvgps render --replay` under
  /usr/bin/time -v: one timed GGA followed by 2,000,000 GSV lines (one epoch unless it is cut), and
  30,000 lines without times whose kind never comes again (GSV parts after the first); the most
  resident memory and the time of each (target: under 30 MB, and time in proportion to the lines).

Usage: bench/replay_figures.py [timing] [memory] [epochs] [--size-mb SIZE] [--build DIR]
(every figure when none is named; the build directory defaults to NORVGPS_BUILD_DIR or build/)."""
import argparse
import errno
import functools
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 100
HOUR_EPOCHS = 3600
TIMING_TARGET_MS = 1.0
MEMORY_TARGET_MB = 30
SECONDS_PER_DAY = 86400
# How long the reader waits for the next bytes before it takes the replay as over.
READ_IDLE_SECONDS = 5.0
# How often the memory of the replaying process is read.
SAMPLE_SECONDS = 0.02
# The logs of the epochs figure.
LONG_EPOCH_LINES = 2_000_000
UNTIMED_LINES = 30_000


def sentence(body):
    checksum = functools.reduce(lambda sum, c: sum ^ ord(c), body, 0)
    return "$%s*%02X\r\n" % (body, checksum)


def epoch(second_of_day):
    """The sentences of one epoch of a multi-constellation receiver, at a second of the day."""
    clock = "%02d%02d%02d.00" % (second_of_day // 3600, second_of_day // 60 % 60, second_of_day % 60)
    minutes = 7.0320 + (second_of_day % 600) * 0.0003
    return "".join([
        sentence("GNRMC,%s,A,48%07.4f,N,01131.0020,E,0.52,71.3,010524,,,A" % (clock, minutes)),
        sentence("GNGGA,%s,48%07.4f,N,01131.0020,E,1,12,0.79,545.4,M,47.0,M,," % (clock, minutes)),
        sentence("GNGSA,A,3,05,13,15,18,23,24,,,,,,,1.42,0.79,1.18,1"),
        sentence("GPGSV,2,1,06,05,45,071,38,13,75,063,41,15,18,048,33,18,43,224,36"),
        sentence("GPGSV,2,2,06,23,43,287,40,24,45,181,39"),
        sentence("GNGLL,48%07.4f,N,01131.0020,E,%s,A,A" % (minutes, clock)),
    ])


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j%d" % os.cpu_count(), "--target", "norvgps"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "cli", "norvgps")


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def timing(norvgps, work):
    log = os.path.join(work, "hour.nmea")
    with open(log, "w", newline="") as f:
        for second in range(HOUR_EPOCHS):
            f.write(epoch(12 * 3600 + second))
    env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    sender = subprocess.Popen([norvgps, "send", "--replay", log, "--rate", str(RATE), "--wait-reader"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    header = b""
    while b"\nDevice: " not in header:
        chunk = sender.stdout.readline()
        if not chunk:
            sys.exit("norvgps send ended early: %s" % sender.stderr.read().decode())
        header += chunk
    link = re.search(rb"^Link: (.*)$", header, re.MULTILINE).group(1).decode()
    fd = os.open(link, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    arrivals = []
    try:
        while True:
            ready, _, _ = select.select([fd], [], [], READ_IDLE_SECONDS)
            if not ready:
                break
            now = time.monotonic()
            try:
                chunk = os.read(fd, 65536)
            except OSError as error:
                if error.errno == errno.EIO:
                    break
                if error.errno == errno.EAGAIN:
                    continue
                raise
            if not chunk:
                break
            # Each epoch opens with its RMC.
            arrivals += [now] * chunk.count(b"$GNRMC")
    finally:
        os.close(fd)
    sender.communicate(timeout=30)
    if len(arrivals) != HOUR_EPOCHS:
        sys.exit("the reader got %d epochs of %d" % (len(arrivals), HOUR_EPOCHS))
    errors_ms = [abs(arrival - (arrivals[0] + index / RATE)) * 1000.0 for index, arrival in enumerate(arrivals)]
    p99 = percentile(errors_ms, 0.99)
    print("timing: %d epochs at --rate %d through the port: error against the due time median %.3f ms, "
          "p99 %.3f ms (%s the target of %.0f ms), largest %.3f ms"
          % (HOUR_EPOCHS, RATE, percentile(errors_ms, 0.5), p99, "meets" if p99 < TIMING_TARGET_MS else "misses",
             TIMING_TARGET_MS, max(errors_ms)))


def memory(norvgps, work, size_mb):
    log = os.path.join(work, "big.nmea")
    day = "".join(epoch(second) for second in range(SECONDS_PER_DAY))
    wanted = size_mb * 1024 * 1024
    written = 0
    with open(log, "w", newline="") as f:
        while written < wanted:
            f.write(day)
            written += len(day)
    del day
    started = time.monotonic()
    # The high-water mark of the process's own memory, read while it runs: the resource usage a
    # parent gets back would also count the pages the child had before it became norvgps.
    peak_kb = 0
    with open(os.devnull, "wb") as sink:
        player = subprocess.Popen([norvgps, "render", "--replay", log], stdout=sink, stderr=subprocess.PIPE)
        while player.poll() is None:
            try:
                with open("/proc/%d/status" % player.pid) as status:
                    peak_kb = max([peak_kb] + [int(line.split()[1]) for line in status if line.startswith("VmHWM:")])
            except (FileNotFoundError, ProcessLookupError):
                pass
            time.sleep(SAMPLE_SECONDS)
    elapsed = time.monotonic() - started
    summary = player.stderr.read().decode().strip()
    player.stderr.close()
    if player.returncode != 0:
        sys.exit("norvgps render --replay failed: %s" % summary)
    rss_mb = peak_kb / 1024.0
    print("memory: a %.0f MB log replayed in %.1f s (%.0f MB/s): most resident memory %.1f MB (%s the target of %d MB)"
          % (written / 1048576.0, elapsed, written / 1048576.0 / elapsed, rss_mb,
             "meets" if rss_mb < MEMORY_TARGET_MB else "misses", MEMORY_TARGET_MB))
    print("        " + summary)


def time_v(command):
    """Runs `command` under /usr/bin/time -v with its output thrown away; answers its most resident
    memory in MB, its wall-clock seconds and what it wrote on standard error."""
    with open(os.devnull, "wb") as sink:
        result = subprocess.run(["/usr/bin/time", "-v", *command], stdout=sink, stderr=subprocess.PIPE, check=False)
    err = result.stderr.decode()
    if result.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(command), err))
    peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", err)
    seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    summary = [line for line in err.splitlines() if line.startswith("Replayed")]
    return peak_kb / 1024.0, seconds, summary[0] if summary else ""


def epochs(norvgps, work):
    long_epoch = os.path.join(work, "long-epoch.nmea")
    with open(long_epoch, "w", newline="") as f:
        f.write(sentence("GPGGA,120000.00,4807.0320,N,01131.0020,E,1,12,0.79,545.4,M,47.0,M,,"))
        gsv = sentence("GPGSV,3,2,12,05,45,071,38,13,75,063,41,15,18,048,33,18,43,224,36")
        for _ in range(LONG_EPOCH_LINES // 1000):
            f.write(gsv * 1000)
    untimed = os.path.join(work, "untimed.nmea")
    with open(untimed, "w", newline="") as f:
        for index in range(UNTIMED_LINES):
            f.write(sentence("GPGSV,9,%d,36,05,45,071,38,13,75,063,41,15,18,048,33,18,43,224,36" % (index % 8 + 2)))
    for name, log, lines in (("one timed GGA and %d GSV lines" % LONG_EPOCH_LINES, long_epoch, LONG_EPOCH_LINES + 1),
                             ("%d untimed GSV parts" % UNTIMED_LINES, untimed, UNTIMED_LINES)):
        peak_mb, seconds, summary = time_v([norvgps, "render", "--replay", log])
        print("epochs: %s (%.0f MB): most resident memory %.1f MB (%s the target of %d MB), %.2f s (%.2f us a line)"
              % (name, os.path.getsize(log) / 1048576.0, peak_mb, "meets" if peak_mb < MEMORY_TARGET_MB else "misses",
                 MEMORY_TARGET_MB, seconds, seconds / lines * 1e6))
        print("        " + summary)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("figures", nargs="*", choices=["timing", "memory", "epochs"], default=[])
    parser.add_argument("--size-mb", type=int, default=1024)
    parser.add_argument("--build", default=os.environ.get("NORVGPS_BUILD_DIR", os.path.join(ROOT, "build")))
    arguments = parser.parse_args()
    figures = arguments.figures or ["timing", "memory", "epochs"]
    norvgps = build(arguments.build)
    work = tempfile.mkdtemp(prefix="norvgps-replay-")
    try:
        if "timing" in figures:
            timing(norvgps, work)
        if "memory" in figures:
            memory(norvgps, work, arguments.size_mb)
        if "epochs" in figures:
            epochs(norvgps, work)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
