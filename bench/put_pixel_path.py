#!/usr/bin/env python3
"""put_pixel_path.py - instructions on put_pixel's path when no bank changes.

Disassembles put_pixel from the DOS build's ELF and walks it from the entry:
a conditional jump is taken only when it skips over the bank-switch call but
not over the store into the window, so the walk is the in-bounds pixel of an
already mapped bank.  Prints the
path and its length.
"""
import re
import subprocess
import sys


def disassemble(elf, symbol):
    out = subprocess.run(
        ["objdump", "-d", "-M", "i8086", "--no-show-raw-insn", "--disassemble=" + symbol, elf],
        check=True, capture_output=True, text=True).stdout
    insns = []
    for line in out.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)", line)
        if m:
            insns.append((int(m.group(1), 16), m.group(2), m.group(3).strip()))
    if not insns:
        sys.exit(f"put_pixel_path: {elf}: no code found for {symbol}")
    return insns


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: put_pixel_path.py loader.elf")
    elf = sys.argv[1]
    symbols = subprocess.run(["nm", elf], check=True, capture_output=True, text=True).stdout
    name = next((l.split()[-1] for l in symbols.splitlines() if "put_pixel" in l), None)
    if not name:
        sys.exit(f"put_pixel_path: {elf}: put_pixel is not in the symbol table")
    insns = disassemble(elf, name)
    index = {addr: i for i, (addr, _, _) in enumerate(insns)}
    calls = [addr for addr, op, _ in insns if op.startswith("call")]
    stores = [addr for addr, op, args in insns if op.startswith("mov") and "%fs:" in args.split(",")[-1]]
    if not stores:
        sys.exit(f"put_pixel_path: {elf}: put_pixel has no store through FS")
    path, i = [], 0
    while i < len(insns):
        addr, op, args = insns[i]
        path.append(insns[i])
        if op.startswith("ret"):
            break
        if op.startswith("j"):
            target = int(args.split()[0], 16)
            conditional = op not in ("jmp", "jmpw", "jmpl")
            skips_call = any(addr < c < target for c in calls)
            skips_store = any(addr < st < target for st in stores)
            if not conditional or (skips_call and not skips_store):
                i = index[target]
                continue
        i += 1
    for addr, op, args in path:
        print(f"    {addr:6x}  {op} {args}")
    print(f"put_pixel, no bank change: {len(path)} instructions")


if __name__ == "__main__":
    main()
