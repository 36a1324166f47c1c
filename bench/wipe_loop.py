#!/usr/bin/env python3
"""wipe_loop.py - instructions a pixel in the wipe's inner loop, from the
disassembly of a DOS build.

  wipe_loop.py loader.elf [--list]

The fast path of a pixel is the shortest cycle in draw_picture's code that
passes a store into far memory (the window) and no bank switch (a cli, or
a call that stores nothing), over the pixels it stores: a loop unrolled to
store several a turn counts its cost over all of them.  A call to one of our functions that stores,
put_pixel when it was a call, counts with the shortest way through the
callee from its entry past the store to its return.  Found on the control
flow, so the layout the compiler chose does not matter.  Prints the count;
with --list, the path too.
"""
import heapq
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


def direct_target(args):
    try:
        return int(args.split()[0], 16)
    except (ValueError, IndexError):
        return None


def far_store(op, args):
    return op.startswith("mov") and re.search(r"%[fg]s:", args.split(",")[-1]) is not None


class Program:
    def __init__(self, elf):
        self.funcs = functions(elf)
        self.entry = {insns[0][0]: name for name, insns in self.funcs.items() if insns}
        self.through = {}  # function -> (cost, path) from entry past a store to return
        self.index = {name: {a: k for k, (a, _, _) in enumerate(insns)} for name, insns in self.funcs.items()}

    def callee(self, op, args):
        t = direct_target(args) if op.startswith("call") else None
        return self.entry.get(t)

    def stores(self, name, seen=()):
        for _, op, args in self.funcs[name]:
            c = self.callee(op, args)
            if far_store(op, args) or (c and c not in seen and self.stores(c, seen + (name,))):
                return True
        return False

    def kind(self, op, args):
        """'store', 'switch' or None for one instruction."""
        c = self.callee(op, args)
        if far_store(op, args) or (c and self.stores(c)):
            return "store"
        if op == "cli" or op.startswith("call"):
            return "switch"
        return None

    def cost(self, op, args):
        c = self.callee(op, args)
        if c and self.stores(c):
            return 1 + self.way_through(c)[0]
        return 1

    def successors(self, name, i):
        insns, index = self.funcs[name], self.index[name]
        _, op, args = insns[i]
        if op.startswith("ret"):
            return []
        out = []
        if op.startswith("j"):
            t = direct_target(args)
            if t in index:
                out.append(index[t])
            if op in ("jmp", "jmpw", "jmpl"):
                return out
        if i + 1 < len(insns):
            out.append(i + 1)
        return out

    def way_through(self, name):
        """The cheapest way through `name` from its entry past a store to a return."""
        if name not in self.through:
            found = self.shortest_to_return(name)
            if not found:
                sys.exit(f"wipe_loop: no way through {name} past its store")
            self.through[name] = found
        return self.through[name]

    def shortest_to_return(self, name):
        insns = self.funcs[name]
        queue = [(0, 0, False, ())]
        best = {}
        while queue:
            cost, i, stored, path = heapq.heappop(queue)
            if best.get((i, stored), float("inf")) <= cost:
                continue
            best[(i, stored)] = cost
            _, op, args = insns[i]
            kind = self.kind(op, args)
            if kind == "switch":
                continue
            here = path + ((name,) + insns[i],)
            stored = stored or kind == "store"
            if op.startswith("ret"):
                if stored:
                    return cost + 1, here
                continue
            for j in self.successors(name, i):
                heapq.heappush(queue, (cost + self.cost(op, args), j, stored, here))
        return None

    def fast_cycle(self, name):
        """The cheapest cycle through a store of `name`, never through a
        switch, in instructions a pixel: its cost over the stores on it."""
        insns = self.funcs[name]
        found = None
        for s, (_, op, args) in enumerate(insns):
            if self.kind(op, args) != "store":
                continue
            queue = [(0, s, ())]
            best = {}
            while queue:
                cost, i, path = heapq.heappop(queue)
                if path and i == s:
                    # An unrolled loop stores several pixels a cycle.
                    pixels = sum(far_store(op_p, args_p) for _, _, op_p, args_p in path)
                    if not found or cost / pixels < found[0]:
                        found = (cost / pixels, path)
                    break
                if best.get(i, float("inf")) <= cost:
                    continue
                best[i] = cost
                _, op_i, args_i = insns[i]
                if self.kind(op_i, args_i) == "switch":
                    continue
                here = path + ((name,) + insns[i],)
                c = self.callee(op_i, args_i)
                if c and self.stores(c):
                    here += self.way_through(c)[1]
                for j in self.successors(name, i):
                    heapq.heappush(queue, (cost + self.cost(op_i, args_i), j, here))
        return found


def main():
    args = [a for a in sys.argv[1:] if a != "--list"]
    if len(args) != 1:
        sys.exit("usage: wipe_loop.py loader.elf [--list]")
    program = Program(args[0])
    walk = next((n for n in program.funcs if "draw_picture" in n), None)
    if not walk:
        sys.exit(f"wipe_loop: {args[0]}: no draw_picture in the symbol table")
    found = program.fast_cycle(walk)
    if not found:
        sys.exit(f"wipe_loop: {args[0]}: draw_picture has no loop through a far store")
    cost, path = found
    if "--list" in sys.argv:
        for name, a, op, operands in path:
            print(f"    {a:6x}  {op} {operands}    ({name})")
    print(f"{cost:g}" if cost == int(cost) else f"{cost:.2f}")


if __name__ == "__main__":
    main()
