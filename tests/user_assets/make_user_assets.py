#!/usr/bin/env python3
"""make_user_assets.py - writes the loader inputs a user might bring.

    python3 tests/user_assets/make_user_assets.py [DIR]

CI builds loaders from these (LOADER_PICTURE, LOADER_END_SCREEN,
LOADER_MESSAGE, LOADER_SONG) and runs the host suite on each, so a test
that holds only for our own assets shows up.  Each file takes a path the
defaults do not.  The first set, in DIR:

  picture.png  an 8-bit indexed PNG (the default title is RGB, quantized),
               its palette kept as it is;
  art.ans      UTF-8 ANSI art (the default is CP437), with a few CP437
               glyphs below 20h, positioning escapes and CR LF lines;
  message.txt  CR LF line ends (the default has LF CR), a line end after $;
  song.mid     a format 1 MIDI file: a tempo track with a change of tempo,
               running status, note offs as note ons of velocity 0, three
               instruments from the built-in set, a drum channel that the
               conversion leaves out; about 17 seconds, so it loops several
               times where ours plays once.

The second set, in DIR/second, unlike the first and under awkward names:

  lake in autumn (768 x 512).jpg
               a camera's JPEG (4:2:0) of a photo-like scene with fine
               detail and noise, 3:2: scaled down, letterboxed, quantized
               with dithering;
  art 'utf-8'.ans
               UTF-8 art with a byte-order mark and LF lines of 80 columns:
               characters CP437 has and some it has not, 256-colour and RGB
               inks, a bright background;
  message for $USER.txt
               UTF-8 with LF line ends, which the message check converts;
  jingle & co.mid
               a format 0 MIDI file of 0.84 s, shorter than the fade, with
               drums, a pitch bend and the sustain pedal.

The files are committed; this script says how they were made and makes
them again, byte for byte (standard library only).
"""

import heapq
import math
import os
import struct
import sys
import zlib

# --- picture: 640 x 480, 8-bit indexed --------------------------------------


def palette():
    """256 colours: a hue wheel at two brightnesses, greys at the end."""
    out = bytearray()
    for i in range(224):
        hue = (i % 112) / 112.0
        light = 1.0 if i < 112 else 0.55
        rgb = []
        for shift in (0.0, 1 / 3, 2 / 3):
            v = 0.5 + 0.5 * math.cos(2 * math.pi * (hue - shift))
            rgb.append(int(round(255 * light * v)))
        out += bytes(rgb)
    for i in range(32):
        out += bytes([i * 255 // 31] * 3)
    return bytes(out)


def picture_rows():
    rows = []
    for y in range(480):
        row = bytearray(640)
        for x in range(640):
            dx, dy = x - 400, y - 200
            ring = int(math.hypot(dx, dy) / 6)
            if dx * dx + dy * dy < 150 * 150:
                row[x] = ring % 112  # bright rings
            elif (x + y) // 40 % 2:
                row[x] = 112 + (x // 5 + y // 15) % 112  # dim diagonal bands
            else:
                row[x] = 224 + (y * 32 // 480)  # a grey ramp down the screen
        # A frame one pixel wide in the brightest grey: the edges matter.
        if y in (0, 479):
            row[:] = bytes([255]) * 640
        row[0] = row[639] = 255
        rows.append(bytes(row))
    return rows


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_png(path):
    raw = b"".join(b"\x00" + r for r in picture_rows())
    data = (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 640, 480, 8, 3, 0, 0, 0))
            + png_chunk(b"PLTE", palette())
            + png_chunk(b"IDAT", zlib.compress(raw, 9))
            + png_chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


# --- end screen: UTF-8 ANSI art ----------------------------------------------

ESC = "\x1b["


def art():
    lines = []
    top = "╔" + "═" * 76 + "╗"
    lines.append(f"{ESC}0m{ESC}2J{ESC}1;1H{ESC}1;36m {top}")
    for row in range(2, 22):
        inner = ""
        if row == 5:
            inner = f"{ESC}1;33m" + "▓▒░ S A M P L E   S H O W ░▒▓".center(76) + f"{ESC}1;36m"
        elif row == 8:
            inner = f"{ESC}0;32m" + "a loader built from a user's own files".center(76) + f"{ESC}1;36m"
        elif row == 11:
            notes = "♫ ♪ ☺ ♫ ♪ ☺ ♫"
            inner = f"{ESC}7;35m" + notes.center(76) + f"{ESC}27;1;36m"
        elif 14 <= row <= 18:
            shade = "█▓▒░ "[(row - 14) % 5]
            colour = 31 + (row - 14)
            inner = f"{ESC}0;{colour};4{(row - 14) % 8}m" + (shade * 38 + "▄▀" * 19) + f"{ESC}0;1;36m"
        else:
            inner = " " * 76
        lines.append(f" ║{inner}║")
    lines.append(" ╚" + "═" * 76 + "╝")
    # Straight to row 23 and back: the last visible row, then the cursor
    # moves that must not draw.
    lines.append(f"{ESC}23;30H{ESC}0;37mend of the art{ESC}s{ESC}5D{ESC}u{ESC}0m")
    return "\r\n".join(lines) + "\r\n"


# --- message: CR LF lines -----------------------------------------------------

MESSAGE = ("This show needs a Super VGA card: Paradise, Trident,\r\n"
           "Tseng ET3000 or ET4000, or any with a VESA BIOS.\r\n"
           "(It found none, so it ends here & now.)\r\n"
           "$\r\n")

# --- song: a format 1 MIDI file -----------------------------------------------

PPQ = 192


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track(events, end=0):
    """events: (tick, bytes) in any order; the same tick keeps its order.
    Running status is used wherever the status repeats.  The track ends
    with its last event, or at tick `end` if that is later."""
    body = bytearray()
    now, status = 0, None
    for tick, msg in sorted(events, key=lambda e: e[0]):
        body += vlq(tick - now)
        now = tick
        if msg[0] < 0xF0 and msg[0] == status:
            body += msg[1:]
        else:
            body += msg
            status = msg[0] if msg[0] < 0xF0 else None
    body += vlq(max(0, end - now)) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def note_events(channel, notes, velocity, gate=0.85):
    """notes: (start in quarters, length in quarters, key or a tuple of
    keys).  Note offs are note ons of velocity 0."""
    out = []
    for start, length, keys in notes:
        keys = keys if isinstance(keys, tuple) else (keys,)
        on, off = int(start * PPQ), int((start + length * gate) * PPQ)
        for k in keys:
            out.append((on, bytes([0x90 | channel, k, velocity])))
        for k in keys:
            out.append((off, bytes([0x90 | channel, k, 0])))
    return out


def melody():
    # An air of our own in D minor, 3/4, eight bars twice, the second time
    # an octave lower in its last four bars.
    bars = [
        [(0, 1, 62), (1, 1, 65), (2, 1, 69)],
        [(0, 2, 67), (2, 1, 65)],
        [(0, 1, 64), (1, 1, 65), (2, 1, 67)],
        [(0, 3, 69)],
        [(0, 1, 70), (1, 1, 69), (2, 1, 67)],
        [(0, 2, 65), (2, 1, 64)],
        [(0, 1, 62), (1, 1, 61), (2, 1, 64)],
        [(0, 3, 62)],
    ]
    out = []
    for rep in range(2):
        for b, bar in enumerate(bars):
            for start, length, key in bar:
                low = -12 if rep == 1 and b >= 4 else 0
                out.append(((rep * 8 + b) * 3 + start, length, key + low))
    return out


def bass():
    roots = [50, 46, 45, 45, 43, 46, 45, 50]
    out = []
    for rep in range(2):
        for b, root in enumerate(roots):
            t = (rep * 8 + b) * 3
            out.append((t, 1, root - 12))
            out.append((t + 1, 2, root))
    return out


def chords():
    shapes = [(62, 65, 69), (62, 65, 70), (61, 64, 69), (61, 64, 67),
              (62, 67, 70), (62, 65, 70), (61, 64, 67), (62, 65, 69)]
    return [((rep * 8 + b) * 3, 3, tuple(k - 12 for k in shape))
            for rep in range(2) for b, shape in enumerate(shapes)]


def drums():
    return [(beat, 0.25, 42 if beat % 3 else 36) for beat in range(48)]


def write_midi(path):
    # 150 quarter notes a minute, then 120 from the second time through.
    tempo = [(0, b"\xff\x51\x03" + (400000).to_bytes(3, "big")),
             (24 * PPQ, b"\xff\x51\x03" + (500000).to_bytes(3, "big")),
             (0, b"\xff\x58\x04\x03\x02\x18\x08"),
             (0, b"\xff\x03\x0bSample show")]
    tracks = [
        track(tempo),
        # Flute (73), fingered bass (33), strings (48): three families.
        track([(0, b"\xc0\x49")] + note_events(0, melody(), 110)),
        track([(0, b"\xc1\x21")] + note_events(1, bass(), 90, gate=0.7)),
        track([(0, b"\xc2\x30")] + note_events(2, chords(), 60, gate=0.95)),
        track([(0, b"\xc9\x00")] + note_events(9, drums(), 100, gate=0.5)),
    ]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    with open(path, "wb") as f:
        f.write(header + b"".join(tracks))


# --- the second set ------------------------------------------------------------
#
# Unlike the first set at every turn: a photo that must be scaled and
# dithered, a song shorter than the fade, UTF-8 art with LF lines and a
# byte-order mark, a message the message check converts.  The names are
# awkward on purpose: the build hands them on as they are.

SECOND = {
    "picture": "lake in autumn (768 x 512).jpg",
    "art": "art 'utf-8'.ans",
    "message": "message for $USER.txt",
    "song": "jingle & co.mid",
}


def lcg(seed):
    """A repeatable stream of numbers in 0..1."""
    while True:
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        yield seed / 0x7FFFFFFF


def ridge_line(n, seed):
    """Smoothed random heights along n columns, coarse to fine, 0..~2."""
    g = lcg(seed)
    out = [0.0] * n
    amp, period = 1.0, n / 3
    for _ in range(6):
        pts = [next(g) for _ in range(int(n / period) + 3)]
        for x in range(n):
            f = x / period
            t = f - int(f)
            t = t * t * (3 - 2 * t)
            out[x] += amp * (pts[int(f)] * (1 - t) + pts[int(f) + 1] * t)
        amp, period = amp / 2, period / 2.2
    return out


def noise_2d(w, h, cell, seed):
    """Value noise on a grid of `cell` pixels, wrapping, 0..1."""
    g = lcg(seed)
    gw, gh = w // cell + 2, h // cell + 2
    pts = [[next(g) for _ in range(gw)] for _ in range(gh)]

    def at(x, y):
        fx, fy = x / cell, y / cell
        tx, ty = fx - int(fx), fy - int(fy)
        tx, ty = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
        i, j = int(fx) % (gw - 1), int(fy) % (gh - 1)
        top = pts[j][i] * (1 - tx) + pts[j][i + 1] * tx
        bottom = pts[j + 1][i] * (1 - tx) + pts[j + 1][i + 1] * tx
        return top * (1 - ty) + bottom * ty

    return at


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def photo_rows(w, h):
    """An autumn lake in the late afternoon: sky, sun, clouds, a far ridge,
    woods of many colours leaf by leaf, all mirrored in rippling water, and
    a camera's noise: over a hundred thousand colours, fine detail."""
    horizon = int(h * 0.58)
    near, far = ridge_line(w, 7), ridge_line(w, 11)
    sun_x, sun_y, sun_r = w * 0.7, h * 0.16, h * 0.05
    fields = [noise_2d(w, h, c, 20 + c) for c in (48, 20, 9)]

    def cloud(x, y):
        v = fields[0](x, y * 2.5) * 0.6 + fields[1](x, y * 2.5) * 0.3 + fields[2](x, y * 2) * 0.1
        return min(1.0, max(0.0, v - 0.5) * 2.5)

    def land(x, y):
        t = y / horizon
        c = mix((40, 90, 190), (170, 200, 235), t)
        d = math.hypot(x - sun_x, y - sun_y)
        glow = math.exp(-d / (sun_r * 3))
        c = mix(c, (255, 240, 200), glow * 0.8)
        c = mix(c, mix((200, 205, 220), (255, 250, 235), glow), cloud(x, y))
        if d < sun_r:
            c = mix((255, 252, 240), c, (d / sun_r) ** 6)
        if y > horizon - h * (0.08 + 0.10 * far[x]):
            c = mix(c, (95, 110, 150), 0.8)
        near_top = horizon - h * (0.04 + 0.22 * near[x])
        if y > near_top:
            # Hue and light vary leaf by leaf: reds, oranges, yellows, a
            # few greens, in the shade deeper down.
            hue = fields[1](x * 3, y * 3)
            leaf = fields[2](x * 5, y * 5)
            c = mix(mix((190, 50, 25), (235, 190, 40), hue), (60, 130, 50), max(0.0, hue - 0.65) * 2.8)
            c = mix((35, 25, 20), c, 0.25 + 0.75 * leaf * (1 - 0.5 * (y - near_top) / (h * 0.3)))
        return c

    top = [[land(x, y) for x in range(w)] for y in range(horizon)]
    grain = lcg(3)
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            if y < horizon:
                c = top[y][x]
            else:
                depth = (y - horizon) / (h - horizon)
                ripple = math.sin(y * 1.3 + math.sin(x * 0.07) * 3) * (1 + 6 * depth)
                c = top[2 * horizon - 1 - y][min(w - 1, max(0, int(x + ripple)))]
                c = mix(c, (20, 40, 60), 0.25 + 0.45 * depth)
            row += bytes(max(0, min(255, int(v + (next(grain) - 0.5) * 16 + 0.5))) for v in c)
        rows.append(bytes(row))
    return rows


# A baseline JPEG writer, as a camera's photo comes: 4:2:0, with
# quantizing and Huffman tables of our own.


def zigzag_order():
    """(row, column) of each coefficient in the order the file lists them."""
    order = []
    for s in range(15):
        cells = [(i, s - i) for i in range(8) if 0 <= s - i < 8]
        order += cells if s % 2 else cells[::-1]
    return order


ZIGZAG = zigzag_order()
COS = [[math.cos((2 * x + 1) * u * math.pi / 16) * (math.sqrt(0.5) if u == 0 else 1.0) for x in range(8)]
       for u in range(8)]


def quant_table(base, slope):
    """Coarser steps for finer detail, in zigzag order."""
    return [max(1, min(255, round(base * (1 + slope * (u + v))))) for u, v in ZIGZAG]


def dct_quantized(block, table):
    """An 8 x 8 block of samples (level-shifted) to quantized coefficients
    in zigzag order."""
    rows = [[sum(COS[u][x] * block[y][x] for x in range(8)) / 2 for u in range(8)] for y in range(8)]
    coef = [[sum(COS[v][y] * rows[y][u] for y in range(8)) / 2 for u in range(8)] for v in range(8)]
    return [round(coef[v][u] / table[i]) for i, (v, u) in enumerate(ZIGZAG)]


def bit_size(n):
    return abs(n).bit_length()


def block_symbols(coefs, previous_dc):
    """(symbol, extra bits, their count) for one block: the DC difference,
    then runs of zeros and values, ending with an end-of-block."""
    out = []
    diff = coefs[0] - previous_dc
    size = bit_size(diff)
    out.append(("dc", size, diff if diff >= 0 else diff + (1 << size) - 1, size))
    run = 0
    for c in coefs[1:]:
        if c == 0:
            run += 1
            continue
        while run > 15:
            out.append(("ac", 0xF0, 0, 0))
            run -= 16
        size = bit_size(c)
        out.append(("ac", (run << 4) | size, c if c >= 0 else c + (1 << size) - 1, size))
        run = 0
    if run:
        out.append(("ac", 0x00, 0, 0))
    return out


def huffman_lengths(counts):
    """Code lengths of at most 16 bits for the symbols counted, with one
    extra code kept back so that no code is all ones."""
    counts = dict(counts)
    while True:
        heap = [(n, i, (s,)) for i, (s, n) in enumerate(sorted(counts.items()))]
        heap.append((0, len(heap), (256,)))  # the code kept back
        heapq.heapify(heap)
        lengths = {s: 0 for s in list(counts) + [256]}
        order = len(heap)
        while len(heap) > 1:
            a, b = heapq.heappop(heap), heapq.heappop(heap)
            for s in a[2] + b[2]:
                lengths[s] += 1
            heapq.heappush(heap, (a[0] + b[0], order, a[2] + b[2]))
            order += 1
        if max(lengths.values()) <= 16:
            return lengths
        counts = {s: (n + 1) // 2 for s, n in counts.items()}


def huffman_table(counts):
    """The DHT's 16 counts and symbols, and each symbol's (code, length)."""
    lengths = huffman_lengths(counts)
    ranked = sorted((n, s) for s, n in lengths.items())
    codes, code = {}, 0
    for length in range(1, 17):
        for n, s in ranked:
            if n == length:
                codes[s] = (code, length)
                code += 1
        code <<= 1
    del codes[256]
    bits = [sum(1 for s, (c, n) in codes.items() if n == length) for length in range(1, 17)]
    symbols = [s for n, s in ranked if s != 256]
    return bytes(bits) + bytes(symbols), codes


class BitWriter:
    def __init__(self):
        self.out, self.acc, self.count = bytearray(), 0, 0

    def put(self, value, count):
        self.acc, self.count = (self.acc << count) | value, self.count + count
        while self.count >= 8:
            self.count -= 8
            byte = (self.acc >> self.count) & 0xFF
            self.out += b"\xff\x00" if byte == 0xFF else bytes([byte])
        self.acc &= (1 << self.count) - 1

    def flush(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)
        return bytes(self.out)


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def write_jpeg(path, rows, w, h):
    """rows: w x h RGB bytes.  4:2:0, as cameras write it."""
    ycc = [[], [], []]
    for r in rows:
        line = [[], [], []]
        for x in range(w):
            R, G, B = r[3 * x], r[3 * x + 1], r[3 * x + 2]
            line[0].append(0.299 * R + 0.587 * G + 0.114 * B - 128)
            line[1].append(-0.168736 * R - 0.331264 * G + 0.5 * B)
            line[2].append(0.5 * R - 0.418688 * G - 0.081312 * B)
        for c in range(3):
            ycc[c].append(line[c])
    mw, mh = (w + 15) // 16, (h + 15) // 16

    def sample(c, x, y, scale):
        if scale == 1:
            return ycc[c][min(y, h - 1)][min(x, w - 1)]
        xs, ys = [min(2 * x + i, w - 1) for i in (0, 1)], [min(2 * y + j, h - 1) for j in (0, 1)]
        return sum(ycc[c][b][a] for a in xs for b in ys) / 4

    tables = [quant_table(4, 0.9), quant_table(6, 1.2)]
    symbols, dc = [], [0, 0, 0]
    for my in range(mh):
        for mx in range(mw):
            units = [(0, 2 * mx + i, 2 * my + j, 1) for j in (0, 1) for i in (0, 1)] + [(1, mx, my, 2), (2, mx, my, 2)]
            for c, bx, by, scale in units:
                block = [[sample(c, bx * 8 + x, by * 8 + y, scale) for x in range(8)] for y in range(8)]
                coefs = dct_quantized(block, tables[min(c, 1)])
                symbols.append((min(c, 1), block_symbols(coefs, dc[c])))
                dc[c] = coefs[0]
    counts = {(k, t): {} for k in ("dc", "ac") for t in (0, 1)}
    for t, syms in symbols:
        for kind, s, _, _ in syms:
            counts[(kind, t)][s] = counts[(kind, t)].get(s, 0) + 1
    dht, codes = b"", {}
    for (kind, t), n in counts.items():
        table, codes[(kind, t)] = huffman_table(n)
        dht += bytes([(0x10 if kind == "ac" else 0x00) | t]) + table
    bits = BitWriter()
    for t, syms in symbols:
        for kind, s, extra, size in syms:
            code, length = codes[(kind, t)][s]
            bits.put(code, length)
            if size:
                bits.put(extra, size)
    data = (b"\xff\xd8"
            + segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
            + segment(0xDB, b"\x00" + bytes(tables[0]) + b"\x01" + bytes(tables[1]))
            + segment(0xC0, struct.pack(">BHHB", 8, h, w, 3) + b"\x01\x22\x00\x02\x11\x01\x03\x11\x01")
            + segment(0xC4, dht)
            + segment(0xDA, b"\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00")
            + bits.flush() + b"\xff\xd9")
    with open(path, "wb") as f:
        f.write(data)


def write_photo(path, w=768, h=512):
    # 3:2 as a camera takes it: scaled down by 5/6 and letterboxed.
    write_jpeg(path, photo_rows(w, h), w, h)


def second_art():
    """23 rows of 80 columns, LF line ends, a byte-order mark: box lines,
    blocks, suits, accents, Greek and maths that CP437 has; a few it has
    not (rounded corners, heavy lines, quotes, a dash, Braille) that take
    look-alikes; 256-colour and RGB inks; a bright background."""
    c256 = f"{ESC}38;5;214m"  # orange, to the nearest of 16
    rgb = f"{ESC}38;2;90;200;255m"  # sky blue
    lines = [f"{ESC}0m{ESC}2J{ESC}H{c256}┌" + "─" * 78 + "┐"]
    blank = " " * 78
    body = [
        blank,
        f"{ESC}1;97;104m" + "  ░▒▓█ D U S K ─ a second show █▓▒░  ".center(78) + f"{ESC}0;{c256[2:]}",
        blank,
        f"{rgb}" + "Café · naïve · señor · Ünïcödé · ½ ¼ · £ ¥ ƒ".center(78) + c256,
        f"{ESC}32m" + "α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩ ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ²".center(78) + c256,
        f"{ESC}31m" + "♠ ♣ ♥ ♦  ☺ ☻ ♪ ♫ ☼ ►◄ ↕ ‼ ¶ § ▬ ↨ ↑ ↓ → ← ∟ ↔ ▲ ▼".center(78) + c256,
        blank,
        f"{ESC}33m" + "╭━━━━━━━━━━╮   “quoted” — said   ⠿⣿⡇   ╰━━━━━━━━━━╯".center(78) + c256,
        blank,
    ]
    for i in range(9):
        ink, paper = 31 + i % 7, 40 + (i + 3) % 8
        body.append(f"{ESC}{ink};{paper}m" + ("▀▄" * 13 + "▌▐" * 13 + "░▒▓" * 4 + "█" * 14)[:78] + f"{ESC}0;{c256[2:]}")
    body += [blank, f"{ESC}0;36m" + "the end, in UTF-8".rjust(76) + "  " + c256, blank]
    for text in body:
        lines.append("│" + text + "│")
    lines.append("└" + "─" * 78 + "┘" + f"{ESC}0m")
    return "\ufeff" + "\n".join(lines) + "\n"


# UTF-8 with LF line ends: each line end becomes CR LF, the text CP437, the
# dash and the bullet (which DOS would ring as a bell) look-alikes.
SECOND_MESSAGE = ("Désolé: this show wants a Super VGA card \u2013 none here.\n"
                  "\u2022 Paradise, Trident, Tseng ET3000 or ET4000,\n"
                  "\u2022 or any card with a VESA BIOS.  À bientôt \u263a\n"
                  "$\n")

JINGLE_PPQ = 480


def write_jingle(path):
    """A format 0 MIDI file of 0.77 s, less than the fade's 64 retraces:
    a rising lead with a bend, a chord, a bass held by the pedal, drums."""
    q = JINGLE_PPQ
    s16 = q // 4
    events = [
        (0, b"\xff\x03\x06Jingle"),
        (0, b"\xff\x51\x03" + (480000).to_bytes(3, "big")),  # 125 a minute
        (0, b"\xc0\x38"),  # trumpet
        (0, b"\xc1\x26"),  # synth bass
        (0, b"\xc2\x30"),  # strings
        (0, b"\xb2\x07\x5a"),
        (0, b"\xb1\x40\x7f"),
    ]
    for i, key in enumerate((67, 72, 76, 79)):
        events.append((i * s16, bytes([0x90, key, 100])))
        events.append((i * s16 + s16 - 10, bytes([0x80, key, 64])))
    # The last note of the lead bends up a semitone (of the default two)
    # and back before it ends.
    for t, bend in ((3 * s16 + 20, 0x2800), (3 * s16 + 40, 0x3000), (3 * s16 + 80, 0x2000)):
        events.append((t, bytes([0xE0, bend & 0x7F, bend >> 7])))
    events.append((0, b"\x91\x30\x5a"))
    events.append((s16, b"\x81\x30\x40"))  # held on by the pedal
    events.append((q + q // 2, b"\xb1\x40\x00"))
    for key in (72, 76, 79, 84):
        events.append((q, bytes([0x92, key, 80])))
        events.append((q + q // 2, bytes([0x82, key, 64])))
    for t, key in ((0, 36), (2 * s16, 42), (q, 38), (q, 49)):
        events.append((t, bytes([0x99, key, 110])))
        events.append((t + s16 // 2, bytes([0x89, key, 0])))
    # A sixteenth of quiet after the last note, before the end of the track.
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, q) + track(events, end=q + q // 2 + s16))


def write_second_set(out):
    os.makedirs(out, exist_ok=True)
    write_photo(os.path.join(out, SECOND["picture"]))
    with open(os.path.join(out, SECOND["art"]), "wb") as f:
        f.write(second_art().encode("utf-8"))
    with open(os.path.join(out, SECOND["message"]), "wb") as f:
        f.write(SECOND_MESSAGE.encode("utf-8"))
    write_jingle(os.path.join(out, SECOND["song"]))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(out, "picture.png"))
    with open(os.path.join(out, "art.ans"), "wb") as f:
        f.write(art().encode("utf-8"))
    with open(os.path.join(out, "message.txt"), "wb") as f:
        f.write(MESSAGE.encode("ascii"))
    write_midi(os.path.join(out, "song.mid"))
    write_second_set(os.path.join(out, "second"))


if __name__ == "__main__":
    main()
