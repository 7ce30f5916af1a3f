#!/usr/bin/python3
"""Draws the bitmaps and the icon of qvsetup.

Everything is drawn procedurally and every random source has a fixed seed,
so running this again gives byte-identical files.

    /usr/bin/python3 resources/pictures/generate.py      (from the repo root)

Needs Pillow and the Noto Sans CJK / DejaVu fonts (Debian: python3-pil,
fonts-noto-cjk, fonts-dejavu-core).
"""

import math
import os
import random
import struct
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BITMAPS = os.path.join(ROOT, "resources", "bitmaps")
ICONS = os.path.join(ROOT, "resources", "icons")

CJK_REGULAR = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
CJK_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
CJK_SC = 2  # face index of "Noto Sans CJK SC" inside the collections
DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
DEJAVU_CONDENSED_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"

DIALOG_GREY = (240, 240, 240)


def cjk(size, bold=False):
    return ImageFont.truetype(CJK_BOLD if bold else CJK_REGULAR, size, index=CJK_SC)


# ---------------------------------------------------------------------------
# Output helpers


def save_rgb(img, name):
    assert img.mode == "RGB"
    path = os.path.join(BITMAPS, name)
    img.save(path, format="BMP")
    return path


def save_256(img, name):
    """Saves an RGB drawing as an 8-bit palettised BMP.

    Median cut without dithering keeps flat areas flat and lines clean.
    """
    assert img.mode == "RGB"
    pal = img.quantize(colors=256, method=Image.Quantize.MEDIANCUT,
                       dither=Image.Dither.NONE)
    path = os.path.join(BITMAPS, name)
    pal.save(path, format="BMP")
    return path


def bmp_header(path):
    with open(path, "rb") as f:
        data = f.read(54)
    magic, = struct.unpack_from("<2s", data, 0)
    size, w, h, planes, bits, comp = struct.unpack_from("<IiiHHI", data, 14)
    assert magic == b"BM" and size == 40 and planes == 1 and comp == 0, path
    return w, h, bits


# ---------------------------------------------------------------------------
# Drawing helpers


def text_size(font, s):
    x0, y0, x1, y1 = font.getbbox(s)
    return x1 - x0, y1 - y0


def draw_text(d, xy, s, font, fill, anchor="la"):
    d.text(xy, s, font=font, fill=fill, anchor=anchor)


def arrow_head(d, tip, direction, length, half_width, fill):
    """Filled triangular head whose point is at tip; direction is a unit vector."""
    tx, ty = tip
    dx, dy = direction
    bx, by = tx - dx * length, ty - dy * length
    px, py = -dy, dx
    d.polygon([(tx, ty),
               (bx + px * half_width, by + py * half_width),
               (bx - px * half_width, by - py * half_width)], fill=fill)


def dimension_h(d, x0, x1, y, fill, head=6, half=3):
    """Horizontal dimension line with arrowheads at both ends."""
    d.line([(x0 + 1, y), (x1 - 1, y)], fill=fill, width=1)
    arrow_head(d, (x0, y), (-1, 0), head, half, fill)
    arrow_head(d, (x1, y), (1, 0), head, half, fill)


def dimension_v(d, x, y0, y1, fill, head=6, half=3):
    """Vertical dimension line with arrowheads at both ends."""
    d.line([(x, y0 + 1), (x, y1 - 1)], fill=fill, width=1)
    arrow_head(d, (x, y0), (0, -1), head, half, fill)
    arrow_head(d, (x, y1), (0, 1), head, half, fill)


def dashed_v(d, x, y0, y1, fill, dash=5, gap=3):
    y = y0
    while y <= y1:
        d.line([(x, y), (x, min(y + dash - 1, y1))], fill=fill)
        y += dash + gap


def dashed_h(d, x0, x1, y, fill, dash=2, gap=2):
    x = x0
    while x <= x1:
        d.line([(x, y), (min(x + dash - 1, x1), y)], fill=fill)
        x += dash + gap


def vertical_text(d, x, y, s, font, fill, step=None):
    """Chinese written top to bottom, one character under the other."""
    step = step or font.size + 1
    for i, ch in enumerate(s):
        d.text((x, y + i * step), ch, font=font, fill=fill, anchor="ma")


def ink_mask(s, font):
    """Coverage mask of the text cropped to its ink, so that its top row is
    the top of the tallest character (that is where a distance is measured
    to)."""
    w, h = font.getbbox(s)[2] + 4, font.size * 2
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).text((2, 0), s, font=font, fill=255, anchor="lt")
    return mask.crop(mask.getbbox())


def paste_ink(img, xy, mask, fill):
    img.paste(Image.new("RGB", mask.size, fill), xy, mask)


# ---------------------------------------------------------------------------
# Noise


def value_noise(w, h, seed, cells_x, cells_y):
    """Smooth value noise in 0..1 as a flat list, from a tiny random image
    blown up with bicubic filtering."""
    rnd = random.Random(seed)
    gw, gh = cells_x + 3, cells_y + 3
    small = Image.new("L", (gw, gh))
    small.putdata([rnd.randrange(256) for _ in range(gw * gh)])
    sx, sy = w / cells_x, h / cells_y
    big = small.resize((int(gw * sx), int(gh * sy)), Image.Resampling.BICUBIC)
    big = big.crop((int(sx), int(sy), int(sx) + w, int(sy) + h))
    return [v / 255.0 for v in big.getdata()]


def fbm(w, h, seed, cells_x, cells_y, octaves, gain=0.5):
    total = [0.0] * (w * h)
    amp, norm = 1.0, 0.0
    for o in range(octaves):
        layer = value_noise(w, h, seed * 131 + o, cells_x << o, cells_y << o)
        total = [t + amp * v for t, v in zip(total, layer)]
        norm += amp
        amp *= gain
    return [t / norm for t in total]


def midpoint_line(n, rnd, roughness, amplitude):
    """1-D midpoint displacement over n+1 points (n a power of two)."""
    pts = [0.0] * (n + 1)
    step, amp = n, amplitude
    while step > 1:
        half = step // 2
        for i in range(half, n, step):
            pts[i] = (pts[i - half] + pts[i + half]) / 2 + rnd.uniform(-amp, amp)
        step, amp = half, amp * roughness
    return pts


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def smoothstep(e0, e1, x):
    t = clamp((x - e0) / (e1 - e0))
    return t * t * (3 - 2 * t)


# ---------------------------------------------------------------------------
# 154: landscape, peaks above a sea of clouds


def normalised(values, spread=0.18):
    """Re-centres a noise field on 0.5 with a chosen spread."""
    n = len(values)
    mean = sum(values) / n
    sd = math.sqrt(sum((v - mean) ** 2 for v in values) / n) or 1.0
    return [clamp(0.5 + (v - mean) / sd * spread) for v in values]


def ridged(values):
    return [1.0 - abs(2.0 * v - 1.0) for v in values]


def ridge_line(width, rnd, peaks, detail, roughness=0.62):
    """Skyline of a range: straight-flanked peaks, roughened by midpoint
    displacement.  peaks: (x, top y, flank slope)."""
    n = 1024
    noise = midpoint_line(n, rnd, roughness, detail)
    out = []
    for x in range(width):
        base = min(py + abs(x - px) * k for px, py, k in peaks)
        out.append(base + noise[int(x * n / width)])
    return out


def smoothed_slopes(r, spans):
    """Slope of a skyline averaged over several half-widths; the broader
    ones describe the face further down, where spurs merge."""
    w = len(r)
    out = []
    for span in spans:
        s = []
        for x in range(w):
            a, b = max(0, x - span), min(w - 1, x + span)
            s.append((r[b] - r[a]) / (b - a))
        out.append(s)
    return out


class Range:
    def __init__(self, skyline, spans=(2, 4, 8, 16, 32, 64)):
        self.sky = skyline
        self.slopes = smoothed_slopes(skyline, spans)

    def slope(self, x, depth):
        k = min(len(self.slopes) - 1, int(math.log2(2 + depth * 0.6)) - 1)
        return self.slopes[max(0, k)][x]


def lambert(dhdx, dhdy, light):
    nx, ny, nz = -dhdx, -dhdy, 1.0
    inv = 1.0 / math.sqrt(nx * nx + ny * ny + nz * nz)
    nx, ny, nz = nx * inv, ny * inv, nz * inv
    return max(0.0, nx * light[0] + ny * light[1] + nz * light[2]), ny


class LatticeNoise:
    """Value noise on a 256-periodic lattice, for sampling at any point."""

    def __init__(self, seed):
        rnd = random.Random(seed)
        self.perm = list(range(256))
        rnd.shuffle(self.perm)
        self.perm += self.perm
        self.val = [rnd.random() for _ in range(256)]

    def __call__(self, x, y):
        ix, iy = math.floor(x), math.floor(y)
        fx, fy = x - ix, y - iy
        ix &= 255
        iy &= 255
        p, v = self.perm, self.val
        sx = fx * fx * (3 - 2 * fx)
        sy = fy * fy * (3 - 2 * fy)
        a = v[p[p[ix] + iy]]
        b = v[p[p[ix + 1] + iy]]
        c = v[p[p[ix] + iy + 1]]
        d = v[p[p[ix + 1] + iy + 1]]
        top = a + (b - a) * sx
        return top + (c + (d - c) * sx - top) * sy


def cloud_sea(img, light, horizon_y):
    """Paints the top of a cloud layer below the camera over img: a height
    field ray cast column by column, nearest first, drawn on its own layer
    and softened so the billows look like vapour rather than snow."""
    W, H = img.size
    noise = LatticeNoise(61)
    focal = 420.0
    cam_h = 1.0                      # camera height above the mean cloud top
    # light in world space: x right, y up, z away from the viewer
    lx, ly, lz = light[0], -light[1], -light[2] * 0.5
    ln = math.sqrt(lx * lx + ly * ly + lz * lz)
    lx, ly, lz = lx / ln, ly / ln, lz / ln
    lit_col, shade_col = (255, 252, 246), (138, 152, 192)
    haze = (230, 229, 234)

    # The cloud tops: domes of assorted sizes scattered over a unit grid,
    # smaller domes budding from the larger ones.
    levels = ((1.3, 0.7, 999.0), (0.5, 0.5, 30.0))
    cells = [{} for _ in levels]

    def puffs(level, i, j):
        cache = cells[level]
        key = (i, j)
        if key not in cache:
            size, squash, _ = levels[level]
            rnd = random.Random((i * 7919 + j * 104729) * 3 + level)
            found = []
            for _ in range(3 if level == 0 else 1):
                cx, cz = (i + rnd.random()) * size, (j + rnd.random()) * size
                r = rnd.uniform(0.35, 0.9) * size
                if level == 0:
                    base = rnd.uniform(-0.45, 0.0)
                else:
                    under = level_height(level - 1, cx, cz)[0]
                    if under < -0.5:
                        continue       # nothing to grow from
                    base = under - 0.45 * r * squash
                found.append((cx, cz, r, base, squash))
            cache[key] = found
        return cache[key]

    def level_height(top, x, z, far=0.0):
        best, grad = -0.6, (0.0, 0.0)
        for level in range(top + 1):
            size, _, reach = levels[level]
            if far > reach:
                break
            i0, j0 = math.floor(x / size), math.floor(z / size)
            for i in (i0 - 1, i0, i0 + 1):
                for j in (j0 - 1, j0, j0 + 1):
                    for cx, cz, r, base, squash in puffs(level, i, j):
                        dx, dz = x - cx, z - cz
                        d2 = dx * dx + dz * dz
                        if d2 < r * r:
                            root = math.sqrt(r * r - d2)
                            h = base + squash * root
                            if h > best:
                                k = -squash / max(root, 0.05 * size)
                                best, grad = h, (k * dx, k * dz)
        return best, grad

    def height(x, z):
        h, (gx, gz) = level_height(len(levels) - 1, x, z, far=z)
        # lumpy vapour rather than smooth shells
        f, amp = 2.6, 0.11
        for _ in range(3 if z < 10 else 2 if z < 30 else 0):
            n0 = noise(x * f, z * f)
            e = 0.05 / f
            gx += amp * (noise((x + e) * f, z * f) - n0) / e
            gz += amp * (noise(x * f, (z + e) * f) - n0) / e
            h += amp * n0
            f, amp = f * 2.2, amp * 0.45
        return h, (gx, gz)

    layer = Image.new("RGB", (W, H), haze)
    cover = Image.new("L", (W, H), 0)
    lp, cp = layer.load(), cover.load()
    for x in range(W):
        ybuf = float(H)
        prev = None
        z = 1.0
        while z < 260.0 and ybuf > horizon_y - 16:
            wx = (x - W * 0.5) / focal * z
            h, (gx, gz) = height(wx, z)
            sy = horizon_y + (cam_h - h) * focal / z
            if sy < ybuf:
                nx, ny, nz = -gx, 1.0, -gz
                inv = 1.0 / math.sqrt(nx * nx + ny * ny + nz * nz)
                lit = (nx * lx + ny * ly + nz * lz) * inv
                # light scattered inside the vapour keeps shadows open;
                # the hollows between domes stay bluer
                lit = clamp(0.2 + 0.8 * lit) * (0.6 + 0.4 * smoothstep(-0.5, 0.5, h))
                col = mix(shade_col, lit_col, lit)
                col = mix(col, haze, smoothstep(6.0, 80.0, z) * 0.8)
                top = max(sy, horizon_y - 16)
                start = int(math.ceil(top))
                # shade the span down to the last one drawn, blending into it
                below = prev if prev is not None else col
                span = max(1.0, ybuf - top)
                for y in range(max(0, start), min(H, int(math.ceil(ybuf)))):
                    t = (y - top) / span
                    lp[x, y] = tuple(int(round(col[k] + (below[k] - col[k]) * t * 0.5))
                                     for k in range(3))
                    cp[x, y] = 255
                if 0 < start <= H and start - 1 < ybuf - 1:
                    lp[x, start - 1] = tuple(int(round(v)) for v in col)
                    cp[x, start - 1] = int(255 * clamp(start - top))
                prev = col
                ybuf = top
            z += max(0.004, z * 0.008)

    soft = ImageFilter.GaussianBlur(1.6)
    img.paste(layer.filter(soft), (0, 0), cover.filter(soft))


def landscape():
    W, H = 650, 476
    rnd = random.Random(154)

    lx, ly, lz = -0.7, -0.45, 0.55          # sun high on the left
    ln = math.sqrt(lx * lx + ly * ly + lz * lz)
    light = (lx / ln, ly / ln, lz / ln)

    # sky colour per row: deep blue overhead, warm haze at the horizon
    zenith, mid, horizon = (34, 82, 156), (104, 154, 212), (236, 224, 208)
    sky = []
    for y in range(H):
        t = y / 320.0
        c = mix(zenith, mid, smoothstep(0, 0.65, t))
        sky.append(mix(c, horizon, smoothstep(0.5, 1.0, t)))
    sun = (120, 120)

    far = Range(ridge_line(W, rnd, [(40, 262, 0.45), (230, 272, 0.5),
                                    (560, 246, 0.45)], 26))
    middle = Range(ridge_line(W, rnd, [(95, 222, 0.8), (262, 250, 0.9),
                                       (580, 214, 0.75)], 34))
    main = Range(ridge_line(W, rnd, [(196, 186, 1.05), (392, 124, 1.0),
                                     (318, 190, 1.3), (476, 176, 1.25)], 46))

    spur = ridged(normalised(fbm(W, H, 2, 24, 4, 4)))     # spurs and couloirs
    grain = normalised(fbm(W, H, 3, 60, 40, 3))
    albedo = normalised(fbm(W, H, 4, 10, 8, 4))
    snow_n = normalised(fbm(W, H, 5, 30, 18, 4))
    wisp_n = normalised(fbm(W, H, 8, 5, 9, 4), 0.2)
    cirrus_n = normalised(fbm(W, H, 9, 3, 18, 5), 0.2)

    def d_dx(field, i, x):
        a = field[i - 1] if x > 0 else field[i]
        b = field[i + 1] if x < W - 1 else field[i]
        return (b - a) * 0.5

    def d_dy(field, i, y):
        a = field[i - W] if y > 0 else field[i]
        b = field[i + W] if y < H - 1 else field[i]
        return (b - a) * 0.5

    def rock(rng, x, y, i, relief, haze_from, haze_to, haze_max):
        depth = y - rng.sky[x]
        s = rng.slope(x, depth)
        ddx = -s + relief * 26 * d_dx(spur, i, x)
        ddy = 0.45 + relief * 10 * d_dy(spur, i, y)
        lit, _ = lambert(ddx + 14 * d_dx(grain, i, x), ddy + 14 * d_dy(grain, i, y), light)
        _, ny = lambert(ddx, ddy, light)
        a = albedo[i]
        base = mix((96, 86, 80), (160, 148, 132), a)
        col = mix((46, 52, 72), mix(base, (236, 222, 204), 0.2), clamp(lit * 1.1))
        # snow lies where the face turns up toward the sky, more of it high up
        snow = -ny * 1.3 + (snow_n[i] - 0.5) * 1.6 + (1 - depth / 120.0) * 0.3
        k = smoothstep(0.62, 0.78, snow)
        if k > 0:
            white = mix((140, 156, 192), (252, 252, 255), clamp(lit * 1.15 + 0.1))
            col = mix(col, white, k)
        return mix(col, (206, 210, 222), haze_max * smoothstep(haze_from, haze_to, y))

    img = Image.new("RGB", (W, H))
    px = img.load()
    for y in range(H):
        for x in range(W):
            i = y * W + x
            dxs, dys = (x - sun[0]) / 320.0, (y - sun[1]) / 280.0
            glow = math.exp(-(dxs * dxs + dys * dys) * 3.0)
            c = mix(sky[y], (255, 246, 226), 0.4 * glow)
            # a few thin high streaks
            ci = clamp((cirrus_n[i] - 0.56) * 4) * (1 - smoothstep(60, 200, y))
            c = mix(c, (236, 242, 250), 0.35 * ci)

            if y >= far.sky[x]:
                f = clamp(0.55 - far.slope(x, y - far.sky[x]) * 0.8)
                col = mix((148, 160, 188), (190, 198, 216), f)
                col = mix(col, (214, 214, 224), 0.2 + 0.5 * smoothstep(far.sky[x], 320, y))
                c = mix(c, col, clamp(y - far.sky[x] + 0.5))

            if y >= middle.sky[x]:
                col = rock(middle, x, y, i, 0.6, middle.sky[x] - 40, 330, 0.7)
                col = mix(col, (176, 186, 208), 0.45)
                c = mix(c, col, clamp(y - middle.sky[x] + 0.5))

            if y >= main.sky[x]:
                col = rock(main, x, y, i, 1.0, 230, 340, 0.65)
                c = mix(c, col, clamp(y - main.sky[x] + 0.5))

            # mist drifting across the feet of the peaks
            wy = smoothstep(240, 300, y)
            w = clamp((wisp_n[i] - 0.4) * 3.0) * wy
            if w > 0:
                c = mix(c, (236, 238, 244), w * 0.7)

            px[x, y] = tuple(int(round(clamp(v, 0, 255))) for v in c)

    cloud_sea(img, light, horizon_y=318)
    return save_rgb(img, "landscape.bmp")


# ---------------------------------------------------------------------------
# 198: logo


def logo():
    W, H = 110, 46
    img = Image.new("RGB", (W, H), (255, 255, 255))
    d = ImageDraw.Draw(img)
    red = (150, 16, 24)
    navy = (24, 40, 96)
    brand = ImageFont.truetype(DEJAVU_BOLD, 19)
    word = "QUORVAN"
    tw, _ = text_size(brand, word)
    draw_text(d, ((W - tw) // 2 - brand.getbbox(word)[0], 2), word, brand, red)
    d.line([(6, 26), (W - 7, 26)], fill=red, width=1)
    sub = cjk(12)
    s = "专业票据打印机"
    draw_text(d, (W // 2, 29), s, sub, navy, anchor="mt")
    return save_rgb(img, "logo.bmp")


# ---------------------------------------------------------------------------
# 228: continuous forms, paper moving right


def forms():
    W, H = 543, 306
    ground = DIALOG_GREY
    paper = (255, 255, 250)
    edge = (90, 90, 90)
    rule = (206, 222, 236)
    hole_ring = (120, 120, 120)
    fold_col = (170, 30, 30)
    dim_col = (0, 70, 160)
    ink = (0, 0, 0)
    print_grey = (96, 96, 96)

    img = Image.new("RGB", (W, H), ground)
    d = ImageDraw.Draw(img)
    small = cjk(12)
    label = cjk(13)

    top, bottom = 48, 176
    folds = [30, 246, 462]   # folds fall between sprocket holes, 12 px apart
    L = folds[1] - folds[0]

    # the strip runs past both sides of the picture
    d.rectangle([0, top, W - 1, bottom], fill=paper)
    d.line([(0, top), (W - 1, top)], fill=edge)
    d.line([(0, bottom), (W - 1, bottom)], fill=edge)
    # tractor margins: perforation and sprocket holes
    for yy in (top + 16, bottom - 16):
        dashed_h(d, 0, W - 1, yy, (170, 170, 170))
    for yy in (top + 8, bottom - 8):
        for x in range(0, W + 6, 12):
            d.ellipse([x - 3, yy - 3, x + 3, yy + 3], fill=ground, outline=hole_ring)

    # faint preprinted boxes on each form (the form's head is on its right)
    for f0 in [folds[0] - L] + folds:
        f1 = f0 + L
        x0, x1 = f0 + 14, f1 - 14
        d.rectangle([x0, top + 24, x1, bottom - 24], outline=rule)
        for x in range(x0 + 28, x1, 28):
            d.line([(x, top + 24), (x, bottom - 24)], fill=rule)
        d.line([(x0, (top + bottom) // 2), (x1 - 56, (top + bottom) // 2)], fill=rule)

    # first line of print on page 1 and page 2, tops facing the head
    # turned a quarter turn clockwise: reads top to bottom, tops face right
    sample = ink_mask("发票 号码 金额", small).transpose(Image.Transpose.ROTATE_270)
    gap0 = 44
    line_top = [folds[2] - gap0, folds[1] - gap0]   # column of character tops
    ty = (top + bottom - sample.height) // 2
    for xt in line_top:
        paste_ink(img, (xt - sample.width + 1, ty), sample, print_grey)

    # fold lines, carried down as extension lines for the dimensions
    for x in folds:
        dashed_v(d, x, 22, 292, fold_col)
        draw_text(d, (x, 6), "发票折叠线", small, fold_col, anchor="mt")

    # labels for the two first lines, inside their pages
    for n, xt in ((1, line_top[0]), (2, line_top[1])):
        cx = xt - sample.width - 8
        text = "第%d页第1行" % n
        tw, th = text_size(label, text)
        cy = (top + bottom) // 2
        d.rectangle([cx - tw - 6, cy - 10, cx - 1, cy + 9], fill=paper)
        draw_text(d, (cx - 4, cy), text, label, ink, anchor="rm")
        arrow_head(d, (xt - sample.width - 1, cy), (1, 0), 6, 3, ink)
        d.line([(cx - 1, cy), (xt - sample.width - 4, cy)], fill=ink)

    # direction of travel, above the strip between the fold labels
    ax0, ax1, ay = 302, 408, 32
    d.rectangle([ax0, ay - 2, ax1 - 12, ay + 2], fill=ink)
    arrow_head(d, (ax1, ay), (1, 0), 14, 7, ink)
    draw_text(d, ((ax0 + ax1) // 2, ay - 6), "打印方向", label, ink, anchor="md")

    # dimensions, stacked below the strip
    def extension(x, y0, y1):
        dashed_v(d, x, y0, y1, dim_col, dash=2, gap=2)

    y_l0, y_l1, y_l = 200, 238, 276
    extension(line_top[0], ty + sample.height + 2, y_l0 + 4)
    extension(line_top[1], ty + sample.height + 2, y_l1 + 4)

    dimension_h(d, line_top[0], folds[2], y_l0, dim_col)
    draw_text(d, (line_top[0] - 6, y_l0), "第1页第1行距离L0", label, dim_col, anchor="rm")

    dimension_h(d, line_top[1], folds[2], y_l1, dim_col)
    draw_text(d, ((line_top[1] + folds[2]) // 2, y_l1 - 4), "第2页第1行距离L1",
              label, dim_col, anchor="md")

    dimension_h(d, folds[0], folds[1], y_l, dim_col)
    draw_text(d, ((folds[0] + folds[1]) // 2, y_l - 4), "发票长度L", label,
              dim_col, anchor="md")

    return save_256(img, "forms.bmp")


# ---------------------------------------------------------------------------
# 226: note


def note():
    # The text keeps a margin inside the picture: its box in the wizards
    # (a client edge) would otherwise sit on the ink.
    W, H, M = 195, 41, 5
    img = Image.new("RGB", (W, H), DIALOG_GREY)
    d = ImageDraw.Draw(img)
    f = cjk(14)
    green = (0, 128, 0)
    top = f.getbbox("注意:")[1]
    draw_text(d, (M, M - top), "注意:", f, green)
    line = "测量距离以字的顶端为准"
    x0, _, x1, bottom = f.getbbox(line)
    assert M + x1 - x0 <= W - M
    draw_text(d, (M, H - M - bottom), line, f, green)
    return save_256(img, "note.bmp")


# ---------------------------------------------------------------------------
# 231: arrow pointing down


def arrow():
    W, H, K = 32, 26, 8
    # drawn eight times larger and averaged down, for smooth slanted edges
    big = Image.new("L", (W * K, H * K), 0)
    d = ImageDraw.Draw(big)
    d.rectangle([11 * K, 1 * K, 21 * K - 1, 13 * K - 1], fill=255)
    d.polygon([(2 * K, 12 * K), (30 * K, 12 * K), (16 * K, 25 * K + K // 2)], fill=255)
    mask = big.resize((W, H), Image.Resampling.BOX)
    img = Image.new("RGB", (W, H), DIALOG_GREY)
    paste_ink(img, (0, 0), mask, (128, 128, 0))
    return save_rgb(img, "arrow.bmp")


# ---------------------------------------------------------------------------
# 224: one sheet, fed upward


def sheet():
    W, H = 336, 331
    ground = DIALOG_GREY
    ink = (0, 0, 0)
    red = (176, 0, 0)
    green = (0, 128, 0)
    rule = (200, 214, 228)
    img = Image.new("RGB", (W, H), ground)
    d = ImageDraw.Draw(img)
    label = cjk(13)
    small = cjk(12)

    sx0, sx1, sy0, sy1 = 84, 252, 78, 322
    d.rectangle([sx0, sy0, sx1, sy1], fill=(255, 255, 255), outline=(80, 80, 80))

    # faint preprinted rules
    for y in range(sy0 + 150, sy1 - 10, 18):
        d.line([(sx0 + 12, y), (sx1 - 12, y)], fill=rule)
    d.rectangle([sx0 + 12, sy0 + 150, sx1 - 12, sy1 - 14], outline=rule)
    for x in (sx0 + 64, sx0 + 118):
        d.line([(x, sy0 + 150), (x, sy1 - 14)], fill=rule)

    # feed direction
    ax, ay0, ay1 = (sx0 + sx1) // 2, 66, 10
    d.rectangle([ax - 3, ay1 + 14, ax + 3, ay0], fill=ink)
    arrow_head(d, (ax, ay1), (0, -1), 16, 9, ink)
    draw_text(d, (ax + 16, (ay0 + ay1) // 2 + 2), "送纸方向", label, ink, anchor="lm")

    # two lines of sample print; their tops are what is measured
    red_top, green_top = sy0 + 44, sy0 + 96
    sample = ink_mask("发票号码 No.0012345", small)
    text_x0, text_x1 = sx0 + 16, sx0 + 16 + sample.width
    for y, col in ((red_top, red), (green_top, green)):
        paste_ink(img, (text_x0, y), sample, col)

    # dimension lines with extension lines out to them
    xr, xg = sx1 + 18, sx0 - 18
    dashed_h(d, sx1 + 2, xr + 4, sy0, ink)
    dashed_h(d, xg - 4, sx0 - 2, sy0, ink)
    dashed_h(d, text_x1 + 3, xr + 4, red_top, red)
    dashed_h(d, xg - 4, text_x0 - 3, green_top, green)
    dimension_v(d, xr, sy0, red_top, red)
    dimension_v(d, xg, sy0, green_top, green)

    vertical_text(d, xr + 24, sy0 + 4, "首行实际打印距离", label, red, step=15)
    vertical_text(d, xg - 24, sy0 + 4, "首行期望打印距离", label, green, step=15)

    return save_256(img, "sheet.bmp")


# ---------------------------------------------------------------------------
# 116: application icon, 32 x 32, 16 colours


VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
         (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
         (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
         (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def icon():
    S, K = 32, 8
    # the letters are drawn large, stretched to a tall monogram and then
    # reduced with a hard threshold: sixteen colours leave no room for
    # antialiasing
    f = ImageFont.truetype(DEJAVU_CONDENSED_BOLD, 200)
    letters = Image.new("L", (400, 300), 0)
    ImageDraw.Draw(letters).text((10, 10), "QV", font=f, fill=255)
    letters = letters.crop(letters.getbbox())
    big = Image.new("L", (S * K, S * K), 0)
    bw, bh = 29 * K, 25 * K        # leaves a column for the shadow
    big.paste(letters.resize((bw, bh), Image.Resampling.LANCZOS), (K, 3 * K))
    cover = big.resize((S, S), Image.Resampling.BOX).load()

    BRIGHT, DARK = 9, 1
    index = [[0] * S for _ in range(S)]
    for y in range(S):
        for x in range(S):
            if cover[x, y] >= 128:
                index[y][x] = BRIGHT
    # a dark red shadow on the lower right edge gives the letters some body
    for y in range(S):
        for x in range(S):
            if index[y][x] == 0 and x > 0 and y > 0 and index[y - 1][x - 1] == BRIGHT:
                index[y][x] = DARK

    header = struct.pack("<IiiHHIIiiII", 40, S, S * 2, 1, 4, 0,
                         S * S // 2 + S * 4, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in VGA16)
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(S)):
        row = index[y]
        for x in range(0, S, 2):
            xor.append((row[x] << 4) | row[x + 1])
        bits = 0
        for x in range(S):
            bits = (bits << 1) | (1 if row[x] == 0 else 0)
        mask += struct.pack(">I", bits)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", S, S, 16, 0, 1, 4, len(image), 6 + 16)
    path = os.path.join(ICONS, "qv.ico")
    with open(path, "wb") as fh:
        fh.write(directory + entry + image)
    return path


# ---------------------------------------------------------------------------


EXPECTED = {
    "landscape.bmp": (650, 476, 24),
    "logo.bmp": (110, 46, 24),
    "forms.bmp": (543, 306, 8),
    "note.bmp": (195, 41, 8),
    "arrow.bmp": (32, 26, 24),
    "sheet.bmp": (336, 331, 8),
}


def main():
    os.makedirs(BITMAPS, exist_ok=True)
    os.makedirs(ICONS, exist_ok=True)
    only = set(sys.argv[1:])
    makers = [landscape, logo, forms, note, arrow, sheet]
    for make in makers:
        if only and make.__name__ not in only:
            continue
        path = make()
        got = bmp_header(path)
        want = EXPECTED[os.path.basename(path)]
        assert got == want, (path, got, want)
        print("%s %dx%d %d bpp" % ((os.path.relpath(path, ROOT),) + got))
    if not only or "icon" in only:
        print(os.path.relpath(icon(), ROOT), "32x32 4 bpp")


if __name__ == "__main__":
    main()
