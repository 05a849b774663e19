"""Times the rows of bench/table.tsv for every kernel this machine runs,
beside the floor program writing as many bytes, prints one markdown table
per kernel and writes a JSON copy of every time for --compare.

bench/run.sh is the entry point and bench/README.md says how to read the
output. Standard library only: it installs nothing, and exits 2 naming
whatever is missing.
"""

import argparse
import datetime
import glob
import gzip
import hashlib
import json
import os
import platform
import random
import shutil
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH)
MIB = 1024 * 1024

# Each input's size is part of what makes two runs comparable.
INPUT_SIZES = {"exe": 32 * MIB, "random": 16 * MIB, "text": 16 * MIB, "zeros": 32 * MIB}

# The kernels beyond the CPU's own choice, reached by hiding features from
# the C library, which the choice asks (.ci/run uses the same masks): an
# AVX-512 machine runs SSSE3 without AVX512F, and portable without SSSE3.
X86_MASKS = ["", "-AVX512F", "-AVX512F,-SSSE3"]

FLOOR_PIECES_KIB = [16, 128]


def note(text):
    print(text, file=sys.stderr, flush=True)


def die(text, status=2):
    print(f"bench: {text}", file=sys.stderr)
    sys.exit(status)


def read_table(path):
    """The rows of the table; see its header for the columns."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            where = f"{path}:{number}"
            if len(fields) != 7:
                die(f"{where}: {len(fields)} fields, expected 7 separated by tabs")
            name, program, arguments, inp, dest, against, goal = fields
            if inp not in INPUT_SIZES or dest not in ("null", "pipe", "file", "-") or \
                    (dest == "-") != (program == "sink"):
                die(f"{where}: expected an input of {', '.join(INPUT_SIZES)} and a destination "
                    "of null, pipe or file (- for sink only)")
            rows.append({"row": name, "program": program, "input": inp, "destination": dest,
                         "arguments": [] if arguments == "-" else arguments.split(),
                         "against": None if against == "-" else against,
                         "goal": None if goal == "-" else parse_goal(goal, where)})
    names = {(r["row"], r["input"]) for r in rows}
    if len(names) != len(rows):
        die(f"{path}: a row name appears twice for one input")
    for r in rows:
        if r["against"] not in (None, "floor") and (r["against"], r["input"]) not in names:
            die(f"{path}: row '{r['row']}' is against '{r['against']}', no row of {r['input']}")
    return rows


def parse_goal(text, where):
    goal, _, kernels = text.partition("@")
    for op in ("<=", ">="):
        measure, found, value = goal.partition(op)
        if found and measure in ("cpu", "wall", "rate"):
            try:
                return {"measure": measure, "op": op, "value": float(value),
                        "kernels": kernels.split(",") if kernels else None}
            except ValueError:
                break
    die(f"{where}: goal '{text}' is not cpu<=R, wall<=R or rate>=R (then @KERNEL,...)")


def make_input(name, cache):
    """The input's file, made once: the ELF programs of /usr/bin by name
    (machine code), seeded random bytes, or manual pages as troff source
    (text; the pages of hex dumpers left out, any other prose will do),
    repeated to the size if short."""
    size = INPUT_SIZES[name]
    path = os.path.join(cache, f"{name}-{size // MIB}MiB")
    if os.path.isfile(path) and os.path.getsize(path) == size:
        return path
    note(f"making the {name} input ({size // MIB} MiB) in {path}")
    if name == "random":
        data = random.Random(33).randbytes(size)
    elif name == "zeros":
        data = bytes(size)
    else:
        files = sorted(glob.glob("/usr/bin/*") if name == "exe" else
                       glob.glob("/usr/share/man/man[1-8]/*.gz"))
        parts, total = [], 0
        for f in files:
            try:
                with (gzip.open if name == "text" else open)(f, "rb") as stream:
                    part = stream.read()
            except (OSError, EOFError):
                continue
            if name == "exe" and not part.startswith(b"\x7fELF") or os.path.basename(f).startswith(
                    ("xxd.", "hexdump.", "hd.", "od.", "hexyl.")):
                continue
            parts.append(part)
            total += len(part)
            if total >= size:
                break
        if not total:
            die(f"found nothing to make the {name} input from")
        data = b"".join(parts) * (size // total + 1)
    os.makedirs(cache, exist_ok=True)
    with open(path + ".part", "wb") as f:
        f.write(data[:size])
    os.replace(path + ".part", path)
    return path


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest() if hasattr(hashlib, "file_digest") \
            else hashlib.sha256(f.read()).hexdigest()


def environment(mask):
    env = dict(os.environ)
    if mask:
        env["GLIBC_TUNABLES"] = f"glibc.cpu.hwcaps={mask}"
    return env


def kernels(kernel_name):
    """[(kernel, mask)]: each kernel the machine runs, the CPU's own choice
    first, and the hwcaps mask that gives it (masks are x86's only)."""
    x86 = platform.machine().lower() in ("x86_64", "amd64", "i386", "i586", "i686")
    found = {}
    for mask in X86_MASKS if x86 else [""]:
        name = subprocess.run([kernel_name], env=environment(mask), capture_output=True,
                              text=True, check=True).stdout.strip()
        found.setdefault(name, mask)
    return list(found.items())


class Runner:
    """Runs one program into /dev/null, through a pipe to cat, or into a
    file made anew (outside the timing), and times it."""

    def __init__(self, work):
        self.devnull = os.open(os.devnull, os.O_RDWR)
        self.file = os.path.join(work, "output")
        self.cat = shutil.which("cat")

    def run(self, argv, env, dest):
        """(user+sys seconds of the program, wall seconds until every
        process of it ended); dies if one fails."""
        reader = None
        if dest == "file":
            out = os.open(self.file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        elif dest == "pipe":
            reader, out = os.pipe()
        else:
            out = self.devnull
        start = time.perf_counter()
        pids = [os.posix_spawn(argv[0], argv, env, file_actions=[
            (os.POSIX_SPAWN_DUP2, self.devnull, 0), (os.POSIX_SPAWN_DUP2, out, 1)])]
        if reader is not None:
            pids.append(os.posix_spawn(self.cat, [self.cat], env, file_actions=[
                (os.POSIX_SPAWN_DUP2, reader, 0), (os.POSIX_SPAWN_DUP2, self.devnull, 1)]))
            os.close(reader)
        if out != self.devnull:
            os.close(out)
        ended = [os.wait4(pid, 0) for pid in pids]
        wall = time.perf_counter() - start
        for _, status, _ in ended:
            if os.waitstatus_to_exitcode(status) != 0:
                die(f"{' '.join(argv)} failed (into {dest})", 1)
        return ended[0][2].ru_utime + ended[0][2].ru_stime, wall


def output_size(argv, env):
    """The bytes a program writes, counted as `| wc -c` would."""
    with subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          env=env) as p:
        total = 0
        while chunk := p.stdout.read(MIB):
            total += len(chunk)
    if p.returncode != 0:
        die(f"{' '.join(argv)} failed", 1)
    return total


def measure(rows, rounds, zelks, kernel_list, inputs, floor, work):
    """Times every case in interleaved rounds: each zelk and sink row for
    every zelk on every kernel, another program's once, and the floor in
    both piece sizes for each output size and destination the rows are
    against."""
    cases = []
    for r in rows:
        if r["program"] not in ("zelk", "sink"):
            cases.append({"row": r, "zelk": None, "kernel": None, "mask": "",
                          "destination": r["destination"], "argv": [shutil.which(
                              r["program"])] + r["arguments"] + [inputs[r["input"]]]})
            continue
        for zi, z in enumerate(zelks):
            program = z if r["program"] == "zelk" else \
                os.path.join(os.path.dirname(z), "bench", "library_sink")
            for kernel, mask in kernel_list:
                cases.append({"row": r, "zelk": zi, "kernel": kernel, "mask": mask,
                              "destination": r["destination"],
                              "argv": [program] + r["arguments"] + [inputs[r["input"]]]})
    note("counting output bytes")
    floors = {}
    for c in cases:
        c["output_bytes"] = None if c["destination"] == "-" else \
            output_size(c["argv"], environment(c["mask"]))
        if c["row"]["against"] == "floor":
            c["floor"] = (c["row"]["input"], c["destination"], c["output_bytes"])
            floors[c["floor"]] = {"pieces": {}}
    for key in floors:
        inp, dest, size = key
        for piece in FLOOR_PIECES_KIB:
            cases.append({"row": None, "floor": key, "piece": piece, "mask": "",
                          "destination": dest,
                          "argv": [floor, str(piece), str(size), inputs[inp]]})
    runner = Runner(work)
    for c in cases:
        c["env"], c["cpu"], c["wall"] = environment(c["mask"]), [], []
    started, load_before = time.monotonic(), os.getloadavg()
    for round_ in range(rounds + 1):  # round 0 warms up and is not counted
        note(f"round {round_}/{rounds}: {len(cases)} runs, {time.monotonic() - started:.0f} s")
        shift = round_ * 7 % len(cases)  # each round in another order
        for c in cases[shift:] + cases[:shift]:
            cpu, wall = runner.run(c["argv"], c["env"], c["destination"])
            if round_ > 0:
                c["cpu"].append(cpu)
                c["wall"].append(wall)

    for c in cases:
        if c["row"] is None:
            floors[c["floor"]]["pieces"][str(c["piece"])] = {"cpu": c["cpu"], "wall": c["wall"]}
    floor_list = []
    for (inp, dest, size), f in floors.items():
        # The floor writes in whichever piece size is faster here, by wall time.
        best = min(f["pieces"], key=lambda p: min(f["pieces"][p]["wall"]))
        floor_list.append({"input": inp, "destination": dest, "output_bytes": size,
                           "piece_kib": int(best), "cpu": min(f["pieces"][best]["cpu"]),
                           "wall": min(f["pieces"][best]["wall"]), "pieces": f["pieces"]})
    results = [{**{k: c["row"][k] for k in ("row", "program", "arguments", "input",
                                           "destination", "against", "goal")},
                "zelk": c["zelk"], "kernel": c["kernel"], "output_bytes": c["output_bytes"],
                "cpu": min(c["cpu"]), "wall": min(c["wall"]),
                "cpu_all": c["cpu"], "wall_all": c["wall"]}
               for c in cases if c["row"] is not None]
    return {"seconds": round(time.monotonic() - started), "load_before": load_before,
            "load_after": os.getloadavg(), "floors": floor_list, "results": results}


def cpu_model():
    with open("/proc/cpuinfo", encoding="utf-8", errors="replace") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key.strip() in ("model name", "Model", "cpu model", "processor") and \
                    not value.strip().isdigit():
                return value.strip()
    return "unknown CPU"


def source_revision(zelk):
    """git describe of the tree a CMake build of zelk was made from."""
    try:
        with open(os.path.join(os.path.dirname(zelk), "CMakeCache.txt"), errors="replace") as f:
            home = next(l.split("=", 1)[1].strip() for l in f
                        if l.startswith("CMAKE_HOME_DIRECTORY:"))
    except (OSError, StopIteration):
        return "unknown"
    return subprocess.run(["git", "-C", home, "describe", "--always", "--dirty", "--tags"],
                          capture_output=True, text=True).stdout.strip() or "unknown"


def main():
    p = argparse.ArgumentParser(
        prog="bench/run.sh", description="Times the rows of bench/table.tsv on every kernel "
        "this machine runs, beside the floor program (see bench/README.md).")
    p.add_argument("--zelk", action="append", metavar="PATH",
                   help="a zelk to time; again to time several in the same rounds "
                        "(default: build/zelk); sink rows run the bench/library_sink beside it")
    p.add_argument("--build", metavar="DIR", default=os.path.join(REPO, "build"),
                   help="the build holding bench/floor and bench/kernel_name (default: build)")
    p.add_argument("--rounds", type=int, metavar="N",
                   help="timed rounds after one warm-up, the fastest shown (default 9; --quick 3)")
    p.add_argument("--quick", action="store_true", help="3 rounds on machine code only")
    p.add_argument("--kernels", metavar="K,...", help="only these kernels")
    p.add_argument("--table", metavar="FILE", default=os.path.join(BENCH, "table.tsv"))
    p.add_argument("--json", metavar="FILE", help="where the JSON copy goes "
                   "(default: zelk-bench-DATE.json in the working directory)")
    p.add_argument("--cache", metavar="DIR", default="/tmp/zelk-bench-inputs",
                   help="where the inputs are kept between runs (default: %(default)s)")
    p.add_argument("--dir", metavar="DIR",
                   help="where the file rows write (default: $TMPDIR or /tmp)")
    p.add_argument("--show", metavar="FILE.json", help="print an earlier run's tables")
    p.add_argument("--compare", nargs=2, metavar=("A.json", "B.json"),
                   help="print B's fastest times over A's, row by row")
    a = p.parse_args()
    if a.compare:
        return compare(*map(load, a.compare))
    if a.show:
        return print_report(load(a.show))

    rows = [r for r in read_table(a.table) if not a.quick or r["input"] == "exe"]
    rounds = a.rounds or (3 if a.quick else 9)
    zelks = [os.path.abspath(z) for z in a.zelk or [os.path.join(REPO, "build", "zelk")]]
    floor = os.path.join(a.build, "bench", "floor")
    kernel_name = os.path.join(a.build, "bench", "kernel_name")
    needed = zelks + [floor, kernel_name]
    if any(r["program"] == "sink" for r in rows):
        needed += [os.path.join(os.path.dirname(z), "bench", "library_sink") for z in zelks]
    missing = [n for n in needed if not os.access(n, os.X_OK)]
    if missing:
        die("missing: " + ", ".join(missing) + "\n(build with: cmake -B build && "
            "cmake --build build -j2; another zelk's build needs its bench/library_sink)")
    missing = sorted(p for p in {r["program"] for r in rows} | {"cat"}
                     if p not in ("zelk", "sink") and not shutil.which(p))
    if missing:
        die(f"not in PATH: {', '.join(missing)} (install them, or take their rows out of "
            "the table)")
    if rounds < 1:
        die("--rounds must be at least 1")

    kernel_list = kernels(kernel_name)
    if a.kernels:
        kernel_list = [(k, m) for k, m in kernel_list if k in a.kernels.split(",")]
        if not kernel_list:
            die(f"this machine runs none of the kernels {a.kernels}")
    inputs = {n: make_input(n, a.cache) for n in INPUT_SIZES if any(r["input"] == n for r in rows)}
    work = tempfile.mkdtemp(prefix="zelk-bench.", dir=a.dir)
    try:
        report = measure(rows, rounds, zelks, kernel_list, inputs, floor, work)
        file_system = subprocess.run(["stat", "-f", "-c", "%T", work], capture_output=True,
                                     text=True).stdout.strip()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    report.update({
        "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "cpu": cpu_model(), "cpus": os.cpu_count(), "arch": platform.machine(),
        "system": f"{platform.system()} {platform.release()}", "rounds": rounds,
        "file_rows_in": f"{os.path.dirname(work)} ({file_system or 'unknown file system'})",
        "kernels": [{"kernel": k, "mask": m} for k, m in kernel_list],
        "zelks": [{"path": z, "source": source_revision(z)} for z in zelks],
        "inputs": {n: {"bytes": os.path.getsize(p), "sha256": sha256(p)}
                   for n, p in inputs.items()}})
    print_report(report)
    path = a.json or f"zelk-bench-{time.strftime('%Y%m%d-%H%M%S')}.json"
    with open(path, "w", encoding="utf-8") as f:
        json.dump(report, f, indent=1)
    note(f"JSON copy: {path}")
    return 0


def ratios(r, by_key, floors):
    """(× floor CPU, × floor wall, rate over the row it is against)."""
    if r["against"] == "floor":
        f = floors[(r["input"], r["destination"], r["output_bytes"])]
        return r["cpu"] / f["cpu"], r["wall"] / f["wall"], None
    other = by_key.get((r["against"], r["input"], r["zelk"], r["kernel"])) or \
        by_key.get((r["against"], r["input"], None, None))
    if other is None:
        return None, None, None
    if r["program"] != other["program"]:  # another program: speed on the same input
        return None, None, other["cpu"] / r["cpu"]
    return None, None, r["output_bytes"] / r["cpu"] / (other["output_bytes"] / other["cpu"])


def verdict(r, measured):
    g = r["goal"]
    if not g or (g["kernels"] and r["kernel"] not in g["kernels"]):
        return ""
    value = measured[("cpu", "wall", "rate").index(g["measure"])]
    ok = value <= g["value"] if g["op"] == "<=" else value >= g["value"]
    return f"{g['measure']} {g['op']} {g['value']:g}: {'met' if ok else 'NOT met'}"


def cell(v, scale=1, digits=2):
    return "" if v is None else f"{v * scale:.{digits}f}"


def print_report(report):
    floors = {(f["input"], f["destination"], f["output_bytes"]): f for f in report["floors"]}
    results = report["results"]
    by_key = {(r["row"], r["input"], r["zelk"], r["kernel"]): r for r in results}
    several = len(report["zelks"]) > 1
    print(f"## zelk bench, {report['date']}\n")
    print(f"- machine: {report['cpu']}, {report['cpus']} CPUs, {report['arch']}, "
          f"{report['system']}; load {' '.join(f'{x:.2f}' for x in report['load_before'])} "
          f"before, {' '.join(f'{x:.2f}' for x in report['load_after'])} after")
    for i, z in enumerate(report["zelks"], 1):
        print(f"- zelk {i}: {z['path']} (built from {z['source']})")
    print("- kernels: " + ", ".join(
        k["kernel"] + (f" (GLIBC_TUNABLES=glibc.cpu.hwcaps={k['mask']})" if k["mask"]
                       else " (the CPU's choice)") for k in report["kernels"]))
    print("- inputs: " + ", ".join(f"{n} {v['bytes'] // MIB} MiB"
                                   for n, v in report["inputs"].items()))
    print(f"- fastest of {report['rounds']} interleaved rounds after a warm-up "
          f"({report['seconds']} s); CPU is the program's user+sys time, wall the whole "
          "pipeline's")
    print(f"- destinations: null is /dev/null, pipe `| cat` (the writer widens the pipe to "
          f"256 KiB), file a file in {report['file_rows_in']} made anew each run\n")
    if report["floors"]:
        print("Floor: reads the input in 128 KiB blocks and writes as many bytes, nothing else; "
              "fastest CPU / wall ms writing in 16 and in 128 KiB pieces, the faster by wall "
              "taken.\n")
        print("| input | destination | output MB | 16 KiB pieces | 128 KiB pieces | taken |")
        print("|---|---|--:|--:|--:|--:|")
        for f in report["floors"]:
            cells = [f"{min(t['cpu']) * 1e3:.1f} / {min(t['wall']) * 1e3:.1f}"
                     for t in (f["pieces"][str(p)] for p in FLOOR_PIECES_KIB)]
            print(f"| {f['input']} | {f['destination']} | {f['output_bytes'] / 1e6:.0f} | "
                  f"{' | '.join(cells)} | {f['piece_kib']} KiB |")
    print("\nRows: x floor is the row's time over the floor's for as many bytes to the same "
          "destination; rate is the row's output bytes per CPU second over those of the row "
          "it is against in the table (the default layout's), or where that row runs another "
          "program (the library against zelk, zelk against a peer) the speed on the same "
          "input over that program's" +
          ("; x zelk 1 is the row's CPU time over zelk 1's" if several else "") + ".")
    for k in report["kernels"] + [{"kernel": None}]:
        if not any(r["kernel"] == k["kernel"] for r in results):
            continue
        print(f"\n### {'kernel ' + k['kernel'] if k['kernel'] else 'other programs'}\n")
        print("| row | input | dest | " + ("zelk | " if several else "") + "out MB | CPU ms | "
              "wall ms | x floor CPU | x floor wall | rate | " +
              ("x zelk 1 | " if several else "") + "goal |")
        print("|---|---|---|" + "--:|" * (8 if several else 6) + "---|")
        for r in (r for r in results if r["kernel"] == k["kernel"]):
            measured = ratios(r, by_key, floors)
            cells = [r["row"].replace("|", "\\|"), r["input"], r["destination"]]
            cells += [str(r["zelk"] + 1) if r["zelk"] is not None else ""] if several else []
            cells += [cell(r["output_bytes"], 1e-6, 0), cell(r["cpu"], 1e3, 1),
                      cell(r["wall"], 1e3, 1)] + [cell(m) for m in measured]
            if several:
                first = by_key.get((r["row"], r["input"], 0, r["kernel"]))
                cells.append(cell(r["cpu"] / first["cpu"]) if r["zelk"] else "")
            print("| " + " | ".join(cells + [verdict(r, measured)]) + " |")
    return 0


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        die(f"{path}: {e}", 1)


def compare(a, b):
    for name in set(a["inputs"]) & set(b["inputs"]):
        if a["inputs"][name]["sha256"] != b["inputs"][name]["sha256"]:
            note(f"warning: the {name} inputs differ between the two runs")
    if a["cpu"] != b["cpu"]:
        note(f"warning: measured on two CPUs: {a['cpu']} and {b['cpu']}")
    key = lambda r: (r["kernel"], r["row"], r["input"], r["zelk"])
    in_b = {key(r): r for r in b["results"]}
    print("B's fastest times over A's (below 1: B is faster)\n")
    print("| kernel | row | input | zelk | CPU ms A | CPU ms B | B/A | wall ms A | wall ms B | B/A |")
    print("|---|---|---|--:|--:|--:|--:|--:|--:|--:|")
    for ra in a["results"]:
        rb = in_b.pop(key(ra), None)
        if rb:
            print(f"| {ra['kernel'] or ''} | {ra['row'].replace('|', chr(92) + '|')} | "
                  f"{ra['input']} | {'' if ra['zelk'] is None else ra['zelk'] + 1} | {ra['cpu'] * 1e3:.1f} | {rb['cpu'] * 1e3:.1f} | "
                  f"{rb['cpu'] / ra['cpu']:.2f} | {ra['wall'] * 1e3:.1f} | "
                  f"{rb['wall'] * 1e3:.1f} | {rb['wall'] / ra['wall']:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
