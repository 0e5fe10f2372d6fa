#!/usr/bin/env python3
"""Times what a user sees when the launcher starts, from screen grabs.

Each round starts one program, grabs the whole screen as often as ImageMagick
allows and counts pixels of a few exact colours in every grab:
  light   GTK's default window background (#f6f5f4) or white: a frame the
          page's theme did not paint;
  bg      the theme's background (#0d0f13);
  accent  the theme's accent (#ff7a1a): the brand mark of the title bar and
          the splash, or the bare page's block;
  panel   the sidebar's background (#12141a): the first screen is up.
Times are from the moment the program is started. The launcher and the bare
page alternate round by round, so both see the same machine load.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

LIGHT = (b"\xf6\xf5\xf4", b"\xff\xff\xff")
BG = b"\x0d\x0f\x13"
ACCENT = b"\xff\x7a\x1a"
PANEL = b"\x12\x14\x1a"
LIMIT_S = 10.0


def grab():
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                         check=True, capture_output=True).stdout
    # P6 header: magic, width, height, maxval, each followed by whitespace.
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not ppm[pos:pos + 1].isspace():
            pos += 1
        fields.append(ppm[start:pos])
    return ppm[pos + 1:]


def counts(pixels):
    # Three-byte runs counted on the raw bytes: a misaligned match of these
    # colours is too rare to move a count by the thousands the states use.
    return {
        "light": sum(pixels.count(c) for c in LIGHT),
        "bg": pixels.count(BG),
        "accent": pixels.count(ACCENT),
        "panel": pixels.count(PANEL),
    }


def watch(argv, env, done, marks):
    """Starts argv, grabs until done(counts) or the limit; answers the first
    time each mark holds and whether a light frame was seen."""
    seen = {}
    light_frames = 0
    frames = 0
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - start < LIMIT_S:
            pixels = grab()
            t = time.monotonic() - start
            frames += 1
            c = counts(pixels)
            if c["light"] > 10000:
                light_frames += 1
            for name, test in marks.items():
                if name not in seen and test(c):
                    seen[name] = t
            if done(c):
                break
    finally:
        proc.terminate()
        proc.wait()
    elapsed = time.monotonic() - start
    return seen, light_frames, elapsed / max(frames, 1)


def launcher_round(exe, env):
    marks = {
        "mapped": lambda c: c["light"] + c["bg"] + c["panel"] > 10000,
        # The title bar's 18 px brand mark alone is about 280 such pixels.
        "chrome": lambda c: c["accent"] >= 200,
        "screen": lambda c: c["panel"] >= 100000,
    }
    return watch([exe], env, marks["screen"], marks)


def bare_round(exe, env):
    marks = {
        "mapped": lambda c: c["light"] + c["bg"] > 10000,
        "page": lambda c: c["accent"] >= 50000,
    }
    return watch([exe], env, marks["page"], marks)


def write_settings(invoke, env):
    calls = json.dumps({"cmd": "load_settings", "args": {}}) + "\n"
    answer = subprocess.run([invoke], input=calls, env=env, capture_output=True, text=True, check=True)
    defaults = json.loads(answer.stdout.splitlines()[0])["ok"]
    calls = json.dumps({"cmd": "save_settings", "args": {"settings": defaults}}) + "\n"
    subprocess.run([invoke], input=calls, env=env, capture_output=True, text=True, check=True)


def fmt(values):
    if not values:
        return "never"
    return f"{statistics.median(values):.2f} s (min {min(values):.2f}, max {max(values):.2f})"


def main():
    launcher, bare, invoke, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    scratch = tempfile.mkdtemp(prefix="tarnavel-first-paint.")
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = os.path.join(scratch, "config")
    env["XDG_DATA_HOME"] = os.path.join(scratch, "data")
    # Every measured start finds the settings file, as a returning user's does.
    write_settings(invoke, env)
    settings = os.path.join(env["XDG_CONFIG_HOME"], "tarnavel", "settings.json")
    print(f"settings present: {os.path.exists(settings)}")

    results = {"launcher": [], "bare": []}
    for _ in range(rounds):
        results["launcher"].append(launcher_round(launcher, env))
        results["bare"].append(bare_round(bare, env))

    def column(name, mark):
        return [seen[mark] for seen, _, _ in results[name] if mark in seen]

    interval = statistics.median(r[2] for rs in results.values() for r in rs)
    print(f"rounds: {rounds}, grab interval: {interval * 1000:.0f} ms")
    print(f"bare page    window mapped  {fmt(column('bare', 'mapped'))}")
    print(f"bare page    page painted   {fmt(column('bare', 'page'))}")
    print(f"launcher     window mapped  {fmt(column('launcher', 'mapped'))}")
    print(f"launcher     title + splash {fmt(column('launcher', 'chrome'))}")
    print(f"launcher     first screen   {fmt(column('launcher', 'screen'))}")
    light = sum(r[1] for r in results["launcher"])
    print(f"launcher     light frames   {light} over {rounds} rounds")
    page = column("bare", "page")
    screen = column("launcher", "screen")
    if page and screen:
        print(f"first screen / bare page: {statistics.median(screen) / statistics.median(page):.2f}")


if __name__ == "__main__":
    main()
