"""The study stream against an independent Python implementation.

Philox4x32-10 written out from its definition (checked against Random123's
published known-answer vectors), the counter layout, the uniforms and the
polar method with the C library's log, compared with the C++ through
random_streams_dump (its path in STREAM_DUMP): the Philox words exactly, the
normals' positions exactly and their values within 2 ulps (the two
logarithms may differ in the last place).
"""
import math
import os
import random
import struct
import subprocess

MASK = 0xFFFFFFFF
M0, M1 = 0xD2511F53, 0xCD9E8D57
W0, W1 = 0x9E3779B9, 0xBB67AE85


def philox4x32_10(counter, key):
    c0, c1, c2, c3 = counter
    k0, k1 = key
    for round_ in range(10):
        if round_:
            k0, k1 = (k0 + W0) & MASK, (k1 + W1) & MASK
        p0, p1 = M0 * c0, M1 * c2
        c0, c1, c2, c3 = ((p1 >> 32) ^ c1 ^ k0, p1 & MASK, (p0 >> 32) ^ c3 ^ k1, p0 & MASK)
    return c0, c1, c2, c3


def centred(lo, hi):
    m = ((hi << 32) | lo) >> 11
    return float(2 * m + 1 - 2**53) * 2.0**-53


def normals(key, seed, event, realisation, count):
    out, block = [], 0
    while len(out) < count:
        w = philox4x32_10((block, realisation, event, seed), key)
        block += 1
        v1, v2 = centred(w[0], w[1]), centred(w[2], w[3])
        s = v1 * v1 + v2 * v2
        if s >= 1.0:
            continue
        t = math.sqrt(-2.0 * math.log(s) / s)
        out.extend((v1 * t, v2 * t))
    return out[:count]


def ordered_bits(x):
    (b,) = struct.unpack("<q", struct.pack("<d", x))
    return b if b >= 0 else -(b & 0x7FFFFFFFFFFFFFFF)


def run_dump(requests):
    text = "".join(" ".join(str(v) for v in r) + "\n" for r in requests)
    done = subprocess.run([os.environ["STREAM_DUMP"]], input=text, capture_output=True,
                          text=True, check=True)
    return [line.split() for line in done.stdout.splitlines()]


def test_philox_known_answers():
    # Random123's kat_vectors for philox4x32 with 10 rounds: counter, key, result.
    vectors = [
        ((0, 0, 0, 0), (0, 0), (0x6627E8D5, 0xE169C58D, 0xBC57AC4C, 0x9B00DBD8)),
        ((MASK,) * 4, (MASK, MASK), (0x408F276D, 0x41C83B0E, 0xA20BC7C6, 0x6D5451FD)),
        ((0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344), (0xA4093822, 0x299F31D0),
         (0xD16CFE09, 0x94FDCCEB, 0x5001E420, 0x24126EA1)),
    ]
    for counter, key, expected in vectors:
        assert philox4x32_10(counter, key) == expected


def test_words_match():
    rng = random.Random(7)
    requests = [("words", *(rng.getrandbits(32) for _ in range(6))) for _ in range(300)]
    for request, line in zip(requests, run_dump(requests)):
        k0, k1, seed, event, realisation, block = request[1:]
        expected = philox4x32_10((block, realisation, event, seed), (k0, k1))
        assert tuple(int(word, 16) for word in line) == expected, request


def test_normals_match():
    rng = random.Random(11)
    requests = [("normals", rng.getrandbits(32), rng.getrandbits(32), rng.getrandbits(32),
                 rng.randint(1, 40), rng.randint(0, 999), count)
                for count in (1, 2, 3, 1000, 1001, 4999)]
    for request, line in zip(requests, run_dump(requests)):
        k0, k1, seed, event, realisation, count = request[1:]
        expected = normals((k0, k1), seed, event, realisation, count)
        got = [struct.unpack("<d", struct.pack("<Q", int(word, 16)))[0] for word in line]
        assert len(got) == count
        for i, (a, b) in enumerate(zip(got, expected)):
            assert abs(ordered_bits(a) - ordered_bits(b)) <= 2, (request, i, a, b)
