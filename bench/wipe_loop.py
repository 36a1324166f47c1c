#!/usr/bin/env python3
"""wipe_loop.py - instructions a pixel in the wipe's inner loop, from the
disassembly of a DOS build.

  wipe_loop.py loader.elf [--list]

Finds the innermost loop of draw_picture that stores into far memory, by
itself or through a function it calls (put_pixel when it was a call), and
walks it once from its head: a conditional jump is taken only when it skips
a bank switch (a call or a cli) but not the store, so the path is that of a
pixel on the screen in the bank already mapped.  A call to one of our
functions on the path counts with the callee's own path up to its return.
Prints the count; with --list, the path too.
"""
import re
import subprocess
import sys


def functions(elf):
    out = subprocess.run(["objdump", "-d", "-M", "i8086", "--no-show-raw-insn", elf],
                         check=True, capture_output=True, text=True).stdout
    funcs, current = {}, None
    for line in out.splitlines():
        head = re.match(r"([0-9a-f]+) <([^>]+)>:", line)
        if head:
            current = funcs.setdefault(head.group(2), [])
            continue
        m = re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)", line)
        if m and current is not None:
            current.append((int(m.group(1), 16), m.group(2), m.group(3).strip()))
    return funcs


def target(args):
    try:
        return int(args.split()[0], 16)
    except (ValueError, IndexError):
        return None  # indirect


def is_far_store(op, args):
    return op.startswith("mov") and re.search(r"%[fg]s:", args.split(",")[-1]) is not None


class Program:
    def __init__(self, elf):
        self.funcs = functions(elf)
        self.by_address = {insns[0][0]: name for name, insns in self.funcs.items() if insns}

    def callee(self, op, args):
        if not op.startswith("call"):
            return None
        t = target(args)
        return self.by_address.get(t) if t is not None else None

    def stores(self, name, seen=()):
        """Whether the function stores into far memory, itself or in a callee."""
        for _, op, args in self.funcs[name]:
            if is_far_store(op, args):
                return True
            c = self.callee(op, args)
            if c and c not in seen and self.stores(c, seen + (name,)):
                return True
        return False

    def path(self, name, start, end):
        """The fast path through `name` from `start` to `end` (its return when None)."""
        insns = self.funcs[name]
        index = {a: i for i, (a, _, _) in enumerate(insns)}
        switch = [a for a, op, args in insns if op == "cli" or (op.startswith("call") and not self.callee_stores(op, args))]
        store = [a for a, op, args in insns if is_far_store(op, args) or self.callee_stores(op, args)]
        out, i = [], index[start]
        while i < len(insns):
            a, op, args = insns[i]
            out.append((name, a, op, args))
            if a == end or (end is None and op.startswith("ret")):
                return out
            c = self.callee(op, args)
            if c and self.stores(c):
                out += self.path(c, self.funcs[c][0][0], None)
            if op.startswith("j"):
                t = target(args)
                if op in ("jmp", "jmpw", "jmpl") or (
                        any(a < s < t for s in switch) and not any(a < s < t for s in store)):
                    i = index[t]
                    continue
            i += 1
        sys.exit(f"wipe_loop: the path through {name} runs off its end")

    def callee_stores(self, op, args):
        c = self.callee(op, args)
        return bool(c) and self.stores(c)

    def inner_loop(self, name):
        insns = self.funcs[name]
        marks = [a for a, op, args in insns if is_far_store(op, args) or self.callee_stores(op, args)]
        loops = []
        for a, op, args in insns:
            t = target(args) if op.startswith("j") else None
            if t is not None and t < a and any(t <= m < a for m in marks):
                loops.append((a - t, t, a))
        if not loops:
            sys.exit(f"wipe_loop: {name} has no loop around a far store")
        _, head, tail = min(loops)
        return head, tail


def main():
    args = [a for a in sys.argv[1:] if a != "--list"]
    if len(args) != 1:
        sys.exit("usage: wipe_loop.py loader.elf [--list]")
    program = Program(args[0])
    walk = next((n for n in program.funcs if "draw_picture" in n), None)
    if not walk:
        sys.exit(f"wipe_loop: {args[0]}: no draw_picture in the symbol table")
    head, tail = program.inner_loop(walk)
    path = program.path(walk, head, tail)
    if "--list" in sys.argv:
        for name, a, op, operands in path:
            print(f"    {a:6x}  {op} {operands}    ({name})")
    print(len(path))


if __name__ == "__main__":
    main()
