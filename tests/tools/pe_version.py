#!/usr/bin/env python3
"""Prints the version resource of a Windows executable: the fixed file and product
versions, then each StringFileInfo value, one "name=value" a line. Exit 1 when the
executable has no version resource."""
import struct
import sys

RT_VERSION = 16


def sections(pe):
    pe_at = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe[pe_at:pe_at + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, = struct.unpack_from("<H", pe, pe_at + 6)
    optional_size, = struct.unpack_from("<H", pe, pe_at + 20)
    optional = pe_at + 24
    magic, = struct.unpack_from("<H", pe, optional)
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, _ = struct.unpack_from("<II", pe, directories + 2 * 8)
    table = optional + optional_size
    out = []
    for i in range(count):
        _, vsize, rva, raw_size, raw_at = struct.unpack_from("<8sIIII", pe, table + 40 * i)
        out.append((rva, max(vsize, raw_size), raw_at))
    return rsrc_rva, out


def file_offset(rva, secs):
    for start, size, raw_at in secs:
        if start <= rva < start + size:
            return rva - start + raw_at
    raise ValueError("address outside every section")


def version_block(pe):
    """The bytes of the first RT_VERSION resource, or None."""
    rsrc_rva, secs = sections(pe)
    if rsrc_rva == 0:
        return None
    base = file_offset(rsrc_rva, secs)

    def entries(at):
        named, numbered = struct.unpack_from("<HH", pe, at + 12)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", pe, at + 16 + 8 * i)
            yield ident, target

    for ident, target in entries(base):
        if ident != RT_VERSION or not target & 0x80000000:
            continue
        level = base + (target & 0x7FFFFFFF)
        while True:  # name, then language: take the first of each
            _, target = next(entries(level))
            if not target & 0x80000000:
                break
            level = base + (target & 0x7FFFFFFF)
        data_rva, size = struct.unpack_from("<II", pe, base + target)
        at = file_offset(data_rva, secs)
        return pe[at:at + size]
    return None


def walk(block, at, end, out):
    """Reads the VS_VERSIONINFO tree: {key: value} for strings, plus the fixed info."""
    while at + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        if length == 0:
            break
        key_end = at + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        if key == "VS_VERSION_INFO":
            ms_file, ls_file, ms_product, ls_product = struct.unpack_from("<IIII", block, value_at + 8)
            dotted = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
            out["fixed-file-version"] = dotted(ms_file, ls_file)
            out["fixed-product-version"] = dotted(ms_product, ls_product)
            walk(block, (value_at + value_length + 3) & ~3, at + length, out)
        elif key in ("StringFileInfo", "VarFileInfo") or (len(key) == 8 and value_length == 0):
            walk(block, value_at, at + length, out)
        elif kind == 1 and value_length:
            text = block[value_at:value_at + 2 * value_length].decode("utf-16-le")
            out[key] = text.rstrip("\0")
        at = (at + length + 3) & ~3
    return out


def main():
    with open(sys.argv[1], "rb") as f:
        pe = f.read()
    block = version_block(pe)
    if block is None:
        print(f"{sys.argv[1]}: no version resource", file=sys.stderr)
        return 1
    for key, value in walk(block, 0, len(block), {}).items():
        print(f"{key}={value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
