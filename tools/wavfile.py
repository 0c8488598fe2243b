"""Writes 16-bit PCM WAV files for the asset scripts.

Each script turns its float signal into 16-bit samples its own way (the scale, rounding and clipping
are part of what its committed file holds) and hands the result here.
"""
import os
import wave

import numpy as np


def write_wav(path, pcm, rate):
    """Writes `pcm` (int16, one frame per row: a 1-D array is mono) to `path`, making its folder."""
    pcm = np.asarray(pcm)
    if pcm.dtype != np.dtype("<i2"):
        raise ValueError(f"{path}: samples must be little-endian int16, not {pcm.dtype}")
    channels = 1 if pcm.ndim == 1 else pcm.shape[1]
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())
