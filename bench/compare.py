#!/usr/bin/env python3
"""Whole-process comparison of dice against the least a program could do: prints one table.

usage: compare.py DICE WORK_DIR

Every timing alternates the programs compared, round by round, and reports the median of the
per-round ratios, so that a machine that slows down for a while slows both sides of a ratio.
"""

import os
import platform
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
THROUGHPUT_ROUNDS = 9
START_UP_ROUNDS = 61
GAME_ROUNDS = 3
ENDLESS_LINE_SECONDS = 3
LOSING_LINE = b"you rolled a 1 you lost your points\n"
BANNER = (b"welcome to the dice rolling game\nType the following to access related menus\n"
          b"Start - to start the game\nSettings - to configure language\n")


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


def alternate(programs, stdin_path, rounds):
    """Times each of `programs` once per round, rotating who goes first; one list per program."""
    times = [[] for _ in programs]
    for program in programs:  # warm the page cache and the loader's caches
        run_timed(program, stdin_path)
    for round_number in range(rounds):
        order = list(range(len(programs)))
        order = order[round_number % len(order):] + order[:round_number % len(order)]
        for index in order:
            times[index].append(run_timed(programs[index], stdin_path))
    return times


def median_ratio(numerators, denominators):
    return statistics.median(n / d for n, d in zip(numerators, denominators))


def ratio_spread(numerators, denominators):
    ratios = [n / d for n, d in zip(numerators, denominators)]
    return f"rounds {min(ratios):.2f}x to {max(ratios):.2f}x"


def linked_libraries(binary):
    output = subprocess.run(["ldd", binary], check=True, capture_output=True, text=True).stdout
    return sorted(re.findall(r"^\s*(\S+) => ", output, re.MULTILINE))


def build_minimal_programs(dice, work):
    c_program = work / "minimal_start_c"
    cpp_program = work / "minimal_start_cpp"
    floor_program = work / "ascii_floor"
    short_floor_program = work / "short_ascii_floor"
    subprocess.run(["cc", "-O2", "-o", c_program, HERE / "minimal_start.c"], check=True)
    subprocess.run(["cc", "-O2", "-o", floor_program, HERE / "ascii_floor.c"], check=True)
    # Written for SSE2: elsewhere its row is left out.
    has_short_floor = platform.machine() == "x86_64"
    if has_short_floor:
        subprocess.run(["cc", "-O2", "-o", short_floor_program, HERE / "short_ascii_floor.c"], check=True)
    # The C++ runtime alone: what dice loads beyond it is part of what start-up measures.
    subprocess.run(["c++", "-O2", "-std=c++20", "-o", cpp_program, HERE / "minimal_start.cpp", "-Wl,--no-as-needed"],
                   check=True)
    return (str(c_program), str(cpp_program), str(floor_program),
            str(short_floor_program) if has_short_floor else None)


def classification_floors(dice):
    """bench/classification_floor.cpp as built beside dice, with each instruction set this build and this
    machine have: it exits with 3 for the others."""
    floor = Path(dice).parent / "bench" / "classification_floor"
    sets = [name for name in ("portable", "ssse3", "avx2", "avx512bw")
            if floor.exists() and subprocess.run([floor, name], stdin=subprocess.DEVNULL,
                                                 stdout=subprocess.DEVNULL).returncode != 3]
    return [(name, [str(floor), name]) for name in sets]


def make_corpus(work, kind):
    corpus = work / f"{kind}_corpus.txt"
    count = work / f"{kind}_corpus.settings"
    generator = HERE / "make_corpus.py"
    if not corpus.exists() or not count.exists() or corpus.stat().st_mtime < generator.stat().st_mtime:
        settings = subprocess.run([sys.executable, generator, kind, corpus], check=True, capture_output=True,
                                  text=True).stdout
        count.write_text(settings)
    return str(corpus), int(count.read_text())


def check_menu_answers(program, corpus, settings):
    with open(corpus, "rb") as stdin:
        output = subprocess.run([program], stdin=stdin, capture_output=True, check=True).stdout
    if output != BANNER + b"imagine this worked\n" * settings:
        fail(f"{program} did not answer {corpus} with the banner and one line for each SETTINGS")


def correct_floor(dice, corpora):
    """bench/correct_floor.cpp as built beside dice, once it has counted each corpus's SETTINGS lines right."""
    floor = Path(dice).parent / "bench" / "correct_floor"
    for corpus, settings in corpora.values():
        with open(corpus, "rb") as stdin:
            output = subprocess.run([floor], stdin=stdin, capture_output=True, check=True, text=True).stdout
        if f"SETTINGS {settings} " not in output:
            fail(f"{floor} counted other than {settings} SETTINGS lines in {corpus}: {output.strip()}")
    return [str(floor)]


def peak_resident_kib(argv, stdin_path):
    with open(stdin_path, "rb") as stdin:
        report = subprocess.run(["/usr/bin/time", "-v", *argv], stdin=stdin, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True).stderr
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report)
    if not match:
        fail(f"no peak memory in the report of {argv}:\n{report}")
    return int(match.group(1))


def median_peak_kib(argv, stdin_path):
    return statistics.median(peak_resident_kib(argv, stdin_path) for _ in range(3))


def cpu_nanoseconds(pid):
    # The first field of schedstat is the time the task has spent on a CPU, in nanoseconds.
    return int(Path(f"/proc/{pid}/schedstat").read_text().split()[0])


def read_through(stream, ending):
    seen = b""
    while not seen.endswith(ending):
        line = stream.readline()
        if not line:
            fail(f"dice ended before writing {ending!r}; it wrote {seen!r}")
        seen += line
    return seen


def play_one_game(dice):
    """CPU seconds from PIG to the losing line, and seconds from the losing line to the exit."""
    game = subprocess.Popen([dice], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    game.stdin.write(b"start\n")
    read_through(game.stdout, b"pig\n")
    time.sleep(0.1)  # dice is now blocked reading the next command
    before = cpu_nanoseconds(game.pid)
    game.stdin.write(b"pig\n")
    read_through(game.stdout, LOSING_LINE)
    lost = time.perf_counter()
    after = cpu_nanoseconds(game.pid)
    if game.wait() != 0:
        fail(f"the game exited with {game.returncode}")
    return (after - before) / 1e9, time.perf_counter() - lost


def ms(seconds):
    return f"{statistics.median(seconds) * 1e3:.2f} ms"


def machine():
    model = re.search(r"^model name\s*:\s*(.*)$", Path("/proc/cpuinfo").read_text(), re.MULTILINE)
    return f"{os.cpu_count()} CPUs, {model.group(1) if model else 'unknown CPU'}"


def main():
    dice = str(Path(sys.argv[1]).resolve())
    work = Path(sys.argv[2])
    work.mkdir(parents=True, exist_ok=True)
    c_program, cpp_program, floor_program, short_floor_program = build_minimal_programs(dice, work)
    corpora = {kind: make_corpus(work, kind) for kind in ("menu", "typed", "pasted", "answered")}
    for corpus, settings in corpora.values():
        check_menu_answers(dice, corpus, settings)
    check_menu_answers(floor_program, *corpora["answered"])
    corpus = corpora["menu"][0]
    floors = classification_floors(dice)
    correct = correct_floor(dice, corpora)

    def throughput(kind, reference, name, target, program=(dice,), program_name="dice"):
        path = corpora[kind][0]
        program_times, reference_times = alternate([list(program), reference], path, THROUGHPUT_ROUNDS)
        ratio = median_ratio(program_times, reference_times)
        size = f"{os.path.getsize(path) / 1e6:.0f} MB"
        return (f"{kind} lines, {program_name} / {name}", f"{ratio:.2f}x", f"<= {target}x" if target else "reported",
                ratio <= target if target else None,
                f"{size}: {program_name} {ms(program_times)}, {name} {ms(reference_times)}; "
                f"{ratio_spread(program_times, reference_times)}")

    throughput_rows = [
        throughput("menu", ["/usr/bin/wc", "-l"], "wc -l", 3),
        throughput("typed", ["/usr/bin/wc", "-l"], "wc -l", 2.5),
        # What the same reads, trim and comparison cost at the least, on this machine at this time.
        throughput("typed", [floor_program], "ASCII C", None),
        # Less than any correct reader can take here: it reads only the short ASCII lines and passes
        # over the rest, the quarter of the lines with characters outside ASCII among them.
        *([throughput("typed", ["/usr/bin/wc", "-l"], "wc -l", None, [short_floor_program], "short-ASCII floor")]
          if short_floor_program else []),
        # What is left of a reader of dice's design once nothing is taken from a line, with each
        # instruction set that dice's masks can be made with here.
        *[throughput("typed", ["/usr/bin/wc", "-l"], "wc -l", None, floor, f"classification floor, {name}")
          for name, floor in floors],
        # The fastest correct reader for the same job that the project has: dice's masks and
        # automaton in one loop, with no menus, no answers and no C++ runtime to load.
        throughput("typed", ["/usr/bin/wc", "-l"], "wc -l", None, correct, "correct floor"),
        throughput("pasted", ["/usr/bin/wc", "-l"], "wc -l", 1.5),
        throughput("pasted", ["/usr/bin/wc", "-l"], "wc -l", None, correct, "correct floor"),
        *[throughput("pasted", ["/usr/bin/wc", "-l"], "wc -l", None, floor, f"classification floor, {name}")
          for name, floor in floors],
        throughput("answered", [floor_program], "ASCII C", 1.1),
    ]

    start_times = alternate([[dice], [cpp_program], [c_program]], "/dev/null", START_UP_ROUNDS)
    to_cpp = median_ratio(start_times[0], start_times[1])
    to_c = median_ratio(start_times[0], start_times[2])

    baseline_kib = median_peak_kib([cpp_program], "/dev/null")
    corpus_kib = median_peak_kib([dice], corpus)
    pasted_kib = median_peak_kib([dice], corpora["pasted"][0])
    endless_kib = median_peak_kib(["timeout", "--foreground", str(ENDLESS_LINE_SECONDS), dice], "/dev/zero")

    games = [play_one_game(dice) for _ in range(GAME_ROUNDS)]
    game_cpu = statistics.median(cpu for cpu, _ in games)
    exit_delay = statistics.median(delay for _, delay in games)

    reader = [HERE.parent / "src" / "console" / name
              for name in ("read_command.h", "read_command.cpp", "classify.cpp", "classify_block.inc")]
    reader_lines = [line for path in reader for line in path.read_text().splitlines()]
    reader_code = [line for line in reader_lines if line.strip() and not line.strip().startswith("//")]

    rows = [
        *throughput_rows,
        ("the reader, lines of code", f"{len(reader_code)}", "< 300", len(reader_code) < 300,
         f"read_command.h and .cpp, classify.cpp and classify_block.inc without comments and blank lines; {len(reader_lines)} lines with them"),
        ("start-up, dice / minimal C", f"{to_c:.2f}x", "<= 2x", to_c <= 2,
         f"dice {ms(start_times[0])}, C {ms(start_times[2])}"),
        ("start-up, dice / minimal C++", f"{to_cpp:.2f}x", "reported", None, f"C++ {ms(start_times[1])}"),
        ("peak memory, menu lines", f"{(corpus_kib - baseline_kib) / 1024:+.2f} MiB", "<= +0.5 MiB",
         corpus_kib - baseline_kib <= 512, f"{corpus_kib} KiB vs minimal C++ {baseline_kib} KiB"),
        ("peak memory, pasted lines", f"{(pasted_kib - baseline_kib) / 1024:+.2f} MiB", "<= +0.5 MiB",
         pasted_kib - baseline_kib <= 512, f"{pasted_kib} KiB"),
        ("peak memory, endless line", f"{(endless_kib - baseline_kib) / 1024:+.2f} MiB", "<= +0.5 MiB",
         endless_kib - baseline_kib <= 512, f"{endless_kib} KiB after {ENDLESS_LINE_SECONDS} s of /dev/zero"),
        ("game CPU, PIG to losing line", f"{game_cpu * 1e6:.0f} us", "reported", None, ""),
        ("exit after the losing line", f"{exit_delay:.3f} s", "3.0 to 3.1 s", 3.0 <= exit_delay <= 3.1, ""),
    ]
    print(f"machine: {machine()}")
    print(f"dice loads: {', '.join(linked_libraries(dice))}")
    print(f"| figure | measured | target | met | detail |")
    print(f"|---|---|---|---|---|")
    for figure, measured, target, met, detail in rows:
        verdict = "-" if met is None else ("yes" if met else "NO")
        print(f"| {figure} | {measured} | {target} | {verdict} | {detail} |")
    missed = [row[0] for row in rows if row[3] is False]
    print("all targets met" if not missed else f"targets missed: {', '.join(missed)}")


main()
