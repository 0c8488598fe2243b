#!/usr/bin/python3
"""Writes the media the demo scenes play, from numpy pictures encoded by ffmpeg:

- src/assets/images/still_life.png: 512 x 512, three lit spheres on a checked floor under a sky
  gradient, with soft shadows: a source picture with gradients, edges and dark and light areas.
- src/assets/videos/orbits.mp4: 320 x 180, 6 s at 25 fps, looping: coloured discs orbiting over a
  slowly turning striped background, so every pixel moves in a known direction.
- src/assets/gifs/spinner.gif: 160 x 90, 24 frames, looping: a turning pinwheel with a travelling wave.

Run from the repository root: /usr/bin/python3 tools/make_scene_media.py
"""
import math
import os
import subprocess
import numpy as np


def normalise(v):
    return v / np.linalg.norm(v, axis=-1, keepdims=True)


def still_life(size=512):
    y, x = np.mgrid[0:size, 0:size]
    u = (x + 0.5) / size * 2.0 - 1.0
    v = 1.0 - (y + 0.5) / size * 2.0
    origin = np.array([0.0, 1.2, 4.0])
    d = normalise(np.stack([u, v * 1.0 - 0.25, -np.full_like(u, 1.6)], axis=-1))
    spheres = [((-1.1, 0.7, 0.0), 0.7, (0.85, 0.25, 0.2)), ((0.6, 0.5, -0.6), 0.5, (0.2, 0.45, 0.85)),
               ((0.9, 0.35, 0.9), 0.35, (0.95, 0.8, 0.3))]
    light = normalise(np.array([-0.5, 0.8, 0.45]))
    t_best = np.full(u.shape, np.inf)
    normal = np.zeros(u.shape + (3,))
    albedo = np.zeros(u.shape + (3,))
    for centre, radius, colour in spheres:
        oc = origin - np.array(centre)
        b = np.sum(d * oc, axis=-1)
        c = np.dot(oc, oc) - radius * radius
        h = b * b - c
        t = np.where(h > 0, -b - np.sqrt(np.maximum(h, 0)), np.inf)
        hit = (t > 0) & (t < t_best)
        t_best = np.where(hit, t, t_best)
        p = origin + d * t[..., None]
        n = (p - np.array(centre)) / radius
        normal = np.where(hit[..., None], n, normal)
        albedo = np.where(hit[..., None], np.array(colour), albedo)
    # The floor y = 0 with a checker.
    t_floor = np.where(d[..., 1] < 0, -origin[1] / np.minimum(d[..., 1], -1e-6), np.inf)
    floor = (t_floor < t_best)
    p_floor = origin + d * t_floor[..., None]
    checker = ((np.floor(p_floor[..., 0] * 1.5) + np.floor(p_floor[..., 2] * 1.5)) % 2 == 0)
    albedo = np.where(floor[..., None], np.where(checker[..., None], 0.75, 0.35) * np.array([1.0, 0.95, 0.85]), albedo)
    normal = np.where(floor[..., None], np.array([0.0, 1.0, 0.0]), normal)
    t_best = np.where(floor, t_floor, t_best)
    p = origin + d * np.where(np.isfinite(t_best), t_best, 0.0)[..., None]
    # Soft shadow: distance of the light ray to each sphere.
    shadow = np.ones(u.shape)
    for centre, radius, _ in spheres:
        oc = p - np.array(centre)
        b = np.sum(oc * light, axis=-1)
        closest = np.sqrt(np.maximum(np.sum(oc * oc, axis=-1) - b * b, 0.0))
        soft = np.clip((closest - radius) / (0.08 + 0.25 * np.maximum(-b, 0.0)) + 0.5, 0.0, 1.0)
        shadow = np.minimum(shadow, np.where(b < 0, soft, 1.0))
    diffuse = np.clip(np.sum(normal * light, axis=-1), 0.0, 1.0) * shadow
    sky = np.array([0.55, 0.7, 0.95]) * (1.0 - 0.5 * np.clip(d[..., 1], 0, 1))[..., None] + np.array([0.25, 0.2, 0.15]) * (1 - np.clip(d[..., 1] * 4, 0, 1))[..., None]
    lit = albedo * (0.18 + 0.9 * diffuse[..., None])
    image = np.where(np.isfinite(t_best)[..., None], lit, sky)
    # Distance haze on the floor.
    fog = np.clip((np.where(np.isfinite(t_best), t_best, 40.0) - 6.0) / 30.0, 0.0, 1.0)[..., None]
    image = image * (1 - fog) + sky * fog
    return np.clip(np.power(image, 1 / 2.2) * 255, 0, 255).astype(np.uint8)


def orbit_frame(t, width=320, height=180):
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    cx, cy = width / 2, height / 2
    angle = 2 * math.pi * t / 6.0
    # Background stripes turning a quarter turn per loop.
    s = np.sin(((x - cx) * math.cos(angle / 4) + (y - cy) * math.sin(angle / 4)) / 9.0)
    image = np.stack([0.15 + 0.1 * s, 0.12 + 0.08 * s, 0.25 + 0.12 * s], axis=-1)
    discs = [(60, 1.0, (1.0, 0.4, 0.2), 22), (45, -2.0, (0.2, 0.9, 0.5), 16), (75, 3.0, (0.3, 0.5, 1.0), 12),
             (25, 2.0, (1.0, 0.9, 0.3), 10)]
    for radius, speed, colour, size in discs:
        a = angle * speed
        px, py = cx + radius * 1.5 * math.cos(a), cy + radius * math.sin(a)
        r = np.sqrt((x - px) ** 2 + (y - py) ** 2)
        edge = np.clip(size - r, 0.0, 1.0)[..., None]
        shade = (0.6 + 0.4 * np.clip(1 - r / size, 0, 1))[..., None]
        image = image * (1 - edge) + np.array(colour) * shade * edge
    return np.clip(image * 255, 0, 255).astype(np.uint8)


def spinner_frame(i, count=24, width=160, height=90):
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    a = np.arctan2(y - height / 2, x - width / 2) + 2 * math.pi * i / count
    r = np.sqrt((x - width / 2) ** 2 + (y - height / 2) ** 2)
    blade = (np.sin(a * 5) > 0) & (r < 40)
    wave = 0.5 + 0.5 * np.sin(x / 10.0 - 2 * math.pi * i / count)
    image = np.stack([wave * 0.9, 0.3 + 0.2 * wave, 0.6 - 0.3 * wave], axis=-1)
    image = np.where(blade[..., None], np.array([1.0, 0.85, 0.2]), image)
    image = np.where((r < 6)[..., None], np.array([0.1, 0.1, 0.1]), image)
    return np.clip(image * 255, 0, 255).astype(np.uint8)


def encode(frames, width, height, fps, args, path):
    process = subprocess.Popen(["ffmpeg", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                "-s", f"{width}x{height}", "-r", str(fps), "-i", "-"] + args + [path],
                               stdin=subprocess.PIPE)
    for frame in frames:
        process.stdin.write(frame.tobytes())
    process.stdin.close()
    if process.wait() != 0:
        raise SystemExit(f"ffmpeg failed on {path}")


if __name__ == "__main__":
    with np.errstate(invalid="ignore"):  # rays that miss the floor carry inf * 0 into the checker
        picture = still_life()
    encode([picture], 512, 512, 1, ["-frames:v", "1"], "src/assets/images/still_life.png")
    encode((orbit_frame(i / 25.0) for i in range(150)), 320, 180, 25,
           ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "28", "-preset", "veryslow"],
           "src/assets/videos/orbits.mp4")
    encode((spinner_frame(i) for i in range(24)), 160, 90, 12,
           ["-filter_complex", "split[a][b];[a]palettegen=max_colors=32[p];[b][p]paletteuse=dither=none", "-loop", "0"],
           "src/assets/gifs/spinner.gif")
