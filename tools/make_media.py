#!/usr/bin/env python3
"""Writes the media players' test files into tests/data/media/:

- frames.gif: an 8 x 6 canvas, 4-colour global table, three frames: a full first frame, a
  sub-rectangle with a transparent index, and a rectangle reaching past the canvas's corner.
- halves.mp4: 32 x 32, 10 frames at 25 fps, top half (200, 60, 20), bottom half (30, 80, 220).

Run from the repository root: /usr/bin/python3 tools/make_media.py (needs ffmpeg for the video).
"""
import os
import struct
import subprocess

OUT = os.path.join("tests", "data", "media")

# Index 3 is the transparent index of the later frames.
PALETTE = [(0, 0, 0), (255, 255, 255), (64, 128, 192), (10, 20, 30)]
WIDTH, HEIGHT = 8, 6


def lzw_literals(indices, min_code_size=8):
    """LZW data of literal codes only, with a clear code before the table would outgrow 9 bits."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    code_size = min_code_size + 1
    codes = []
    for start in range(0, len(indices), (1 << min_code_size) - 2):
        codes.append(clear)
        codes.extend(indices[start:start + (1 << min_code_size) - 2])
    codes.append(end)
    bits, count, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += code_size
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    blocks = bytearray([min_code_size])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\x00")


def graphics_control(transparent):
    flags = 1 if transparent is not None else 0  # disposal: unspecified
    return b"\x21\xF9\x04" + struct.pack("<BHB", flags, 10, transparent or 0) + b"\x00"


def image(left, top, width, height, rows, transparent=None):
    assert len(rows) == height and all(len(r) == width for r in rows)
    indices = [i for row in rows for i in row]
    return (graphics_control(transparent) + b"\x2C" + struct.pack("<HHHHB", left, top, width, height, 0)
            + lzw_literals(indices))


def write_gif(path):
    data = b"GIF89a" + struct.pack("<HHBBB", WIDTH, HEIGHT, 0xF1, 0, 0)  # global table of 4 colours
    data += b"".join(bytes(c) for c in PALETTE)
    # Frame 0: columns 0-3 colour 1, columns 4-7 colour 2.
    data += image(0, 0, WIDTH, HEIGHT, [[1] * 4 + [2] * 4 for _ in range(HEIGHT)])
    # Frame 1: a 3 x 2 rectangle at (2, 1); its index-3 pixels leave frame 0 showing.
    data += image(2, 1, 3, 2, [[3, 0, 0], [0, 0, 3]], transparent=3)
    # Frame 2: a 4 x 4 rectangle at (6, 4): only its top-left 2 x 2 lies on the canvas.
    data += image(6, 4, 4, 4, [[0, 0, 1, 1], [0, 0, 1, 1], [1, 1, 1, 1], [1, 1, 1, 1]])
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


def write_video(path):
    source = "color=c=0x{}:s=32x16:r=25:d=0.4"
    subprocess.run(["ffmpeg", "-y", "-loglevel", "error",
                    "-f", "lavfi", "-i", source.format("C83C14"),
                    "-f", "lavfi", "-i", source.format("1E50DC"),
                    "-filter_complex", "[0][1]vstack", "-frames:v", "10",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-an",
                    "-fflags", "+bitexact", "-flags:v", "+bitexact", path], check=True)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    write_gif(os.path.join(OUT, "frames.gif"))
    write_video(os.path.join(OUT, "halves.mp4"))
