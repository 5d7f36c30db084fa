#!/usr/bin/env python3
"""Checks two rules about includes, and fails naming what breaks them.

1. No translation unit of the window and the code above the engine (src/app, presenter,
   desktop, history, directory, recording) reaches a header of curl, FFmpeg (libav*,
   libsw*) or SDL, through however many headers of ours. Each unit is preprocessed with
   its own compile command from the build's compile_commands.json and -H, which lists
   every header opened and through which: a missing -I proves nothing, as curl and
   FFmpeg sit in the compiler's default paths.

2. The layering: which folder of src/ may include which, directly (the table LAYERS
   below). A stage never includes one above it, nothing in the engine includes Qt or the
   folders above the engine, only the folders named may include a C library's headers,
   and the window includes one header of the engine: player/player.h.

usage: check_includes.py --build BUILD_DIR [--source SOURCE_DIR] [--jobs N]
Exit status 0 when both rules hold, 1 when one is broken, 2 when the check cannot run.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

# The engine's stages, lowest first; a stage may include the stages of lower rank.
STAGES = [
    ["base"],
    ["error"],
    ["lib/curl", "lib/ffmpeg", "lib/sdl"],
    ["net"],
    ["tape"],
    ["source"],
    ["decode"],
    ["output"],
    ["player"],
]
ENGINE = [folder for rank in STAGES for folder in rank]

# The pure libraries (parsers and rules, no I/O), which every folder above base may use,
# and what each of them includes itself.
PURE = {
    "text": {"base"},
    "web": {"base", "text"},
    "playlist": {"base", "text", "web"},
    "hls": {"base", "text", "web"},
    "presets": {"base", "text"},
}

# The folders above the engine and what each may include besides base and the pure
# libraries. The window (app) sees the engine above base only through player/player.h
# (WINDOW_ENGINE); base's rings, files and descriptors are everybody's.
ABOVE = {
    "history": set(),
    "presenter": {"error", "net", "player"},
    "recording": {"error", "tape", "player", "presenter"},
    "desktop": {"Qt"},
    "directory": {"Qt"},
    "app": {"player", "presenter", "history", "recording", "desktop", "directory", "Qt"},
}
WINDOW_ENGINE = {"player/player.h"}
WINDOW_SEES_ONLY = [folder for folder in ENGINE if folder != "base"]

# Who includes a C library's headers directly: its own folder under lib/, and where today's
# code does so beside it (net's transfer rules take curl's handles; the decoder reads
# FFmpeg's error and log calls, the HLS client its AES).
C_LIBRARIES = {
    "curl": {"lib/curl", "net"},
    "FFmpeg": {"lib/ffmpeg", "decode", "hls"},
    "SDL": {"lib/sdl"},
}

# The folders whose translation units may reach no C library at all (rule 1).
GUARDED = ["app", "presenter", "desktop", "history", "directory", "recording"]


def allowed_table():
    table = {}
    for rank, folders in enumerate(STAGES):
        below = {f for lower in STAGES[:rank] for f in lower}
        for folder in folders:
            table[folder] = below | (set(PURE) if folder != "base" else set())
    for folder, uses in PURE.items():
        table[folder] = set(uses)
    for folder, uses in ABOVE.items():
        table[folder] = {"base"} | set(PURE) | uses
    for library, users in C_LIBRARIES.items():
        for folder in users:
            table[folder].add(library)
    return table


def folder_of(relative):
    """The folder of a path relative to src/ ('lib/curl' for src/lib/curl/...), or None."""
    parts = relative.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "lib":
        return "lib/" + parts[1] if len(parts) > 2 else None
    return parts[0]


def library_of_system_header(name):
    """The C library (or Qt) an <...> include belongs to, or None for the system's."""
    top = name.split("/")[0]
    if top == "curl":
        return "curl"
    if re.fullmatch(r"libav\w*|libsw\w*|libpostproc", top):
        return "FFmpeg"
    if top == "SDL2" or re.fullmatch(r"SDL(_\w+)?\.h", name):
        return "SDL"
    if re.fullmatch(r"Q[A-Z]\w*(\.h)?|Qt\w+", top):
        return "Qt"
    return None


def library_of_path(path, source_dir):
    """The C library a header file opened by the compiler belongs to, or None."""
    if path.startswith("<"):
        return library_of_system_header(path[1:-1])  # included, not found (reached_headers)
    if path.startswith(os.path.join(source_dir, "")):
        return None  # ours: our wrappers in src/lib/ reach the library's own headers next
    if re.search(r"/curl/[^/]+$", path):
        return "curl"
    if re.search(r"/(libav\w*|libsw\w*|libpostproc)/[^/]+$", path):
        return "FFmpeg"
    if re.search(r"/SDL2/[^/]+$", path):
        return "SDL"
    return None


def ours_included(src, directory, target, quoted):
    """The file of src/ an include names, relative to src/, or None when it is not ours."""
    places = [directory, src] if quoted else [src]
    for place in places:
        path = os.path.normpath(os.path.join(place, target))
        if os.path.isfile(path) and not os.path.relpath(path, src).startswith(".."):
            return os.path.relpath(path, src)
    return None


INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def check_layers(source_dir):
    """Rule 2: every direct include of a file in src/ against the table."""
    src = os.path.join(source_dir, "src")
    table = allowed_table()
    problems = []
    files = 0
    for root, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src)
            folder = folder_of(relative)
            if folder is None:
                continue
            if folder not in table:
                problems.append(f"src/{relative}: folder {folder} is not in the table of layers")
                continue
            files += 1
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted, target = match.group(1) == '"', match.group(2)
                    written = target
                    ours = ours_included(src, root, target, quoted)
                    if ours is not None:
                        included = folder_of(ours)
                        if included is None or included == folder:
                            continue
                        target = ours
                    elif quoted:
                        continue  # made by the build (.moc)
                    else:
                        included = library_of_system_header(target)
                        if included is None:
                            continue
                    spelled = f'"{written}"' if quoted else f"<{written}>"
                    where = f"src/{relative}:{number}: #include {spelled}"
                    if included not in table[folder]:
                        kind = "C library " if included in C_LIBRARIES else "" if included == "Qt" else "folder "
                        problems.append(f"{where}: {folder} may not include {kind}{included}")
                    elif folder == "app" and included in WINDOW_SEES_ONLY and target not in WINDOW_ENGINE:
                        problems.append(f"{where}: the window includes the engine only through "
                                        + ", ".join(sorted(WINDOW_ENGINE)))
    return files, problems


def compile_arguments(entry):
    """The entry's compile command turned into a preprocessing run that lists headers."""
    arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
            continue
        if argument in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if argument in ("-c", "-MD", "-MMD") or argument.startswith(("-o", "-MF", "-MT", "-MQ")):
            continue
        kept.append(argument)
    return kept + ["-E", "-H", "-o", os.devnull]


def reached_headers(entry):
    """Runs one unit's preprocessor: gives the headers it opened, each with the chain of
    includes that led to it, and the compiler's complaint when it failed (without the
    listing). A C library's header that was included but not found on the include path is
    given too, as "<name>" at the end of its chain: the unit reaches for it all the same."""
    try:
        run = subprocess.run(compile_arguments(entry), cwd=entry["directory"], capture_output=True,
                             text=True, errors="replace", timeout=300)
    except (OSError, subprocess.TimeoutExpired) as error:
        return [], str(error)
    chain = []
    headers = []
    complaint = []
    for line in run.stderr.splitlines():
        match = re.match(r"^(\.+) (.+)$", line)
        if match:
            depth = len(match.group(1))
            path = os.path.normpath(os.path.join(entry["directory"], match.group(2)))
            del chain[depth - 1:]
            chain.append(path)
            headers.append(list(chain))
            continue
        missing = re.search(r"fatal error: (\S+): No such file or directory", line)
        if missing and library_of_system_header(missing.group(1)) in C_LIBRARIES:
            # The including file is the last one whose line led here: "file:line:col: fatal ...".
            including = os.path.normpath(os.path.join(entry["directory"], line.split(":")[0]))
            if including in chain:
                del chain[chain.index(including) + 1:]
            headers.append(chain + [f"<{missing.group(1)}>"])
            continue
        complaint.append(line)
    if run.returncode != 0 and not any(h[-1].startswith("<") for h in headers):
        return headers, "\n".join(line for line in complaint if line.strip()) or f"exit status {run.returncode}"
    return headers, None


def guarded_folder(path, source_dir, build_dir):
    for base in (os.path.join(source_dir, "src"), os.path.join(build_dir, "src")):
        relative = os.path.relpath(path, base)
        if not relative.startswith(".."):
            folder = folder_of(relative)
            if folder in GUARDED:
                return folder
    return None


def shown(path, source_dir, build_dir):
    for base, name in ((source_dir, ""), (build_dir, "<build>/")):
        relative = os.path.relpath(path, base)
        if not relative.startswith(".."):
            return name + relative
    return path


def check_reach(source_dir, build_dir, jobs):
    """Rule 1: no unit of the guarded folders reaches a C library's header."""
    commands = os.path.join(build_dir, "compile_commands.json")
    try:
        with open(commands, encoding="utf-8") as text:
            entries = json.load(text)
    except (OSError, ValueError) as error:
        print(f"cannot read {commands}: {error}", file=sys.stderr)
        sys.exit(2)
    units = {}
    for entry in entries:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        folder = guarded_folder(path, source_dir, build_dir)
        if folder is not None:
            units.setdefault(path, (folder, entry))
    counts = {folder: 0 for folder in GUARDED}
    for folder, _ in units.values():
        counts[folder] += 1
    empty = [folder for folder, count in counts.items() if count == 0]
    if empty:
        print("no translation units in compile_commands.json for src/" + ", src/".join(empty), file=sys.stderr)
        sys.exit(2)

    problems = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = pool.map(lambda item: (item[0], reached_headers(item[1][1])), sorted(units.items()))
        for path, (headers, error) in results:
            unit = shown(path, source_dir, build_dir)
            if error is not None:
                problems.append(f"{unit}: the preprocessor failed:\n    " + error.replace("\n", "\n    "))
                continue
            seen = set()
            for chain in headers:
                library = library_of_path(chain[-1], source_dir)
                if library is None or library in seen:
                    continue
                seen.add(library)
                steps = [unit] + [shown(step, source_dir, build_dir) for step in chain]
                problems.append(f"{unit} reaches {library}:\n    " + "\n    -> ".join(steps))
    return counts, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="the build tree, with compile_commands.json")
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the source tree (default: the one this script is in)")
    parser.add_argument("--jobs", type=int, default=4, help="preprocessor runs at once (default 4)")
    options = parser.parse_args()
    source_dir = os.path.realpath(options.source)
    build_dir = os.path.realpath(options.build)

    files, layer_problems = check_layers(source_dir)
    counts, reach_problems = check_reach(source_dir, build_dir, max(1, options.jobs))

    for problem in layer_problems:
        print("layering: " + problem)
    for problem in reach_problems:
        print("reach: " + problem)
    print(f"layering: {files} files of src/ read, {len(layer_problems)} includes out of place")
    print("reach: " + ", ".join(f"src/{folder} {count}" for folder, count in counts.items())
          + f" translation units preprocessed, {len(reach_problems)} reach a C library or failed")
    return 1 if layer_problems or reach_problems else 0


if __name__ == "__main__":
    sys.exit(main())
