#!/usr/bin/python3
"""Writes the ROS bag fixtures of the playback tests with Python's rosbag.

usage: make_bags.py DIR            the fixture set
       make_bags.py big FILE N P   N messages of P ranges on /scan (benchmark)
       make_bags.py read FILE      read /scan back, print seconds and peak KiB

The LaserScan class is generated from the message definition, as rosbag itself does
for types it has no module for.
"""
import os
import resource
import struct
import sys
import time

import genpy
import rosbag
from genpy.dynamic import generate_dynamic
from std_msgs.msg import String

LASER_SCAN_TEXT = """Header header
float32 angle_min
float32 angle_max
float32 angle_increment
float32 time_increment
float32 scan_time
float32 range_min
float32 range_max
float32[] ranges
float32[] intensities
================================================================================
MSG: std_msgs/Header
uint32 seq
time stamp
string frame_id
"""
LaserScan = generate_dynamic("sensor_msgs/LaserScan", LASER_SCAN_TEXT)["sensor_msgs/LaserScan"]
PI = 3.141592653589793


def scan(sec, nsec, ranges, intensities, angle_min=-PI, increment=None):
    m = LaserScan()
    m.header.stamp = genpy.Time(sec, nsec)
    m.header.frame_id = "laser"
    m.angle_min = angle_min
    m.angle_increment = increment if increment is not None else 2 * PI / max(len(ranges), 1)
    m.angle_max = angle_min + m.angle_increment * (len(ranges) - 1)
    m.time_increment = 1e-4
    m.scan_time = 0.1
    m.range_min = 0.05
    m.range_max = 30.0
    m.ranges = ranges
    m.intensities = intensities
    return m


def standard_scans():
    """Three revolutions of 720 ranges: half the intensities missing in the first, a
    largest intensity of 256 in the second and of 255 in the third."""
    ranges = [1.0 + i / 1000.0 for i in range(720)]
    return [
        scan(1700000000, 123456789, ranges, [float(i % 200) for i in range(360)]),
        scan(1700000000, 223456789, ranges, [256.0] + [10.0] * 719),
        scan(1700000000, 323456789, ranges, [255.0] * 720),
    ]


def write(path, messages, compression="none", chunk_threshold=768 * 1024):
    with rosbag.Bag(path, "w", compression=compression, chunk_threshold=chunk_threshold) as bag:
        for topic, message in messages:
            stamp = message.header.stamp if hasattr(message, "header") else genpy.Time(1700000000, 0)
            bag.write(topic, message, stamp)


def records(data):
    """(offset, header fields, data offset, data length) of every record of a bag."""
    pos = data.index(b"\n") + 1
    while pos + 4 <= len(data):
        (header_len,) = struct.unpack_from("<I", data, pos)
        header_start = pos + 4
        fields, p = {}, header_start
        while p < header_start + header_len:
            (field_len,) = struct.unpack_from("<I", data, p)
            name, _, value = data[p + 4 : p + 4 + field_len].partition(b"=")
            fields[name] = value
            p += 4 + field_len
        (data_len,) = struct.unpack_from("<I", data, header_start + header_len)
        data_start = header_start + header_len + 4
        yield pos, fields, header_start, header_len, data_start, data_len
        pos = data_start + data_len


def damage_chunk(source, target):
    """Overwrites the middle of the second chunk's compressed data."""
    data = bytearray(open(source, "rb").read())
    chunks = [r for r in records(bytes(data)) if r[1].get(b"op") == b"\x05"]
    _, _, _, _, start, length = chunks[1]
    for k in range(start + length // 4, start + length // 4 + min(64, length // 2)):
        data[k] ^= 0x5A
    open(target, "wb").write(bytes(data))


def inflate_chunk_size(source, target, size):
    """Makes the first chunk claim an uncompressed size of `size` bytes."""
    data = bytearray(open(source, "rb").read())
    for _, fields, header_start, header_len, _, _ in records(bytes(data)):
        if fields.get(b"op") == b"\x05":
            at = data.index(b"size=", header_start, header_start + header_len) + 5
            struct.pack_into("<I", data, at, size)
            break
    open(target, "wb").write(bytes(data))


def hostile_ranges(source, target, count):
    """Makes the ranges array of the second message inside the first (uncompressed)
    chunk claim `count` entries."""
    data = bytearray(open(source, "rb").read())
    chunk = next(r for r in records(bytes(data)) if r[1].get(b"op") == b"\x05")
    start, length = chunk[4], chunk[5]
    inner = b"#\n" + bytes(data[start : start + length])
    messages = [r for r in records(inner) if r[1].get(b"op") == b"\x02"]
    data_start = start + messages[1][4] - 2
    # seq, stamp, frame_id "laser", seven floats, then the count of ranges.
    struct.pack_into("<I", data, data_start + 4 + 8 + 4 + 5 + 28, count)
    open(target, "wb").write(bytes(data))


def fixtures(folder):
    standard = [("/scan", m) for m in standard_scans()]
    write(os.path.join(folder, "plain.bag"), standard)
    write(os.path.join(folder, "bz2.bag"), standard, "bz2")
    write(os.path.join(folder, "lz4.bag"), standard, "lz4")

    front = [scan(100 + k, 0, [2.0] * 360, [50.0] * 360) for k in range(4)]
    rear = [scan(200 + k, 0, [3.0] * 180, []) for k in range(2)]
    mixed = []
    for k in range(4):
        mixed.append(("/scan_front", front[k]))
        mixed.append(("/chatter", String(data="hello %d" % k)))
        if k < 2:
            mixed.append(("/scan_rear", rear[k]))
    write(os.path.join(folder, "two_topics.bag"), mixed)
    write(os.path.join(folder, "no_laser.bag"), [("/chatter", String(data="no scans here"))])

    special = [1.5, float("nan"), float("inf"), float("-inf"), 2.5, 0.0]
    write(os.path.join(folder, "nan.bag"), [("/scan", scan(5, 0, special, [7.0] * 6))])
    write(os.path.join(folder, "no_intensities.bag"), [("/scan", scan(6, 0, [1.0] * 10, []))])

    # Several chunks, so a damaged one lies between good ones.
    many = [("/scan", scan(1000 + k, 0, [1.0 + k] * 720, [float(k)] * 720)) for k in range(40)]
    for compression in ("bz2", "lz4"):
        whole = os.path.join(folder, "many_%s.bag" % compression)
        write(whole, many, compression, chunk_threshold=32 * 1024)
        damage_chunk(whole, os.path.join(folder, "damaged_%s.bag" % compression))
    plain_many = os.path.join(folder, "many_none.bag")
    write(plain_many, many, "none", chunk_threshold=32 * 1024)
    inflate_chunk_size(os.path.join(folder, "many_lz4.bag"), os.path.join(folder, "huge_chunk.bag"), 0xFFFFFFF0)
    hostile_ranges(plain_many, os.path.join(folder, "hostile_ranges.bag"), 0x40000000)
    hostile_ranges(plain_many, os.path.join(folder, "overrun_ranges.bag"), 721)

    whole = open(plain_many, "rb").read()
    open(os.path.join(folder, "cut_short.bag"), "wb").write(whole[: len(whole) // 2])
    open(os.path.join(folder, "not_a.bag"), "wb").write(b"FLASER 1 0 1 2 3\nthis is no bag\n")


def big(path, count, points):
    ranges = [1.0 + (i % 100) / 100.0 for i in range(points)]
    intensities = [float(i % 256) for i in range(points)]
    with rosbag.Bag(path, "w") as bag:
        for k in range(count):
            m = scan(1700000000 + k // 10, (k % 10) * 100000000, ranges, intensities)
            bag.write("/scan", m, m.header.stamp)


def read(path):
    start = time.monotonic()
    with rosbag.Bag(path) as bag:
        messages = [m for _, m, _ in bag.read_messages(topics=["/scan"])]
    seconds = time.monotonic() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("%d %.6f %d" % (len(messages), seconds, peak))


if __name__ == "__main__":
    if len(sys.argv) == 2:
        fixtures(sys.argv[1])
    elif len(sys.argv) == 5 and sys.argv[1] == "big":
        big(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif len(sys.argv) == 3 and sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
