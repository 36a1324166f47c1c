#!/usr/bin/env python3
"""make_default_art.py - draws the default end screen, assets/endscreen.ans.

The .ans file is the asset people replace with their own art; this script
is only how ours was drawn, so it can be retouched and drawn again:

    python3 tools/endscreen/make_default_art.py assets/endscreen.ans

The output is the same bytes every time (CP437 with ANSI colour, CR LF line
ends, a SUB and a SAUCE record). Everything stays in screen rows 1-22 and
out of column 80, so no viewer's wrap rule can shift it; rows 23-25 are
left unwritten.
"""

import sys

WIDTH, HEIGHT = 80, 22

# VGA colours (blue in bit 0) and the CP437 blocks the art is made of.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DGREY, LRED, YELLOW, WHITE = 8, 12, 14, 15
FULL, LOWER, LEFT, RIGHT, UPPER = 0xDB, 0xDC, 0xDD, 0xDE, 0xDF
LIGHT, MEDIUM, DARK = 0xB0, 0xB1, 0xB2

# Letters are drawn cell by cell: '#' full block, '_' lower half, '^' upper
# half, '[' left half, ']' right half.
FONT = {
    'C': ["_#######_",
          "##     ^^",
          "##       ",
          "##       ",
          "##       ",
          "##     __",
          "^#######^"],
    'O': ["_#######_",
          "##     ##",
          "##     ##",
          "##     ##",
          "##     ##",
          "##     ##",
          "^#######^"],
    'P': ["########_",
          "##     ##",
          "##     ##",
          "########^",
          "##       ",
          "##       ",
          "##       "],
    'E': ["#########",
          "##       ",
          "##       ",
          "#######  ",
          "##       ",
          "##       ",
          "#########"],
    'R': ["########_",
          "##     ##",
          "##     ##",
          "#######^ ",
          "##   ^#_ ",
          "##    ^#_",
          "##     ##"],
    'W': ["##        ##",
          "##   __   ##",
          "##   ##   ##",
          "##   ##   ##",
          "##   ##   ##",
          "##   ##   ##",
          "^##########^"],
    'N': ["##_     ##",
          "###_    ##",
          "##^#_   ##",
          "## ^#_  ##",
          "##  ^#_ ##",
          "##   ^#_##",
          "##    ^###"],
}
GLYPH = {'#': FULL, '_': LOWER, '^': UPPER, '[': LEFT, ']': RIGHT}
LETTER_GAP = 2

# Copper, top to bottom: a yellow highlight, brown body, dark red foot.
# One (character, foreground, background) per letter row for full cells;
# half blocks take the plain colour of their row.
FILL = [
    (FULL, YELLOW, BLACK),
    (DARK, YELLOW, BROWN),
    (MEDIUM, YELLOW, BROWN),
    (LIGHT, YELLOW, BROWN),
    (FULL, BROWN, BLACK),
    (MEDIUM, LRED, BROWN),
    (DARK, RED, BROWN),
]
PLAIN = [YELLOW, YELLOW, YELLOW, BROWN, BROWN, BROWN, RED]
SHADOW = (LIGHT, RED, BLACK)


def attribute(fg, bg=BLACK):
    return (bg << 4) | fg


class Canvas:
    def __init__(self):
        self.cells = [[None] * WIDTH for _ in range(HEIGHT)]

    def put(self, row, col, char, fg, bg=BLACK):
        assert 0 <= row < HEIGHT and 0 <= col < WIDTH - 1, (row, col)
        self.cells[row][col] = (char, attribute(fg, bg))

    def text(self, row, col, s, fg, bg=BLACK):
        for i, ch in enumerate(s.encode('cp437')):
            self.put(row, col + i, ch, fg, bg)

    def empty(self, row, col):
        return not (0 <= row < HEIGHT and 0 <= col < WIDTH) or self.cells[row][col] is None


def word_mask(word):
    rows = [''] * 7
    for i, letter in enumerate(word):
        gap = ' ' * LETTER_GAP if i < len(word) - 1 else ''
        for r in range(7):
            rows[r] += FONT[letter][r] + gap
    return rows


def draw_word(canvas, word, top, left):
    mask = word_mask(word)
    for r, line in enumerate(mask):
        for c, m in enumerate(line):
            if m == ' ':
                continue
            if m == '#':
                # Light falls from the upper left: outer left edges run a row ahead.
                lit = c == 0 or line[c - 1] == ' '
                canvas.put(top + r, left + c, *FILL[max(r - 1, 0) if lit else r])
            else:
                canvas.put(top + r, left + c, GLYPH[m], PLAIN[r])
    # Drop shadow one cell down and right, wherever it is not covered.
    for r, line in enumerate(mask):
        for c, m in enumerate(line):
            if m != ' ' and canvas.empty(top + r + 1, left + c + 1):
                canvas.put(top + r + 1, left + c + 1, *SHADOW)
    return len(mask[0])


# A small picture at double vertical resolution: each cell shows two
# pixels through the half blocks. '.' is see-through.
BIRD_COLOURS = {'b': BROWN, 'd': RED, 'y': YELLOW, 'o': LRED, 'w': WHITE,
                'g': DGREY, 'l': GREY, 'k': BLACK}
WREN_BIRD = [
    "..dd....................",
    ".dbdd...................",
    ".dbdb...................",
    "..dbdb.......bbbbb......",
    "..bdbdb....bbbbbbbbb....",
    "...bdbdb..bbyyyyyybbb...",
    "...bbdbbbbbbbbbbkbbbbgg.",
    "....bbbbbbbbbbbbbbbbb...",
    "....bdbdbdbbbbyyyyyyb...",
    ".....bdbdbdbbyyyyyyyb...",
    "......bbbbbbyyyyyyyb....",
    ".......bbbbbbyyyyyb.....",
    ".........bbbbbbbbb......",
    "..........g....g........",
    "...dddddddgddddgddddd...",
    ".................dd.....",
]


def draw_pixels(canvas, top, left, picture, colours):
    assert len(picture) % 2 == 0
    for r in range(0, len(picture), 2):
        for c in range(len(picture[r])):
            up, down = (colours.get(picture[r + i][c]) for i in (0, 1))
            if up is None and down is None:
                continue
            up = BLACK if up is None else up
            down = BLACK if down is None else down
            row, col = top + r // 2, left + c
            if up == down:
                canvas.put(row, col, FULL, up)
            elif down < 8:
                canvas.put(row, col, UPPER, up, down)
            elif up < 8:
                canvas.put(row, col, LOWER, down, up)
            else:
                raise ValueError('two bright colours in one cell at row %d, column %d' % (row, col))


def to_ansi(canvas):
    out = bytearray(b'\x1b[0m')
    state = (GREY, False, BLACK)  # colour, bright, background after ESC[0m
    last_row = max(r for r in range(HEIGHT) if any(canvas.cells[r]))
    for r in range(last_row + 1):
        line = canvas.cells[r]
        end = max((c + 1 for c in range(WIDTH) if line[c] is not None), default=0)
        c = 0
        while c < end:
            if line[c] is None:
                run = c
                while line[run] is None:
                    run += 1
                out += b'\x1b[%dC' % (run - c)
                c = run
                continue
            char, attr = line[c]
            want = (attr & 7, bool(attr & 8), attr >> 4)
            if want != state:
                out += sgr(state, want)
                state = want
            out.append(char)
            c += 1
        out += b'\r\n'
    out += b'\x1b[0m'
    return bytes(out)


# ANSI.SYS knows no "bold off", so dropping brightness means a reset.
def sgr(have, want):
    ansi = lambda vga: ((vga & 1) << 2) | (vga & 2) | ((vga & 4) >> 2)
    parts = []
    if have[1] and not want[1]:
        parts.append('0')
        have = (GREY, False, BLACK)
    if want[1] and not have[1]:
        parts.append('1')
    if want[0] != have[0]:
        parts.append(str(30 + ansi(want[0])))
    if want[2] != have[2]:
        parts.append(str(40 + ansi(want[2])))
    return ('\x1b[' + ';'.join(parts) + 'm').encode('ascii')


def sauce(art_size):
    def field(s, n):
        b = s.encode('cp437')
        assert len(b) <= n
        return b + b' ' * (n - len(b))
    record = (b'SAUCE' + b'00' + field('Copper Wren end screen', 35) + field('ZeLT', 20) +
              field('Copper Wren', 20) + b'20261222' + art_size.to_bytes(4, 'little') +
              bytes([1, 1]) + (80).to_bytes(2, 'little') + HEIGHT.to_bytes(2, 'little') +
              bytes(4) + bytes([0, 0]) + b'IBM VGA'.ljust(22, b'\0'))
    assert len(record) == 128
    return record


# A line that fades out to the right, the way BBS-era screens set off text.
def rule(canvas, row):
    canvas.text(row, 2, '\u2590\u2588\u2593\u2592\u2591', BROWN)
    canvas.put(row, 3, FULL, YELLOW)
    line = '\u2500' * 52 + ' \u2500\u2500\u2500 \u2500\u2500 \u2500 \u2500'
    canvas.text(row, 8, line, BROWN)
    canvas.text(row, 8 + len(line) + 2, '\u2591\u2592\u2593\u2588\u258c', RED)


def signature(canvas, row):
    tag = 'Copper Wren'
    handle = '<ZeLT>'
    right = WIDTH - 3
    start = right - len(tag) - 1 - len(handle)
    canvas.text(row, start - 9, '\u2500 \u2500\u2500 \u2500\u2500\u2500 ', DGREY)
    canvas.text(row, start, tag, YELLOW)
    canvas.text(row, start + len(tag) + 1, handle, LRED)


def draw():
    canvas = Canvas()
    draw_word(canvas, 'COPPER', 1, 3)
    draw_word(canvas, 'WREN', 9, 31)
    draw_pixels(canvas, 9, 4, WREN_BIRD, BIRD_COLOURS)
    rule(canvas, 17)
    message = 'Thanks for watching!  Greetings to all who keep the old machines running.'
    canvas.text(19, (WIDTH - len(message)) // 2, message, GREY)
    signature(canvas, 21)
    return canvas


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_default_art.py OUTPUT.ans')
    art = to_ansi(draw())
    with open(sys.argv[1], 'wb') as f:
        f.write(art + b'\x1a' + sauce(len(art)))


if __name__ == '__main__':
    main()
