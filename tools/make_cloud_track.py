#!/usr/bin/python3
"""Synthesises the cloud scenes' music: an ambient loop at 96 bpm, 32 beats (20 s), mono 22.05 kHz,
encoded as Ogg Vorbis (which, unlike MP3, keeps the exact length, so the loop is seamless).

Four bars of slow pad chords over a soft kick on every beat and an off-beat shaker; the clouds
swell on the kick. Every sound that would ring past the loop's end is wrapped to its start, so the
last sample runs straight into the first.

Usage: tools/make_cloud_track.py [output.ogg]   (default: src/assets/sounds/music/cloud_drift.ogg)
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

from wavfile import write_wav

SR = 22050
BPM = 96.0
BEAT = 60.0 / BPM
BEATS = 32
N = int(round(BEATS * BEAT * SR))

rng = np.random.default_rng(96)


def at(beat):
    return int(round(beat * BEAT * SR))


def midi_hz(m):
    return 440.0 * 2.0 ** ((m - 69.0) / 12.0)


def add_wrapped(out, start, sound):
    """Adds `sound` at `start`; what runs past the end comes in again at the start."""
    idx = (start + np.arange(len(sound))) % len(out)
    np.add.at(out, idx, sound)


def kick():
    n = int(0.45 * SR)
    t = np.arange(n) / SR
    freq = 45.0 + 70.0 * np.exp(-t * 30.0)
    phase = 2.0 * np.pi * np.cumsum(freq) / SR
    return np.sin(phase) * np.exp(-t * 7.0) * 0.8


def shaker():
    n = int(0.09 * SR)
    t = np.arange(n) / SR
    noise = rng.standard_normal(n)
    # A first difference keeps the hiss bright without a filter design.
    noise = np.diff(noise, prepend=0.0)
    return noise * np.exp(-t * 45.0) * 0.05


def pad(notes, beats):
    n = at(beats)
    t = np.arange(n) / SR
    out = np.zeros(n)
    for m in notes:
        f = midi_hz(m)
        for detune in (-0.12, 0.0, 0.12):
            ff = f * 2.0 ** (detune / 12.0)
            # Soft saw from a few harmonics.
            for h in range(1, 6):
                out += np.sin(2.0 * np.pi * ff * h * t + h) / (h * 1.6)
    attack = np.clip(t / 1.2, 0.0, 1.0)
    release = np.clip((t[-1] - t) / 1.5, 0.0, 1.0)
    wobble = 1.0 + 0.15 * np.sin(2.0 * np.pi * t / (2.0 * BEAT))
    return out * attack * release * wobble * (0.05 / len(notes))


def bass(note, beats):
    n = at(beats)
    t = np.arange(n) / SR
    f = midi_hz(note)
    tone = np.sin(2.0 * np.pi * f * t) + 0.3 * np.sin(4.0 * np.pi * f * t)
    env = np.clip(t / 0.05, 0.0, 1.0) * np.clip((t[-1] - t) / 0.3, 0.0, 1.0)
    return tone * env * 0.22


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else "src/assets/sounds/music/cloud_drift.ogg"
    mix = np.zeros(N)
    chords = [(57, 60, 64, 67), (53, 57, 60, 64), (48, 52, 55, 59), (55, 59, 62, 66)]  # Am7 Fmaj7 Cmaj7 G
    roots = [45, 41, 36, 43]
    for bar in range(8):
        chord = bar % 4
        # Each chord rings a little past its bar into the next one.
        add_wrapped(mix, at(bar * 4), pad(chords[chord], 5.0))
        add_wrapped(mix, at(bar * 4), bass(roots[chord], 3.5))
    for beat in range(BEATS):
        add_wrapped(mix, at(beat), kick())
        add_wrapped(mix, at(beat + 0.5), shaker())
    mix = np.tanh(mix * 1.2) * 0.85
    pcm = (np.clip(mix, -1.0, 1.0) * 32767.0).astype("<i2")

    os.makedirs(os.path.dirname(out_path) or ".", exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        wav_path = os.path.join(tmp, "track.wav")
        write_wav(wav_path, pcm, SR)
        subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-i", wav_path, "-c:a", "libvorbis", "-q:a", "1",
                        out_path], check=True)


if __name__ == "__main__":
    main()
