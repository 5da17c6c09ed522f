#!/usr/bin/env python3
"""Writes the short wave files of Samples/ and Themes/ (our own synthetic sounds)."""
import math, os, struct, sys

def wave(path, rate, bits, samples):
    align = bits // 8
    if bits == 8:
        data = bytes(max(0, min(255, int(128 + s * 127))) for s in samples)
    else:
        data = b"".join(struct.pack("<h", max(-32768, min(32767, int(s * 32767)))) for s in samples)
    head = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, rate, rate * align, align, bits) + b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(head + data)

def vowel(rate, seconds, f0, formants, glide=0.0):
    out, phase = [], 0.0
    n = int(rate * seconds)
    for i in range(n):
        t = i / rate
        f = f0 * (1 + glide * t / seconds)
        phase += 2 * math.pi * f / rate
        env = min(1.0, t / 0.03, (seconds - t) / 0.05)
        s = sum(a * math.sin(k * phase) for k, a in formants)
        out.append(0.6 * env * s)
    return out

root = os.path.dirname(os.path.abspath(__file__))
os.makedirs(os.path.join(root, "Samples"), exist_ok=True)
os.makedirs(os.path.join(root, "Themes"), exist_ok=True)
wave(os.path.join(root, "Samples", "vowel_a.wav"), 16000, 16,
     vowel(16000, 0.6, 120, [(1, 0.5), (2, 0.3), (5, 0.25), (9, 0.12)]))
wave(os.path.join(root, "Samples", "vowel_i_rising.wav"), 11025, 16,
     vowel(11025, 0.5, 180, [(1, 0.6), (2, 0.1), (13, 0.2)], glide=0.3))
wave(os.path.join(root, "Themes", "hum_8bit.wav"), 8000, 8,
     vowel(8000, 0.4, 100, [(1, 0.6), (3, 0.2)]))
wave(os.path.join(root, "Themes", "whistle.wav"), 22050, 16,
     vowel(22050, 0.3, 880, [(1, 0.8)], glide=-0.2))
