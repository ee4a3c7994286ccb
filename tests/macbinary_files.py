"""MacBinary II files for tests/extract.sh, written apart from the library.

  python3 tests/macbinary_files.py OUT NAME TYPE CREATOR FLAGS DATA RESOURCE SEED [placed]
      Writes OUT, a MacBinary II file named NAME (UTF-8, written in Mac
      Roman), typed TYPE and of creator CREATOR, with the Finder flags FLAGS
      (a number), a data fork of DATA bytes and a resource fork of RESOURCE
      bytes of seeded noise, and dates from SEED, for hcopy -m to put on a
      disk; with placed, its icon placed in a window (bytes 75 to 80) and
      the file protected (81).
  python3 tests/macbinary_files.py files JSON_OUT EXPECTED
      JSON_OUT is one line of JSON, what mac-disk --extract --json printed;
      its files must be EXPECTED's (a JSON array of the same objects), in
      its order.
Exits with status 1, saying what differs, where they do not agree.
"""

import binascii
import json
import struct
import sys


def noise(count, seed):
    out = bytearray()
    state = seed
    for _ in range(count):
        state = (state * 1103515245 + 12345) % 2**32
        out.append(state >> 16 & 0xFF)
    return bytes(out)


def padded(data):
    return data + bytes(-len(data) % 128)


def macbinary(out, name, file_type, creator, flags, data, resource, seed, placed):
    mac_name = name.encode("mac_roman")
    header = bytearray(128)
    header[1] = len(mac_name)
    header[2 : 2 + len(mac_name)] = mac_name
    header[65:69] = file_type.encode("mac_roman")
    header[69:73] = creator.encode("mac_roman")
    header[73] = flags >> 8
    header[101] = flags & 0xFF
    if placed:
        struct.pack_into(">hhh", header, 75, 40, 60, -3)
        header[81] = 1
    forks = noise(data, seed), noise(resource, seed + 1)
    struct.pack_into(">IIII", header, 83, len(forks[0]), len(forks[1]),
                     0xB0000000 + seed * 86400, 0xB0000000 + seed * 86400 + 3600)
    header[122] = header[123] = 129
    struct.pack_into(">H", header, 124, binascii.crc_hqx(bytes(header[:124]), 0))
    with open(out, "wb") as f:
        f.write(bytes(header) + padded(forks[0]) + padded(forks[1]))


def files(json_path, expected_text):
    raw = open(json_path, "rb").read()
    if not raw.endswith(b"\n") or raw.count(b"\n") != 1:
        sys.exit(f"not one line: {raw!r}")
    got = json.loads(raw.decode("utf-8"))
    if list(got) != ["files"]:
        sys.exit(f"members {list(got)}, not files alone")
    expected = json.loads(expected_text)
    if got["files"] != expected:
        sys.exit(f"files {got['files']}, not {expected}")


if __name__ == "__main__":
    if sys.argv[1] == "files":
        files(sys.argv[2], sys.argv[3])
    else:
        out, name, file_type, creator, flags, data, resource, seed = sys.argv[1:9]
        macbinary(out, name, file_type, creator, int(flags, 0), int(data), int(resource),
                  int(seed), sys.argv[9:] == ["placed"])
