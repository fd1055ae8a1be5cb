#!/usr/bin/env python3
"""The program's start and memory on a large collection against the demo library, in one run.

    bench/startup_bench.py [--build build] [--games 100000] [--extra-files 10000] [--runs 3]
                           [--work /tmp/tolvar-startup-bench] [--skip-import-peak]

Makes two scratch copies of the program folder (build/program): the demo library alone, and
the demo library plus a generated collection of GAMES sets (tolvar-collectiongen, real small
NSF and VGM files under roms/), each imported by the real import (tolvar-import) as the
program imports them. The collection and its imported library are kept in WORK for later
runs. Then it starts the real program (under a private Xvfb, SDL's dummy audio) on each copy
RUNS times and reads, from TOLVAR_REPORT_START's milestones (src/app/program.cpp) and from
/proc/PID/status:
  - start to window: from just before the process starts to the main window's first expose;
  - catalogue: from the same moment until the catalogue is read and the Load File window made;
  - first import: the first start on a copy imports the whole collection (its time and peak);
  - memory: VmRSS once the start-up import has ended (nothing changed: the last import's
    library serves) and a second has passed;
  - import peak: a further EXTRA music files put into the large copy's ROM folder; the
    start-up import reads them and the catalogue is built anew; the peak (VmHWM) of that run
    above the peak of a run with nothing new.
Prints medians and the ratios against the demo library; exit status 0 however they fall.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM_FILES = ["tolvar", "tolvar-render", "libsoundengine.so", "gamedb.txt", "tm1.lst"]
PROGRAM_FOLDERS = ["lists", "roms"]


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def make_copy(build, dest, collections):
    """A portable program folder at dest with the demo sets and the given collections linked
    into roms/ (the walk follows links); the program's own first start imports them. The
    program's files are taken afresh; a library imported before stays. True when it did."""
    program = os.path.join(build, "program")
    kept = os.path.exists(os.path.join(dest, "library", "gamedb.txt"))
    if not kept:
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(dest)
        for name in PROGRAM_FOLDERS:
            shutil.copytree(os.path.join(program, name), os.path.join(dest, name), symlinks=True)
        open(os.path.join(dest, "tolvar.ini"), "w").close()  # its own settings: a portable copy
        for link, target in collections:
            os.symlink(target, os.path.join(dest, "roms", link))
    for name in PROGRAM_FILES:
        shutil.copy2(os.path.join(program, name), dest)
    return kept


def clean_env(extra=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TOLVAR_")}
    env.update(extra or {})
    return env


class Display:
    def __init__(self):
        self.number = 150 + os.getpid() % 100
        self.runtime = tempfile.mkdtemp(prefix="tolvar-bench-run-")
        self.xvfb = subprocess.Popen(["Xvfb", f":{self.number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["xdpyinfo", "-display", f":{self.number}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.05)
        raise RuntimeError("Xvfb did not start")

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


def run_program(display, folder, home):
    """One start: (seconds to window, to the start import's end, VmRSS kB after it, VmHWM kB,
    seconds to the catalogue read and the Load File window made)."""
    env = clean_env({"DISPLAY": f":{display.number}", "XDG_RUNTIME_DIR": display.runtime, "HOME": home,
                     "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_DATA_HOME": os.path.join(home, ".local"),
                     "SDL_AUDIODRIVER": "dummy", "QT_QPA_PLATFORM": "xcb", "TOLVAR_REPORT_START": "1"})
    started = time.monotonic()
    proc = subprocess.Popen([os.path.join(folder, "tolvar")], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    shown = done = ready = None
    try:
        for line in proc.stderr:
            parts = line.split()
            if line.startswith("tolvar: window shown"):
                shown = float(parts[-1]) - started
            elif line.startswith("tolvar: catalogue ready"):
                ready = float(parts[-1]) - started
            elif line.startswith("tolvar: start import done"):
                done = float(parts[-1]) - started
                break
        time.sleep(1.0)
        rss, hwm = status_kb(proc.pid, "VmRSS"), status_kb(proc.pid, "VmHWM")
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if shown is None or done is None:
        raise RuntimeError(f"{folder}: the program reported no start (exit {proc.returncode})")
    return shown, done, rss, hwm, ready if ready is not None else float("nan")


def median_runs(display, folder, home, runs, prepare=None):
    results = []
    for _ in range(runs):
        if prepare:
            prepare()
        results.append(run_program(display, folder, home))
    return [statistics.median(r[i] for r in results) for i in range(5)]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--games", type=int, default=100000)
    ap.add_argument("--extra-files", type=int, default=10000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work", default="/tmp/tolvar-startup-bench")
    ap.add_argument("--skip-import-peak", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    gen = os.path.join(build, "bench", "tolvar-collectiongen")
    os.makedirs(args.work, exist_ok=True)

    collection = os.path.join(args.work, f"collection-{args.games}")
    if not os.path.exists(os.path.join(collection, ".done")):
        shutil.rmtree(collection, ignore_errors=True)
        subprocess.run([gen, collection, "sets", str(args.games), "1"], check=True)
        open(os.path.join(collection, ".done"), "w").close()
    extra = os.path.join(args.work, f"extra-{args.extra_files}")
    if not args.skip_import_peak and not os.path.exists(os.path.join(extra, ".done")):
        shutil.rmtree(extra, ignore_errors=True)
        subprocess.run([gen, extra, "files", str(args.extra_files), "2"], check=True)
        open(os.path.join(extra, ".done"), "w").close()

    demo = os.path.join(args.work, "demo")
    large = os.path.join(args.work, "large")
    home = os.path.join(args.work, "home")
    os.makedirs(home, exist_ok=True)
    make_copy(build, demo, [])
    fresh_large = not make_copy(build, large, [("Collection", collection)])
    library = os.path.join(large, "library")
    pristine = os.path.join(args.work, "large-library")
    display = Display()
    try:
        # One start on each copy first: it imports a new collection, and brings a library
        # written by another build of the program up to date, as a user's first start does.
        extra_link = os.path.join(large, "roms", "Extra")
        if os.path.lexists(extra_link):
            os.remove(extra_link)
        settle = run_program(display, demo, home)
        first = run_program(display, large, home)
        what = "first import" if fresh_large else "settling start"
        print(f"{what} on {args.games} sets: import done after {first[1]:.1f} s, peak {first[3] / 1024:.0f} MB")
        shutil.rmtree(pristine, ignore_errors=True)
        subprocess.run(["cp", "-al", library, pristine], check=True)
    except BaseException:
        display.close()
        raise

    def restore(with_extra):
        def prepare():
            # The import replaces files by renaming new ones over them: links to the
            # pristine copy's files never see a write.
            shutil.rmtree(library)
            subprocess.run(["cp", "-al", pristine, library], check=True)
            link = os.path.join(large, "roms", "Extra")
            if os.path.lexists(link):
                os.remove(link)
            if with_extra:
                os.symlink(extra, link)
        return prepare

    try:
        d = median_runs(display, demo, home, args.runs)
        big = median_runs(display, large, home, args.runs, restore(False))
        imp = None if args.skip_import_peak else median_runs(display, large, home, args.runs, restore(True))
    finally:
        display.close()

    mb = lambda kb: kb / 1024.0
    print(f"{'':28} {'window s':>9} {'catalog s':>9} {'import s':>9} {'RSS MB':>8} {'peak MB':>8}")
    rows = [("demo library", d), (f"{args.games} games", big)]
    if imp:
        rows.append((f"+ {args.extra_files} new files", imp))
    for name, r in rows:
        print(f"{name:28} {r[0]:9.3f} {r[4]:9.3f} {r[1]:9.3f} {mb(r[2]):8.1f} {mb(r[3]):8.1f}")
    print(f"start to window, {args.games} games / demo: {big[0] / d[0]:.2f}x (target <= 3)")
    print(f"memory above the demo library's: {mb(big[2] - d[2]):.1f} MB (target <= 40)")
    if imp:
        print(f"import peak above a start with nothing new: {mb(imp[3] - big[3]):.1f} MB (target <= 64)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
