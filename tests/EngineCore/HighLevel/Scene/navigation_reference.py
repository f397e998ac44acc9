#!/usr/bin/env python3
"""Reference model of the navigation mesh rebuild and path search.

Writes tests/data/navigation/reference.txt: random point sets and random grids
(some nodes disabled), each with the node array, the cluster lists and the
answers of a series of path searches, as the rebuild and the search define
them. NavigationReferenceTest rebuilds the same points and compares.

Positions are multiples of 1/16 with small heights, so every sum and
comparison below is exact both here (doubles) and in 32-bit floats; stacked
nodes of one grid point differ in height by at least 0.5, so the node order
never depends on how a sort breaks ties.

Run: python3 tests/EngineCore/HighLevel/Scene/navigation_reference.py
"""
import functools
import os
import random
import struct

NONE = -1


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


class Node:
    def __init__(self, pos):
        self.pos = pos
        self.flags = 0
        self.cluster = NONE
        self.nb = [NONE] * 8
        self.disabled = False


def remesh(points, p):
    e = f32(0.25 * p)
    clearance = f32(f32(1.6) * p)

    def cmp(a, b):
        (ax, ay, az), (bx, by, bz) = a.pos, b.pos
        if ax < bx - e:
            return -1
        if ax > bx + e:
            return 1
        if az < bz - e:
            return -1
        if az > bz + e:
            return 1
        return -1 if ay > by - e else 1

    nodes = sorted((Node(pt) for pt in points), key=functools.cmp_to_key(cmp))

    # Cleaning: a node less than the clearance below a node of the same grid
    # point goes; the walk stops at the first node of another grid point.
    i = 0
    while i < len(nodes):
        a = nodes[i]
        j = i + 1
        while j < len(nodes):
            b = nodes[j]
            if not (abs(b.pos[0] - a.pos[0]) < e and abs(b.pos[2] - a.pos[2]) < e):
                break
            if b.pos[1] + clearance > a.pos[1]:
                del nodes[j]
            else:
                j += 1
        i += 1

    def eq(u, v):
        return abs(u - v) < e

    n = len(nodes)
    for i, a in enumerate(nodes):
        ax, ay, az = a.pos
        count = 0
        for direction in (range(i + 1, n), range(i - 1, -1, -1)):
            if count >= 8:
                break
            for f in direction:
                fx, fy, fz = nodes[f].pos
                if not abs(ay - fy) < p:
                    continue
                slot = None
                if eq(fz, az):
                    if eq(fx, ax + p):
                        slot = 2
                    elif eq(fx, ax - p):
                        slot = 3
                elif eq(fx, ax):
                    if eq(fz, az + p):
                        slot = 1
                    elif eq(fz, az - p):
                        slot = 0
                elif eq(fx, ax + p):
                    if eq(fz, az + p):
                        slot = 5
                    elif eq(fz, az - p):
                        slot = 4
                elif eq(fx, ax - p):
                    if eq(fz, az + p):
                        slot = 7
                    elif eq(fz, az - p):
                        slot = 6
                else:
                    break
                if slot is not None:
                    a.nb[slot] = f
                    count += 1
                    if count >= 8:
                        break
    for a in nodes:
        a.flags = 1 if any(a.nb[s] == NONE for s in range(4)) else 0

    # Clusters: recursive depth-first flood, slots 0 to 7 in turn.
    clusters = []

    def flood(k, c, members):
        for s in range(8):
            m = nodes[k].nb[s]
            if m != NONE and nodes[m].cluster == NONE:
                nodes[m].cluster = c
                members.append(m)
                flood(m, c, members)

    for k, a in enumerate(nodes):
        if a.cluster != NONE:
            continue
        c = len(clusters)
        a.cluster = c
        members = [k]
        flood(k, c, members)
        clusters.append(members)
    return nodes, clusters


def find_path(nodes, start, target):
    """The best-first search with the binary heap of the path search."""
    if start == target:
        return True, []
    cost = {}  # node -> [total, so far, estimate, parent]
    state = {}  # node -> 'open' | 'closed'
    heap = []
    cost[start] = [0.0, 0.0, 0.0, NONE]
    heap.append(start)
    tx, _, tz = nodes[target].pos

    def total(k):
        return cost[heap[k]][0]

    def pop():
        front = heap[0]
        if len(heap) >= 2:
            heap[0] = heap[-1]
        heap.pop()
        i = 0
        while True:
            s = i
            if 2 * i < len(heap) and total(2 * i) <= total(s):
                s = 2 * i
            if 2 * i + 1 < len(heap) and total(2 * i + 1) <= total(s):
                s = 2 * i + 1
            if s == i:
                return front
            heap[i], heap[s] = heap[s], heap[i]
            i = s

    while True:
        if not heap:
            return False, None
        cur = pop()
        state[cur] = "closed"
        for slot in range(8):
            m = nodes[cur].nb[slot]
            if m == NONE or state.get(m) == "closed" or nodes[m].disabled:
                continue
            step = 10.0 if slot < 4 else 14.0
            if state.get(m) == "open":
                g = cost[cur][1] + step
                if g < cost[m][1]:
                    cost[m][3] = cur
                    cost[m][1] = g
                    cost[m][0] = g + cost[m][2]
                    j = heap.index(m)
                    while j > 0 and total(j) < total(j // 2):
                        heap[j], heap[j // 2] = heap[j // 2], heap[j]
                        j //= 2
            else:
                heap.append(m)
                mx, _, mz = nodes[m].pos
                est = 10.0 * (abs(mx - tx) + abs(mz - tz))
                g = cost[cur][1] + step
                cost[m] = [est + g, g, est, cur]
                j = len(heap) - 1
                while j > 0 and total(j // 2) >= total(j):
                    heap[j], heap[j // 2] = heap[j // 2], heap[j]
                    j //= 2
                state[m] = "open"
        if state.get(target) == "open":
            break
    path = []
    k = target
    while k != NONE:
        path.append(k)
        k = cost[k][3]
    return True, path


def jitter(rng):
    return rng.randint(-1, 1) / 16.0


def random_points(rng):
    points = []
    cells = rng.sample([(x, z) for x in range(10) for z in range(10)], rng.randint(20, 60))
    for gx, gz in cells:
        y = rng.randint(0, 6) / 8.0
        points.append((gx + jitter(rng), y, gz + jitter(rng)))
        if rng.random() < 0.2:  # a storey above, sometimes too close to stay
            points.append((gx + jitter(rng), y + rng.choice((0.5, 1.0, 2.0, 3.5)), gz + jitter(rng)))
    rng.shuffle(points)
    return points


def random_grid(rng):
    w, h = rng.randint(4, 9), rng.randint(4, 9)
    points = []
    for gx in range(w):
        for gz in range(h):
            if rng.random() < 0.1:
                continue
            y = rng.choice((0.0, 0.0, 0.0, 0.5, 1.0))  # steps of 1 break links
            points.append((gx * 0.5, y * 0.5, gz * 0.5))
    return points, 0.5


def fmt(v):
    return repr(float(v))


def main():
    rng = random.Random(2024)
    out = []
    cases = [(random_points(rng), 1.0) for _ in range(6)] + [random_grid(rng) for _ in range(6)]
    for index, (points, p) in enumerate(cases):
        nodes, clusters = remesh(points, p)
        disabled = sorted(rng.sample(range(len(nodes)), len(nodes) // 6)) if index >= 6 else []
        for k in disabled:
            nodes[k].disabled = True
        out.append("case %d precision %s points %d" % (index, fmt(p), len(points)))
        out.extend("%s %s %s" % tuple(fmt(c) for c in pt) for pt in points)
        out.append("disabled %d %s" % (len(disabled), " ".join(map(str, disabled))))
        out.append("nodes %d" % len(nodes))
        for a in nodes:
            out.append(" ".join([fmt(c) for c in a.pos] + [str(a.flags), str(a.cluster)] + [str(v) for v in a.nb]))
        out.append("clusters %d" % len(clusters))
        out.extend(" ".join([str(len(c))] + [str(v) for v in c]) for c in clusters)
        pairs = [(rng.randrange(len(nodes)), rng.randrange(len(nodes))) for _ in range(12)]
        out.append("paths %d" % len(pairs))
        for a, b in pairs:
            ok, path = find_path(nodes, a, b)
            path = path or []
            out.append(" ".join([str(a), str(b), str(int(ok)), str(len(path))] + [str(v) for v in path]))
        out.append("end")
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "..", "..", "..", "data", "navigation", "reference.txt")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
