#!/usr/bin/python3
"""Writes src/assets/sounds/music/pommvet.wav: a synthesised two-bar loop at 115 bpm (kick, snare,
hats, a bass line and a chord pad), mono 16-bit at 22050 Hz.

Every note is mixed into a circular buffer of exactly one loop, so tails that run past the end
come back in at the start and the file loops without a click.

Run from the repository root: /usr/bin/python3 tools/make_pommvet.py
"""
import numpy as np

from wavfile import write_wav

RATE = 22050
BPM = 115.0
BEATS = 8
BEAT = 60.0 / BPM
LENGTH = int(round(BEATS * BEAT * RATE))
rng = np.random.default_rng(115)


def add(loop, start_seconds, signal):
    """Mixes `signal` into the loop at `start_seconds`, wrapping past the end."""
    start = int(round(start_seconds * RATE)) % LENGTH
    index = (start + np.arange(len(signal))) % LENGTH
    np.add.at(loop, index, signal)


def envelope(seconds, attack, decay):
    t = np.arange(int(seconds * RATE)) / RATE
    return np.minimum(t / attack, 1.0) * np.exp(-t / decay), t


def kick():
    env, t = envelope(0.35, 0.002, 0.12)
    pitch = 45.0 + 90.0 * np.exp(-t / 0.03)
    return np.sin(2 * np.pi * np.cumsum(pitch) / RATE) * env


def snare():
    env, t = envelope(0.25, 0.001, 0.07)
    return (0.7 * rng.uniform(-1, 1, len(t)) + 0.4 * np.sin(2 * np.pi * 190.0 * t)) * env


def hat():
    env, t = envelope(0.06, 0.0005, 0.015)
    noise = rng.uniform(-1, 1, len(t))
    return np.diff(noise, prepend=0.0) * env * 0.5


def tone(freq, seconds, decay, harmonics=(1.0, 0.5, 0.25)):
    env, t = envelope(seconds, 0.01, decay)
    wave_sum = sum(a * np.sin(2 * np.pi * freq * (k + 1) * t) for k, a in enumerate(harmonics))
    return wave_sum * env


def note(semitones_from_a):
    return 220.0 * 2.0 ** (semitones_from_a / 12.0)


def main():
    loop = np.zeros(LENGTH)
    for beat in range(BEATS):
        add(loop, beat * BEAT, 0.9 * kick())
        if beat % 2 == 1:
            add(loop, beat * BEAT, 0.45 * snare())
        for half in range(2):
            add(loop, (beat + 0.5 * half) * BEAT, 0.25 * hat())
    bass = [-12, -12, -9, -5, -7, -7, -10, -12]
    for beat, semitone in enumerate(bass):
        add(loop, (beat + 0.5) * BEAT, 0.35 * tone(note(semitone - 12), BEAT * 0.9, 0.25))
    chords = [(0, 3, 7), (-2, 2, 5)]
    for bar, chord in enumerate(chords):
        for semitone in chord:
            add(loop, bar * 4 * BEAT, 0.08 * tone(note(semitone), BEAT * 4, 1.2, (1.0, 0.3)))

    loop *= 0.85 / np.max(np.abs(loop))
    samples = np.round(loop * 32767).astype("<i2")
    path = "src/assets/sounds/music/pommvet.wav"
    write_wav(path, samples, RATE)
    print(f"{path}: {LENGTH} frames, {LENGTH / RATE:.3f} s")


if __name__ == "__main__":
    main()
