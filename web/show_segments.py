#!/usr/bin/env python3
"""show_segments.py: the page's build of the show's objects, so that a seek
can bring the show's program-wide records back to their load state
in-process (host/show_records.h), as the native program does.

    show_segments.py COMPILER ARGS...

A compiler launcher: runs the compiler, then renames the data segments of the
WebAssembly object it wrote (-o FILE): each .data.* segment (the records with
an initial value) becomes afterglow_show_data and each .bss.* segment (the
zero-filled ones) afterglow_show_bss. wasm-ld gathers the segments of one
name into one output segment and, the name being a C identifier, bounds it
with __start_NAME and __stop_NAME, which show_records.cpp reads. Only the
segment names in the object's "linking" section change: the code, the
relocations and the symbols refer to segments by index.
"""
import os
import subprocess
import sys

RENAMES = ((b'.data.', b'afterglow_show_data'), (b'.bss.', b'afterglow_show_bss'))
SEGMENT_INFO = 5  # the linking section's subsection of segment names


def leb(data, at):
    """The unsigned LEB128 number at `at` and the offset after it."""
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def to_leb(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def renamed(name):
    for prefix, new in RENAMES:
        if name.startswith(prefix) or name == prefix[:-1]:
            return new
    return name


def segment_info(payload):
    """The segment-info subsection with the show's segments renamed."""
    count, at = leb(payload, 0)
    out = bytearray(to_leb(count))
    for _ in range(count):
        size, at = leb(payload, at)
        name = payload[at:at + size]
        at += size
        alignment, at = leb(payload, at)
        flags, at = leb(payload, at)
        new = renamed(name)
        out += to_leb(len(new)) + new + to_leb(alignment) + to_leb(flags)
    return bytes(out)


def rewritten(data, at, edit):
    """data[:at], then the items from `at` on (a kind byte, a size, a body:
    the sections of a module, the subsections of its linking section), each
    body as edit(kind, body) gives it."""
    out = bytearray(data[:at])
    while at < len(data):
        kind = data[at]
        size, start = leb(data, at + 1)
        body = edit(kind, data[start:start + size])
        at = start + size
        out += bytes([kind]) + to_leb(len(body)) + body
    return bytes(out)


def linking(kind, body):
    """A section, the linking section with the show's segments renamed."""
    name_size, name_at = leb(body, 0)
    if kind != 0 or body[name_at:name_at + name_size] != b'linking':
        return body
    at = name_at + name_size
    _, version_end = leb(body, at)  # the version of the linking section
    return body[:at] + rewritten(body[at:], version_end - at,
                                 lambda k, b: segment_info(b) if k == SEGMENT_INFO else b)


def rename(path):
    """Renames the show's data segments of the object at `path`."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'\0asm':
        raise ValueError(f'{path} is no WebAssembly object')
    out = rewritten(data, 8, linking)
    if out != data:
        with open(path, 'wb') as f:
            f.write(out)


def main(argv):
    if len(argv) < 2:
        print('usage: show_segments.py COMPILER ARGS...', file=sys.stderr)
        return 2
    status = subprocess.call(argv[1:])
    if status != 0 or '-c' not in argv or '-o' not in argv:
        return status
    target = argv[argv.index('-o') + 1]
    try:
        rename(target)
    except (OSError, ValueError, IndexError) as error:
        print(f'afterglow: cannot rename the show\'s data segments of {target}: {error}',
              file=sys.stderr)
        os.remove(target)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
