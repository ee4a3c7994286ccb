"""Checks what mac-disk --json prints, for tests/mac_disk.sh.

  python3 tests/mac_disk_json.py refusal EXPECTED HUMAN_ERR JSON_ERR
      JSON_ERR is one line of JSON, an object whose "message" is the line of
      HUMAN_ERR (the same run without --json; bytes that are not UTF-8 read
      as U+FFFD) and whose other members are exactly EXPECTED's, a JSON
      object.
  python3 tests/mac_disk_json.py listing JSON_OUT HUMAN_OUT HLS LABEL FREE [FORM]
      JSON_OUT is one line of JSON, the listing of a disk, which says the
      same as HUMAN_OUT (its --list), as the UTF-8 output of TZ=UTC hls -lR
      of it (types, creators, both forks and each file's modification date
      as hls shows a date), and as hfsutils' LABEL and FREE bytes; its form
      is FORM (default raw), and a partition map's Apple_HFS partitions are
      listed where there are several.
  python3 tests/mac_disk_json.py forked OUT
      Writes OUT, a MacBinary II file of a file with both forks (300 and
      700 bytes), named 'Say "hi" \\ now', typed TEXT and of creator Caf\\x8e
      (Mac Roman for Café), for hcopy -m.
Prints what differs and exits with status 1 where they do not agree.
"""

import binascii
import datetime
import json
import re
import sys


def one_line(path):
    raw = open(path, "rb").read()
    if not raw.endswith(b"\n") or raw.count(b"\n") != 1:
        sys.exit(f"not one line: {raw!r}")
    # Strict: JSON text is UTF-8.
    return json.loads(raw.decode("utf-8"))


def refusal(expected_text, human_path, json_path):
    expected = json.loads(expected_text)
    got = one_line(json_path)
    message = open(human_path, "rb").read().rstrip(b"\n").decode("utf-8", "replace")
    if got.get("message") != message:
        sys.exit(f"message {got.get('message')!r}, and without --json {message!r}")
    del got["message"]
    if got != expected:
        sys.exit(f"got {json.dumps(got, ensure_ascii=False)}, wanted {expected_text}")


def shown_as_hls(iso):
    """Both forms in which hls may show a date, by how recent it is."""
    moment = datetime.datetime.fromisoformat(iso)
    day = f"{moment:%b} {moment.day:2d}"
    return {f"{day} {moment:%H:%M}", f"{day}  {moment.year}"}


def listing(json_path, human_path, hls_path, label, free, form="raw"):
    volume = one_line(json_path)
    problems = []
    partitions = volume.get("partitions")
    if list(volume) != ["label", "format", "form"] + (["partitions"] if partitions is not None
                                                      else []) + ["free", "files"]:
        problems.append(f"keys {list(volume)}")
    if (partitions is not None) != form.startswith(("partition", "MacBinary, partition")):
        problems.append(f"partitions {partitions} for the form {form}")
    for p in partitions or []:
        if list(p) != ["partition", "entry", "name", "bytes"]:
            problems.append(f"a partition's keys {list(p)}")
    if (volume.get("format"), volume.get("form")) != ("HFS", form):
        problems.append(f"format {volume.get('format')} form {volume.get('form')}")
    if volume.get("label") != label or volume.get("free") != int(free):
        problems.append(f"label {volume.get('label')!r} free {volume.get('free')}, "
                        f"and hfsutils says {label!r} {free}")
    keys = ["path", "type", "creator", "dataBytes", "resourceBytes", "created", "modified"]
    files = volume.get("files", [])
    for f in files:
        if list(f) != keys:
            problems.append(f"a file's keys {list(f)}")
        for date in ("created", "modified"):
            if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", f.get(date, "")):
                problems.append(f"{f.get('path')}: {date} {f.get(date)!r}")

    # The human listing: the same label, free bytes, and files in order.
    human = open(human_path, encoding="utf-8").read().splitlines()
    wanted = [f"label: {volume.get('label')}", f"form: {volume.get('form')}",
              f"format: {volume.get('format')}"]
    if partitions is not None and len(partitions) > 1:
        wanted.append("partitions: " + ", ".join(
            f"--partition {p['partition']} is partition {p['entry']} ({p['name']})"
            for p in partitions))
    wanted.append(f"free: {volume.get('free')} bytes")
    wanted += [f"{f['type']}/{f['creator']} {f['dataBytes'] + f['resourceBytes']:8d} {f['path']}"
               for f in files]
    if human != wanted:
        problems.append(f"--list says {human}, and --list --json {wanted}")

    # hls -lR: a section for each folder after the root's, its files as
    # "f  TYPE/CREA  RSRC  DATA DATE NAME".
    seen = {}
    folder = ""
    line_re = re.compile(r"^[fF][ +]+(.{4})/(.{4}) +(\d+) +(\d+) "
                         r"(\w{3} [ \d]\d (?:\d\d:\d\d| \d{4})) (.*)$")
    for line in open(hls_path, encoding="utf-8").read().splitlines():
        section = re.fullmatch(r":(.*):", line)
        if section:
            folder = section.group(1) + ":"
            continue
        file = line_re.match(line)
        if file:
            type_, creator, rsrc, data, date, name = file.groups()
            seen[folder + name] = (type_, creator, int(data), int(rsrc), date)
    paths = [f["path"] for f in files]
    if sorted(paths) != sorted(seen):
        problems.append(f"paths {paths}, and hls shows {sorted(seen)}")
    for f in files:
        if f["path"] not in seen:
            continue
        type_, creator, data, rsrc, date = seen[f["path"]]
        if (f["type"], f["creator"], f["dataBytes"], f["resourceBytes"]) != (type_, creator, data,
                                                                            rsrc):
            problems.append(f"{f['path']}: {f}, and hls shows {seen[f['path']]}")
        if date not in shown_as_hls(f["modified"]):
            problems.append(f"{f['path']}: modified {f['modified']}, and hls shows {date}")
    if problems:
        sys.exit("; ".join(problems))


def forked(path):
    header = bytearray(128)
    name = b'Say "hi" \\ now'
    header[1] = len(name)
    header[2:2 + len(name)] = name
    header[65:73] = b"TEXT" + b"Caf\x8e"
    header[83:87] = (300).to_bytes(4, "big")
    header[87:91] = (700).to_bytes(4, "big")
    header[91:99] = (3000000000).to_bytes(4, "big") * 2
    header[122:124] = bytes([129, 129])
    # CRC-16/XMODEM of the first 124 bytes: binascii's CRC-CCITT from 0.
    header[124:126] = binascii.crc_hqx(bytes(header[:124]), 0).to_bytes(2, "big")
    data = bytes(range(256)) + bytes(44)
    resource = bytes(700)

    def padded(fork):
        return fork + bytes(-len(fork) % 128)

    open(path, "wb").write(bytes(header) + padded(data) + padded(resource))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "refusal":
        refusal(*sys.argv[2:])
    elif len(sys.argv) in (7, 8) and sys.argv[1] == "listing":
        listing(*sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "forked":
        forked(sys.argv[2])
    else:
        sys.exit(__doc__)
