#!/usr/bin/env python3
"""Size and stack budgets of the chip image (./velmora size).

Reads the linked ELF (arm-none-eabi-size), the linker symbols of the heap region, and the call
graph with per-function stack use that GCC writes beside every object (-fcallgraph-info=su, .ci
files). Prints text, data, bss and the heap region left against the heap the system needs, then the
worst-case stack of every task against its stack size, naming any task over 75 %. A worst case that
passes through a call by pointer, recursion, a dynamically sized frame or a function without stack
information (the C library) is a lower bound and marked so.
"""
import os
import re
import subprocess
import sys

HEAP_REQUIRED = 2097936
WARN_SHARE = 0.75
# What a switch puts on a task's stack beyond its own frames: the processor's frame with the FP
# registers (26 words) and what PendSV saves (PSPLIM, r4-r11, EXC_RETURN, s16-s31: 26 words).
SWITCH_FRAME = 52 * 4


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def symbols(elf):
    table = {}
    for line in run("arm-none-eabi-nm", elf).splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


NODE = re.compile(r'node: \{ title: "([^"]+)" label: "([^"]*)"')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
USE = re.compile(r"(\d+) bytes \((static|dynamic|dynamic,bounded)\)")


# Programs of the chip build that are not the image (the emulated board's tests): their functions
# would stand in for the image's.
NOT_IMAGE = (os.path.join("lib", "rtos", "port", "cortex-m33", "test"),)


# Calls made from assembly, which GCC's call graph cannot see, with the stack they add.
ASSEMBLY_CALLS = {
    "__tavo_crash": (0, ["__tavo_crash_implementation"]),
    "__tavo_crash_implementation": (4, ["tavo_crash_from"]),
}


def call_graph(build_dir):
    frames, dynamic, callees, names = {}, set(), {}, {}
    for root, _, files in os.walk(build_dir):
        if any(part in os.path.relpath(root, build_dir) for part in NOT_IMAGE):
            continue
        for f in files:
            if not f.endswith(".ci"):
                continue
            text = open(os.path.join(root, f), encoding="utf-8", errors="replace").read()
            for title, label in NODE.findall(text):
                use = USE.search(label)
                if use:
                    frames[title] = int(use.group(1))
                    if use.group(2) != "static":
                        dynamic.add(title)
                    names[title] = label.split("\\n")[0]
            for src, dst in EDGE.findall(text):
                callees.setdefault(src, set()).add(dst)
    for fn, (frame, targets) in ASSEMBLY_CALLS.items():
        frames[fn] = max(frames.get(fn, 0), frame)
        callees.setdefault(fn, set()).update(targets)
    return frames, dynamic, callees, names


def condense(graph):
    """Strongly connected components of the call graph (Tarjan): recursion collapses into one node."""
    frames, _, callees, _ = graph
    index, low, on_stack, stack, component = {}, {}, set(), [], {}
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in callees.get(v, ()):
            if w not in frames:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component[w] = v
                if w == v:
                    break

    for v in frames:
        if v not in index:
            visit(v)
    return component


def worst(fn, graph, memo, component):
    """Worst-case stack from fn down, and whether that figure is exact. A recursive group counts its
    largest frame once (a lower bound); calls by pointer and functions without stack information
    (the C library, assembly) count nothing and make the figure a lower bound."""
    frames, dynamic, callees, _ = graph
    root = component[fn]
    if root in memo:
        return memo[root]
    members = [v for v, r in component.items() if r == root]
    recursive = len(members) > 1 or fn in callees.get(fn, ())
    deepest, exact = 0, not recursive and all(v not in dynamic for v in members)
    for v in members:
        for callee in callees.get(v, ()):
            if callee not in frames:
                exact = False
                continue
            if component[callee] == root:
                continue
            use, callee_exact = worst(callee, graph, memo, component)
            deepest = max(deepest, use)
            exact = exact and callee_exact
    memo[root] = (max(frames[v] for v in members) + deepest, exact)
    return memo[root]


def base_name(label):
    """`idle_task` of "void {anonymous}::idle_task(void*)"."""
    head = label.split("(")[0]
    return re.split(r"[\s:]+", head.strip())[-1]


def find(graph, name):
    """The node of a function given by its source name (C or C++)."""
    frames, _, _, names = graph
    if name in frames:
        return name
    for title, label in names.items():
        if base_name(label) == name:
            return title
    return None


def tasks(source_dir):
    """(task name, entry function, stack bytes, runs under the thread body) of every task the image starts."""
    rows = []
    table = open(os.path.join(source_dir, "lib/firmware_applications_u5/applications.cpp")).read()
    for fn, name, size in re.findall(r'\{(\w+), "([^"]+)", "[^"]*", (\d+),', table):
        rows.append((name, fn, int(size), True))
    main = open(os.path.join(source_dir, "targets/stm32u5/src/main.cpp")).read()
    for name, size, fn in re.findall(r'tavo_thread_alloc_ex\("([^"]+)", (\d+), (\w+)', main):
        rows.append((name, fn, int(size), True))
    config = open(os.path.join(source_dir, "lib/rtos/include/FreeRTOSConfig.h")).read()
    words = lambda key: int(re.search(r"#define %s (\d+)" % key, config).group(1))
    rows.append(("(-_-)", "idle_task", words("configMINIMAL_STACK_SIZE") * 4, False))
    rows.append(("TimersSrv", "service_task", words("configTIMER_TASK_STACK_DEPTH") * 4, False))
    return rows


def main():
    source_dir, build_dir, elf = sys.argv[1:4]
    text, data, bss = (int(v) for v in run("arm-none-eabi-size", elf).splitlines()[1].split()[:3])
    sym = symbols(elf)
    heap = sym["__heap_end__"] - sym["__heap_start__"]
    print("Image %s" % os.path.basename(elf))
    print("  text %8d  data %8d  bss %8d" % (text, data, bss))
    print("  heap region %d bytes, %d needed: %s by %d bytes"
          % (heap, HEAP_REQUIRED, "fits" if heap >= HEAP_REQUIRED else "SHORT", abs(heap - HEAP_REQUIRED)))

    graph = call_graph(build_dir)
    sys.setrecursionlimit(100000)
    component = condense(graph)
    memo = {}
    body = find(graph, "thread_body")
    body_use = worst(body, graph, memo, component)[0] if body else 0
    print("Task stacks (worst case from the call graph, plus %d bytes for a switch)" % SWITCH_FRAME)
    over = []
    for name, fn, size, threaded in tasks(source_dir):
        node = find(graph, fn)
        if node is None:
            print("  %-18s %-24s %6d bytes: no call graph found" % (name, fn, size))
            continue
        use, exact = worst(node, graph, memo, component)
        use += SWITCH_FRAME + (body_use if threaded else 0)
        share = use / size
        mark = "" if exact else " (at least: calls by pointer, recursion or library code below)"
        print("  %-18s %-24s %6d of %6d bytes %5.1f %%%s" % (name, fn, use, size, 100 * share, mark))
        if share > WARN_SHARE:
            over.append(name)
    if over:
        print("Over %d %% of their stack: %s" % (WARN_SHARE * 100, ", ".join(over)))
    else:
        print("No task is over %d %% of its stack (as far as the call graph shows)." % (WARN_SHARE * 100))
    return 0 if heap >= HEAP_REQUIRED else 1


if __name__ == "__main__":
    sys.exit(main())
