"""Prints what a Windows shortcut (.lnk) says, one "key=value" a line: target, workdir, icon.

Reads the Shell Link format far enough for that: the header, the ID list and the link info
(skipped, the target is taken from the link info's local base path), then the string data.
Run as: python3 lnk.py FILE.lnk
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON = \
    1, 2, 4, 8, 16, 32, 64
IS_UNICODE = 0x80


def main(path):
    data = open(path, "rb").read()
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 76:
        sys.exit(f"{path}: not a shortcut")
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 76
    if flags & HAS_ID_LIST:
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = ""
    if flags & HAS_LINK_INFO:
        size, header, info_flags, _, base = struct.unpack_from("<IIIII", data, pos)
        if info_flags & 1:
            end = data.index(b"\0", pos + base)
            target = data[pos + base:end].decode("mbcs" if sys.platform == "win32" else "gbk", "replace")
        if header >= 0x24:
            unicode_base = struct.unpack_from("<I", data, pos + 28)[0]
            if unicode_base:
                end = pos + unicode_base
                while data[end:end + 2] != b"\0\0":
                    end += 2
                target = data[pos + unicode_base:end].decode("utf-16-le")
        pos += size
    strings = {}
    for flag, key in ((HAS_NAME, "name"), (HAS_RELATIVE_PATH, "relative"), (HAS_WORKING_DIR, "workdir"),
                      (HAS_ARGUMENTS, "arguments"), (HAS_ICON, "icon")):
        if flags & flag:
            count = struct.unpack_from("<H", data, pos)[0]
            width = 2 if flags & IS_UNICODE else 1
            raw = data[pos + 2:pos + 2 + count * width]
            strings[key] = raw.decode("utf-16-le" if width == 2 else "gbk", "replace")
            pos += 2 + count * width
    print(f"target={target}")
    print(f"workdir={strings.get('workdir', '')}")
    print(f"icon={strings.get('icon', '')}")


if __name__ == "__main__":
    main(sys.argv[1])
