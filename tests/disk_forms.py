"""Makes the forms a disk comes in from raw volumes, for tests/mac_disk.sh,
apart from mac-disk's own code.

  python3 tests/disk_forms.py partitioned OUT VOLUME...
      Writes OUT, a device with an Apple partition map: the driver
      descriptor map, the map's entry, a driver partition of 4 blocks, each
      VOLUME in an Apple_HFS partition named after its file (Apple_MFS for
      an MFS volume, by its signature at byte 1024), and a free
      partition of 8 blocks; the driver and free blocks hold seeded bytes.
  python3 tests/disk_forms.py macbinary OUT FILE
      Writes OUT, FILE in a MacBinary II file's data fork (type dImg,
      creator dCpy), as a disk image is downloaded.
  python3 tests/disk_forms.py unwrap OUT FILE
      Writes OUT, the data fork of the MacBinary file FILE.
"""

import os
import random
import struct
import sys


def crc16_xmodem(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = (crc << 1 ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def partitioned(out, volumes):
    seeded = random.Random(25)
    datas = [open(v, "rb").read() for v in volumes]
    entries = [("Apple", "Apple_partition_map", None), ("Macintosh", "Apple_Driver43", 4)]
    entries += [(os.path.basename(v)[:31], "Apple_MFS" if d[1024:1026] == b"\xd2\xd7" else "Apple_HFS",
                 len(d) // 512) for v, d in zip(volumes, datas)]
    entries += [("Extra", "Apple_Free", 8)]
    count = len(entries)
    entries[0] = (entries[0][0], entries[0][1], count)
    total = 1 + sum(e[2] for e in entries)
    device = bytearray(total * 512)
    device[0:8] = struct.pack(">2sHI", b"ER", 512, total)
    start, hfs = 1, 0
    for i, (name, kind, blocks) in enumerate(entries):
        e = 512 * (i + 1)
        device[e:e + 16] = struct.pack(">2sHIII", b"PM", 0, count, start, blocks)
        device[e + 16:e + 16 + len(name)] = name.encode()
        device[e + 48:e + 48 + len(kind)] = kind.encode()
        struct.pack_into(">II", device, e + 80, 0, blocks)
        where = slice(start * 512, (start + blocks) * 512)
        if kind in ("Apple_HFS", "Apple_MFS"):
            device[where] = datas[hfs]
            hfs += 1
        elif kind != "Apple_partition_map":
            device[where] = bytes(seeded.randrange(256) for _ in range(blocks * 512))
        start += blocks
    open(out, "wb").write(device)


def macbinary(out, path):
    data = open(path, "rb").read()
    name = os.path.basename(path).encode("mac-roman")[:63]
    header = bytearray(128)
    header[1] = len(name)
    header[2:2 + len(name)] = name
    header[65:73] = b"dImgdCpy"
    struct.pack_into(">I", header, 83, len(data))
    header[122] = header[123] = 129
    struct.pack_into(">H", header, 124, crc16_xmodem(header[:124]))
    open(out, "wb").write(bytes(header) + data + bytes(-len(data) % 128))


def unwrap(out, path):
    wrapped = open(path, "rb").read()
    (length,) = struct.unpack_from(">I", wrapped, 83)
    open(out, "wb").write(wrapped[128:128 + length])


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "partitioned":
        partitioned(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 4 and sys.argv[1] in ("macbinary", "unwrap"):
        {"macbinary": macbinary, "unwrap": unwrap}[sys.argv[1]](sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
