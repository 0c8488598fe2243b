#!/usr/bin/python3
"""Synthesises the demo's drum-and-bass track at exactly 175 bpm and encodes it as MP3.

The arrangement follows the demo's sections (in beats): intro 0-64, first drop 64-96 and 96-128,
breakdown 128-160, second drop 160-224, outro 224-256, then a short tail. Everything is made here
from oscillators and noise with numpy; ffmpeg's libmp3lame encodes the result.

Usage: tools/make_dnb_track.py [output.mp3]   (default: src/assets/sounds/music/dnb_peak-hour.mp3)
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

from wavfile import write_wav

SR = 44100
BPM = 175.0
BEAT = 60.0 / BPM
TOTAL_BEATS = 260  # 256 playable beats and a tail for the last chord to ring out
N = int(round(TOTAL_BEATS * BEAT * SR))

rng = np.random.default_rng(175)


def at(beat):
    return int(round(beat * BEAT * SR))


def secs(n):
    return np.arange(n) / SR


def midi_hz(m):
    return 440.0 * 2.0 ** ((np.asarray(m, dtype=np.float64) - 69.0) / 12.0)


def stereo(n):
    return np.zeros((2, n))


def pan_gains(pan):
    """Constant-power pan, -1 left to +1 right."""
    a = (pan + 1.0) * np.pi / 4.0
    return np.cos(a), np.sin(a)


def add(bus, sig, start, gain=1.0, pan=0.0):
    """Mixes a mono or stereo signal into a stereo bus at a sample index, clipped to the bus."""
    if start >= bus.shape[1]:
        return
    if sig.ndim == 1:
        gl, gr = pan_gains(pan)
        sig = np.stack([sig * gl, sig * gr])
    end = min(bus.shape[1], start + sig.shape[1])
    if start < 0:
        sig = sig[:, -start:]
        start = 0
    bus[:, start:end] += gain * sig[:, : end - start]


# ---------------------------------------------------------------- oscillators and filters


def phase_of(freq, phase0=0.0):
    return (phase0 + np.cumsum(freq / SR)) % 1.0


def polyblep(phase, dt):
    out = np.zeros_like(phase)
    m = phase < dt
    t = phase[m] / dt[m]
    out[m] = t + t - t * t - 1.0
    m = phase > 1.0 - dt
    t = (phase[m] - 1.0) / dt[m]
    out[m] = t * t + t + t + 1.0
    return out


def saw(freq, phase0=0.0):
    freq = np.broadcast_to(freq, freq.shape).astype(np.float64)
    dt = freq / SR
    ph = phase_of(freq, phase0)
    return 2.0 * ph - 1.0 - polyblep(ph, dt)


def fft_filter(x, gain_of_freq):
    """Zero-phase static filter over a whole (short or long) signal."""
    n = len(x)
    size = 1 << int(np.ceil(np.log2(n + 4096)))
    spec = np.fft.rfft(x, size)
    spec *= gain_of_freq(np.fft.rfftfreq(size, 1.0 / SR))
    return np.fft.irfft(spec, size)[:n]


def lp_gain(f, fc, q=0.707, poles=4):
    """Magnitude of a resonant low-pass (2 or 4 poles) at frequencies f for cutoff fc."""
    r = f / fc
    g2 = 1.0 / np.sqrt((1.0 - r * r) ** 2 + (r / q) ** 2)
    return g2 if poles == 2 else g2 * g2


def hp_gain(f, fc, poles=2):
    r = np.maximum(f, 1e-3) / fc
    g = r * r / np.sqrt((1.0 - r * r) ** 2 + (r / 0.707) ** 2)
    return g if poles == 2 else g * g


def stft_filter(x, gain_fn, n=2048, hop=512):
    """Time-varying zero-phase filter: gain_fn(freqs[1, bins], times[frames, 1]) -> gains."""
    length = len(x)
    xp = np.concatenate([np.zeros(n), x, np.zeros(2 * n)])
    frames = (len(xp) - n) // hop + 1
    w = np.hanning(n + 1)[:-1]
    freqs = np.fft.rfftfreq(n, 1.0 / SR)[None, :]
    k = n // hop
    blocks = np.zeros((frames + k, hop))
    for c0 in range(0, frames, 1024):
        c1 = min(frames, c0 + 1024)
        starts = np.arange(c0, c1) * hop
        seg = xp[starts[:, None] + np.arange(n)[None, :]] * w
        spec = np.fft.rfft(seg, axis=1)
        times = ((starts + n / 2 - n) / SR)[:, None]
        spec *= gain_fn(freqs, times)
        y = (np.fft.irfft(spec, n, axis=1) * w).reshape(c1 - c0, k, hop)
        for j in range(k):
            blocks[c0 + j : c1 + j] += y[:, j]
    out = blocks.reshape(-1)
    return out[n : n + length] / 1.5  # periodic Hann at a quarter hop sums to 1.5 when squared


def moving_average(x, win):
    win = max(1, int(win))
    c = np.cumsum(np.concatenate([np.zeros(1), x]))
    y = (c[win:] - c[:-win]) / win
    pad_l = (win - 1) // 2
    return np.concatenate([np.full(pad_l, y[0]), y, np.full(len(x) - len(y) - pad_l, y[-1])])


def envelope_ar(n, attack, release_start, release):
    """Linear attack, flat, exponential release starting at release_start (seconds)."""
    t = secs(n)
    env = np.minimum(1.0, t / max(attack, 1e-4))
    tail = t > release_start
    env[tail] *= np.exp(-(t[tail] - release_start) / release)
    return env


# ---------------------------------------------------------------- drum voices


def noise(n):
    return rng.standard_normal(n)


def make_kick():
    n = int(0.42 * SR)
    t = secs(n)
    f = 46.0 + 120.0 * np.exp(-t / 0.03) + 500.0 * np.exp(-t / 0.003)
    ph = 2.0 * np.pi * np.cumsum(f) / SR
    amp = np.minimum(1.0, t / 0.0015) * np.exp(-t / 0.2)
    body = np.sin(ph) * amp
    click = fft_filter(noise(n), lambda fr: hp_gain(fr, 2500.0)) * np.exp(-t / 0.004)
    k = np.tanh(1.8 * (body + 0.25 * click))
    k *= np.minimum(1.0, (t[-1] - t) / 0.02)
    return k / np.max(np.abs(k))


def make_snare():
    n = int(0.35 * SR)
    t = secs(n)
    f = 182.0 + 60.0 * np.exp(-t / 0.01)
    tone = np.sin(2 * np.pi * np.cumsum(f) / SR) * np.exp(-t / 0.055)
    tone += 0.45 * np.sin(2 * np.pi * 331.0 * t) * np.exp(-t / 0.035)
    hiss = fft_filter(noise(n), lambda fr: hp_gain(fr, 1400.0) * lp_gain(fr, 11000.0, poles=2))
    hiss *= np.exp(-t / 0.1) * np.minimum(1.0, t / 0.001)
    s = np.tanh(1.6 * (0.75 * tone + 0.55 * hiss / np.std(hiss[:2000])))
    s *= np.minimum(1.0, (t[-1] - t) / 0.02)
    return s / np.max(np.abs(s))


def make_ghost_snare():
    s = make_snare()[: int(0.12 * SR)]
    return s * np.exp(-secs(len(s)) / 0.04)


def make_hat(decay):
    n = int((decay * 6 + 0.01) * SR)
    t = secs(n)
    metal = sum(np.sign(np.sin(2 * np.pi * f * t)) for f in (3140.0, 4730.0, 5910.0, 7320.0, 8410.0, 10130.0))
    src = 0.6 * noise(n) + 0.25 * metal
    h = fft_filter(src, lambda fr: hp_gain(fr, 7200.0, poles=4)) * np.exp(-t / decay)
    h *= np.minimum(1.0, t / 0.0005)
    return h / np.max(np.abs(h))


def make_ride():
    n = int(1.2 * SR)
    t = secs(n)
    metal = sum(np.sin(2 * np.pi * f * t + rng.uniform(0, 6.28)) for f in (2960.0, 3770.0, 4510.0, 5230.0, 6630.0, 8110.0))
    src = 0.5 * metal / 3.0 + 0.4 * noise(n)
    r = fft_filter(src, lambda fr: hp_gain(fr, 3000.0)) * np.exp(-t / 0.35)
    r *= np.minimum(1.0, t / 0.001)
    return r / np.max(np.abs(r))


def make_crash():
    n = int(3.0 * SR)
    t = secs(n)
    out = []
    for _ in range(2):
        src = noise(n) + 0.3 * sum(np.sin(2 * np.pi * f * t + rng.uniform(0, 6.28)) for f in rng.uniform(3000, 9000, 12))
        c = fft_filter(src, lambda fr: hp_gain(fr, 3500.0) * lp_gain(fr, 14000.0, poles=2))
        c *= np.exp(-t / 0.9) * np.minimum(1.0, t / 0.002)
        out.append(c)
    c = np.stack(out)
    return c / np.max(np.abs(c))


def make_boom():
    n = int(1.6 * SR)
    t = secs(n)
    f = 32.0 + 40.0 * np.exp(-t / 0.25)
    b = np.sin(2 * np.pi * np.cumsum(f) / SR) * np.exp(-t / 0.55) * np.minimum(1.0, t / 0.004)
    return np.tanh(1.3 * b)


KICK = make_kick()
SNARE = make_snare()
GHOST = make_ghost_snare()
HAT = make_hat(0.022)
OPEN_HAT = make_hat(0.09)
RIDE = make_ride()
CRASH = make_crash()
BOOM = make_boom()

# ---------------------------------------------------------------- harmony

# Fm9, Dbmaj9, Bbm9, C9: two bars each, an eight-bar loop of 32 beats.
CHORDS = [
    [53, 56, 60, 63, 67],
    [49, 53, 56, 60, 63],
    [49, 53, 56, 58, 60],
    [52, 55, 58, 60, 62],
]
ROOTS = [29, 37, 34, 36]  # F1, Db2, Bb1, C2


def chord_at(beat):
    return int(beat // 8) % 4


# (beat in the 32-beat loop, length in beats, midi note)
MELODY = [
    (0, 1.5, 72), (1.5, 0.5, 75), (2, 1, 77), (3, 0.75, 75), (3.75, 0.25, 72), (4, 2, 79), (6, 1, 77), (7, 1, 75),
    (8, 1.5, 77), (9.5, 0.5, 75), (10, 1, 72), (11, 1, 68), (12, 3, 72), (15, 1, 75),
    (16, 1.5, 73), (17.5, 0.5, 72), (18, 1, 70), (19, 1, 72), (20, 2, 77), (22, 1, 75), (23, 1, 73),
    (24, 2, 72), (26, 1, 70), (27, 1, 67), (28, 3, 64), (31, 1, 67),
]

# ---------------------------------------------------------------- drums


# Two-bar patterns in sixteenth steps (32 steps): (step, voice, velocity).
TWO_STEP = [(0, "k", 1.0), (4, "s", 1.0), (10, "k", 0.9), (12, "s", 1.0),
            (16, "k", 1.0), (20, "s", 1.0), (26, "k", 0.85), (28, "s", 1.0)]
AMEN = [(0, "k", 1.0), (2, "k", 0.8), (4, "s", 1.0), (7, "g", 0.55), (9, "g", 0.5), (10, "k", 0.9),
        (12, "s", 1.0), (15, "g", 0.5),
        (16, "k", 1.0), (18, "k", 0.75), (20, "s", 1.0), (23, "g", 0.5), (25, "g", 0.55), (26, "k", 0.9),
        (27, "k", 0.7), (28, "s", 1.0), (30, "g", 0.45), (31, "g", 0.6)]
HALF_AMEN = TWO_STEP[:4] + AMEN[9:]  # two-step first bar, chopped break second bar


def drum_hits(beat0, beat1, pattern):
    """(beat, voice, velocity) of a two-bar pattern repeated over [beat0, beat1)."""
    table = {"two": TWO_STEP, "amen": AMEN, "mix": HALF_AMEN}[pattern]
    out = []
    b = beat0
    while b < beat1:
        for step, voice, vel in table:
            hb = b + step / 4.0
            if beat0 <= hb < beat1:
                out.append((hb, voice, vel))
        b += 8
    return out


def snare_roll(bus, beat0, beat1, gain):
    """Sixteenths, then thirty-seconds for the last beat, rising in level."""
    b = beat0
    while b < beat1:
        step = 0.25 if beat1 - b > 1.0 else 0.125
        ramp = 0.35 + 0.65 * (b - beat0) / (beat1 - beat0)
        add(bus, SNARE, at(b), gain * ramp, 0.0)
        b += step


def hats(bus, beat0, beat1, gain, sixteenths=False, open_every=0):
    step = 0.25 if sixteenths else 0.5
    b = beat0
    i = 0
    while b < beat1 - 1e-9:
        offbeat = (b % 1.0) >= 0.5 - 1e-9
        vel = (0.9 if offbeat else 0.6) * (0.85 + 0.3 * rng.random())
        if sixteenths and (b % 0.5) > 0.1:
            vel *= 0.55
        jitter = int(rng.normal(0.0, 0.0015) * SR)
        if open_every and i % open_every == open_every - 1:
            add(bus, OPEN_HAT, at(b) + jitter, gain * 0.8, 0.25)
        else:
            add(bus, HAT, at(b) + jitter, gain * vel, 0.2 if offbeat else -0.15)
        b += step
        i += 1


def rides(bus, beat0, beat1, gain):
    for b in np.arange(beat0, beat1, 1.0):
        add(bus, RIDE, at(b), gain * (1.0 if b % 2 else 0.8), -0.3)


def drum_section(bus, kicks, beat0, beat1, pattern, gain=1.0, fill=True):
    """A two-bar pattern over the range; the last bar of each eight bars ends in a fill."""
    for hb, voice, vel in drum_hits(beat0, beat1, pattern):
        in_fill = fill and (hb % 32) >= 30
        if in_fill:
            continue
        if voice == "k":
            add(bus, KICK, at(hb), gain * vel, 0.0)
            kicks.append(hb)
        elif voice == "s":
            add(bus, SNARE, at(hb), gain * 0.8 * vel, 0.05)
        else:
            add(bus, GHOST, at(hb) + int(0.004 * SR), gain * 0.6 * vel, -0.1)
    if fill:
        for bar_end in np.arange(beat0 + 32, beat1 + 1e-9, 32):
            b = bar_end - 2
            add(bus, KICK, at(b), gain, 0.0)
            kicks.append(b)
            for j, s in enumerate(np.arange(b, bar_end, 0.25)):
                if j in (0,):
                    continue
                v = 0.45 + 0.55 * j / 8
                add(bus, SNARE if j % 2 == 0 else GHOST, at(s), gain * 0.75 * v, 0.3 * np.sin(j))


# ---------------------------------------------------------------- tonal voices


def note_line(notes, glide=0.03):
    """Per-sample midi pitch and gate from (start beat, length beats, midi) notes, with glides."""
    pts_t, pts_m = [], []
    gate = np.zeros(N)
    prev = notes[0][2]
    for b, length, m in notes:
        t0 = b * BEAT
        pts_t += [t0, t0 + glide]
        pts_m += [prev, m]
        prev = m
        i0, i1 = at(b), min(N, at(b + length))
        n = i1 - i0
        if n <= 0:
            continue
        t = secs(n)
        g = np.minimum(1.0, t / 0.004) * np.minimum(1.0, (t[-1] - t) / 0.012 + 1e-9)
        gate[i0:i1] = np.maximum(gate[i0:i1], g)
    pitch = np.interp(secs(N), np.array(pts_t), np.array(pts_m))
    return pitch, gate


def bass_notes(beat0, beat1, busy):
    """Root notes per chord with a pushed kick-aligned stab and an octave jump before the change."""
    notes = []
    for b in np.arange(beat0, beat1, 8):
        r = ROOTS[chord_at(b)]
        if busy:
            notes += [(b, 2.4, r), (b + 2.5, 1.0, r), (b + 3.5, 3.0, r), (b + 6.5, 0.75, r + 12), (b + 7.25, 0.75, r + 10)]
        else:
            notes += [(b, 6.0, r), (b + 6.5, 1.5, r + 12)]
    return notes


def render_bass(sections):
    """Sub sine and a detuned saw reese over the drop sections; returns (sub mono, reese stereo)."""
    notes = []
    for beat0, beat1, busy in sections:
        notes += bass_notes(beat0, beat1, busy)
    pitch, gate = note_line(notes)
    f = midi_hz(pitch)
    sub = np.sin(2 * np.pi * phase_of(f)) * gate
    sub = np.tanh(1.4 * sub) / np.tanh(1.4)

    reese = []
    for side, detunes in enumerate(((-0.13, 0.11, 0.0), (-0.09, 0.15, 0.02))):
        voice = sum(saw(midi_hz(pitch + 12 + d), rng.random()) for d in detunes[:2])
        voice += 0.6 * saw(f * 2 ** (detunes[2] / 12), rng.random())
        reese.append(voice * gate)
    reese = np.stack(reese)

    # Cutoff moves with the beat: a half-bar sweep, faster and wider in the second drop.
    def cutoff(times):
        b = times / BEAT
        second = b >= 160
        rate = np.where(second, 1.0, 0.5)
        lfo = 0.5 - 0.5 * np.cos(2 * np.pi * b * rate)
        lo, hi = np.where(second, 260.0, 220.0), np.where(second, 2600.0, 1500.0)
        return lo * (hi / lo) ** lfo

    def gain_fn(fr, times):
        return lp_gain(fr, cutoff(times), q=1.6) * hp_gain(fr, 110.0)

    out = []
    for ch in range(2):
        y = stft_filter(reese[ch], gain_fn)
        y = np.tanh(2.2 * y / 1.5)
        y = fft_filter(y, lambda fr: hp_gain(fr, 140.0) * lp_gain(fr, 6000.0, poles=2))
        out.append(y)
    return sub, np.stack(out)


def render_pads(beat0, beat1, cutoff_fn, gain=1.0):
    """Detuned saw chords with slow attack; cutoff_fn(beat) sets the filter over time."""
    bus = stereo(N)
    for b in np.arange(beat0, beat1, 8):
        chord = CHORDS[chord_at(b)]
        length = min(8.0, beat1 - b)
        n = at(b + length) - at(b) + int(0.9 * SR)
        env = envelope_ar(n, 0.25, length * BEAT, 0.35)
        for m in chord:
            for j, d in enumerate((-0.12, -0.04, 0.05, 0.13)):
                v = saw(np.full(n, midi_hz(m + d)), rng.random()) * env
                add(bus, v, at(b), gain * 0.05, -0.8 + 0.53 * j)
    out = []
    for ch in range(2):
        out.append(stft_filter(bus[ch], lambda fr, times: lp_gain(fr, cutoff_fn(times / BEAT), q=0.9) * hp_gain(fr, 150.0)))
    return np.stack(out)


def pluck(freq, n, bright=1.0):
    """Additive pluck: upper harmonics fade faster than the fundamental."""
    t = secs(n)
    y = np.zeros(n)
    for h in range(1, 9):
        if freq * h > 14000:
            break
        y += np.sin(2 * np.pi * freq * h * t) / h * np.exp(-t * (3.0 + 9.0 * h / bright))
    return y * np.minimum(1.0, t / 0.002)


def render_arp(beat0, beat1, gain, bright=1.0):
    bus = stereo(N)
    order = [0, 2, 4, 3, 1, 2, 4, 3]
    for i, b in enumerate(np.arange(beat0, beat1, 0.25)):
        chord = CHORDS[chord_at(b)]
        m = chord[order[i % 8]] + 12
        v = pluck(float(midi_hz(m)), int(0.5 * SR), bright)
        add(bus, v, at(b), gain * (1.0 if i % 4 == 0 else 0.7), 0.45 * np.sin(i * 0.9))
    return bus


def render_stabs(beat0, beat1, gain):
    """Short chord stabs on the offbeats of the two-step."""
    bus = stereo(N)
    for b in np.arange(beat0, beat1, 8):
        chord = CHORDS[chord_at(b)]
        for off in (1.5, 3.0, 5.5, 6.75):
            n = int(0.28 * SR)
            env = np.exp(-secs(n) / 0.07) * np.minimum(1.0, secs(n) / 0.003)
            for m in chord:
                for d, pan in ((-0.08, -0.5), (0.08, 0.5)):
                    v = saw(np.full(n, midi_hz(m + 12 + d)), rng.random()) * env
                    add(bus, v, at(b + off), gain * 0.06, pan)
    out = [fft_filter(bus[c], lambda fr: lp_gain(fr, 3800.0, q=1.2) * hp_gain(fr, 250.0)) for c in range(2)]
    return np.stack(out)


def render_lead(ranges, gain, octave_double=False):
    notes = []
    for beat0, beat1 in ranges:
        for b in np.arange(beat0, beat1, 32):
            notes += [(b + nb, dur * 0.95, m) for nb, dur, m in MELODY if b + nb < beat1]
    pitch, gate = note_line(notes, glide=0.045)
    t = secs(N)
    vib = 0.18 * np.sin(2 * np.pi * 5.2 * t) * np.minimum(1.0, np.maximum(0.0, t % 1.0))
    f = midi_hz(pitch + vib)
    y = 0.6 * saw(f) + 0.4 * np.sign(np.sin(2 * np.pi * phase_of(f * 1.003)))
    if octave_double:
        y += 0.35 * saw(f * 2.0)
    y *= gate
    y = fft_filter(y, lambda fr: lp_gain(fr, 3200.0, q=1.0) * hp_gain(fr, 200.0))
    y = np.tanh(1.5 * y)
    return y * gain


def ping_pong(x, delay_beats, feedback, taps=6):
    d = at(delay_beats)
    out = stereo(len(x))
    for k in range(1, taps + 1):
        g = feedback ** k
        ch = (k - 1) % 2
        shifted = np.zeros(len(x))
        shifted[k * d :] = x[: len(x) - k * d]
        out[ch] += g * shifted
    return out


def reverb(bus, seconds, wet, lowpass=6000.0):
    """Convolution with a decaying stereo noise tail."""
    n = int(seconds * SR)
    t = secs(n)
    ir = []
    for _ in range(2):
        r = noise(n) * np.exp(-t * 6.9 / seconds) * np.minimum(1.0, t / 0.01)
        r = fft_filter(r, lambda fr: lp_gain(fr, lowpass, poles=2) * hp_gain(fr, 200.0))
        r /= np.sqrt(np.sum(r * r))
        ir.append(r)
    size = 1 << int(np.ceil(np.log2(bus.shape[1] + n)))
    out = stereo(bus.shape[1])
    for ch in range(2):
        src = np.fft.rfft(bus[0] + bus[1], size) * 0.5
        out[ch] = np.fft.irfft(src * np.fft.rfft(ir[ch], size), size)[: bus.shape[1]]
    return wet * out


def riser(beat0, beat1, gain):
    n = at(beat1) - at(beat0)
    bus = stereo(N)
    src = np.stack([noise(n), noise(n)])
    span = (beat1 - beat0) * BEAT

    def band(fr, times):
        p = np.clip(times / span, 0.0, 1.0)
        centre = 300.0 * (9000.0 / 300.0) ** p
        return np.exp(-0.5 * (np.log(np.maximum(fr, 1.0) / centre) / 0.5) ** 2)

    ramp = (np.arange(n) / n) ** 2
    for ch in range(2):
        bus[ch, at(beat0) : at(beat0) + n] = stft_filter(src[ch], band) * ramp * gain
    return bus


def sidechain(kicks, depth, release=0.13):
    duck = np.ones(N)
    n = int(release * 4 * SR)
    t = secs(n)
    shape = 1.0 - depth * np.minimum(1.0, t / 0.003) * np.exp(-t / release)
    for b in kicks:
        i = at(b)
        m = min(N, i + n) - i
        if m > 0:
            duck[i : i + m] = np.minimum(duck[i : i + m], shape[:m])
    return duck


def compress(bus, threshold_db, ratio, window_s=0.012, smooth_s=0.05):
    level = np.sqrt(moving_average(np.max(bus * bus, axis=0), window_s * SR)) + 1e-9
    over = np.maximum(20 * np.log10(level) - threshold_db, 0.0)
    reduction = moving_average(over * (1.0 - 1.0 / ratio), smooth_s * SR)
    return bus * 10 ** (-reduction / 20)


def fade(n, start_beat, end_beat, rising):
    beats = secs(n) / BEAT
    p = np.clip((beats - start_beat) / (end_beat - start_beat), 0.0, 1.0)
    return p if rising else 1.0 - p


# ---------------------------------------------------------------- arrangement


def build():
    drums = stereo(N)
    kicks = []
    # Intro: hats from beat 16, filtered drums from 32, a roll into the drop.
    hats(drums, 16, 56, 0.3)
    drum_section(drums, kicks, 32, 56, "two", 0.6, fill=False)
    snare_roll(drums, 56, 64, 0.5)

    def intro_filter(fr, times):
        opening = np.clip((times / BEAT - 16) / 48, 0, 1) ** 1.5
        return lp_gain(fr, 2500.0 * (16000.0 / 2500.0) ** opening, q=1.1, poles=2)

    for ch in range(2):
        head = drums[ch, : at(64)].copy()
        drums[ch, : at(64)] = stft_filter(head, intro_filter)
    # First drop: two-step with a chopped second bar, then the full break with rides.
    drum_section(drums, kicks, 64, 96, "mix")
    hats(drums, 64, 96, 0.42, open_every=8)
    drum_section(drums, kicks, 96, 128, "amen")
    hats(drums, 96, 128, 0.38, sixteenths=True)
    rides(drums, 96, 128, 0.16)
    # Breakdown: no kick; light hats from 144 and a roll from 152.
    hats(drums, 144, 152, 0.16)
    snare_roll(drums, 152, 160, 0.55)
    # Second drop: busier break all through, fills every eight bars.
    drum_section(drums, kicks, 160, 192, "amen")
    drum_section(drums, kicks, 192, 224, "amen")
    hats(drums, 160, 224, 0.4, sixteenths=True, open_every=16)
    rides(drums, 176, 224, 0.15)
    # Outro: the two-step thins out; hats carry on alone.
    drum_section(drums, kicks, 224, 240, "two", 0.85, fill=False)
    hats(drums, 224, 252, 0.2)
    for b in (64, 96, 160, 192, 224):
        add(drums, CRASH, at(b), 0.32)
    rev_crash = CRASH[:, ::-1][:, -at(4):]
    add(drums, rev_crash, at(156), 0.25)

    drums = compress(drums, -10.0, 2.5, 0.005, 0.03)
    drums = np.tanh(1.1 * drums) / 1.1
    drums += reverb(drums, 0.9, 0.12, 7000.0)

    # Bass through the drops and the outro's first half.
    sub, reese = render_bass([(64, 96, False), (96, 128, True), (160, 224, True), (224, 240, False)])
    sub_intro = np.zeros(N)
    for b in np.arange(32, 64, 8):
        n = at(b + 8) - at(b)
        f = float(midi_hz(ROOTS[chord_at(b)]))
        sub_intro[at(b) : at(b) + n] = np.sin(2 * np.pi * f * secs(n)) * envelope_ar(n, 0.2, 7.5 * BEAT, 0.05)
    sub = sub + 0.45 * sub_intro

    # Pads: the intro opens the filter, the drops keep it low, the breakdown is open.
    def pad_cutoff(b):
        return np.select(
            [b < 64, b < 128, b < 160, b < 224],
            [350.0 * (5000.0 / 350.0) ** np.clip(b / 64, 0, 1), 1800.0, 350.0 + 5000.0 * np.clip((b - 128) / 24, 0, 1), 2200.0],
            2200.0 * (300.0 / 2200.0) ** np.clip((b - 224) / 36, 0, 1),
        )

    pads = render_pads(0, 256, pad_cutoff)
    # Pads step back under the drops so the bass and the break lead.
    beats = secs(N) / BEAT
    pads *= np.select([beats < 64, beats < 128, beats < 160, beats < 224], [1.0, 0.55, 1.0, 0.55], 0.8)
    arp = render_arp(32, 64, 0.09) + render_arp(136, 160, 0.08, 1.6) + render_arp(224, 248, 0.07)
    stabs = render_stabs(96, 128, 1.0) + render_stabs(192, 224, 0.9)
    lead_dry = render_lead([(128, 160)], 0.15) + render_lead([(160, 224)], 0.1, octave_double=True)
    lead = np.stack([lead_dry, lead_dry]) + ping_pong(lead_dry, 0.75, 0.38)

    fx = riser(48, 64, 0.22) + riser(144, 160, 0.22)
    boom = stereo(N)
    for b in (64, 160):
        add(boom, BOOM, at(b), 0.7)

    # Sidechain the tonal parts to the kicks.
    duck = sidechain(kicks, 0.75)
    soft_duck = sidechain(kicks, 0.4)
    music = pads * soft_duck + arp * soft_duck + stabs * soft_duck + lead * soft_duck
    music += reverb(music, 2.6, 0.35, 5000.0)

    mix = stereo(N)
    mix += 0.9 * drums
    mix += np.stack([sub, sub]) * 0.2 * duck
    mix += reese * 0.16 * duck
    mix += music
    mix += fx
    mix += boom

    # Master: gentle glue compression, soft saturation, a short fade at the end, and the peak at
    # -2 dBFS so that the encoder's overshoot stays clear of full scale.
    mix = compress(mix, -12.0, 2.0)
    mix = np.tanh(1.2 * mix) / 1.2
    mix *= np.clip((N - np.arange(N)) / (0.25 * SR), 0.0, 1.0)
    mix *= 0.794 / np.max(np.abs(mix))
    return mix


def to_pcm(mix):
    return np.clip(np.round(mix.T * 32767.0), -32768, 32767).astype("<i2")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "src/assets/sounds/music/dnb_peak-hour.mp3"
    mix = build()
    rms = np.sqrt(np.mean(mix * mix))
    print(f"{N / SR:.2f} s, {N / SR / BEAT:.2f} beats, rms {20 * np.log10(rms):.1f} dBFS")
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "track.wav")
        write_wav(wav, to_pcm(mix), SR)
        subprocess.run(
            ["ffmpeg", "-y", "-loglevel", "error", "-i", wav, "-c:a", "libmp3lame", "-b:a", "192k",
             "-ar", str(SR), "-ac", "2", "-map_metadata", "-1", "-id3v2_version", "0", "-write_xing", "1", out],
            check=True,
        )
    print(out)


if __name__ == "__main__":
    main()
