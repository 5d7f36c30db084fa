#!/usr/bin/env python3
"""Where a process's resident pages are: /proc/PID/smaps summed per mapped file.

Each mapping's Rss, Pss, private pages (Private_Clean + Private_Dirty) and private dirty
pages alone are added up by what is mapped: a file's path, or [heap], [stack], [anon] (anonymous memory with no
name, which is where malloc's thread arenas and the threads' stacks go) and the like.
A library's clean pages count as private only while no other process maps it: beside
other Qt programs on a desktop, Qt's code would be shared. Private dirty pages (data,
relocations, heap) are the process's own wherever it runs.

    python3 bench/smaps_table.py PID [--top N]     the top N by Rss and by private
    python3 bench/smaps_table.py PID OTHER_PID     the same, and the two side by side

compare_players.py --smaps N uses read_mappings() and print_side_by_side() on the playing
window and on ffplay.
"""
import argparse
import collections
import os

FIELDS = ("Rss", "Pss", "Private_Clean", "Private_Dirty")


class Usage:
    __slots__ = ("rss", "pss", "private", "dirty", "mappings")

    def __init__(self):
        self.rss = self.pss = self.private = self.dirty = 0  # kB; dirty: Private_Dirty alone
        self.mappings = 0


def _is_mapping_header(line):
    # "start-end perms offset dev inode [path]": the first word holds a '-' between hex.
    first = line.split(" ", 1)[0]
    start, dash, end = first.partition("-")
    if not dash:
        return False
    try:
        int(start, 16)
        int(end, 16)
    except ValueError:
        return False
    return True


def read_mappings(pid):
    """{name: Usage} of the process's mappings, summed per file (kB). Raises OSError."""
    usage = collections.defaultdict(Usage)
    current = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            if _is_mapping_header(line):
                parts = line.split(None, 5)
                name = parts[5].strip() if len(parts) > 5 else "[anon]"
                current = usage[name]
                current.mappings += 1
                continue
            key, _, value = line.partition(":")
            if current is None or key not in FIELDS:
                continue
            kb = int(value.split()[0])
            if key == "Rss":
                current.rss += kb
            elif key == "Pss":
                current.pss += kb
            else:
                current.private += kb
                if key == "Private_Dirty":
                    current.dirty += kb
    return dict(usage)


def rollup_private_mib(pid):
    """Private_Clean + Private_Dirty of the whole process, MiB, from smaps_rollup."""
    total = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("Private_Clean", "Private_Dirty"):
                total += int(value.split()[0])
    return total / 1024.0


def short_name(name, width=44):
    base = os.path.basename(name) if name.startswith("/") else name
    return base if len(base) <= width else base[: width - 3] + "..."


def _mib(kb):
    return "%.1f" % (kb / 1024.0)


def print_top(title, usage, top):
    total = Usage()
    for u in usage.values():
        total.rss += u.rss
        total.pss += u.pss
        total.private += u.private
        total.dirty += u.dirty
    print("%s: Rss %s MiB, Pss %s MiB, private %s MiB (dirty %s) in %d files and areas"
          % (title, _mib(total.rss), _mib(total.pss), _mib(total.private), _mib(total.dirty), len(usage)))
    for key, label in (("rss", "Rss"), ("private", "private")):
        print()
        print("| top %d by %s | Rss (MiB) | private (MiB) | private dirty (MiB) | Pss (MiB) |" % (top, label))
        print("|---|---:|---:|---:|---:|")
        ranked = sorted(usage.items(), key=lambda item: getattr(item[1], key), reverse=True)
        for name, u in ranked[:top]:
            print("| %s | %s | %s | %s | %s |" % (short_name(name), _mib(u.rss), _mib(u.private), _mib(u.dirty),
                                               _mib(u.pss)))


def print_side_by_side(ours_title, ours, peer_title, peer, top):
    """The union of each side's top entries by Rss and by private, with both sides' figures."""
    names = []
    for usage in (ours, peer):
        for key in ("rss", "private"):
            ranked = sorted(usage.items(), key=lambda item: getattr(item[1], key), reverse=True)
            for name, _ in ranked[:top]:
                if name not in names:
                    names.append(name)
    empty = Usage()
    names.sort(key=lambda n: ours.get(n, empty).rss - peer.get(n, empty).rss, reverse=True)
    print("| mapping | %s Rss | private | dirty | %s Rss | private | dirty | Rss difference |"
          % (ours_title, peer_title))
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name in names:
        a, b = ours.get(name, empty), peer.get(name, empty)
        print("| %s | %s | %s | %s | %s | %s | %s | %+.1f |" % (
            short_name(name), _mib(a.rss), _mib(a.private), _mib(a.dirty),
            _mib(b.rss), _mib(b.private), _mib(b.dirty), (a.rss - b.rss) / 1024.0))
    keys = ("rss", "private", "dirty")
    totals = [sum(getattr(u, key) for u in usage.values()) for usage in (ours, peer) for key in keys]
    print("| (all) | %s | %s | %s | %s | %s | %s | %+.1f |"
          % (tuple(_mib(t) for t in totals) + ((totals[0] - totals[3]) / 1024.0,)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pid", type=int)
    parser.add_argument("other_pid", type=int, nargs="?")
    parser.add_argument("--top", type=int, default=15)
    args = parser.parse_args()
    ours = read_mappings(args.pid)
    print_top("process %d" % args.pid, ours, args.top)
    if args.other_pid is not None:
        peer = read_mappings(args.other_pid)
        print()
        print_top("process %d" % args.other_pid, peer, args.top)
        print()
        print_side_by_side(str(args.pid), ours, str(args.other_pid), peer, args.top)


if __name__ == "__main__":
    main()
