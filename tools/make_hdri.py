#!/usr/bin/python3
"""Makes the two sky maps the scenes light with, as Radiance RGBE files (equirectangular, run-length
encoded scanlines): "table_mountain_split.hdr", a clear afternoon sky over a ground with a mountain
ridge, and "aristea_wreck_puresky_4k.hdr", a sky without ground, low sun and soft haze."""
import math
import os
import numpy as np

OUT = os.path.join(os.path.dirname(__file__), "..", "src", "assets", "hdri")


def directions(width, height):
    u = (np.arange(width) + 0.5) / width
    v = (np.arange(height) + 0.5) / height
    phi = (u * 2.0 - 1.0) * math.pi          # longitude
    theta = (0.5 - v) * math.pi              # latitude, +pi/2 at the top row
    phi, theta = np.meshgrid(phi, theta)
    return np.stack([np.cos(theta) * np.sin(phi), np.sin(theta), -np.cos(theta) * np.cos(phi)], axis=-1)


def sun_dir(elevation_deg, azimuth_deg):
    e, a = math.radians(elevation_deg), math.radians(azimuth_deg)
    return np.array([math.cos(e) * math.sin(a), math.sin(e), -math.cos(e) * math.cos(a)])


def sky(d, sun, zenith, horizon, sun_colour, sun_size, haze):
    up = np.clip(d[..., 1], 0.0, 1.0)[..., None]
    base = horizon + (zenith - horizon) * np.power(up, 0.45)
    cos_sun = np.clip(np.sum(d * sun, axis=-1), -1.0, 1.0)[..., None]
    glow = haze * np.power(np.clip(cos_sun, 0.0, 1.0), 24.0) + 0.25 * haze * np.power(np.clip(cos_sun, 0.0, 1.0), 4.0)
    disc = (cos_sun > math.cos(math.radians(sun_size))).astype(np.float64)
    return base + glow * sun_colour + disc * sun_colour * 2000.0


def value_noise(x, seed):
    rng = np.random.default_rng(seed)
    table = rng.random(1024)
    i = np.floor(x).astype(np.int64)
    f = x - i
    f = f * f * (3.0 - 2.0 * f)
    return table[i % 1024] * (1.0 - f) + table[(i + 1) % 1024] * f


def table_mountain(width=512, height=256):
    d = directions(width, height)
    sun = sun_dir(38.0, 40.0)
    image = sky(d, sun, np.array([0.12, 0.28, 0.75]), np.array([0.65, 0.75, 0.9]),
                np.array([1.0, 0.92, 0.8]), 0.6, 1.6)
    # A ridge along the horizon: flat-topped on one side, like a table mountain.
    longitude = (np.arange(width) + 0.5) / width * 64.0
    ridge = 0.05 + 0.12 * value_noise(longitude, 3) + 0.05 * value_noise(longitude * 3.1, 4)
    table = (np.abs((np.arange(width) / width) - 0.3) < 0.09)
    ridge = np.where(table, 0.3, ridge)
    elevation = d[..., 1]
    below = elevation < ridge[None, :]
    sun_on_ground = max(float(sun[1]), 0.0)
    ground = np.array([0.22, 0.18, 0.12]) * (0.4 + 0.8 * sun_on_ground)
    rock = np.array([0.28, 0.26, 0.24]) * (0.3 + 0.6 * sun_on_ground)
    # Rock darkens toward its foot, the ground toward the nadir.
    rock = rock * (0.6 + 2.0 * np.clip(elevation, 0.0, 0.3))[..., None]
    ground = ground * (0.35 + 0.65 * (1.0 + np.clip(elevation, -1.0, 0.0)))[..., None]
    image = np.where(below[..., None], np.where((elevation < 0.0)[..., None], ground, rock), image)
    return image


def puresky(width=512, height=256):
    d = directions(width, height)
    sun = sun_dir(14.0, -70.0)
    image = sky(d, sun, np.array([0.08, 0.2, 0.6]), np.array([0.9, 0.72, 0.55]),
                np.array([1.0, 0.75, 0.5]), 0.7, 2.5)
    # Below the horizon the haze fades to a dim blue-grey: a pure sky has no ground.
    down = np.clip(-d[..., 1], 0.0, 1.0)[..., None]
    image = image * (1.0 - down) + np.array([0.25, 0.27, 0.32]) * down
    return image


def to_rgbe(image):
    peak = np.max(image, axis=-1)
    mantissa, exponent = np.frexp(peak)
    scale = np.where(peak > 1e-32, mantissa * 256.0 / np.maximum(peak, 1e-32), 0.0)
    rgb = np.clip(image * scale[..., None], 0, 255).astype(np.uint8)
    e = np.where(peak > 1e-32, exponent + 128, 0).astype(np.uint8)
    return np.concatenate([rgb, e[..., None]], axis=-1)


def encode_channel(values):
    """Radiance run-length encoding of one channel of a scanline."""
    out = bytearray()
    i, n = 0, len(values)
    while i < n:
        run = 1
        while i + run < n and run < 127 and values[i + run] == values[i]:
            run += 1
        if run >= 4:
            out += bytes([128 + run, values[i]])
            i += run
            continue
        start = i
        while i < n and i - start < 128:
            if i + 3 < n and values[i] == values[i + 1] == values[i + 2] == values[i + 3]:
                break
            i += 1
        out += bytes([i - start]) + bytes(values[start:i])
    return out


def write_hdr(path, image):
    height, width, _ = image.shape
    rgbe = to_rgbe(image)
    with open(path, "wb") as f:
        f.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n")
        f.write(f"-Y {height} +X {width}\n".encode())
        for row in rgbe:
            f.write(bytes([2, 2, width >> 8, width & 255]))
            for c in range(4):
                f.write(encode_channel(row[:, c].tolist()))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    write_hdr(os.path.join(OUT, "table_mountain_split.hdr"), table_mountain())
    write_hdr(os.path.join(OUT, "aristea_wreck_puresky_4k.hdr"), puresky())
