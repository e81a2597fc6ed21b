#!/usr/bin/env python3
"""Whole-process comparison of dice against `wc -l` and small C programs: prints one table.

usage: compare.py DICE WORK_DIR

Every timing alternates the programs compared, round by round, and reports the median of the
per-round ratios, so that a machine that slows down for a while slows both sides of a ratio.
"""

import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
THROUGHPUT_ROUNDS = 9
START_UP_ROUNDS = 61
ROUND_TRIP_ROUNDS = 7
ROUND_TRIPS = 2000
PEAK_ROUNDS = 15
WHITE_SPACE_LINE_BYTES = 30_000_000
BANNER = (b"welcome to the dice rolling game\nType the following to access related menus\n"
          b"Start - to start the game\nSettings - to configure language\n")
ANSWER = b"imagine this worked\n"


def fail(message):
    sys.exit(f"compare.py: {message}")


def run_timed(argv, stdin_path):
    """Wall time of one run in seconds, from spawn to reaped, output discarded."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin_path, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        fail(f"{' '.join(argv)} < {stdin_path} exited with {os.waitstatus_to_exitcode(status)}")
    return elapsed


def alternate(programs, rounds, measure):
    """Measures each of `programs` once per round, rotating who goes first; one list per program."""
    times = [[] for _ in programs]
    for program in programs:  # warm the page cache and the loader's caches
        measure(program)
    for round_number in range(rounds):
        order = list(range(len(programs)))
        order = order[round_number % len(order):] + order[:round_number % len(order)]
        for index in order:
            times[index].append(measure(programs[index]))
    return times


def median_ratio(numerators, denominators):
    return statistics.median(n / d for n, d in zip(numerators, denominators))


def spread(numerators, denominators):
    ratios = [n / d for n, d in zip(numerators, denominators)]
    return f"rounds {min(ratios):.2f}x to {max(ratios):.2f}x"


def ms(seconds):
    return f"{statistics.median(seconds) * 1e3:.2f} ms"


def build_c_programs(work):
    programs = {}
    for name in ("minimal_start", "ascii_floor"):
        programs[name] = str(work / name)
        subprocess.run(["cc", "-O2", "-o", programs[name], HERE / f"{name}.c"], check=True)
    return programs


def make_corpus(work, kind):
    corpus = work / f"{kind}_corpus.txt"
    count = work / f"{kind}_corpus.settings"
    generator = HERE / "make_corpus.py"
    if not corpus.exists() or not count.exists() or corpus.stat().st_mtime < generator.stat().st_mtime:
        settings = subprocess.run([sys.executable, generator, kind, corpus], check=True, capture_output=True,
                                  text=True).stdout
        count.write_text(settings)
    return str(corpus), int(count.read_text())


def make_white_space_line(work):
    """One line of 30 MB: spaces and tabs around SETTINGS, as a paste of an empty page might send."""
    path = work / "white_space_line.txt"
    if not path.exists() or path.stat().st_size != WHITE_SPACE_LINE_BYTES:
        padding = (b"    \t" * (WHITE_SPACE_LINE_BYTES // 5))[:WHITE_SPACE_LINE_BYTES - len(b"settings\n")]
        half = len(padding) // 2
        path.write_bytes(padding[:half] + b"settings" + padding[half:] + b"\n")
    return str(path), 1


def check_menu_answers(program, corpus, settings):
    with open(corpus, "rb") as stdin:
        output = subprocess.run([program], stdin=stdin, capture_output=True, check=True).stdout
    if output != BANNER + ANSWER * settings:
        fail(f"{program} did not answer {corpus} with the banner and one line for each SETTINGS")


def peak_resident_kib(argv, stdin_path):
    with open(stdin_path, "rb") as stdin:
        report = subprocess.run(["/usr/bin/time", "-v", *argv], stdin=stdin, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True).stderr
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report)
    if not match:
        fail(f"no peak memory in the report of {argv}:\n{report}")
    return int(match.group(1))


def median_peak_kib(argv, stdin_path):
    # The peak of one program on one input moves by as much as 0.3 MiB from run to run.
    return statistics.median(peak_resident_kib(argv, stdin_path) for _ in range(PEAK_ROUNDS))


def round_trips(program):
    """Seconds per round trip of a typed SETTINGS through a pipe: written, answered, read back."""
    answerer = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    banner = b""
    while len(banner) < len(BANNER):
        banner += answerer.stdout.read(len(BANNER) - len(banner))
    start = time.perf_counter()
    for _ in range(ROUND_TRIPS):
        os.write(answerer.stdin.fileno(), b"settings\n")
        answer = os.read(answerer.stdout.fileno(), 64)
        if answer != ANSWER:
            fail(f"{program} answered {answer!r}")
    elapsed = time.perf_counter() - start
    answerer.stdin.close()
    if answerer.wait() != 0:
        fail(f"{program} exited with {answerer.returncode}")
    return elapsed / ROUND_TRIPS


def needed_libraries(program):
    dynamic = subprocess.run(["readelf", "--dynamic", program], check=True, capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic)


def lines_of_code(paths):
    """Lines as clang-format lays the files out, without blank lines and lines of comment only."""
    count = 0
    for path in paths:
        laid_out = subprocess.run(["clang-format", path], check=True, capture_output=True, text=True).stdout
        count += sum(1 for line in laid_out.splitlines() if line.strip() and not line.strip().startswith("//"))
    return count


def machine():
    model = re.search(r"^model name\s*:\s*(.*)$", Path("/proc/cpuinfo").read_text(), re.MULTILINE)
    return f"{os.cpu_count()} CPUs, {model.group(1) if model else 'unknown CPU'}"


def main():
    dice = str(Path(sys.argv[1]).resolve())
    work = Path(sys.argv[2])
    work.mkdir(parents=True, exist_ok=True)
    c = build_c_programs(work)
    corpora = {kind: make_corpus(work, kind) for kind in ("typed", "pasted", "answered")}
    corpora["white space"] = make_white_space_line(work)
    for corpus, settings in corpora.values():
        check_menu_answers(dice, corpus, settings)
    check_menu_answers(c["ascii_floor"], *corpora["answered"])
    rows = []

    def throughput(kind, reference, name, target):
        path = corpora[kind][0]
        mine, theirs = alternate([[dice], reference], THROUGHPUT_ROUNDS, lambda argv: run_timed(argv, path))
        ratio = median_ratio(mine, theirs)
        rows.append((f"{kind} lines, dice / {name}", f"{ratio:.2f}x", f"<= {target}x", ratio <= target,
                     f"{os.path.getsize(path) / 1e6:.0f} MB: dice {ms(mine)}, {name} {ms(theirs)}; "
                     f"{spread(mine, theirs)}"))

    wc = ["/usr/bin/wc", "-l"]
    throughput("typed", wc, "wc -l", 25)
    throughput("pasted", wc, "wc -l", 20)
    throughput("white space", wc, "wc -l", 20)
    throughput("answered", [c["ascii_floor"]], "ASCII-only C", 1.15)

    mine, theirs = alternate([[dice], [c["ascii_floor"]]], ROUND_TRIP_ROUNDS, lambda argv: round_trips(argv[0]))
    ratio = median_ratio(mine, theirs)
    rows.append(("a typed line's round trip, dice / C", f"{ratio:.2f}x", "<= 1.1x", ratio <= 1.1,
                 f"dice {statistics.median(mine) * 1e6:.1f} us, C {statistics.median(theirs) * 1e6:.1f} us; "
                 f"{spread(mine, theirs)}"))

    mine, theirs = alternate([[dice], [c["minimal_start"]]], START_UP_ROUNDS, lambda argv: run_timed(argv, "/dev/null"))
    ratio = median_ratio(mine, theirs)
    rows.append(("start-up, dice / minimal C", f"{ratio:.2f}x", "<= 1.2x", ratio <= 1.2,
                 f"dice {ms(mine)}, C {ms(theirs)}; {spread(mine, theirs)}"))

    baseline = median_peak_kib([c["minimal_start"]], "/dev/null")
    peaks = {kind: median_peak_kib([dice], corpora[kind][0]) for kind in corpora}
    largest = max(peaks, key=peaks.get)
    rows.append(("peak memory over minimal C", f"{(peaks[largest] - baseline) / 1024:+.2f} MiB", "<= +0.25 MiB",
                 peaks[largest] - baseline <= 256,
                 f"the largest, on the {largest} lines: {peaks[largest]} KiB vs {baseline} KiB; "
                 + ", ".join(f"{kind} {kib} KiB" for kind, kib in peaks.items())))

    console = [p for p in sorted((SOURCE / "src" / "console").iterdir())
               if p.name not in ("menus.cpp", "menus.h", "word_characters.h")]
    reader = lines_of_code(console)
    generator = lines_of_code([SOURCE / "tools" / "make_word_characters.cpp"])
    rows.append(("the reader, lines of code", f"{reader}", "<= 150", reader <= 150,
                 ", ".join(p.name for p in console)))
    rows.append(("the generator, lines of code", f"{generator}", "<= 150", generator <= 150,
                 "tools/make_word_characters.cpp"))

    print(f"machine: {machine()}")
    print(f"dice loads: {', '.join(needed_libraries(dice))}")
    print("lines of code: `clang-format FILE`, counting lines that are neither blank nor only a comment")
    print("| figure | measured | target | met | detail |")
    print("|---|---|---|---|---|")
    for figure, measured, target, met, detail in rows:
        print(f"| {figure} | {measured} | {target} | {'yes' if met else 'NO'} | {detail} |")
    missed = [row[0] for row in rows if not row[3]]
    print("all targets met" if not missed else f"targets missed: {', '.join(missed)}")


main()
