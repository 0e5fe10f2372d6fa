#!/usr/bin/env python3
"""Times what a user sees when the launcher starts, from screen grabs, and
counts the loads of its page shown before the faces they draw.

Each round starts one program, grabs the whole screen every 25 ms (through
Xlib) and counts pixels of a few exact colours in every grab:
  light   GTK's default window background (#f6f5f4) or white: a frame the
          page's theme did not paint;
  bg      the theme's background (#0d0f13);
  accent  the theme's accent (#ff7a1a): the brand mark of the title bar and
          the splash, or the bare page's block;
  panel   the sidebar's background (#12141a): the first screen is up.
Times are from the moment the program is started. The reference is a bare
WebKitGTK window on a file page with the faces the launcher's first screen
waits for (the font files its page preloads): the page shows its block, with
text in every face and the icons, once they are loaded, as the launcher shows
its page. The programs take turns in a new order every round, so all see the
same machine load.

Then bench_first_frame opens the launcher's real window and reloads it
RELOADS times with probe.js watching every frame from the start of each load
(see there): a load counts as shown before its faces when a frame it drew
showed text or an icon whose face was not loaded yet.
  first_paint.py BARE INVOKE ROUNDS ASSETS RELOADS LAUNCHER [NAME=LAUNCHER ...]
A launcher's count comes from the bench_first_frame of its own build (in
../bench beside src/tarnavel, or in the launcher's own folder).
"""
import ctypes
import ctypes.util
import html.parser
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

LIGHT = (b"\xf6\xf5\xf4", b"\xff\xff\xff")
BG = b"\x0d\x0f\x13"
ACCENT = b"\xff\x7a\x1a"
# The bare page's block when a face failed to load: the figure would be void.
FAILED = b"\xff\x00\x00"
PANEL = b"\x12\x14\x1a"
# A round that has not reached its last mark by then counts as missing it.
LIMIT_S = 20.0
# The least time between two grabs: finer than a frame's worth of change
# that matters here, without the grabbing itself loading the machine.
GRAB_EVERY_S = 0.025


class XImage(ctypes.Structure):
    # Xlib's XImage up to its destroy function.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.c_void_p)]


class Screen:
    """Grabs the whole X screen through Xlib: a few milliseconds a grab, where
    a screenshot program started for each grab takes a tenth of a second or
    more and would hide what happens between grabs."""

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDisplayWidth.argtypes = self.x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("first_paint: cannot open the X display")
        self.root = self.x.XDefaultRootWindow(self.display)
        self.size = (self.x.XDisplayWidth(self.display, 0), self.x.XDisplayHeight(self.display, 0))

    def grab(self):
        """The screen's pixels as bytes in the order red, green, blue, pad."""
        z_pixmap, all_planes = 2, 0xFFFFFFFF
        image = self.x.XGetImage(self.display, self.root, 0, 0, self.size[0], self.size[1], all_planes, z_pixmap)
        if not image:
            raise SystemExit("first_paint: cannot grab the screen")
        img = image.contents
        if img.bits_per_pixel != 32 or img.byte_order != 0:
            raise SystemExit("first_paint: the screen is not 32-bit little-endian")
        data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        # XDestroyImage is a macro: the image's own function frees it and its data.
        ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(XImage))(img.destroy_image)(image)
        # Blue, green, red, pad in memory; the colour tests look for red, green, blue.
        pixels = bytearray(data)
        pixels[0::4], pixels[2::4] = data[2::4], data[0::4]
        return bytes(pixels)


def counts(pixels):
    # Three-byte runs counted on the raw bytes: a misaligned match of these
    # colours is too rare to move a count by the thousands the states use.
    return {
        "light": sum(pixels.count(c) for c in LIGHT),
        "bg": pixels.count(BG),
        "accent": pixels.count(ACCENT),
        "panel": pixels.count(PANEL),
        "failed": pixels.count(FAILED),
    }


def watch(screen, argv, env, done, marks):
    """Starts argv, grabs until done(counts) or the limit; answers the first
    time each mark holds and whether a light frame was seen."""
    seen = {}
    light_frames = 0
    frames = 0
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - start < LIMIT_S:
            before = time.monotonic()
            pixels = screen.grab()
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
            time.sleep(max(0.0, GRAB_EVERY_S - (time.monotonic() - before)))
    finally:
        proc.terminate()
        proc.wait()
    elapsed = time.monotonic() - start
    return seen, light_frames, elapsed / max(frames, 1)


def launcher_round(screen, exe, env):
    marks = {
        "mapped": lambda c: c["light"] + c["bg"] + c["panel"] > 10000,
        # The title bar's 18 px brand mark alone is about 280 such pixels.
        "chrome": lambda c: c["accent"] >= 200,
        "screen": lambda c: c["panel"] >= 100000,
    }
    return watch(screen, [exe], env, marks["screen"], marks)


def bare_round(screen, exe, page, env):
    marks = {
        "mapped": lambda c: c["light"] + c["bg"] > 10000,
        "page": lambda c: c["accent"] >= 50000,
        "failed": lambda c: c["failed"] >= 50000,
    }
    return watch(screen, [exe, page], env, lambda c: marks["page"](c) or marks["failed"](c), marks)


class Preloads(html.parser.HTMLParser):
    """The font files a built page names for preloading."""

    def __init__(self):
        super().__init__()
        self.fonts = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "link" and a.get("rel") == "preload" and a.get("as") == "font":
            self.fonts.append(a["href"].split("?")[0].lstrip("/"))


def reference_page(assets, folder):
    """Writes the bare page with the first screen's faces; answers its URI."""
    dist = os.path.dirname(os.path.abspath(assets))
    preloads = Preloads()
    with open(os.path.join(dist, "index.html"), encoding="utf-8") as f:
        preloads.feed(f.read())
    faces, loads, text = [], [], []
    for path in preloads.fonts:
        name = os.path.basename(path)
        weight = re.search(r"-(\d00)-normal", name)
        family = "Inter" if name.startswith("inter-") else "tabler-icons"
        weight = weight.group(1) if weight else "400"
        uri = "file://" + os.path.join(dist, path)
        faces.append(f"@font-face{{font-family:{family};font-weight:{weight};font-display:block;src:url('{uri}')}}")
        loads.append(f"'{weight} 16px {family}'")
        if family == "Inter":
            text.append(f'<p style="font:{weight} 15px Inter">Tarnavel {weight}: Browse, Modpacks, Settings</p>')
    # The icons the launcher's style sheet draws, each by its code point.
    with open(next(os.path.join(assets, n) for n in sorted(os.listdir(assets)) if n.endswith(".css")),
              encoding="utf-8") as f:
        icons = re.findall(r'\.ti-[a-z0-9-]+:before\{content:"(\\[0-9a-fA-F]+|[^"])"', f.read())
    icons = sorted({int(c[1:], 16) if c.startswith("\\") else ord(c) for c in icons})
    text.append('<p style="font:24px tabler-icons">' + "".join(f"&#x{c:x};" for c in icons[:60]) + "</p>")
    page = f"""<!doctype html><html><head><meta charset="utf-8"><title>bare</title>
<style>{"".join(faces)} body{{margin:0;background:#0d0f13;visibility:hidden}}
div{{margin:40px;width:640px;height:400px;background:#ff7a1a;color:#0d0f13;padding:8px}}</style></head>
<body><div id="block">{"".join(text)}</div><script>
Promise.all([{",".join(loads)}].map((f) => document.fonts.load(f))).then((found) => {{
  if (!found.every((faces) => faces.length && faces.every((face) => face.status === 'loaded')))
    document.getElementById('block').style.background = '#ff0000';
  document.body.style.visibility = 'visible';
}}, () => {{ document.getElementById('block').style.background = '#ff0000';
  document.body.style.visibility = 'visible'; }});
</script></body></html>"""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as f:
        f.write(page)
    return "file://" + os.path.join(folder, "index.html"), len(faces), len(icons)


def write_settings(invoke, env):
    calls = json.dumps({"cmd": "load_settings", "args": {}}) + "\n"
    answer = subprocess.run([invoke], input=calls, env=env, capture_output=True, text=True, check=True)
    defaults = json.loads(answer.stdout.splitlines()[0])["ok"]
    calls = json.dumps({"cmd": "save_settings", "args": {"settings": defaults}}) + "\n"
    subprocess.run([invoke], input=calls, env=env, capture_output=True, text=True, check=True)


def fmt(rounds, values):
    if not values:
        return "never"
    missed = f", missed in {rounds - len(values)} rounds" if len(values) < rounds else ""
    return f"{statistics.median(values):.2f} s (min {min(values):.2f}, max {max(values):.2f}{missed})"


def frame_program(launcher):
    """The bench_first_frame of a launcher's build, or None."""
    folder = os.path.dirname(os.path.abspath(launcher))
    for path in (os.path.join(folder, "..", "bench", "bench_first_frame"), os.path.join(folder, "bench_first_frame")):
        if os.access(path, os.X_OK):
            return os.path.normpath(path)
    return None


def early_loads(program, reloads, env):
    """The probe's records of the window's first load and its reloads."""
    probe = os.path.join(os.path.dirname(os.path.abspath(__file__)), "probe.js")
    out = subprocess.run([program, probe, str(reloads)], env=env, capture_output=True, text=True, timeout=60 + 40 * reloads)
    records = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
    if out.returncode != 0 or len(records) != reloads + 1:
        raise SystemExit(f"first_paint: {program} answered {len(records)} of {reloads + 1} loads: {out.stderr[-2000:]}")
    return records


def describe_early(record):
    early = record["probe"]["early"]
    bad = "; ".join(f"{b['font']} \"{b['text']}\" ({b['where']})" for b in early["bad"][:2])
    return f"at {early['t']:.0f} ms: {bad}; faces then: {', '.join(early['faces'])}"


def print_early(name, records, width):
    """A line for each of the first loads shown before their faces, then the count."""
    def settled(r):
        return r["probe"]["settled"] is not None

    reloads = records[1:]
    early = [r for r in reloads if r["probe"]["early"]]
    for r in early[:3]:
        print(f"{name:{width}}  shown before its faces {describe_early(r)}")
    cold = "yes" if records[0]["probe"]["early"] else "no"
    unsettled = sum(not settled(r) for r in records)
    missed = f", {unsettled} loads never showed the first screen" if unsettled else ""
    shown = [r["probe"]["shown"]["t"] for r in reloads if r["probe"]["shown"]]
    first = f"; first frame shown {statistics.median(shown):.0f} ms into a reload" if shown else ""
    print(f"{name:{width}}  shown before its faces: {len(early)} of {len(reloads)} reloads "
          f"(the window's first load: {cold}{missed}{first})")


def main():
    bare, invoke, rounds, assets = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    reloads = int(sys.argv[5])
    launchers = {}
    for arg in sys.argv[6:]:
        name, _, path = arg.rpartition("=")
        launchers[name or "launcher"] = path
    scratch = tempfile.mkdtemp(prefix="tarnavel-first-paint.")
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = os.path.join(scratch, "config")
    env["XDG_DATA_HOME"] = os.path.join(scratch, "data")
    # Every measured start finds the settings file, as a returning user's does.
    write_settings(invoke, env)
    settings = os.path.join(env["XDG_CONFIG_HOME"], "tarnavel", "settings.json")
    print(f"settings present: {os.path.exists(settings)}")
    page, faces, icons = reference_page(assets, os.path.join(scratch, "bare"))
    print(f"bare page: {faces} font files, {icons} icons")

    screen = Screen()
    programs = [(name, lambda exe=exe: launcher_round(screen, exe, env)) for name, exe in launchers.items()]
    programs.append(("bare", lambda: bare_round(screen, bare, page, env)))
    results = {name: [] for name, _ in programs}
    for r in range(rounds):
        for name, run in programs[r % len(programs):] + programs[:r % len(programs)]:
            results[name].append(run())

    def column(name, mark):
        return [seen[mark] for seen, _, _ in results[name] if mark in seen]

    interval = statistics.median(r[2] for rs in results.values() for r in rs)
    print(f"rounds: {rounds}, grab interval: {interval * 1000:.0f} ms")
    width = max(len(n) for n in results)
    print(f"{'bare page':{width}}  window mapped  {fmt(rounds, column('bare', 'mapped'))}")
    print(f"{'bare page':{width}}  page painted   {fmt(rounds, column('bare', 'page'))}")
    if column("bare", "failed"):
        print(f"bare page: a face failed to load in {len(column('bare', 'failed'))} rounds: the figures are void")
    page_times = column("bare", "page")
    for name in launchers:
        print(f"{name:{width}}  window mapped  {fmt(rounds, column(name, 'mapped'))}")
        print(f"{name:{width}}  title + splash {fmt(rounds, column(name, 'chrome'))}")
        print(f"{name:{width}}  first screen   {fmt(rounds, column(name, 'screen'))}")
        light = sum(r[1] for r in results[name])
        print(f"{name:{width}}  light frames   {light} over {rounds} rounds")
    for name in launchers:
        screen = column(name, "screen")
        if page_times and screen:
            ratio = statistics.median(screen) / statistics.median(page_times)
            # Each round's two starts ran one after the other, under nearly the
            # same load: the median of those ratios shakes less with the load
            # of a shared machine than the ratio of the medians.
            pairs = [ours[0]["screen"] / theirs[0]["page"] for ours, theirs in zip(results[name], results["bare"])
                     if "screen" in ours[0] and "page" in theirs[0]]
            print(f"{name}: first screen settled {statistics.median(screen):.2f} s, bare page "
                  f"{statistics.median(page_times):.2f} s: ratio {ratio:.2f}, median of the rounds' ratios "
                  f"{statistics.median(pairs):.2f} (goal at most 1.20)")
    if reloads > 0:
        for name, exe in launchers.items():
            program = frame_program(exe)
            if program:
                print_early(name, early_loads(program, reloads, env), width)
            else:
                print(f"{name:{width}}  no bench_first_frame beside it: loads shown before their faces not counted")
    print(f"load average: {' '.join(f'{x:.1f}' for x in os.getloadavg())} over {os.cpu_count()} processors")


if __name__ == "__main__":
    main()
