#!/usr/bin/env python3
"""Voicing of vx_measure beside Praat's autocorrelation pitch tracker.

Makes its own material in a temporary folder: white, pink and brown noise (sox) at 16 and
44.1 kHz, and speech read by several espeak-ng voices at 16 kHz. Runs `vx_measure --f0` and
`praat --run` (headless) on every file, aligns our frames with Praat's by time, and prints per
file the share of frames each calls voiced, the share we call voiced where Praat does not, and
the share of Praat's voiced frames we keep voiced. Praat calls frames unvoiced whose local peak
(within 20 ms) stays below 0.03 of the file's peak, however periodic they are; the loud column
counts only our extra frames above that level.

    bench/voicing_vs_praat.py --vx-measure build/rel/bench/vx_measure [--keep DIR] [FILE.wav ...]

Needs sox, espeak-ng and praat on the PATH; plain python3, no extra modules. Extra wave files
(mono, 16 bit) are measured as well; they count as speech in the totals.
"""

import argparse
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import wave
from array import array

PRAAT_SCRIPT = """form Pitch
    sentence wav
    sentence out
endform
sound = Read from file: wav$
pitch = To Pitch: 0, 75, 600
n = Get number of frames
writeFileLine: out$, "time_s,f0_hz"
for i to n
    t = Get time from frame number: i
    f = Get value in frame: i, "Hertz"
    if f = undefined
        f = 0
    endif
    appendFileLine: out$, fixed$(t, 6), ",", fixed$(f, 3)
endfor
"""

SENTENCES = [
    "The quick brown fox jumps over the lazy dog, while six sharp thieves hush the fuzzy sheep.",
    "She sells sea shells by the sea shore; the shells she sells are surely seashells.",
    "A journey of a thousand miles begins with a single step, and then another, and another.",
    "Please call Stella and ask her to bring these things with her from the store: snow peas, "
    "five thick slabs of blue cheese, and maybe a snack for her brother Bob.",
    "Whether the weather is cold, or whether the weather is hot, we will weather the weather.",
    "Statistics show that fresh fish and French fries are often served with thick shakes.",
]

VOICES = ["en-us", "en+f3", "en-gb+m3", "en-us+f2", "en+m7", "en-gb-scotland+f4"]


def run(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, **kw)


def make_material(folder):
    files = []
    for kind in ("whitenoise", "pinknoise", "brownnoise"):
        for rate in (16000, 44100):
            path = os.path.join(folder, f"{kind}_{rate}.wav")
            run(["sox", "-R", "-n", "-r", str(rate), "-b", "16", "-c", "1", path, "synth", "3", kind, "vol", "0.5"])
            files.append(("noise", path))
    for k, voice in enumerate(VOICES):
        raw = os.path.join(folder, f"speech_{k}_raw.wav")
        path = os.path.join(folder, f"speech_{k}.wav")
        text = " ".join(SENTENCES[k:] + SENTENCES[:k])
        run(["espeak-ng", "-v", voice, "-s", "150", "-w", raw, text])
        run(["sox", "-R", raw, "-r", "16000", "-b", "16", "-c", "1", path, "gain", "-n", "-3"])
        files.append(("speech", path))
    return files


def ours(vx_measure, wav, folder):
    out = os.path.join(folder, os.path.basename(wav) + ".vx.csv")
    run([vx_measure, wav, "--f0", out])
    with open(out) as f:
        return [(float(r["time_s"]), float(r["f0_hz"]), r["voiced"] == "1") for r in csv.DictReader(f)]


def praat(wav, folder):
    script = os.path.join(folder, "pitch.praat")
    if not os.path.exists(script):
        with open(script, "w") as f:
            f.write(PRAAT_SCRIPT)
    out = os.path.join(folder, os.path.basename(wav) + ".praat.csv")
    run(["praat", "--run", script, wav, out])
    with open(out) as f:
        return [(float(r["time_s"]), float(r["f0_hz"])) for r in csv.DictReader(f)]


def samples(wav):
    with wave.open(wav) as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            sys.exit(f"voicing_vs_praat: {wav} is not mono 16 bit")
        x = array("h", w.readframes(w.getnframes()))
        return x, w.getframerate()


def compare(our_frames, praat_frames, wav):
    """Counts over our frames that fall within half a Praat step of a Praat frame."""
    x, rate = samples(wav)
    peak = max(max(x), -min(x), 1)
    half = int(0.02 * rate)
    step = praat_frames[1][0] - praat_frames[0][0] if len(praat_frames) > 1 else 0.01
    first = praat_frames[0][0]
    c = {"frames": 0, "ours": 0, "praat": 0, "ours_only": 0, "loud_only": 0, "both": 0}
    for t, _, voiced in our_frames:
        j = round((t - first) / step)
        if j < 0 or j >= len(praat_frames) or abs(praat_frames[j][0] - t) > step / 2:
            continue
        pv = praat_frames[j][1] > 0
        c["frames"] += 1
        c["ours"] += voiced
        c["praat"] += pv
        c["both"] += voiced and pv
        if voiced and not pv:
            c["ours_only"] += 1
            i = int(t * rate)
            stretch = x[max(0, i - half) : i + half]
            c["loud_only"] += max(max(stretch), -min(stretch)) >= 0.03 * peak
    return c


def pct(a, b):
    return f"{100.0 * a / b:6.1f}" if b else "     -"


def line(name, c):
    return (f"{name:28s} {c['frames']:6d} {pct(c['ours'], c['frames'])} {pct(c['praat'], c['frames'])} "
            f"{pct(c['ours_only'], c['frames'])} {pct(c['loud_only'], c['frames'])} {pct(c['both'], c['praat'])}")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--vx-measure", required=True)
    p.add_argument("--keep", help="folder for the material and the tracks (kept)")
    p.add_argument("files", nargs="*")
    a = p.parse_args()
    for tool in ("sox", "espeak-ng", "praat"):
        if shutil.which(tool) is None:
            sys.exit(f"voicing_vs_praat: {tool} is not installed")
    folder = a.keep or tempfile.mkdtemp(prefix="voicing_")
    os.makedirs(folder, exist_ok=True)
    files = make_material(folder) + [("speech", f) for f in a.files]

    print(f"{'file':28s} {'frames':>6s} {'ours%':>6s} {'praat%':>6s} {'extra%':>6s} {'loud%':>6s} {'kept%':>6s}")
    print("  extra: voiced by us, unvoiced by Praat (share of all frames); loud: those of them above")
    print("  Praat's silence level; kept: share of Praat's voiced frames that we voice as well")
    totals = {}
    for kind, wav in files:
        c = compare(ours(a.vx_measure, wav, folder), praat(wav, folder), wav)
        print(line(os.path.basename(wav), c))
        t = totals.setdefault(kind, dict.fromkeys(c, 0))
        for k in c:
            t[k] += c[k]
    for kind, c in totals.items():
        print(line(f"all {kind}", c))
    if not a.keep:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
