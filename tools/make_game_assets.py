#!/usr/bin/python3
"""Writes the grid game's sounds, music and eye icons, small and deterministic.

Run from the repository root:  /usr/bin/python3 tools/make_game_assets.py
Spatial sounds are mono so OpenAL can place them; the music loops without a seam because every
voice completes whole cycles over the loop. ffmpeg encodes the one MP3.
"""
import os
import struct
import subprocess
import zlib

import numpy as np

from wavfile import write_wav

RATE = 22050
MUSIC_RATE = 11025
rng = np.random.default_rng(1499)


def save_sound(path, samples, rate=RATE):
    write_wav(path, (np.clip(samples, -1.0, 1.0) * 32000.0).astype('<i2'), rate)


def envelope(n, attack, decay):
    t = np.arange(n) / RATE
    return np.minimum(t / attack, 1.0) * np.exp(-t / decay)


def lowpass(x, a):
    y = np.empty_like(x)
    acc = 0.0
    for i, v in enumerate(x):
        acc += a * (v - acc)
        y[i] = acc
    return y


def footstep(i):
    n = int(0.18 * RATE)
    noise = rng.standard_normal(n)
    thud = np.sin(2 * np.pi * (70 + 12 * i) * np.arange(n) / RATE)
    grit = lowpass(noise, 0.12 + 0.03 * i)
    return 0.7 * (0.6 * thud + 1.6 * grit) * envelope(n, 0.004, 0.035 + 0.004 * i)


def sweep(f0, f1, seconds, decay):
    n = int(seconds * RATE)
    f = np.geomspace(f0, f1, n)
    phase = 2 * np.pi * np.cumsum(f) / RATE
    return np.sin(phase) * envelope(n, 0.005, decay)


def vine_boom():
    n = int(0.9 * RATE)
    t = np.arange(n) / RATE
    f = 45 + 80 * np.exp(-t / 0.05)
    body = np.tanh(3.0 * np.sin(2 * np.pi * np.cumsum(f) / RATE))
    return 0.8 * body * envelope(n, 0.003, 0.25)


def huh_cat():
    # A rising, questioning "huh?": a voiced buzz through two moving formants.
    n = int(0.55 * RATE)
    t = np.arange(n) / RATE
    f = 180 + 140 * (t / t[-1]) ** 2
    phase = 2 * np.pi * np.cumsum(f) / RATE
    buzz = sum(np.sin(k * phase) / k for k in range(1, 12))
    formant = 0.6 * np.sin(2 * np.pi * 700 * t) + 0.4 * np.sin(2 * np.pi * 1200 * t)
    return 0.35 * buzz * (0.6 + 0.4 * formant) * envelope(n, 0.03, 0.3)


def metal_pipe():
    n = int(1.2 * RATE)
    t = np.arange(n) / RATE
    partials = [(523, 1.0, 0.5), (1420, 0.7, 0.35), (2750, 0.5, 0.22), (4120, 0.35, 0.15), (5930, 0.25, 0.1)]
    ring = sum(a * np.sin(2 * np.pi * f * t) * np.exp(-t / d) for f, a, d in partials)
    clank = rng.standard_normal(n) * np.exp(-t / 0.01)
    return 0.3 * (ring + clank)


def bababooey():
    # Three syllables "ba-ba-booey": pitched vowel blips, the last one gliding down.
    parts = []
    for f0, f1, length in [(220, 230, 0.12), (240, 250, 0.12), (260, 150, 0.4)]:
        n = int(length * RATE)
        f = np.linspace(f0, f1, n)
        phase = 2 * np.pi * np.cumsum(f) / RATE
        voice = sum(np.sin(k * phase) * np.exp(-k / 4) for k in range(1, 10))
        parts.append(0.3 * voice * envelope(n, 0.01, length * 0.6))
        parts.append(np.zeros(int(0.03 * RATE)))
    return np.concatenate(parts)


def music():
    # 12 s at 11025 Hz: a slow minor drone whose every voice completes whole cycles over the loop.
    seconds = 12
    n = seconds * MUSIC_RATE
    t = np.arange(n) / MUSIC_RATE
    out = np.zeros(n)
    # Frequencies rounded to multiples of 1/12 Hz repeat exactly at the loop point.
    def cyc(f):
        return round(f * seconds) / seconds
    for f, a in [(55.0, 0.3), (82.5, 0.18), (110.0, 0.12), (130.8, 0.08), (164.8, 0.06)]:
        f = cyc(f)
        tremolo = 0.75 + 0.25 * np.sin(2 * np.pi * t / seconds * 3 + f)
        out += a * np.sin(2 * np.pi * f * t) * tremolo
    # A bell figure every 1.5 s, wrapping round the loop's end so the tail carries over the seam.
    bell_notes = [440.0, 523.3, 493.9, 392.0, 440.0, 329.6, 349.2, 329.6]
    for k, note in enumerate(bell_notes):
        start = int(k * 1.5 * MUSIC_RATE)
        idx = (start + np.arange(n)) % n
        tt = np.arange(n) / MUSIC_RATE
        out[idx] += 0.08 * np.sin(2 * np.pi * note * tt) * np.exp(-tt / 0.9)
    return 0.9 * out / np.max(np.abs(out))


def png(path, width, height, rgba):
    raw = b''.join(b'\x00' + rgba[y].astype(np.uint8).tobytes() for y in range(height))
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def eye(open_eye):
    size = 64
    y, x = np.mgrid[0:size, 0:size]
    u = (x + 0.5) / size * 2 - 1
    v = (y + 0.5) / size * 2 - 1
    img = np.zeros((size, size, 4))
    # The lids: two arcs meeting at the corners of the eye.
    lid = 0.55 * (1 - u ** 2)
    if open_eye:
        inside = np.abs(v) < lid
        iris = np.hypot(u, v) < 0.38
        pupil = np.hypot(u, v) < 0.16
        outline = (np.abs(np.abs(v) - lid) < 0.07) & (np.abs(u) < 0.97)
        img[inside] = [235, 228, 210, 255]
        img[inside & iris] = [200, 120, 30, 255]
        img[inside & pupil] = [10, 8, 6, 255]
        img[outline] = [240, 240, 240, 255]
    else:
        closed = (np.abs(v - lid * 0.6) < 0.07) & (np.abs(u) < 0.97)
        lashes = np.zeros_like(closed)
        for lx in (-0.5, -0.17, 0.17, 0.5):
            lashes |= (np.abs(u - lx - (v - 0.4) * lx * 0.5) < 0.04) & (v > 0.35) & (v < 0.75)
        img[closed | lashes] = [240, 240, 240, 255]
    return img


def main():
    for i in range(5):
        save_sound(f'src/assets/sounds/sfx/player_step_{i}.wav', footstep(i))
    save_sound('src/assets/sounds/zyb_vine_boom.wav', vine_boom())
    save_sound('src/assets/sounds/zyb_huh_cat.wav', huh_cat())
    save_sound('src/assets/sounds/zyb_metal_pipe.wav', metal_pipe())
    save_sound('/tmp/zyb_bababooey.wav', bababooey())
    subprocess.run(['ffmpeg', '-y', '-loglevel', 'error', '-i', '/tmp/zyb_bababooey.wav', '-ac', '1', '-b:a', '48k',
                    'src/assets/sounds/zyb_bababooey.mp3'], check=True)
    save_sound('src/assets/sounds/1499-zyb.wav', music(), MUSIC_RATE)
    png('src/assets/images/eye_open.png', 64, 64, eye(True))
    png('src/assets/images/eye_closed.png', 64, 64, eye(False))


if __name__ == '__main__':
    main()
