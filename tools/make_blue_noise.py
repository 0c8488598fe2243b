#!/usr/bin/python3
"""Makes a tileable 64 x 64 blue-noise texture with four independent channels (RGBA PNG).

Each channel is a dither array made by the void-and-cluster method with its own seed: pixels are
ranked so that every threshold of the array gives evenly spread points, and the rank becomes the
8-bit value. The energy filter wraps around the edges, so the texture tiles without seams.

Usage: tools/make_blue_noise.py [output.png]   (default: src/assets/images/blue_noise_64_64_RGBA.png)
"""
import os
import struct
import sys
import zlib

import numpy as np

SIZE = 64
SIGMA = 1.9
SEEDS = (11, 23, 37, 53)


def gaussian_kernel():
    """The energy one point adds around itself, on the torus, centred at (0, 0)."""
    d = np.minimum(np.arange(SIZE), SIZE - np.arange(SIZE)).astype(np.float64)
    d2 = d[:, None] ** 2 + d[None, :] ** 2
    return np.exp(-d2 / (2.0 * SIGMA * SIGMA))


KERNEL = gaussian_kernel()


def energy_of(points):
    return np.real(np.fft.ifft2(np.fft.fft2(points) * np.fft.fft2(KERNEL)))


def splat(energy, y, x, sign):
    energy += sign * np.roll(np.roll(KERNEL, y, axis=0), x, axis=1)


def tightest_cluster(energy, points):
    return np.unravel_index(np.argmax(np.where(points, energy, -np.inf)), energy.shape)


def largest_void(energy, points):
    return np.unravel_index(np.argmin(np.where(points, np.inf, energy)), energy.shape)


def initial_pattern(rng):
    """Random points moved from clusters into voids until no move helps."""
    points = np.zeros((SIZE, SIZE), dtype=bool)
    count = SIZE * SIZE // 10
    points.flat[rng.choice(SIZE * SIZE, count, replace=False)] = True
    energy = energy_of(points.astype(np.float64))
    while True:
        cy, cx = tightest_cluster(energy, points)
        points[cy, cx] = False
        splat(energy, cy, cx, -1.0)
        vy, vx = largest_void(energy, points)
        if (vy, vx) == (cy, cx):
            points[cy, cx] = True
            splat(energy, cy, cx, 1.0)
            return points
        points[vy, vx] = True
        splat(energy, vy, vx, 1.0)


def dither_array(seed):
    rng = np.random.default_rng(seed)
    start = initial_pattern(rng)
    total = SIZE * SIZE
    ones = int(start.sum())
    rank = np.zeros((SIZE, SIZE), dtype=np.int64)

    # Phase 1: take points away from the tightest clusters; they get the ranks below the start.
    points = start.copy()
    energy = energy_of(points.astype(np.float64))
    for r in range(ones - 1, -1, -1):
        y, x = tightest_cluster(energy, points)
        points[y, x] = False
        splat(energy, y, x, -1.0)
        rank[y, x] = r

    # Phase 2: fill the largest voids up to half the pixels.
    points = start.copy()
    energy = energy_of(points.astype(np.float64))
    for r in range(ones, total // 2):
        y, x = largest_void(energy, points)
        points[y, x] = True
        splat(energy, y, x, 1.0)
        rank[y, x] = r

    # Phase 3: the empty pixels are now the minority; fill their tightest clusters first.
    empty = ~points
    energy = energy_of(empty.astype(np.float64))
    for r in range(total // 2, total):
        y, x = tightest_cluster(energy, empty)
        empty[y, x] = False
        splat(energy, y, x, -1.0)
        rank[y, x] = r
    return (rank * 256 // total).astype(np.uint8)


def write_png(path, rgba):
    h, w, _ = rgba.shape
    raw = b"".join(b"\x00" + rgba[y].tobytes() for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "src/assets/images/blue_noise_64_64_RGBA.png"
    rgba = np.stack([dither_array(seed) for seed in SEEDS], axis=-1)
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    write_png(out, rgba)
    print(out)


if __name__ == "__main__":
    main()
