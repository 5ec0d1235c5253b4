"""Fixture builders for end-to-end cases ('--- file NAME python' sections)."""

import os
import struct


def le16(v):
    return struct.pack("<H", v)


def le32(v):
    return struct.pack("<I", v)


def chunk(tag, body, size=None, pad=True):
    """A RIFF chunk: tag, declared size (the body's length unless given), body, pad byte if odd."""
    declared = len(body) if size is None else size
    data = tag.encode("ascii") + le32(declared) + body
    if pad and len(body) % 2:
        data += b"\0"
    return data


def fmt(channels=1, rate=8000, byte_rate=None, bits=8, format_tag=1, extra=b""):
    """The body of a "fmt " chunk; extra bytes follow the 16 standard ones."""
    block = channels * bits // 8
    if byte_rate is None:
        byte_rate = rate * block
    return struct.pack("<HHIIHH", format_tag, channels, rate, byte_rate, block, bits) + extra


def samples(n, start=0):
    """n sample bytes counting upwards from start, modulo 256."""
    return bytes((start + i) % 256 for i in range(n))


def riff(*chunks, riff_size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + le32(len(body) if riff_size is None else riff_size) + body


def wav(n=0, data=None, **fmt_args):
    """A plain 8-bit mono 8000 Hz WAV with n counting samples (or the given data)."""
    if data is None:
        data = samples(n)
    return riff(chunk("fmt ", fmt(**fmt_args)), chunk("data", data))


def wav_samples(data):
    """The data chunk's body of a plain WAV as tonetool writes it (44-byte header)."""
    assert data[0:4] == b"RIFF" and data[8:16] == b"WAVEfmt ", "not a plain WAV"
    tag, channels, rate, byte_rate, align, bits = struct.unpack_from("<HHIIHH", data, 20)
    assert (tag, channels, rate, byte_rate, align, bits) == (1, 1, 8000, 8000, 1, 8), "format"
    assert data[36:40] == b"data"
    n = struct.unpack_from("<I", data, 40)[0]
    assert len(data) == 44 + n + (n & 1), "length %d for %d samples" % (len(data), n)
    assert struct.unpack_from("<I", data, 4)[0] == len(data) - 8, "RIFF length"
    return data[44:44 + n]


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def fixture(name):
    """The bytes of a committed fixture, e.g. fixture("wav/sox-odd.wav")."""
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def oneshot_image(body):
    """The sound image of one one-shot sound: 12-byte header, then the samples."""
    return bytes([0xDA, 0xDB, 0xAB, 0xE1]) + le32(12) + le32(len(body)) + body


def repeat_image(start, repeat, end):
    """The sound image of a repeating sound: 28-byte header, then the three parts."""
    header = bytes([0xDA, 0xDB, 0xAB, 0xE0])
    address = 28
    for part in (start, repeat, end):
        header += le32(address) + le32(len(part))
        address += len(part)
    return header + start + repeat + end


def smpl(*loops, declared=None):
    """A "smpl" chunk body as sampler chunks are published: nine 32-bit fields
    (maker, product, sample period, unity note, pitch fraction, SMPTE format and
    offset, loop count, sampler data size), then 24 bytes per loop: cue id, type,
    start, end (the loop's last sample), fraction, play count. declared
    overrides the loop count."""
    count = len(loops) if declared is None else declared
    body = struct.pack("<9I", 0, 0, 125000, 60, 0, 0, 0, count, 0)
    for i, (start, end) in enumerate(loops):
        body += struct.pack("<6I", i, 0, start, end, 0, 0)
    return body


def sine(n, period, amplitude=100, phase=0.0):
    """n samples of a sine around 128 with the given period in samples."""
    import math
    return bytes(round(128 + amplitude * math.sin(2 * math.pi * (i + phase) / period))
                 for i in range(n))


def structured(lead=2000):
    """A sound with a repeating structure longer than its parts: silence, then
    three rounds of eight steady tones of 2000 samples each (0.25 s), a
    different one each. A loop inside one tone matches at its points and
    buzzes; a loop of whole rounds does not."""
    tones = b"".join(sine(2000, period) for period in (20, 25, 32, 40, 50, 64, 80, 100))
    return b"\x80" * lead + tones * 3


def dithered(data, amount=3, seed=1):
    """data with a little noise added (-amount..amount), from a fixed xorshift
    sequence, so that no two periods of a tone are quite alike."""
    out = bytearray()
    x = seed
    for b in data:
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out.append(max(0, min(255, b + x % (2 * amount + 1) - amount)))
    return bytes(out)
