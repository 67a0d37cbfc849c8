#!/usr/bin/env python3
"""Times hexpour and numpour side by side with the floor (wc -l, cat) and the tools a user would
otherwise pick (srec_cat, a Python struct loop, a Perl pack one-liner), on inputs made afresh
from a fixed seed. Prints median wall times, MB/s, ratios to wc -l and peak resident memory,
and checks that every other tool's output is byte-identical to ours where the job is the same.

    python3 bench/run.py [--lines N] [--runs R] [--large] [--work DIR] [--against DIR]... [--shapes-only]
                         [--instructions] [--held-only] [--held-lines N]

--large adds a 1 GB input for the memory and linearity rows; --against DIR times the hexpour
and numpour of another build folder beside this one's, runs alternating, outputs compared (given
twice or more, the shapes table times each). A build configured with -DPOUR_WIDE_CHUNKS=OFF
shows the SSE2 build of the fast path on a processor that has AVX2. --held-only times the default
against one thread on a loaded machine, on two busy processors and under CPU quotas (as root)."""

import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PY_HEX = r"""
import struct, sys
with open(sys.argv[1], 'rb') as f, open(sys.argv[2], 'wb') as o:
    for line in f:
        line = line.rstrip(b'\r\n')
        if line.startswith(b'@'): continue
        o.write(struct.pack('<I', int(line, 16)))
"""
PY_DEC = r"""
import struct, sys
with open(sys.argv[1], 'rb') as f, open(sys.argv[2], 'wb') as o:
    for line in f:
        line = line.rstrip(b'\r\n')
        if line.startswith(b'@'): continue
        o.write(struct.pack('<i', int(line)))
"""
PERL_HEX = r'next if /^@/; s/\r?\n$//; print pack "V", hex'
# The reference for the shapes' outputs: every line of these files is a number.
PY_SHAPE = r"""
import re, struct, sys
with open(sys.argv[1], 'rb') as f:
    data = f.read()
out = bytearray()
for line in re.split(rb'\r\n?', data):
    if not line or line.startswith(b'@'): continue
    text = line.strip(b' ')
    if sys.argv[3] == 'hex': value = int(text, 16)
    elif text.lstrip(b'+-').startswith(b'$'): value = (-1 if text.startswith(b'-') else 1) * int(text.lstrip(b'+-')[1:], 16)
    else: value = int(text)
    out += struct.pack('<I', value & 0xFFFFFFFF)
open(sys.argv[2], 'wb').write(out)
"""
# The line shapes of memory images and tables: (make_input kind, program, what it is).
SHAPES = [
    ("hex", "hexpour", "%08X CR LF"),
    ("hex8cr", "hexpour", "%08X CR"),
    ("hex2", "hexpour", "%02X CR LF (byte-wide image)"),
    ("hex4lower", "hexpour", "%04x CR LF (16-bit, lower case)"),
    ("dec", "numpour", "%d CR LF, 32-bit"),
    ("dec255", "numpour", "%d CR LF, 0..255"),
    ("decspaces", "numpour", "two spaces, %d CR LF, -99999..99999"),
    ("dollar4", "numpour", "$%04X CR LF"),
]
PERL_DEC = r'next if /^@/; s/\r?\n$//; print pack "l<", $_'


def build():
    build_dir = os.path.join(ROOT, "build-bench")
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 2)], check=True,
                   stdout=subprocess.DEVNULL)
    return build_dir


def workers_env(workers):
    """The environment of a run with POUR_WORKERS set (None: the default, unset)."""
    env = dict(os.environ)
    env.pop("POUR_WORKERS", None)
    if workers is not None:
        env["POUR_WORKERS"] = str(workers)
    return env


def run_once(argv, cwd, workers=None):
    """Wall time of one run."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        status = subprocess.run(argv, cwd=cwd, stdout=null, stderr=null, env=workers_env(workers)).returncode
        elapsed = time.perf_counter() - start
    if status != 0:
        raise RuntimeError(f"{argv[0]} failed with status {status}")
    return elapsed


def rounds(commands, runs, seed, work):
    """Wall times of each command ({name: (argv, workers)}) over `runs` rounds, in a new order
    every round from a fixed seed: a turning order would keep each command behind the same
    one, and a run behind another's large write is slower."""
    shuffle = random.Random(seed)
    times = {name: [] for name in commands}
    for _ in range(runs):
        turn = list(commands)
        shuffle.shuffle(turn)
        for name in turn:
            argv, workers = commands[name]
            times[name].append(run_once(argv, work, workers))
    return times


def peak_kib(argv, cwd, workers=None):
    """Peak resident memory of one run, as /usr/bin/time reports it (its own small start-up
    included), or None without it. A child forked from this Python would report Python's."""
    if not os.path.exists("/usr/bin/time"):
        return None
    with tempfile.NamedTemporaryFile("r") as report, open(os.devnull, "wb") as null:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, cwd=cwd, stdout=null,
                       stderr=null, check=True, env=workers_env(workers))
        return int(report.read().split()[-1])


def measure(argv, cwd, runs, remove=None, workers=None):
    """Median wall time over `runs` runs, and the peak memory of one more."""
    times = []
    for _ in range(runs + 1):
        if remove and os.path.exists(remove):
            os.remove(remove)  # every tool writes a new file
        if len(times) < runs:
            times.append(run_once(argv, cwd, workers))
    peak = peak_kib(argv, cwd, workers)
    return statistics.median(times), peak


def same(a, b):
    if not (os.path.exists(a) and os.path.exists(b)):
        return "missing"
    with open(a, "rb") as x, open(b, "rb") as y:
        while True:
            p, q = x.read(1 << 20), y.read(1 << 20)
            if p != q:
                return "DIFFERS"
            if not p:
                return "identical"


def per_line_instructions(program, kind, ext, make, work, lines=1_000_000):
    """Instructions a line of one run over `lines` lines of the shape, as callgrind counts them
    (the same on any machine and load), or None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    make(kind, "COUNT" + ext, lines)
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program,
                             "COUNT" + ext], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, check=True)
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split()[-1]) / lines
    return None


def table(title, rows, size, floor):
    print(f"\n{title} ({size / 1e6:.0f} MB)")
    print(f"{'tool':<34}{'median s':>10}{'MB/s':>9}{'x wc -l':>9}{'peak KiB':>10}  output")
    for name, (t, peak, check) in rows.items():
        shown = "n/a" if peak is None else peak
        print(f"{name:<34}{t:>10.3f}{size / t / 1e6:>9.0f}{t / floor:>9.2f}{shown:>10}  {check}")


def span_threshold():
    """The input size from which the programs convert on several threads (converter/threaded_pass.h)."""
    with open(os.path.join(ROOT, "converter", "threaded_pass.h")) as header:
        found = re.search(r"kThreadedPassThreshold = uint64_t\{(\d+)\} << (\d+);", header.read())
    return int(found.group(1)) << int(found.group(2))


def decimal_file(make_input, path, size):
    """A file of %d CR LF lines (make_input dec) of at least `size` bytes, cut after a line end."""
    lines = size // 11 + 100
    while True:
        data = subprocess.run([make_input, "dec", str(lines)], stdout=subprocess.PIPE, check=True).stdout
        if len(data) >= size:
            break
        lines *= 2
    end = data.index(b"\r\n", max(size - 2, 0)) + 2
    with open(path, "wb") as f:
        f.write(data[:end])
    os.sync()
    return end


def workers_rows(args, numpour, floor_bin, make_input, work):
    """The threaded pass: where it starts (a file below, at and above its threshold, and a small
    one, by default and on one thread, beside the floor), and one decimal file at 1 to 15
    workers with its peak memory."""
    threshold = span_threshold()
    print(f"\nthreshold of the threaded pass ({threshold >> 20} MiB; numpour, %d CR LF; "
          "medians of each round's ratio)")
    print(f"{'input':<28}{'default ms':>11}{'1 worker ms':>12}{'x floor':>9}{'1 worker':>9}{'default/1':>10}")
    for label, size in [("100 KB", 100_000), ("just under the threshold", threshold - 4096),
                        ("at the threshold", threshold), ("2x the threshold", 2 * threshold),
                        ("4x the threshold", 4 * threshold)]:
        path = os.path.join(work, "T.DEC")
        decimal_file(make_input, path, size)
        subprocess.run([numpour, "T"], cwd=work, stdout=subprocess.DEVNULL, check=True)
        record_bytes = os.path.getsize(os.path.join(work, "T.DAT"))
        commands = {"default": ([numpour, "T"], None), "one": ([numpour, "T"], 1),
                    "floor": ([floor_bin, "T.DEC", "FLOOR.DAT", str(record_bytes)], None)}
        times = rounds(commands, max(args.runs, 11), label, work)

        def ratio(a, b):
            return statistics.median(x / y for x, y in zip(times[a], times[b]))

        print(f"{label:<28}{statistics.median(times['default']) * 1e3:>11.2f}{statistics.median(times['one']) * 1e3:>12.2f}"
              f"{ratio('default', 'floor'):>9.2f}{ratio('one', 'floor'):>9.2f}{ratio('default', 'one'):>10.2f}")
    gb = args.scale_gb if args.scale_gb is not None else (1.0 if args.large else None)
    path = os.path.join(work, "W.DEC")
    if gb is None:
        size = decimal_file(make_input, path, args.lines * 12)
    else:
        size = decimal_file(make_input, path, int(gb * 1e9))
    subprocess.run([numpour, "W"], cwd=work, stdout=subprocess.DEVNULL, check=True)
    record_bytes = os.path.getsize(os.path.join(work, "W.DAT"))
    print(f"\nworkers (numpour, %d CR LF, {size / 1e9:.2f} GB; medians of each round's ratio to the floor; "
          f"this process may run on {len(os.sched_getaffinity(0))} processors)")
    print(f"{'workers':<10}{'seconds':>9}{'MB/s':>8}{'x floor':>9}{'peak KiB':>10}")
    counts = [1, 2, 4, 8, 15]
    commands = {str(n): ([numpour, "W"], n) for n in counts}
    commands["floor"] = ([floor_bin, "W.DEC", "FLOOR.DAT", str(record_bytes)], None)
    times = rounds(commands, args.runs, "workers", work)
    reference = open(os.path.join(work, "W.DAT"), "rb").read() if size < 2e9 else None
    for n in counts:
        t = statistics.median(times[str(n)])
        r = statistics.median(x / y for x, y in zip(times[str(n)], times["floor"]))
        peak = peak_kib([numpour, "W"], work, n)
        check = ""
        if reference is not None and open(os.path.join(work, "W.DAT"), "rb").read() != reference:
            check = "  DIFFERS"
        print(f"{n:<10}{t:>9.3f}{size / t / 1e6:>8.0f}{r:>9.2f}{'n/a' if peak is None else peak:>10}{check}")
    loaded_rows(args, numpour, work)
    for name in ("W.DEC", "W.DAT", "T.DEC", "T.DAT", "FLOOR.DAT"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))


def loaded_rows(args, numpour, work):
    """The same decimal file on a machine that is busy: two busy loops a processor beside the
    runs, by default and on one thread. The workers hand the blocks on to each other, and on
    a loaded machine a thread that waits is not at once given a processor back."""
    hogs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(2 * (os.cpu_count() or 1))]
    try:
        commands = {name: ([numpour, "W"], workers) for name, workers in (("default", None), ("one", 1), ("two", 2))}
        times = rounds(commands, args.runs, "loaded", work)
    finally:
        for hog in hogs:
            hog.kill()
        for hog in hogs:
            hog.wait()
    print(f"\nloaded ({len(hogs)} busy loops beside the runs; the same file; medians of each round's ratio)")
    for name, label in (("default", "default workers"), ("two", "2 workers")):
        r = statistics.median(x / y for x, y in zip(times[name], times["one"]))
        print(f"{label:<16}{statistics.median(times[name]):>9.3f} s, x 1 worker {r:.2f}")
    print(f"{'1 worker':<16}{statistics.median(times['one']):>9.3f} s")


class Busy:
    """Busy loops beside the runs: `count` of them, on the processors `cpus` if given."""

    def __init__(self, count, cpus=None):
        prefix = ["taskset", "-c", cpus] if cpus else []
        self.loops = [subprocess.Popen(prefix + ["sh", "-c", "while :; do :; done"]) for _ in range(count)]

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for loop in self.loops:
            loop.kill()
        for loop in self.loops:
            loop.wait()


class Quota:
    """A control group with a CPU quota of `cpus` processors' worth, as a container's --cpus
    gives (cgroup v2 cpu.max or v1 cpu.cfs_quota_us); `prefix` runs a command in it. None
    where it cannot be made (not root, no cpu controller)."""

    def __init__(self, cpus):
        self.group = None
        name = f"pour-bench-{os.getpid()}-{cpus}"
        try:
            if os.path.exists("/sys/fs/cgroup/cgroup.controllers") and "cpu" in open(
                    "/sys/fs/cgroup/cgroup.controllers").read().split():
                self.group = os.path.join("/sys/fs/cgroup", name)
                os.mkdir(self.group)
                open(os.path.join(self.group, "cpu.max"), "w").write(f"{cpus * 100000} 100000")
            elif os.path.exists("/sys/fs/cgroup/cpu/cpu.cfs_quota_us"):
                self.group = os.path.join("/sys/fs/cgroup/cpu", name)
                os.mkdir(self.group)
                open(os.path.join(self.group, "cpu.cfs_period_us"), "w").write("100000")
                open(os.path.join(self.group, "cpu.cfs_quota_us"), "w").write(str(cpus * 100000))
        except OSError:
            self.close()

    def prefix(self):
        return ["sh", "-c", f'echo $$ > {self.group}/cgroup.procs && exec "$@"', "sh"]

    def close(self):
        for _ in range(50):
            if self.group is None or not os.path.exists(self.group):
                break
            try:
                os.rmdir(self.group)
            except OSError:
                time.sleep(0.1)
        self.group = None


def held_rows(args, hexpour, numpour, make, work):
    """The default against one thread where the machine is not the program's alone: quiet,
    loaded (two busy loops a processor), held to two processors that busy loops share, and
    under a CPU quota of one and two processors' worth; three shapes, medians of each round's
    ratio."""
    conditions = [("quiet", None, None, None), ("loaded", 2 * (os.cpu_count() or 1), None, None),
                  ("two busy processors", 4, "0,1", None), ("one-CPU quota", None, None, 1),
                  ("two-CPU quota", None, None, 2), ("two-CPU quota, loaded", 2 * (os.cpu_count() or 1), None, 2)]
    shapes = [s for s in SHAPES if s[0] in ("hex", "hex2", "decspaces")]
    print(f"\nheld machines ({args.held_lines / 1e6:.0f} million lines a shape; the default over one thread, "
          "POUR_WORKERS=1; medians of each round's ratio)")
    print(f"{'input':<46}" + "".join(f"{c[0]:>24}" for c in conditions))
    for kind, program_name, what in shapes:
        program = hexpour if program_name == "hexpour" else numpour
        ext = ".MEM" if program_name == "hexpour" else ".DEC"
        make(kind, "HELD" + ext, args.held_lines)
        os.link(os.path.join(work, "HELD" + ext), os.path.join(work, "HELD1" + ext))
        row = f"{program_name + ' ' + what:<46}"
        for label, loops, cpus, quota in conditions:
            group = Quota(quota) if quota else None
            if quota and group.group is None:
                row += f"{'n/a':>24}"
                continue
            prefix = (["taskset", "-c", cpus] if cpus else []) + (group.prefix() if group else [])
            commands = {"default": (prefix + [program, "HELD" + ext], None),
                        "one": (prefix + [program, "HELD1" + ext], 1)}
            try:
                with Busy(loops or 0, cpus):
                    times = rounds(commands, args.runs, label + kind, work)
            finally:
                if group:
                    group.close()
            r = statistics.median(x / y for x, y in zip(times["default"], times["one"]))
            cell = f"{r:.2f} ({statistics.median(times['default']):.3f} s)"
            row += f"{cell:>24}"
        print(row)
        for name in ("HELD", "HELD1"):
            os.remove(os.path.join(work, name + ext))
            os.remove(os.path.join(work, name + ".DAT"))


def end_rows(args, hexpour, make, work):
    """A bad line, then an "@" line over a 10 GB hole: the threaded run ends as one thread's,
    without reading the hole (a sparse file: nothing stored)."""
    text = subprocess.run([os.path.join(os.path.dirname(hexpour), "bench", "make_input"), "hex", "1000000"],
                          stdout=subprocess.PIPE, check=True).stdout
    path = os.path.join(work, "HOLE.MEM")
    with open(path, "wb") as f:
        f.write(text + b"XYZ\r\n@")
    os.truncate(path, len(text) + 6 + 10 * 2**30)
    with open(path, "ab") as f:
        f.write(b"\r\n" + text[:1000])
    commands = {"default": ([hexpour, "HOLE.MEM"], None), "one": ([hexpour, "HOLE.MEM"], 1)}
    shuffle = random.Random("hole")
    times = {name: [] for name in commands}
    for _ in range(args.runs):
        for name in shuffle.sample(list(commands), len(commands)):
            argv, workers = commands[name]
            with open(os.devnull, "wb") as null:
                start = time.perf_counter()
                subprocess.run(argv, cwd=work, stdout=null, stderr=null, env=workers_env(workers))
                times[name].append(time.perf_counter() - start)
    print(f"\na bad line before an @ line over a 10 GB hole: default {statistics.median(times['default']) * 1e3:.1f} ms, "
          f"one thread {statistics.median(times['one']) * 1e3:.1f} ms")
    os.remove(path)
    os.remove(os.path.join(work, "HOLE.DAT"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lines", type=int, default=10_000_000, help="lines of each input (default 10 million)")
    ap.add_argument("--runs", type=int, default=5, help="runs (rounds) of each command; medians are shown")
    ap.add_argument("--slow-runs", type=int, default=1, help="runs of the slow alternatives")
    ap.add_argument("--large", action="store_true", help="add a 1 GB input to the scaling rows")
    ap.add_argument("--work", default=None, help="folder for the inputs, kept afterwards (default: a new one, removed)")
    ap.add_argument("--against", action="append", default=[], help="another build folder, timed beside this one")
    ap.add_argument("--shapes-only", action="store_true", help="only the table of line shapes")
    ap.add_argument("--workers-only", action="store_true",
                    help="only the threaded pass's rows: its threshold, and a decimal file at 1 to 15 workers")
    ap.add_argument("--scale-gb", type=float, default=None,
                    help="size of the workers rows' decimal file in GB (default: 1 with --large, else the shapes' size)")
    ap.add_argument("--held-only", action="store_true",
                    help="only the rows of a loaded machine, two busy processors and CPU quotas, and the early end")
    ap.add_argument("--held-lines", type=int, default=100_000_000,
                    help="lines of the held rows' inputs (default 100 million: a run spans several of a quota's periods)")
    ap.add_argument("--instructions", action="store_true",
                    help="add each shape's instructions a line (callgrind over 1 million lines)")
    args = ap.parse_args()

    build_dir = build()
    hexpour = os.path.join(build_dir, "hexpour")
    numpour = os.path.join(build_dir, "numpour")
    make_input = os.path.join(build_dir, "bench", "make_input")
    work = args.work or tempfile.mkdtemp(prefix="pour-bench-")
    os.makedirs(work, exist_ok=True)

    def make(kind, name, lines):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            subprocess.run([make_input, kind, str(lines)], stdout=f, check=True)
        os.sync()  # no write-back of the new input competing with the runs
        return path

    if args.held_only:
        held_rows(args, hexpour, numpour, make, work)
        end_rows(args, hexpour, make, work)
        if not args.work:
            shutil.rmtree(work)
        return 0

    inputs = {} if args.shapes_only or args.workers_only else {
        "hex": make("hex", "H.MEM", args.lines),
        "dec": make("dec", "D.DEC", args.lines),
        "hexmix": make("hexmix", "HM.MEM", args.lines),
        "decmix": make("decmix", "DM.DEC", args.lines),
    }
    print(f"inputs in {work}; {args.runs} runs each, median; {os.cpu_count()} cores")
    srec = shutil.which("srec_cat")

    for kind, path in ([] if args.shapes_only else inputs.items()):
        size = os.path.getsize(path)
        base = os.path.splitext(os.path.basename(path))[0]
        ours_out = os.path.join(work, base + ".DAT")
        program = hexpour if kind.startswith("hex") else numpour
        rows = {}
        floor, _ = measure(["wc", "-l", path], work, args.runs)
        rows["wc -l"] = (floor, peak_kib(["wc", "-l", path], work), "")
        t, m = measure(["cat", path], work, args.runs)
        rows["cat > /dev/null"] = (t, m, "")
        ours_argv = [program, os.path.basename(path)]
        if args.against:
            # Alternating runs, so that both meet the same machine state.
            other = os.path.join(os.path.abspath(args.against[0]), os.path.basename(program))
            other_out = os.path.join(work, "against.DAT")
            mine, theirs = [], []
            for _ in range(args.runs):
                mine.append(measure(ours_argv, work, 1, remove=ours_out)[0])
                theirs.append(measure([other, os.path.basename(path)], work, 1, remove=ours_out)[0])
                os.replace(ours_out, other_out)
            t, m = measure(ours_argv, work, 1, remove=ours_out)
            rows[os.path.basename(program)] = (statistics.median(mine), m, "ours")
            rows[os.path.basename(program) + " (" + args.against[0] + ")"] = (statistics.median(theirs), None,
                                                                           same(other_out, ours_out))
        else:
            t, m = measure(ours_argv, work, args.runs, remove=ours_out)
            rows[os.path.basename(program)] = (t, m, "ours")
        if kind in ("hex", "dec"):
            hexy = kind == "hex"
            alt_out = os.path.join(work, "alt.bin")
            alternatives = [
                ("python3 struct.pack loop", ["python3", "-c", PY_HEX if hexy else PY_DEC, path, alt_out]),
                ("perl pack one-liner", ["sh", "-c", f"perl -ne '{PERL_HEX if hexy else PERL_DEC}' \"$0\" > \"$1\"",
                                          path, alt_out]),
            ]
            if hexy and srec:
                alternatives.insert(0, ("srec_cat -VMem -byte-swap 4", [srec, path, "-VMem", "-byte-swap", "4", "-o",
                                                                        alt_out, "-binary"]))
            for name, argv in alternatives:
                t, m = measure(argv, work, args.slow_runs, remove=alt_out)
                rows[name] = (t, m, same(alt_out, ours_out))
        table(f"{kind}: {os.path.basename(path)}", rows, size, floor)

    # Every common shape beside its floors on the same file: the floor program (the input read
    # and the records' bytes written in the programs' blocks, an old output emptied first), the
    # same touching every byte, and wc -l. Each command has an output file of its own, kept from
    # round to round as a user's would be; the ratios are medians of each round's own. The control
    # is the program against itself under another name: the noise of the table.
    floor_bin = os.path.join(build_dir, "bench", "floor")
    print("\nline shapes (medians of each round's ratio; output checked against Python on 100000 lines)")
    # The programs as they run by default (ours), and held to 1, 2 and 4 workers (POUR_WORKERS).
    header = (f"{'input':<46}{'MB/s':>7}{'x floor':>9}{'1 worker':>9}{'2':>7}{'4':>7}{'x two':>7}{'x touch':>9}"
              f"{'x wc -l':>9}{'control':>9}")
    for other in args.against:
        header += f"{'x floor ' + other:>{max(16, len(other) + 10)}}"
    if args.instructions:
        header += f"{'instr/line':>12}"
    print(header + "  output")
    for kind, program_name, what in ([] if args.workers_only else SHAPES):
        program = hexpour if program_name == "hexpour" else numpour
        ext = ".MEM" if program_name == "hexpour" else ".DEC"
        sample = make(kind, "CHECK" + ext, 100000)
        subprocess.run([program, "CHECK" + ext], cwd=work, stdout=subprocess.DEVNULL, check=True)
        subprocess.run(["python3", "-c", PY_SHAPE, sample, os.path.join(work, "check.bin"),
                        "hex" if program_name == "hexpour" else "dec"], check=True)
        check = same(os.path.join(work, "check.bin"), os.path.join(work, "CHECK.DAT"))
        instructions = per_line_instructions(program, kind, ext, make, work) if args.instructions else None
        path = make(kind, "SHAPE" + ext, args.lines)
        size = os.path.getsize(path)
        # One name a command, all links to the one input, so that each writes a .DAT of its own.
        names = ["OURS", "CONTROL", "W1", "W2", "W4"] + [f"AGAINST{i}" for i in range(len(args.against))]
        for name in names:
            if not os.path.exists(os.path.join(work, name + ext)):
                os.link(path, os.path.join(work, name + ext))
        subprocess.run([program, "OURS" + ext], cwd=work, stdout=subprocess.DEVNULL, check=True)
        record_bytes = os.path.getsize(os.path.join(work, "OURS.DAT"))
        commands = {
            "ours": [program, "OURS" + ext],
            "control": [program, "CONTROL" + ext],
            "w1": [program, "W1" + ext],
            "w2": [program, "W2" + ext],
            "w4": [program, "W4" + ext],
            "floor": [floor_bin, "SHAPE" + ext, "FLOOR.DAT", str(record_bytes)],
            "touch": [floor_bin, "--touch", "SHAPE" + ext, "TOUCH.DAT"],
            "two": [floor_bin, "--two", "SHAPE" + ext, "TWO.DAT", str(record_bytes)],
            "wc": ["wc", "-l", "SHAPE" + ext],
        }
        for i, other in enumerate(args.against):
            commands[f"against{i}"] = [os.path.join(os.path.abspath(other), program_name), f"AGAINST{i}" + ext]
        workers = {"w1": 1, "w2": 2, "w4": 4}
        times = rounds({name: (argv, workers.get(name)) for name, argv in commands.items()}, args.runs, kind, work)

        def ratio(a, b):
            return statistics.median(x / y for x, y in zip(times[a], times[b]))

        row = (f"{program_name + ' ' + what:<46}{size / statistics.median(times['ours']) / 1e6:>7.0f}"
               f"{ratio('ours', 'floor'):>9.2f}{ratio('w1', 'floor'):>9.2f}{ratio('w2', 'floor'):>7.2f}"
               f"{ratio('w4', 'floor'):>7.2f}{ratio('ours', 'two'):>7.2f}{ratio('ours', 'touch'):>9.2f}"
               f"{ratio('ours', 'wc'):>9.2f}"
               f"{ratio('control', 'ours'):>9.2f}")
        for held in ("W1", "W2", "W4"):
            if same(os.path.join(work, held + ".DAT"), os.path.join(work, "OURS.DAT")) != "identical":
                check = f"DIFFERS with {held[1:]} workers"
        for i, other in enumerate(args.against):
            row += f"{ratio(f'against{i}', 'floor'):>{max(16, len(other) + 10)}.2f}"
            if same(os.path.join(work, f"AGAINST{i}.DAT"), os.path.join(work, "OURS.DAT")) != "identical":
                check = "DIFFERS from " + other
        if args.instructions:
            row += f"{instructions:>12.1f}" if instructions is not None else f"{'n/a':>12}"
        print(row + "  " + check)
        for name in names + ["SHAPE"]:
            os.remove(os.path.join(work, name + ext))
        for name in names + ["FLOOR", "TOUCH", "TWO"]:
            os.remove(os.path.join(work, name + ".DAT"))

    if not args.shapes_only:
        workers_rows(args, numpour, floor_bin, make_input, work)

    # Memory and linearity over input sizes; start-up against `true`.
    if args.shapes_only or args.workers_only:
        sizes = []
    else:
        print("\nscaling (hexpour, 8-digit lines; wc -l on the same file beside it)")
        sizes = [args.lines // 100, args.lines // 10, args.lines] + ([args.lines * 10] if args.large else [])
    # 1 MB, 10 MB, 100 MB (and 1 GB) of input.
    previous = None
    for lines in sizes:
        path = make("hex", "S.MEM", lines)
        t, m = measure([hexpour, "S.MEM"], work, args.runs, remove=os.path.join(work, "S.DAT"))
        floor, _ = measure(["wc", "-l", "S.MEM"], work, args.runs)
        growth = f"{t / previous:.1f}x time for 10x input" if previous else ""
        peak = "n/a" if m is None else m  # without /usr/bin/time
        print(f"{os.path.getsize(path) / 1e6:>8.0f} MB {t:>8.3f} s (wc -l {floor:.3f} s) peak {peak:>6} KiB  {growth}")
        previous = t
        os.remove(os.path.join(work, "S.DAT"))
        os.sync()
    if not args.shapes_only and not args.workers_only:
        one = make("hex", "ONE.MEM", 1)
        t_true, _ = measure(["true"], work, 50)
        t_one, _ = measure([hexpour, "ONE.MEM"], work, 50, remove=os.path.join(work, "ONE.DAT"))
        print(f"\nstart-up: true {t_true * 1e3:.2f} ms, hexpour on a 1-line file {t_one * 1e3:.2f} ms "
              f"(+{(t_one - t_true) * 1e3:.2f} ms)")
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
