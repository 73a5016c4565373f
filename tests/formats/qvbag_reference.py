#!/usr/bin/env python3
"""An independent .qvbag reader and writer, written from the file layout alone.

Layout: a 30-byte header (device record 20 bytes, frequency u16 LE, u64 LE holding
mode in bits 63..62 and the start time in bits 61..0), then records of rawSize u32 LE,
compSize u32 LE and a zlib stream of a big-endian payload: tag u64, stamp u64, count
i32, per point three f32 bit patterns, seven f32 of configuration, 13 debug bytes,
f64 frequency, i32 sample rate, u8 intensity bits.

Usage: qvbag_reference.py write CASE FILE | check CASE FILE
       qvbag_reference.py interop TOOL     (runs our C++ tool against this script)
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

TAG = 0x8DD6384072AD99D4
SPECIALS = [0x7FC00001, 0x80000000, 0x7F800000, 0xFF800000, 0x7F800001, 0x00000001, 0xFFFFFFFF, 0x00000000]
CASES = {"empty": 0, "one": 1, "full": 7200}
RECORDS = 2


def expected_header():
    serial = bytes(i % 10 for i in range(16))
    return {"device": bytes([0x2A, 0x05, 0x03, 0x07]) + serial, "frequency": 103, "mode": 2,
            "start": 0x2BCDEF0123456789}


def expected_record(n, k):
    points = []
    for i in range(n):
        angle = SPECIALS[(i + k) % 8] if i < 8 else (0x3F000000 + i) & 0xFFFFFFFF
        rng = (0x40000000 + i * 3 + k) & 0xFFFFFFFF
        intensity = SPECIALS[(i * 5 + k) % 8]
        points.append((angle, rng, intensity))
    return {
        "stamp": (0xFEDCBA9876543210 + k) & 0xFFFFFFFFFFFFFFFF,
        "points": points,
        "config": [0x80000000, 0x7FC00001, 0x7F800000, 0xFF800000, 0x00000001, 0x3F800000, 0x41800000 + k],
        "debug": bytes((0xA0 + 7 * i + k) & 0xFF for i in range(13)),
        "frequency": 0x7FF8000000000ABC + k,
        "rate": -12345 - k,
        "bits": -1 if k == 0 else 127,
    }


def encode_payload(rec):
    out = struct.pack(">QQi", TAG, rec["stamp"], len(rec["points"]))
    for p in rec["points"]:
        out += struct.pack(">III", *p)
    out += struct.pack(">7I", *rec["config"])
    out += rec["debug"]
    out += struct.pack(">Qib", rec["frequency"], rec["rate"], rec["bits"])
    return out


def write_file(case, path):
    n = CASES[case]
    h = expected_header()
    data = h["device"] + struct.pack("<HQ", h["frequency"], (h["mode"] << 62) | h["start"])
    for k in range(RECORDS):
        payload = encode_payload(expected_record(n, k))
        stream = zlib.compress(payload)
        data += struct.pack("<II", len(payload), len(stream)) + stream
    with open(path, "wb") as f:
        f.write(data)


def fail(message):
    raise SystemExit("qvbag reference: " + message)


def read_file(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 30:
        fail("header cut short")
    frequency, packed = struct.unpack_from("<HQ", data, 20)
    header = {"device": data[0:20], "frequency": frequency, "mode": packed >> 62,
              "start": packed & ((1 << 62) - 1)}
    records, pos = [], 30
    while pos < len(data):
        if len(data) - pos < 8:
            fail("record sizes cut short")
        raw_size, comp_size = struct.unpack_from("<II", data, pos)
        pos += 8
        if len(data) - pos < comp_size:
            fail("record stream cut short")
        payload = zlib.decompress(data[pos:pos + comp_size])
        pos += comp_size
        if len(payload) != raw_size:
            fail("rawSize %d but the stream holds %d bytes" % (raw_size, len(payload)))
        tag, stamp, n = struct.unpack_from(">QQi", payload, 0)
        if tag != TAG:
            fail("wrong tag %x" % tag)
        if n < 0 or raw_size != 74 + 12 * n:
            fail("count %d does not match rawSize %d" % (n, raw_size))
        off = 20
        points = [struct.unpack_from(">III", payload, off + 12 * i) for i in range(n)]
        off += 12 * n
        config = list(struct.unpack_from(">7I", payload, off))
        off += 28
        debug = payload[off:off + 13]
        off += 13
        frequency_bits, rate, bits = struct.unpack_from(">Qib", payload, off)
        records.append({"stamp": stamp, "points": points, "config": config, "debug": debug,
                        "frequency": frequency_bits, "rate": rate, "bits": bits})
    return header, records


def check_file(case, path):
    header, records = read_file(path)
    if header != expected_header():
        fail("header differs: %r" % (header,))
    if len(records) != RECORDS:
        fail("%d records, expected %d" % (len(records), RECORDS))
    for k, rec in enumerate(records):
        want = expected_record(CASES[case], k)
        for key in want:
            if rec[key] != want[key]:
                fail("record %d: %s differs" % (k, key))


def interop(tool):
    with tempfile.TemporaryDirectory() as work:
        for case in CASES:
            ours = os.path.join(work, case + "-ours.qvbag")
            theirs = os.path.join(work, case + "-reference.qvbag")
            subprocess.run([tool, "write", case, ours], check=True)
            check_file(case, ours)
            write_file(case, theirs)
            subprocess.run([tool, "check", case, theirs], check=True)
            print("case %s: both directions agree" % case)


def main(argv):
    if len(argv) == 3 and argv[1] == "interop":
        interop(argv[2])
    elif len(argv) == 4 and argv[1] == "write" and argv[2] in CASES:
        write_file(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "check" and argv[2] in CASES:
        check_file(argv[2], argv[3])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
