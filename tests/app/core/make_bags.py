#!/usr/bin/python3
"""Writes the ROS bag fixtures of the playback tests with Python's rosbag.

usage: make_bags.py DIR            the fixture set
       make_bags.py seeds DIR      small bags, whole and damaged (the fuzz corpus)
       make_bags.py big FILE N P [COMPRESSION]
                                   N messages of P ranges on /scan (benchmark)
       make_bags.py read FILE      read /scan back, print seconds and peak KiB

The LaserScan class is generated from the message definition, as rosbag itself does
for types it has no module for.
"""
import bz2
import os
import resource
import struct
import sys
import time

import genpy
import lz4.frame
import rosbag
import roslz4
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


def scan(sec, nsec, ranges, intensities, angle_min=-PI, increment=None, kind=LaserScan):
    m = kind()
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


def write_at(path, messages):
    """(topic, message, record time) in turn: the time of each record is the writer's,
    whatever the message's own stamp says."""
    with rosbag.Bag(path, "w") as bag:
        for topic, message, t in messages:
            bag.write(topic, message, t)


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


def header_fields(data, header_start, header_len):
    """(offset, length) of every field of a header."""
    fields, p = [], header_start
    while p < header_start + header_len:
        (field_len,) = struct.unpack_from("<I", data, p)
        fields.append((p, field_len))
        p += 4 + field_len
    return fields


def expect(target, text):
    """What the refusal of a damaged bag must say, beside it."""
    open(target + ".expect", "w").write(text)


def damage_chunk(source, target):
    """Overwrites the middle of the second chunk's compressed data."""
    data = bytearray(open(source, "rb").read())
    chunks = [r for r in records(bytes(data)) if r[1].get(b"op") == b"\x05"]
    at, _, _, _, start, length = chunks[1]
    for k in range(start + length // 4, start + length // 4 + min(64, length // 2)):
        data[k] ^= 0x5A
    open(target, "wb").write(bytes(data))
    expect(target, "damaged record at byte %d: " % at)


def first_record(data, op):
    return next(r for r in records(bytes(data)) if r[1].get(b"op") == op)


def field_past_header(source, target, op, length=4027):
    """Makes the last field of the first record of `op` claim `length` bytes, past the
    end of its header (the file header's, or a connection record's in the index)."""
    data = bytearray(open(source, "rb").read())
    at, _, header_start, header_len, _, _ = first_record(data, op)
    field_at, _ = header_fields(data, header_start, header_len)[-1]
    struct.pack_into("<I", data, field_at, length)
    open(target, "wb").write(bytes(data))
    expect(target, "damaged record at byte %d: its header field at byte %d claims %d bytes, past the end of the "
           "header at byte %d" % (at, field_at, length, header_start + header_len))


def field_past_connection_header(source, target):
    """Makes the last field of the first connection record's own header (its data)
    claim more bytes than the record holds."""
    data = bytearray(open(source, "rb").read())
    at, _, _, _, data_start, data_len = first_record(data, b"\x07")
    field_at, field_len = header_fields(data, data_start, data_len)[-1]
    struct.pack_into("<I", data, field_at, field_len + 16)
    open(target, "wb").write(bytes(data))
    expect(target, "damaged record at byte %d: its connection header field at byte %d claims %d bytes, past the "
           "end of the connection header at byte %d" % (at, field_at, field_len + 16, data_start + data_len))


def huge_header(source, target, op, length=2300000000):
    """Makes the first record of `op` claim a header of `length` bytes."""
    data = bytearray(open(source, "rb").read())
    at = first_record(data, op)[0]
    struct.pack_into("<I", data, at, length)
    open(target, "wb").write(bytes(data))
    expect(target, "damaged record at byte %d: its header of %d bytes runs past the end of the file (%d bytes)"
           % (at, length, len(data)))


# (compress, decompress) for each chunk compression a bag names.
CODECS = {
    b"none": (bytes, bytes),
    b"bz2": (bz2.compress, bz2.decompress),
    b"lz4": (roslz4.compress, roslz4.decompress),
}


def move_positions(data, after, shift):
    """Moves the index positions (of the file header and the chunk-info records) that
    point past byte `after` by `shift` bytes."""
    out = bytearray(data)
    for _, fields, header_start, header_len, _, _ in records(bytes(out)):
        for name in (b"index_pos", b"chunk_pos"):
            if name in fields:
                field = out.index(name + b"=", header_start, header_start + header_len) + len(name) + 1
                (position,) = struct.unpack_from("<Q", out, field)
                struct.pack_into("<Q", out, field, position + shift if position > after else position)
    return bytes(out)


def replace_chunk_data(data, chunk, packed):
    """`data` with the compressed data of `chunk` (a record of `records`) replaced by
    `packed`; the records after the chunk move, and the index positions with them."""
    chunk_at, _, _, _, start, length = chunk
    out = data[: start - 4] + struct.pack("<I", len(packed)) + packed + data[start + length :]
    return move_positions(out, chunk_at, len(packed) - length)


def drop_index_entry(source, target):
    """Leaves the last entry out of the first index record: the message it pointed to
    stays in its chunk, in no index."""
    data = open(source, "rb").read()
    at, fields, header_start, header_len, start, length = first_record(data, b"\x04")
    out = bytearray(data[: start + length - 12] + data[start + length :])
    count = out.index(b"count=", header_start, header_start + header_len) + len(b"count=")
    struct.pack_into("<I", out, count, struct.unpack_from("<I", out, count)[0] - 1)
    struct.pack_into("<I", out, start - 4, length - 12)
    open(target, "wb").write(move_positions(bytes(out), at, -12))


def inner_record_past_end(source, target):
    """Makes the last record inside the first chunk claim 100 bytes more data than the
    chunk holds, compressed again as the chunk was."""
    data = bytes(open(source, "rb").read())
    chunk = first_record(data, b"\x05")
    chunk_at, fields, _, _, start, length = chunk
    pack, unpack = CODECS[fields[b"compression"]]
    inner = bytearray(unpack(data[start : start + length]))
    last = list(records(b"#\n" + bytes(inner)))[-1]
    inner_at, inner_len_at = last[0] - 2, last[4] - 2 - 4
    struct.pack_into("<I", inner, inner_len_at, last[5] + 100)
    open(target, "wb").write(replace_chunk_data(data, chunk, pack(bytes(inner))))
    expect(target, "damaged record at offset %d of the chunk at byte %d: its data of %d bytes runs past the end "
           "of the chunk (%d bytes)" % (inner_at, chunk_at, last[5] + 100, len(inner)))


def lz4_frames(source, target, variant, **frame):
    """Every LZ4 chunk written again by python-lz4 as a frame with `frame`'s options, a
    sound frame of the LZ4 format that the bag library's decoder may not read."""
    data = bytes(open(source, "rb").read())
    count = sum(1 for r in records(data) if r[1].get(b"op") == b"\x05")
    for k in range(count):
        chunk = [r for r in records(data) if r[1].get(b"op") == b"\x05"][k]
        start, length = chunk[4], chunk[5]
        inner = roslz4.decompress(data[start : start + length])
        data = replace_chunk_data(data, chunk, lz4.frame.compress(inner, **frame))
    open(target, "wb").write(data)
    expect(target, "the chunk at byte %d holds its LZ4 data in a frame variant that the bag library cannot "
           "read: the frame %s" % (first_record(data, b"\x05")[0], variant))


def lz4_frame_flags(source, target, flags):
    """Sets the flag byte of the first chunk's LZ4 frame without its header checksum."""
    data = bytearray(open(source, "rb").read())
    start = first_record(data, b"\x05")[4]
    data[start + 4] = flags
    open(target, "wb").write(bytes(data))
    expect(target, "damaged record at byte %d: its lz4 data does not decompress" % first_record(data, b"\x05")[0])


def long_definition(target, length):
    """One laser message whose connection declares a message definition of `length`
    bytes (comment lines after the real definition)."""
    line = "# " + "x" * 97 + "\n"
    text = LASER_SCAN_TEXT + line * ((length - len(LASER_SCAN_TEXT)) // len(line) + 1)
    text = text[:length]

    class LongLaserScan(LaserScan):
        _full_text = text

    write(target, [("/scan", scan(1, 0, [1.0] * 8, [5.0] * 8, kind=LongLaserScan))])
    data = open(target, "rb").read()
    at, _, _, _, data_start, data_len = first_record(data, b"\x07")
    field_at, field_len = next(f for f in header_fields(data, data_start, data_len)
                               if data[f[0] + 4 : f[0] + 4 + 19] == b"message_definition=")
    if field_len > 1000000:
        expect(target, "the record at byte %d has a connection header field of %d bytes at byte %d: the bag library "
               "does not read fields longer than 1000000 bytes" % (at, field_len, field_at))


def record_table(source, target):
    """Where every record of a bag begins and ends, and its op code, one a line."""
    data = open(source, "rb").read()
    with open(target, "w") as out:
        for at, fields, _, _, start, length in records(data):
            out.write("%d %d %d\n" % (at, start + length, fields[b"op"][0]))


def inflate_chunk_size(source, target, size):
    """Makes the first chunk claim an uncompressed size of `size` bytes."""
    data = bytearray(open(source, "rb").read())
    for _, fields, header_start, header_len, _, _ in records(bytes(data)):
        if fields.get(b"op") == b"\x05":
            at = data.index(b"size=", header_start, header_start + header_len) + 5
            struct.pack_into("<I", data, at, size)
            break
    open(target, "wb").write(bytes(data))


def hostile_ranges(source, target, count, message=1):
    """Makes the ranges array of a laser message (the second by default) inside the
    first (uncompressed) chunk claim `count` entries."""
    data = bytearray(open(source, "rb").read())
    chunk = next(r for r in records(bytes(data)) if r[1].get(b"op") == b"\x05")
    start, length = chunk[4], chunk[5]
    inner = b"#\n" + bytes(data[start : start + length])
    messages = [r for r in records(inner) if r[1].get(b"op") == b"\x02"]
    data_start = start + messages[message][4] - 2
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
    huge_chunk = os.path.join(folder, "huge_chunk.bag")
    inflate_chunk_size(os.path.join(folder, "many_lz4.bag"), huge_chunk, 0xFFFFFFF0)
    expect(huge_chunk, "damaged record at byte %d: it declares 4294967280 bytes, more than its"
           % first_record(open(huge_chunk, "rb").read(), b"\x05")[0])
    hostile_ranges(plain_many, os.path.join(folder, "hostile_ranges.bag"), 0x40000000)
    hostile_ranges(plain_many, os.path.join(folder, "overrun_ranges.bag"), 721)

    # Damage the bag library trusts: lengths past their records, a header of 2.3 GB,
    # a record inside a chunk that runs past its end.
    two_topics = os.path.join(folder, "two_topics.bag")
    field_past_header(two_topics, os.path.join(folder, "file_header_field.bag"), b"\x03")
    field_past_header(two_topics, os.path.join(folder, "connection_field.bag"), b"\x07", 300)
    field_past_connection_header(two_topics, os.path.join(folder, "connection_header_field.bag"))
    huge_header(two_topics, os.path.join(folder, "huge_file_header.bag"), b"\x03")
    huge_header(two_topics, os.path.join(folder, "huge_connection.bag"), b"\x07")
    for compression in ("none", "bz2", "lz4"):
        inner_record_past_end(os.path.join(folder, "many_%s.bag" % compression),
                              os.path.join(folder, "inner_past_end_%s.bag" % compression))
    # Sound frames of the LZ4 format that the bag library's decoder does not read, and
    # a frame whose flags were damaged (its header checksum no longer matches).
    many_lz4 = os.path.join(folder, "many_lz4.bag")
    lz4_frames(many_lz4, os.path.join(folder, "lz4_content_size.bag"),
               "stores its content size and has no content checksum", store_size=True, content_checksum=False)
    lz4_frames(many_lz4, os.path.join(folder, "lz4_block_checksums.bag"), "has block checksums",
               store_size=False, content_checksum=True, block_checksum=True)
    # Blocks are linked only where a chunk holds more than one.
    one_chunk = os.path.join(folder, "one_chunk_lz4.bag")
    write(one_chunk, many, "lz4")
    lz4_frames(one_chunk, os.path.join(folder, "lz4_linked_blocks.bag"), "links its blocks",
               store_size=False, content_checksum=True, block_linked=True, block_size=lz4.frame.BLOCKSIZE_MAX64KB)
    lz4_frame_flags(many_lz4, os.path.join(folder, "lz4_damaged_flags.bag"), 0x6C)
    long_definition(os.path.join(folder, "long_definition.bag"), 1000001)
    # The longest field the library reads.
    long_definition(os.path.join(folder, "longest_definition.bag"), 1000000 - len("message_definition="))

    # Messages the bag library leaves out while it loads the index: those recorded at
    # time 0. In the bag of two laser topics only the front one has such a message.
    t = genpy.Time
    write_at(os.path.join(folder, "time_zero.bag"),
             [("/scan", scan(300 + k, 0, [1.0 + k / 10.0] * 360, [20.0] * 360), t(0) if k == 7 else t(300 + k))
              for k in range(20)])
    two = []
    for k in range(4):
        two.append(("/scan_front", front[k], t(0) if k == 1 else front[k].header.stamp))
        two.append(("/chatter", String(data="hello %d" % k), t(100 + k)))
        if k < 2:
            two.append(("/scan_rear", rear[k], rear[k].header.stamp))
    write_at(os.path.join(folder, "time_zero_two_topics.bag"), two)

    # A message of its chunk that no index entry points to, and messages of another
    # definition under the laser scan's type name (an older one without intensities).
    drop_index_entry(plain_many, os.path.join(folder, "unindexed.bag"))
    old_text = LASER_SCAN_TEXT.replace("float32[] intensities\n", "")
    OldLaserScan = generate_dynamic("sensor_msgs/LaserScan", old_text)["sensor_msgs/LaserScan"]
    old = []
    for k in range(3):
        m = OldLaserScan()
        m.header.stamp = genpy.Time(400 + k, 0)
        m.ranges = [1.0] * 8
        old.append(("/scan", m))
    write(os.path.join(folder, "other_definition.bag"), old)

    # Three chunks, two connections: a bag to cut short at every record.
    cuts = os.path.join(folder, "cuts.bag")
    write(cuts, mixed, "bz2", chunk_threshold=2048)
    record_table(cuts, cuts + ".records")

    whole = open(plain_many, "rb").read()
    open(os.path.join(folder, "cut_short.bag"), "wb").write(whole[: len(whole) // 2])
    open(os.path.join(folder, "not_a.bag"), "wb").write(b"FLASER 1 0 1 2 3\nthis is no bag\n")


def seeds(folder):
    """Small bags of every chunk format, two laser topics and a chatter in a few
    chunks, and the damage of the tests done to them."""
    mixed = []
    for k in range(3):
        mixed.append(("/scan_front", scan(100 + k, k, [1.0 + k, 2.0, float("nan"), 0.5], [10.0, 300.0])))
        mixed.append(("/chatter", String(data="c%d" % k)))
        mixed.append(("/scan_rear", scan(200 + k, 0, [3.0] * 3, [])))
    for compression in ("none", "bz2", "lz4"):
        whole = os.path.join(folder, "small_%s.bag" % compression)
        write(whole, mixed, compression, chunk_threshold=400)
        inner_record_past_end(whole, os.path.join(folder, "inner_past_end_%s.bag" % compression))
    write(os.path.join(folder, "empty.bag"), [])
    small = os.path.join(folder, "small_none.bag")
    field_past_header(small, os.path.join(folder, "file_header_field.bag"), b"\x03")
    field_past_header(small, os.path.join(folder, "connection_field.bag"), b"\x07", 300)
    field_past_connection_header(small, os.path.join(folder, "connection_header_field.bag"))
    huge_header(small, os.path.join(folder, "huge_connection.bag"), b"\x07")
    damage_chunk(os.path.join(folder, "small_bz2.bag"), os.path.join(folder, "damaged_bz2.bag"))
    hostile_ranges(small, os.path.join(folder, "hostile_ranges.bag"), 0x40000000, 0)
    whole = open(small, "rb").read()
    open(os.path.join(folder, "cut_short.bag"), "wb").write(whole[: len(whole) * 2 // 3])
    for name in os.listdir(folder):
        if name.endswith(".expect"):
            os.remove(os.path.join(folder, name))


def big(path, count, points, compression="none"):
    ranges = [1.0 + (i % 100) / 100.0 for i in range(points)]
    intensities = [float(i % 256) for i in range(points)]
    with rosbag.Bag(path, "w", compression=compression) as bag:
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
    elif len(sys.argv) == 3 and sys.argv[1] == "seeds":
        seeds(sys.argv[2])
    elif len(sys.argv) in (5, 6) and sys.argv[1] == "big":
        big(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), *sys.argv[5:])
    elif len(sys.argv) == 3 and sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
