#!/usr/bin/env python3
"""Nodes per second of our search beside Debian's classical engines.

Our figure comes from search_bench (a fixed-depth search of the first N
game positions through the engine library, one thread, 64 MB, a cleared
table per position). Each other engine searches the same positions through
UCI at a fixed depth with one thread and a 64 MB hash, a new game (cleared
hash) per position; its reported nodes and times are summed.

  bench/compare_nps.py [--build DIR] [--depth D] [--positions N]
                       [--engine-depth D] [--engines NAME[:DEPTH] ...]

Engines: glaurung, toga2, ethereal; NAME:DEPTH gives one engine its own
depth (a fast engine needs a deeper search for a steady figure).

The engines are installed from Debian when missing (as root). Not part of
the test run: it prints figures and asserts nothing.
"""
import argparse
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
POSITIONS = os.path.join(ROOT, "tests", "data", "positions.epd")

# Debian package and program of each engine, and the options it is given.
ENGINES = {
    "glaurung": ("glaurung", "/usr/games/glaurung"),
    "toga2": ("toga2", "/usr/games/toga2"),
    "ethereal": ("ethereal-chess", "/usr/games/ethereal-chess"),
}
HASH_MB = 64
SEARCH_TIMEOUT_S = 600


def bench_fens(count):
    fens = []
    with open(POSITIONS) as f:
        for line in f:
            if len(fens) == count:
                break
            fens.append(line.split(" c0 ")[0].strip())
    return fens


def install_missing(names):
    missing = [ENGINES[n][0] for n in names if not os.path.exists(ENGINES[n][1])]
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit("missing engines (install as root): " + " ".join(missing))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + missing, check=True, env=env,
                   stdout=subprocess.DEVNULL)


class Uci:
    def __init__(self, program):
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def read_until(self, prefix, deadline_s=SEARCH_TIMEOUT_S):
        lines = []
        end = time.monotonic() + deadline_s
        while time.monotonic() < end:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("engine ended before " + prefix)
            line = line.strip()
            lines.append(line)
            if line.startswith(prefix):
                return lines
        raise RuntimeError("no " + prefix + " in time")

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()


def last_count(lines, word):
    value = None
    for line in lines:
        m = re.search(r"\b" + word + r" (\d+)", line)
        if m:
            value = int(m.group(1))
    return value


def run_engine(program, fens, depth):
    """Summed reported nodes and milliseconds of fixed-depth searches."""
    uci = Uci(program)
    try:
        uci.send("uci")
        uci.read_until("uciok")
        uci.send("setoption name Threads value 1")
        uci.send(f"setoption name Hash value {HASH_MB}")
        nodes = ms = 0
        for fen in fens:
            uci.send("ucinewgame")
            uci.send("isready")
            uci.read_until("readyok")
            uci.send("position fen " + fen)
            uci.send(f"go depth {depth}")
            lines = uci.read_until("bestmove")
            nodes += last_count(lines, "nodes") or 0
            ms += last_count(lines, "time") or 0
        return nodes, ms
    finally:
        uci.close()


def run_ours(build, depth, count):
    bench = os.path.join(build, "bench", "search_bench")
    out = subprocess.run([bench, str(depth), str(count)], check=True, capture_output=True, text=True).stdout
    seconds = float(re.search(r"seconds ([\d.]+)", out).group(1))
    nodes = int(re.search(r"signature (\d+)", out).group(1))
    return nodes, int(round(seconds * 1000))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--depth", type=int, default=10, help="our fixed depth (search_bench)")
    parser.add_argument("--engine-depth", type=int, default=12, help="the other engines' fixed depth")
    parser.add_argument("--positions", type=int, default=40)
    parser.add_argument("--engines", nargs="*", default=["glaurung", "toga2", "ethereal:15"])
    args = parser.parse_args()

    chosen = [(e.split(":")[0], int(e.split(":")[1]) if ":" in e else args.engine_depth) for e in args.engines]
    install_missing([name for name, _ in chosen])
    fens = bench_fens(args.positions)
    nodes, ms = run_ours(args.build, args.depth, len(fens))
    ours = nodes * 1000 / ms
    print(f"positions {len(fens)}, 1 thread, {HASH_MB} MB, a cleared table per position")
    print(f"{'engine':10} {'depth':>5} {'nodes':>12} {'ms':>8} {'nps':>10} {'ours/theirs':>11}")
    print(f"{'varnel':10} {args.depth:5} {nodes:12} {ms:8} {ours:10.0f} {'':>11}")
    for name, depth in chosen:
        n, t = run_engine(ENGINES[name][1], fens, depth)
        theirs = n * 1000 / t if t else float("nan")
        print(f"{name:10} {depth:5} {n:12} {t:8} {theirs:10.0f} {ours / theirs:11.2f}")


if __name__ == "__main__":
    main()
