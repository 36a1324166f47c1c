#!/usr/bin/env python3
"""far_image.py - one asset of a loader's far part (the far_image.bin a build
embeds, or what mkloader --far-image writes), read where the table at its end
says it lies (assets/asset_format.h), for the scripts and tests that must
hold whatever files the loader was built with.

    far_image.py FAR_IMAGE ASSET OUTPUT

writes ASSET (message, palette, end_screen, song, driver or picture, the
five bands end to end) to OUTPUT.
"""

import struct
import sys

ASSETS = {'message': 0, 'palette': 1, 'end_screen': 2, 'song': 3, 'driver': 4}
BANDS = range(5, 10)
TABLE_BYTES, ENTRIES_AT, ENTRY_BYTES = 96, 12, 8


def _entry(far_image, number):
    table = far_image[-TABLE_BYTES:]
    if len(far_image) < TABLE_BYTES or table[:8] != b'ASSETTOC':
        raise ValueError('this is not the far part of a loader (no table of its assets at its end)')
    at = ENTRIES_AT + number * ENTRY_BYTES
    paragraph, size = struct.unpack('<H2xI', table[at:at + ENTRY_BYTES])
    return far_image[16 * paragraph:16 * paragraph + size]


def asset(far_image, name):
    """The bytes of the asset `name` (a key of ASSETS, or 'picture')."""
    if name == 'picture':
        return b''.join(_entry(far_image, band) for band in BANDS)
    return _entry(far_image, ASSETS[name])


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in [*ASSETS, 'picture']:
        raise SystemExit(__doc__.split('\n\n')[1])
    path, name, output = sys.argv[1:]
    try:
        with open(path, 'rb') as f:
            data = asset(f.read(), name)
    except (OSError, ValueError) as e:
        raise SystemExit(f'far_image.py: {path}: {e}')
    with open(output, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
