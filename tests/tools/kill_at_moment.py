#!/usr/bin/env python3
"""Watches a save in progress and sends a signal at a chosen moment of it; says which moment the
signal actually met (the save may have moved on between the last look and the signal).

Usage: kill_at_moment.py READY PID_FILE FOLDER TARGET OLD_PREFIX NEW_LENGTH MOMENT SIGNAL [SIGNAL_PID]

It makes the file READY once it watches (Python takes a while to start: start the save after that),
and reads the saving program's process id from PID_FILE when that appears. FOLDER is the target's
folder, TARGET its path, OLD_PREFIX a file whose first bytes are the target's old first bytes,
NEW_LENGTH the new content's length (longer than the old one). The signal (a name: KILL, TERM...)
goes to SIGNAL_PID, by default to the program.
Moments:
  writing   a named temporary file (".nfd-...", or a staged copy) holds some of the new content
  staging   a file that the program has open in the folder without a name (made with O_TMPFILE)
            or under a ".nfd-" one holds some of the new content, and the target is old
  copying   the target's first bytes have changed: the copy into place has begun
  copied    the target has the new content's length: its last piece is in place
It prints one line: "hit: MOMENT (what it saw just before the signal)", or "missed: ..." when the
program ended, or the save was over, first. It ends with status 0 unless its arguments are wrong.
"""
import os
import signal
import sys
import time

TIMEOUT = 90.0  # seconds for the moment to come; the program's end cuts it short


def ended(pid):
    if pid is None:
        return False
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except (FileNotFoundError, ProcessLookupError):
        return True


def open_unfinished(pid, folder):
    """Sizes of the files in the folder that the process has open without a name ("#N (deleted)",
    as O_TMPFILE makes them) or under a ".nfd-" name."""
    sizes = []
    prefix = os.path.realpath(folder) + "/"
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                path = os.readlink(f"/proc/{pid}/fd/{fd}")
                name = path[len(prefix):]
                if path.startswith(prefix) and "/" not in name and (
                        (name.startswith("#") and name.endswith(" (deleted)")) or ".nfd-" in name):
                    sizes.append(os.stat(f"/proc/{pid}/fd/{fd}").st_size)
            except OSError:
                pass
    except OSError:
        pass
    return sizes


def temporaries(folder, staged=None):
    """Sizes of the temporary files in the folder by name: the staged copies (staged=True), the
    other named ones (False), or all."""
    sizes = {}
    try:
        with os.scandir(folder) as entries:
            for entry in entries:
                if ".nfd-" not in entry.name or staged not in (None, ".nfd-new-" in entry.name):
                    continue
                try:
                    sizes[entry.name] = entry.stat(follow_symlinks=False).st_size
                except FileNotFoundError:
                    pass
    except FileNotFoundError:
        pass
    return sizes


def main():
    if len(sys.argv) not in (9, 10):
        sys.exit(__doc__)
    ready, pid_file, folder, target, old_prefix_file = sys.argv[1:6]
    new_length, moment = int(sys.argv[6]), sys.argv[7]
    number = signal.Signals["SIG" + sys.argv[8]]
    signal_pid = int(sys.argv[9]) if len(sys.argv) == 10 else None
    pid = None
    with open(old_prefix_file, "rb") as old:
        old_prefix = old.read(64)

    def target_state():
        """(first bytes still old, length) of the target file, or (None, None) while it is absent."""
        try:
            fd = os.open(target, os.O_RDONLY)
        except FileNotFoundError:
            return None, None
        try:
            return os.pread(fd, len(old_prefix), 0) == old_prefix, os.fstat(fd).st_size
        finally:
            os.close(fd)

    def reached():
        if moment == "writing":
            return any(size > 0 for size in temporaries(folder).values())
        if moment == "staging":
            return (pid is not None and any(size > 0 for size in open_unfinished(pid, folder))
                    and target_state()[0])
        if moment == "copying":
            return target_state()[0] is False
        if moment == "copied":
            return target_state()[1] == new_length
        sys.exit(f"unknown moment {moment}")

    def over():
        """The save is over: the target is whole new (so far as its start and length tell) and no
        temporary file is left. The window stays open after it."""
        return target_state() == (False, new_length) and not temporaries(folder)

    def seen():
        still_old, length = target_state()
        parts = [f"target {'absent' if length is None else 'old start' if still_old else 'new start'}"
                 + ("" if length is None else f", {length} bytes")]
        for kind, staged in (("staged copy", True), ("temporary", False)):
            parts += [f"{kind} {name} {size} bytes" for name, size in temporaries(folder, staged).items()]
        parts.append("program ended" if ended(pid) else "program running")
        return "; ".join(parts)

    def read_pid():
        try:
            with open(pid_file) as text:
                return int(text.read())
        except (FileNotFoundError, ValueError):
            return None

    deadline = time.monotonic() + TIMEOUT
    polls = 0
    open(ready, "w").close()
    while True:
        if reached():
            break
        polls += 1
        if polls % 64 == 0 or (pid is None and moment == "staging"):
            pid = pid or read_pid()
            if ended(pid) or time.monotonic() > deadline or over():
                print(f"missed: {moment} never seen ({seen()})")
                return
    saw = seen()  # before the signal, to tell what it met
    pid = pid or read_pid()
    if signal_pid is None and pid is None:
        print(f"missed: {moment} seen, but no process id in {pid_file} ({saw})")
        return
    try:
        os.kill(signal_pid or pid, number)
    except ProcessLookupError:
        print(f"missed: {moment} seen as the program ended ({saw})")
        return
    print(f"hit: {moment} ({saw})")


if __name__ == "__main__":
    main()
