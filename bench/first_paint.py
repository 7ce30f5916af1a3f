#!/usr/bin/env python3
"""Start-up to first paint of a Win32 program under Wine, seen from the X server.

  first_paint.py TITLE RUNS -- COMMAND...

Starts COMMAND RUNS times. Each time: the clock starts just before the
process does; "mapped" is when a top-level window titled TITLE is viewable;
"painted" is when five points of it show what they show once the program has
settled (learnt from one run beforehand, whose times are not counted). The
program is then ended and the next run waits until its window is gone.
Prints one line: title, runs, median and min of both times in ms.
"""
import ctypes
import ctypes.util
import statistics
import subprocess
import sys
import time

x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                 ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_void_p)]
x.XFree.argtypes = [ctypes.c_void_p]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XGetPixel.restype = ctypes.c_ulong
x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x.XDestroyImage = None  # a macro; the image's own destroy function is not worth the trouble for 1x1
x.XSetErrorHandler.argtypes = [ctypes.c_void_p]


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
IS_VIEWABLE = 2
ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF

# Windows vanish between a look and the next request; their errors are not ours.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x.XSetErrorHandler(ERROR_HANDLER)

display = x.XOpenDisplay(None)
if not display:
    sys.exit("first_paint.py: no X display")
root = x.XDefaultRootWindow(display)
net_wm_name = x.XInternAtom(display, b"_NET_WM_NAME", 0)
utf8 = x.XInternAtom(display, b"UTF8_STRING", 0)


def title_of(window):
    kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if x.XGetWindowProperty(display, window, net_wm_name, 0, 1024, 0, utf8, ctypes.byref(kind), ctypes.byref(fmt),
                            ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
        return None
    text = ctypes.string_at(data, count.value).decode("utf-8", "replace")
    x.XFree(data)
    return text


def viewable_window(title):
    root_ret, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(display, root, ctypes.byref(root_ret), ctypes.byref(parent), ctypes.byref(children),
                        ctypes.byref(n)):
        return None
    found = None
    for i in range(n.value):
        w = children[i]
        if title_of(w) == title:
            attributes = WindowAttributes()
            if x.XGetWindowAttributes(display, w, ctypes.byref(attributes)) and attributes.map_state == IS_VIEWABLE:
                found = w
    if children:
        x.XFree(children)
    return found


POINTS = [(100, 100), (300, 120), (500, 200), (200, 300), (400, 350)]


def pixels(window):
    out = []
    for px, py in POINTS:
        image = x.XGetImage(display, window, px, py, 1, 1, ALL_PLANES, ZPIXMAP)
        if not image:
            return None
        out.append(x.XGetPixel(image, 0, 0))
        # the 1x1 image leaks a few bytes per look; this process is short-lived
    return out


def run(title, command, settled=None):
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mapped = painted = None
    window = None
    deadline = start + 30
    while time.monotonic() < deadline:
        if window is None:
            window = viewable_window(title)
            if window is not None:
                mapped = time.monotonic() - start
        if window is not None:
            seen = pixels(window)
            if settled is None:
                time.sleep(3)  # the settled picture, to compare against later
                painted = pixels(window)
                break
            if seen == settled:
                painted = time.monotonic() - start
                break
        time.sleep(0.001)
    process.terminate()
    process.wait()
    while viewable_window(title) is not None:
        time.sleep(0.02)
    time.sleep(0.3)
    return mapped, painted


def main():
    title, runs = sys.argv[1], int(sys.argv[2])
    command = sys.argv[sys.argv.index("--") + 1:]
    _, settled = run(title, command)
    if settled is None or len(set(settled)) == 0:
        sys.exit(f"first_paint.py: no window titled {title!r}")
    mapped, painted = [], []
    for _ in range(runs):
        m, p = run(title, command, settled)
        if m is None or p is None:
            sys.exit(f"first_paint.py: {title!r} not painted within 30 s")
        mapped.append(m * 1000)
        painted.append(p * 1000)
    print(f"first_paint runs {runs} mapped_median_ms {statistics.median(mapped):.0f} mapped_min_ms {min(mapped):.0f} "
          f"painted_median_ms {statistics.median(painted):.0f} painted_min_ms {min(painted):.0f}")


main()
