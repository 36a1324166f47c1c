#!/usr/bin/env python3
"""score_to_midi.py - turns a text score into a Standard MIDI File.

    python3 tools/song/score/score_to_midi.py [--songbank PATH] [--] SCORE INSTRUMENTS OUTPUT.mid

The score is written to be read and changed by a musician; the build turns
it into MIDI and mksong turns that into the loader's CMF song.  The
instrument file (a text list of FM patches, or a bank, as mksong reads it)
gives the program number of each instrument named in the score; a name
given to several programs means the lowest.  The file is read by mksong's
own reader through the songbank tool (built beside mksong): --songbank, or
else $SONGBANK, or else songbank on the PATH.

The score, line by line ("#" at the start of a word begins a comment):

    tempo 130.909              quarter notes a minute at the start
    meter 4/4                  the bar every part is measured in
    voice lead channel 1 instrument lead velocity 100 gate 0.9
                               a voice: its MIDI channel (1-16), the patch
                               it plays, its velocity (1-127) and how much
                               of each note's length it sounds (0-1)
    part A                     a part: a stretch of bars, one line a voice
      lead | b3/8 c#4 d4 e4 f#4 d4 f#4/4 | ... |
      lead v80 | ... |         a line may set its own velocity
      tempo | 130.909/1 | 110/4 100/4 90/4 80/4 |
                               tempo changes inside the part, as tempos
                               with lengths, bar by bar
    play intro A B A           the parts in order: the song

A voice's lines in a part follow on from one another; every voice of a
part must have the same number of bars, and a voice without a line rests.

Notes: a name, accidentals (# sharp, b flat, ## and bb), an octave
(c4 is middle C), then an optional length: /1 /2 /4 /8 /16 /32, with dots
(/4. is a dotted quarter) or t for a triplet (/8t).  A note without a
length takes the one before it in the part (a quarter at a part's start).
r is a rest, <f#3 b3 d4>/2 a chord; > after a note accents it, _ holds it
for nearly its whole length whatever the voice's gate, ~ ties it to the next
note of the same pitch, and % repeats the bar before it.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys

PPQ = 480
WHOLE = 4 * PPQ
ACCENT = 24
TENUTO_GAP = WHOLE // 128  # a held note ends this much before the next

NOTE_BASE = {'c': 0, 'd': 2, 'e': 4, 'f': 5, 'g': 7, 'a': 9, 'b': 11}
NOTE_RE = re.compile(r'^([a-g])(#{1,2}|b{1,2})?(\d)$')
COMMENT_RE = re.compile(r'(^|\s)#.*$')  # a # inside a word is a sharp
TOKEN_RE = re.compile(r'<[^>]*>\S*|\S+')
SUFFIX_RE = re.compile(r'^(?:/(1|2|4|8|16|32)(\.{0,2})(t?))?(>?)(_?)(~?)$')


class ScoreError(Exception):
    pass


def parse_pitch(text, where):
    m = NOTE_RE.match(text)
    if not m:
        raise ScoreError(f"{where}: \"{text}\" is not a note (such as c4, f#3 or bb2)")
    name, accidentals, octave = m.group(1), m.group(2) or '', int(m.group(3))
    shift = accidentals.count('#') - accidentals.count('b')
    key = 12 * (octave + 1) + NOTE_BASE[name] + shift
    if not 0 <= key <= 127:
        raise ScoreError(f"{where}: {text} is outside MIDI's keys")
    return key


def parse_length(number, dots, triplet, where):
    length = WHOLE // int(number)
    if dots == '.':
        length = length * 3 // 2
    elif dots == '..':
        length = length * 7 // 4
    if triplet:
        if length * 2 % 3:
            raise ScoreError(f"{where}: that triplet does not fall on the pulse grid")
        length = length * 2 // 3
    return length


def parse_tempo(text, where):
    try:
        bpm = float(text)
    except ValueError:
        raise ScoreError(f"{where}: \"{text}\" is not a tempo in quarter notes a minute") from None
    if not 1 <= bpm <= 1000:
        raise ScoreError(f"{where}: a tempo of {text} is out of range")
    return round(60_000_000 / bpm)


class Voice:
    def __init__(self, name, channel, program, velocity, gate):
        self.name, self.channel, self.program = name, channel, program
        self.velocity, self.gate = velocity, gate


def bar_tokens(line_rest, where):
    """The bars of a line: lists of tokens between the bar lines."""
    text = line_rest.strip()
    if not text.startswith('|') or not text.endswith('|'):
        raise ScoreError(f"{where}: a part's line starts and ends with a bar line |")
    return [TOKEN_RE.findall(bar) for bar in text[1:-1].split('|')]


class Part:
    def __init__(self, name):
        self.name = name
        self.bars = {}  # voice name (or 'tempo') -> list of (tokens, where, velocity)


def read_score(path, programs):
    tempo = None
    meter = None
    voices = {}
    parts = {}
    order = []
    part = None
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    for number, raw in enumerate(lines, 1):
        where = f"{path}:{number}"
        line = COMMENT_RE.sub('', raw).strip()
        if not line:
            continue
        words = line.split()
        head = words[0]
        if head == 'tempo' and len(words) == 2 and part is None:
            tempo = parse_tempo(words[1], where)
        elif head == 'meter' and len(words) == 2:
            m = re.match(r'^(\d+)/(1|2|4|8|16)$', words[1])
            if not m or int(m.group(1)) == 0:
                raise ScoreError(f"{where}: \"{words[1]}\" is not a meter such as 4/4 or 6/8")
            meter = (int(m.group(1)), int(m.group(2)))
        elif head == 'voice':
            voices_line(words, where, voices, programs)
        elif head == 'part' and len(words) == 2:
            if words[1] in parts:
                raise ScoreError(f"{where}: the part {words[1]} is already written")
            part = parts[words[1]] = Part(words[1])
        elif head == 'play':
            for name in words[1:]:
                if name not in parts:
                    raise ScoreError(f"{where}: there is no part called {name}")
                order.append(parts[name])
        elif part is not None and '|' in line:
            label, rest = line.split('|', 1)
            label_words = label.split()
            voice = label_words[0] if label_words else ''
            if voice != 'tempo' and voice not in voices:
                raise ScoreError(f"{where}: there is no voice called \"{voice}\"")
            velocity = None
            for w in label_words[1:]:
                m = re.match(r'^v(\d+)$', w)
                if not m or not 1 <= int(m.group(1)) <= 127:
                    raise ScoreError(f"{where}: \"{w}\" is not a velocity such as v90")
                velocity = int(m.group(1))
            for tokens in bar_tokens('|' + rest, where):
                part.bars.setdefault(voice, []).append((tokens, where, velocity))
        else:
            raise ScoreError(f"{where}: cannot read \"{line}\"")
    if tempo is None or meter is None:
        raise ScoreError(f"{path}: the score needs a tempo and a meter before its parts")
    if not order:
        raise ScoreError(f"{path}: the score plays no parts (a play line lists them)")
    return tempo, meter, voices, order


def voices_line(words, where, voices, programs):
    if len(words) < 2 or len(words) % 2:
        raise ScoreError(f"{where}: a voice line is: voice NAME channel N instrument NAME [velocity V] [gate G]")
    name = words[1]
    fields = dict(zip(words[2::2], words[3::2]))
    unknown = set(fields) - {'channel', 'instrument', 'velocity', 'gate'}
    if unknown or 'channel' not in fields or 'instrument' not in fields:
        raise ScoreError(f"{where}: a voice line is: voice NAME channel N instrument NAME [velocity V] [gate G]")
    try:
        channel = int(fields['channel'])
        velocity = int(fields.get('velocity', '100'))
        gate = float(fields.get('gate', '1'))
    except ValueError:
        raise ScoreError(f"{where}: channel and velocity are whole numbers, gate a fraction") from None
    if not 1 <= channel <= 16 or not 1 <= velocity <= 127 or not 0 < gate <= 1:
        raise ScoreError(f"{where}: channel goes from 1 to 16, velocity from 1 to 127, gate up to 1")
    if fields['instrument'] not in programs:
        raise ScoreError(f"{where}: the instrument file has no patch called {fields['instrument']}")
    voices[name] = Voice(name, channel - 1, programs[fields['instrument']], velocity, gate)


def read_programs(path, songbank):
    """Patch names to program numbers, from an instrument file as mksong
    reads it: songbank prints what mksong takes from the file."""
    try:
        run = subprocess.run([songbank, '--', path], capture_output=True, encoding='utf-8', errors='replace')
    except OSError as e:
        raise ScoreError(f"{songbank}: cannot be run ({e.strerror}); give the built songbank tool with "
                         f"--songbank") from e
    if run.returncode != 0:
        raise ScoreError(run.stderr.strip().removeprefix('songbank: ').rstrip('.'))
    programs = {}
    for entry in json.loads(run.stdout)['programs']:
        programs.setdefault(entry['name'], entry['program'])
    return programs


def play(tempo, meter, voices, order):
    """The song as timed events: (pulse, kind, data) per track."""
    bar_length = WHOLE * meter[0] // meter[1]
    tempos = [(0, tempo)]
    notes = {name: [] for name in voices}  # (start, length, keys, velocity, tied)
    start = 0
    for part in order:
        counts = {len(bars) for bars in part.bars.values()}
        if len(counts) > 1:
            lengths = ', '.join(f"{v} {len(b)}" for v, b in part.bars.items())
            raise ScoreError(f"part {part.name}: its voices have different numbers of bars ({lengths})")
        bars = counts.pop() if counts else 0
        for voice, lines in part.bars.items():
            length = PPQ
            at = start
            previous = None
            for index, (tokens, where, velocity) in enumerate(lines):
                if tokens == ['%']:
                    if previous is None:
                        raise ScoreError(f"{where}: % repeats the bar before it, and there is none")
                    tokens = previous
                previous = tokens
                bar_start = at
                for token in tokens:
                    at, length = play_token(token, at, length, voice, voices, notes, tempos, velocity, where)
                if at - bar_start != bar_length:
                    raise ScoreError(
                        f"{where}: bar {index + 1} of part {part.name} for {voice} is "
                        f"{(at - bar_start) / PPQ:g} quarter notes long; a {meter[0]}/{meter[1]} bar is "
                        f"{bar_length / PPQ:g}")
        start += bars * bar_length
    return start, tempos, notes


def play_token(token, at, length, voice, voices, notes, tempos, velocity, where):
    if token.startswith('<'):
        split = token.find('>') + 1
    else:
        split = next((i for i, c in enumerate(token) if c in '/>_~'), len(token))
    body = token[:split]
    m = SUFFIX_RE.match(token[split:]) if split else None
    if not m:
        raise ScoreError(f"{where}: cannot read \"{token}\" (a note, rest or chord, then /length, > or ~)")
    number, dots, triplet, accent, tenuto, tie = m.groups()
    if number:
        length = parse_length(number, dots, triplet, where)
    elif dots or triplet:
        raise ScoreError(f"{where}: \"{token}\" has dots or a triplet mark but no length")
    if voice == 'tempo':
        tempos.append((at, parse_tempo(body, where)))
        return at + length, length
    if body == 'r':
        if accent or tenuto or tie:
            raise ScoreError(f"{where}: a rest cannot be accented, held or tied")
        return at + length, length
    if body.startswith('<') and body.endswith('>'):
        keys = tuple(sorted(parse_pitch(p, where) for p in body[1:-1].split()))
        if not keys:
            raise ScoreError(f"{where}: an empty chord")
    else:
        keys = (parse_pitch(body, where),)
    v = voices[voice]
    vel = velocity or v.velocity
    if accent:
        vel = min(127, vel + ACCENT)
    line = notes[voice]
    if line and line[-1][4]:
        last = line[-1]
        if last[2] != keys or last[0] + last[1] != at:
            raise ScoreError(f"{where}: {token} follows a tie (~) but is not the same note")
        line[-1] = (last[0], last[1] + length, keys, last[3], bool(tie), bool(tenuto))
    else:
        line.append((at, length, keys, vel, bool(tie), bool(tenuto)))
    return at + length, length


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track_chunk(events, end):
    """events: (pulse, order, bytes) in any order; running status where it can."""
    data = bytearray()
    now = 0
    status = None
    for pulse, _, message in sorted(events, key=lambda e: (e[0], e[1])):
        data += vlq(pulse - now)
        now = pulse
        if message[0] < 0xF0 and message[0] == status:
            data += message[1:]
        else:
            data += message
            status = message[0] if message[0] < 0xF0 else None
    data += vlq(end - now) + b'\xff\x2f\x00'
    return b'MTrk' + struct.pack('>I', len(data)) + bytes(data)


def write_midi(path, end, tempos, meter, voices, notes):
    conductor = [(0, 0, bytes([0xFF, 0x58, 4, meter[0], meter[1].bit_length() - 1, 24, 8]))]
    for pulse, us in tempos:
        conductor.append((pulse, 1, bytes([0xFF, 0x51, 3]) + us.to_bytes(3, 'big')))
    chunks = [track_chunk(conductor, end)]
    for name, voice in voices.items():
        events = [(0, 0, bytes([0xC0 | voice.channel, voice.program]))]
        for start, length, keys, velocity, _, tenuto in notes[name]:
            sounding = length - TENUTO_GAP if tenuto else max(1, round(length * voice.gate))
            for key in keys:
                # Note offs sort before note ons at the same pulse.
                events.append((start + sounding, 1, bytes([0x90 | voice.channel, key, 0])))
                events.append((start, 2, bytes([0x90 | voice.channel, key, velocity])))
        chunks.append(track_chunk(events, end))
    header = b'MThd' + struct.pack('>IHHH', 6, 1, len(chunks), PPQ)
    data = header + b''.join(chunks)
    tmp = path + '.tmp'
    try:
        with open(tmp, 'wb') as f:
            f.write(data)
        os.replace(tmp, path)
    except OSError:
        if os.path.exists(tmp):
            os.remove(tmp)
        raise


def main(argv):
    args = argv[1:]
    if args in (['-h'], ['--help']):
        print(__doc__.strip())
        return 0
    songbank = os.environ.get('SONGBANK') or shutil.which('songbank') or 'songbank'
    if len(args) >= 2 and args[0] == '--songbank':
        songbank, args = args[1], args[2:]
    if args and args[0] == '--':
        args = args[1:]
    if len(args) != 3:
        print('usage: ' + __doc__.strip().split('\n\n')[1].strip(), file=sys.stderr)
        return 2
    score, instruments, output = args
    try:
        programs = read_programs(instruments, songbank)
        tempo, meter, voices, order = read_score(score, programs)
        end, tempos, notes = play(tempo, meter, voices, order)
        write_midi(output, end, tempos, meter, voices, notes)
    except ScoreError as e:
        print(f"score_to_midi: {e}.", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"score_to_midi: {e.filename}: {e.strerror}.", file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
