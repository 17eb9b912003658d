#!/usr/bin/env python3
"""norvalent-decode as a process: a table of invocations with their exit status, the files they
leave and their messages (batches on several threads among them); then the password's absence from
the process list, the terminal prompt, its line and the progress lines under a pseudo-terminal,
and the signals that end it, also in the middle of a batch.

Usage: cli_test.py PROGRAM VERSION (the version it was built as)"""
import lzma
import os
import pty
import re
import resource
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import text_cases  # noqa: E402  (beside the other tests' tools)

PROGRAM = os.path.abspath(sys.argv[1])
VERSION = sys.argv[2]
PASSWORD = "Quietude ünd spaces"
# Only what the program needs (and the sanitizers' settings): no password from the caller's environment.
BASE_ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8"}
BASE_ENV.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")})
TEXT = b'<?xml version="1.0"?>\n<note>caf\xc3\xa9 \xe2\x82\xac</note>\n'
BIG = b"".join(b"line %07d of a text that spans several pieces\n" % i for i in range(60000))  # ~3 MiB


def encode(plaintext, password=PASSWORD):
    """The real `openssl enc` command's output for the plaintext."""
    descriptor = password_pipe(password)
    try:
        return subprocess.run(
            ["openssl", "enc", "-aes-256-cbc", "-pbkdf2", "-iter", "10000", "-md", "sha1", "-salt",
             "-pass", f"fd:{descriptor}"],
            input=plaintext, stdout=subprocess.PIPE, check=True, pass_fds=(descriptor,)).stdout
    finally:
        os.close(descriptor)


def armour(plaintext, *options):
    """The real `openssl enc -a` command's base64 armour of the plaintext (one line with -A)."""
    descriptor = password_pipe(PASSWORD)
    try:
        return subprocess.run(
            ["openssl", "enc", "-aes-256-cbc", "-pbkdf2", "-iter", "10000", "-md", "sha1", "-a", *options,
             "-pass", f"fd:{descriptor}"],
            input=plaintext, stdout=subprocess.PIPE, check=True, pass_fds=(descriptor,)).stdout
    finally:
        os.close(descriptor)


def password_pipe(password):
    """A descriptor to read the password (text, or its bytes) from (the write end is closed)."""
    read_end, write_end = os.pipe()
    os.write(write_end, (password if isinstance(password, bytes) else password.encode()) + b"\n")
    os.close(write_end)
    return read_end


def opens(encoded, password):
    """Whether `openssl enc -d` takes the password (text, or its bytes) for the encoded file."""
    descriptor = password_pipe(password)
    checked = subprocess.run(["openssl", "enc", "-d", "-aes-256-cbc", "-pbkdf2", "-iter", "10000", "-md",
                              "sha1", "-pass", f"fd:{descriptor}"], input=encoded, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, pass_fds=(descriptor,))
    os.close(descriptor)
    return checked.returncode == 0


def refused_by(password, plaintext, other="another password"):
    """A file encoded with another password that `password` is refused for, in its UTF-8 bytes and in
    the Windows-1252 ones that the program tries too: one salt in 256 makes a wrong password's last
    block end in valid padding, and such a file would decode to noise."""
    tried = [password.encode()] + ([password.encode("cp1252")] if not password.isascii() else [])
    while True:
        encoded = encode(plaintext, other)
        if not any(opens(encoded, each) for each in tried):
            return encoded


ENCODED = encode(TEXT)
WRONG = refused_by(PASSWORD, TEXT)
ENCODED_BIG = encode(BIG)
ENCODED_CR = refused_by(PASSWORD, TEXT, PASSWORD + "\r")  # openssl enc -pass file: of a CRLF line
ARMOURED_BIG = armour(BIG)
ARMOURED_LINE_CRLF = armour(TEXT, "-A") + b"\r\n"
ARMOURED_DAMAGED = ARMOURED_BIG[:100] + b"*" + ARMOURED_BIG[101:]

class Link:
    """A symbolic link to `target`, among the files present before a case."""
    def __init__(self, target):
        self.target = target


FIFO = object()  # a named pipe, among the files present before a case

# Each case: arguments, the files present before (name -> bytes, a Link or FIFO), the expected status, the files
# expected after (name -> bytes, or None for "absent"), lines expected on standard error (in order,
# whole lines), and optionally standard input, expected standard output, a password source.
# The password comes from the environment variable NFD_PW unless the case says otherwise.
PW = ["--password-env", "NFD_PW"]
CASES = [
    dict(name="decodes a real openssl enc file beside it, without .enc",
         args=PW + ["report.xml.enc"], before={"report.xml.enc": ENCODED},
         status=0, after={"report.xml": TEXT}, stderr=[]),
    dict(name="several files, one with another password: the others are still decoded",
         args=PW + ["a.xml.enc", "bad.xml.enc", "c.xml.enc"],
         before={"a.xml.enc": ENCODED, "bad.xml.enc": WRONG, "c.xml.enc": ENCODED_BIG},
         status=1, after={"a.xml": TEXT, "bad.xml": None, "c.xml": BIG},
         stderr=["bad.xml.enc: Wrong password."]),
    dict(name="an existing output is refused",
         args=PW + ["report.xml.enc"], before={"report.xml.enc": ENCODED, "report.xml": b"old"},
         status=1, after={"report.xml": b"old"},
         stderr=['report.xml.enc: "report.xml" already exists; nothing was saved (--force replaces it).']),
    dict(name="--force replaces an existing output",
         args=PW + ["--force", "report.xml.enc"], before={"report.xml.enc": ENCODED, "report.xml": b"old"},
         status=0, after={"report.xml": TEXT}, stderr=[]),
    dict(name="-d puts every output in the folder",
         args=PW + ["-d", "out", "in/a.xml.enc", "in/b.xml.enc"],
         before={"in/a.xml.enc": ENCODED, "in/b.xml.enc": ENCODED_BIG, "out/": None},
         status=0, after={"out/a.xml": TEXT, "out/b.xml": BIG, "in/a.xml": None}, stderr=[]),
    dict(name="-o names the output; --verbose says where it went",
         args=PW + ["-v", "-o", "out/named.txt", "report.xml.enc"],
         before={"report.xml.enc": ENCODED, "out/": None},
         status=0, after={"out/named.txt": TEXT, "report.xml": None},
         stderr=['report.xml.enc: decoded to "out/named.txt"']),
    dict(name="- reads standard input, -o - writes standard output",
         args=PW + ["-o", "-", "-"], stdin=ENCODED_BIG, status=0, stdout=BIG, stderr=[]),
    dict(name="base64 armour (openssl enc -a) is decoded beside it",
         args=PW + ["notes.xml.enc"], before={"notes.xml.enc": ARMOURED_BIG},
         status=0, after={"notes.xml": BIG}, stderr=[]),
    dict(name="armour in one line with a CR LF end, from standard input",
         args=PW + ["-o", "-", "-"], stdin=ARMOURED_LINE_CRLF, status=0, stdout=TEXT, stderr=[]),
    dict(name="damaged armour is refused as a damaged file is",
         args=PW + ["notes.xml.enc"], before={"notes.xml.enc": ARMOURED_DAMAGED},
         status=1, after={"notes.xml": None}, stderr=["notes.xml.enc: Wrong password."]),
    dict(name="damaged armour from standard input writes nothing",
         args=PW + ["-o", "-", "-"], stdin=ARMOURED_DAMAGED, status=1, stdout=b"",
         stderr=["(standard input): Wrong password."]),
    dict(name="a wrong password from standard input writes no file",
         args=PW + ["-o", "out.xml", "-"], stdin=WRONG, status=1, after={"out.xml": None},
         stderr=["(standard input): Wrong password."]),
    dict(name="a wrong password from standard input writes nothing to standard output",
         args=PW + ["-o", "-", "-"], stdin=WRONG, status=1, stdout=b"",
         stderr=["(standard input): Wrong password."]),
    dict(name="a wrong password for standard output writes nothing there",
         args=PW + ["-o", "-", "bad.xml.enc"], before={"bad.xml.enc": WRONG},
         status=1, stdout=b"", stderr=["bad.xml.enc: Wrong password."]),
    dict(name="a file that is not encoded",
         args=PW + ["plain.txt"], before={"plain.txt": b"just text\n" * 10},
         status=1, after={"plain.txt": b"just text\n" * 10}, stderr=["plain.txt: This file is not encoded."]),
    dict(name="a missing file, a folder and an empty file",
         args=PW + ["missing.enc", "folder.enc", "empty.enc"], before={"folder.enc/": None, "empty.enc": b""},
         status=1, after={"missing": None, "empty": None},
         stderr=["missing.enc: File doesn't exist.", "folder.enc: File doesn't exist.",
                 "empty.enc: Cannot read file."]),
    dict(name="an empty standard input",
         args=PW + ["-o", "out.xml", "-"], stdin=b"", status=1, after={"out.xml": None},
         stderr=["(standard input): Cannot read file."]),
    dict(name="a file that may not be read",
         args=PW + ["locked.xml.enc"], before={"locked.xml.enc": ENCODED}, as_nobody=True, mode=0o000,
         status=1, after={"locked.xml": None}, stderr=["locked.xml.enc: Cannot open file."]),
    dict(name="a save failure comes from the file layer, after the file's name",
         args=PW + ["--force", "-o", "fifo", "report.xml.enc"], before={"report.xml.enc": ENCODED, "fifo": FIFO},
         status=1, stderr=['report.xml.enc: "fifo" is not a regular file; nothing was saved.']),
    dict(name="standard output that takes nothing",
         args=PW + ["-o", "-", "report.xml.enc"], before={"report.xml.enc": ENCODED}, stdout_to="/dev/full",
         status=1, stderr=["report.xml.enc: Cannot write to standard output."]),
    dict(name="a cut ciphertext is refused before anything is written",
         args=PW + ["cut.xml.enc"], before={"cut.xml.enc": ENCODED_BIG[:-5]},
         status=1, after={"cut.xml": None}, stderr=["cut.xml.enc: Wrong password."]),
    dict(name="a file without .enc is not decoded over itself",
         args=PW + ["--force", "report"], before={"report": ENCODED},
         status=1, after={"report": ENCODED},
         stderr=['report: the name does not end in ".enc", so the output would be the file itself; nothing was '
                 'saved (name the output with -o or -d).']),
    dict(name="--quiet leaves the status to tell",
         args=PW + ["-q", "bad.xml.enc"], before={"bad.xml.enc": WRONG}, status=1, stderr=[]),
    dict(name="password from the first line of a file (CRLF line end)",
         args=["--password-file", "pw.txt", "report.xml.enc"],
         before={"report.xml.enc": ENCODED, "pw.txt": PASSWORD.encode() + b"\r\nsecond line\n"},
         status=0, after={"report.xml": TEXT}, stderr=[]),
    dict(name="password from a file descriptor, data from standard input",
         args=["--password-fd", "3", "-o", "out.xml", "-"], password_fd=3, stdin=ENCODED,
         status=0, after={"out.xml": TEXT}, stderr=[]),
    dict(name="password from the first line of standard input, data after it",
         args=["--password-fd=0", "-o", "out.xml", "-"],
         stdin=PASSWORD.encode() + b"\n" + ENCODED, status=0, after={"out.xml": TEXT}, stderr=[]),
    dict(name="an unreadable password file is bad usage",
         args=["--password-file", "nowhere.txt", "report.xml.enc"], before={"report.xml.enc": ENCODED},
         status=2, after={"report.xml": None},
         stderr=['norvalent-decode: cannot read the password from "nowhere.txt"']),
    dict(name="a descriptor that is not open is bad usage",
         args=["--password-fd", "9", "report.xml.enc"], before={"report.xml.enc": ENCODED},
         status=2, stderr=["norvalent-decode: cannot read the password from file descriptor 9"]),
    dict(name="an unset variable is bad usage",
         args=["--password-env", "NFD_UNSET", "report.xml.enc"], before={"report.xml.enc": ENCODED},
         status=2, stderr=["norvalent-decode: the environment variable NFD_UNSET is not set"]),
    dict(name="no password source and no terminal",
         args=["report.xml.enc"], before={"report.xml.enc": ENCODED}, status=2, after={"report.xml": None},
         stderr=["norvalent-decode: no terminal to ask the password on: use --password-file, "
                 "--password-fd or --password-env",
                 "Try 'norvalent-decode --help' for more information."]),
]

# Outputs that would overwrite the run's own work or inputs are refused before anything is written,
# with --force too; the other FILEs still decode.
CASES += [
    dict(name="two inputs with one output name in -d are both refused",
         args=PW + ["-f", "-d", "out", "d1/r.enc", "d2/r.enc", "other.xml.enc"],
         before={"d1/r.enc": ENCODED, "d2/r.enc": ENCODED_BIG, "other.xml.enc": ENCODED, "out/": None},
         status=1, after={"out/r": None, "out/other.xml": TEXT},
         stderr=['d1/r.enc: the output "out/r" is also the output of another input of this run; nothing was saved.',
                 'd2/r.enc: the output "out/r" is also the output of another input of this run; nothing was saved.']),
    dict(name="x.enc.enc's output is x.enc, another input: refused; x.enc still gives x",
         args=PW + ["-f", "x.enc", "x.enc.enc"], before={"x.enc": ENCODED, "x.enc.enc": ENCODED_BIG},
         status=1, after={"x": TEXT, "x.enc": ENCODED},
         stderr=['x.enc.enc: the output "x.enc" is also an input of this run; nothing was saved.']),
    dict(name="an output that is another input is refused",
         args=PW + ["-f", "b.enc", "b"], before={"b.enc": ENCODED, "b": ENCODED_BIG},
         status=1, after={"b": ENCODED_BIG},
         stderr=['b.enc: the output "b" is also an input of this run; nothing was saved.',
                 'b: the name does not end in ".enc", so the output would be the file itself; nothing was '
                 'saved (name the output with -o or -d).']),
    dict(name="standard input redirected from the output is refused",
         args=PW + ["-f", "-o", "x.enc", "-"], before={"x.enc": ENCODED}, stdin_from="x.enc",
         status=1, after={"x.enc": ENCODED},
         stderr=["(standard input): the output would replace the file itself; nothing was saved."]),
    dict(name="short options together",
         args=PW + ["-fv", "report.xml.enc"], before={"report.xml.enc": ENCODED, "report.xml": b"old"},
         status=0, after={"report.xml": TEXT}, stderr=['report.xml.enc: decoded to "report.xml"']),
    dict(name="short options together, the last with its value",
         args=PW + ["-vo", "named.txt", "report.xml.enc"], before={"report.xml.enc": ENCODED},
         status=0, after={"named.txt": TEXT}, stderr=['report.xml.enc: decoded to "named.txt"']),
    dict(name="a closed standard output takes nothing: the text is not lost in another file",
         args=PW + ["-o", "-", "-"], stdin=ENCODED, stdout_closed=True, status=1,
         stderr=["(standard input): Cannot write to standard output."]),
    dict(name="a short option cluster with a dash in it is no option",
         args=PW + ["-f-", "-v", "report.xml.enc"], before={"report.xml.enc": ENCODED}, status=2,
         after={"report.xml": None},
         stderr=["norvalent-decode: unknown option '-f-'", "Try 'norvalent-decode --help' for more information."]),
    dict(name="a password line longer than 64 KiB is refused, not cut",
         args=["--password-file", "pw.txt", "report.xml.enc"],
         before={"report.xml.enc": ENCODED, "pw.txt": b"p" * 70000 + b"\n"},
         status=2, after={"report.xml": None},
         stderr=["norvalent-decode: the password's line is longer than 65536 bytes; no password was read"]),
    dict(name="a password line of exactly 64 KiB (CRLF line end) is taken whole, from a descriptor",
         args=["--password-fd", "0", "plain.txt"], stdin=b"p" * 65536 + b"\r\n" + ENCODED,
         before={"plain.txt": b"just text\n"}, status=1, stderr=["plain.txt: This file is not encoded."]),
    dict(name="a password line one byte longer than 64 KiB is refused, from a descriptor",
         args=["--password-fd", "0", "plain.txt"], stdin=b"p" * 65537 + b"\n",
         before={"plain.txt": b"just text\n"}, status=2,
         stderr=["norvalent-decode: the password's line is longer than 65536 bytes; no password was read"]),
]

# An output is named by removing the FILE's final ".enc" and nothing else (case by case): a name
# with ".enc" inside it keeps it, so no output takes the name of a file that nobody named; a name
# without that ending keeps its name, which beside the FILE is refused and in -d's folder is used.
NO_ENDING = ('the name does not end in ".enc", so the output would be the file itself; nothing was saved '
             '(name the output with -o or -d).')
CASES += [
    dict(name="only the final .enc goes: x.enc.enc gives x.enc, and --force leaves an unrelated x alone",
         args=PW + ["-f", "x.enc.enc", "notes.encrypted.enc"],
         before={"x.enc.enc": ENCODED, "x": b"unrelated", "notes.encrypted.enc": ENCODED_BIG},
         status=0, after={"x.enc": TEXT, "x": b"unrelated", "notes.encrypted": BIG, "notesrypted": None}, stderr=[]),
    dict(name="a name with .enc inside but not at its end is refused beside it, with --force too",
         args=PW + ["-f", "data.enc.bak", "REPORT.ENC"],
         before={"data.enc.bak": ENCODED, "data.bak": b"unrelated", "REPORT.ENC": ENCODED},
         status=1, after={"data.enc.bak": ENCODED, "data.bak": b"unrelated", "REPORT": None, "REPORT.ENC": ENCODED},
         stderr=["data.enc.bak: " + NO_ENDING, "REPORT.ENC: " + NO_ENDING]),
    dict(name="with -d a name without .enc keeps its name there",
         args=PW + ["-v", "-d", "out", "data.enc.bak", "plain"],
         before={"data.enc.bak": ENCODED, "plain": ENCODED_BIG, "out/": None},
         status=0, after={"out/data.enc.bak": TEXT, "out/plain": BIG, "data.enc.bak": ENCODED},
         stderr=['data.enc.bak: decoded to "out/data.enc.bak"', 'plain: decoded to "out/plain"']),
    dict(name="-o names any FILE's output, .enc or not",
         args=PW + ["-o", "decoded", "data.enc.bak"], before={"data.enc.bak": ENCODED},
         status=0, after={"decoded": TEXT}, stderr=[]),
]

# Names never drive the terminal: a name with a control character (C0, DEL, C1) is shown whole in the
# shell's $'...' quoting, its control characters' bytes as \xHH, its backslashes and quotes escaped;
# so is a name that starts with $'. Every other byte stays as it is.
TITLE = "t\x1b]0;owned\x07.enc"  # would retitle the terminal
CLEAR = "c\x1b[2J\x7f\u009b.enc"  # would clear it (ESC, DEL, and the C1 CSI as UTF-8)
CASES += [
    dict(name="control characters in names are escaped, in the FILE's name and in the output's",
         args=PW + ["-v", TITLE, CLEAR, "missing\x1b[2J.enc"], before={TITLE: ENCODED, CLEAR: ENCODED},
         status=1, after={"t\x1b]0;owned\x07": TEXT, "c\x1b[2J\x7f\u009b": TEXT},
         stderr=["$'t\\x1b]0;owned\\x07.enc': decoded to \"$'t\\x1b]0;owned\\x07'\"",
                 "$'c\\x1b[2J\\x7f\\xc2\\x9b.enc': decoded to \"$'c\\x1b[2J\\x7f\\xc2\\x9b'\"",
                 "$'missing\\x1b[2J.enc': File doesn't exist."]),
    dict(name="a quoted name keeps its backslashes and quotes apart from the escapes",
         args=PW + ["a'b\\x1b\x1b.enc"], before={"a'b\\x1b\x1b.enc": ENCODED, "a'b\\x1b\x1b": b"old"},
         status=1,
         stderr=["$'a\\'b\\\\x1b\\x1b.enc': \"$'a\\'b\\\\x1b\\x1b'\" already exists; nothing was saved "
                 "(--force replaces it)."]),
    dict(name="a name that looks quoted is quoted; other names stay as they are",
         args=PW + ["$'x'.enc", "tab is\\x09 not.enc"], before={"$'x'.enc": WRONG, "tab is\\x09 not.enc": WRONG},
         status=1,
         stderr=["$'$\\'x\\'.enc': Wrong password.", "tab is\\x09 not.enc: Wrong password."]),
    dict(name="a control character in an option's value is escaped too",
         args=PW + ["--bogus\x1b[2J", "a.enc"], status=2,
         stderr=["norvalent-decode: unknown option '--bogus$'\\x1b'[2J'",
                 "Try 'norvalent-decode --help' for more information."]),
    dict(name="-d naming a missing folder with a control character",
         args=PW + ["-d", "no\x07where", "a.enc"], status=2,
         stderr=["norvalent-decode: the folder \"$'no\\x07where'\" does not exist",
                 "Try 'norvalent-decode --help' for more information."]),
]

# A new output at the end of a link to nothing is made there, without --force; -d that names a file
# is no folder.
CASES += [
    dict(name="-o naming a link to nothing makes the file at its end, without --force",
         args=PW + ["-v", "-o", "link", "report.xml.enc"], before={"report.xml.enc": ENCODED, "link": Link("made.xml")},
         status=0, after={"made.xml": TEXT}, stderr=['report.xml.enc: decoded to "link"']),
    dict(name="-o naming a link to an existing file needs --force",
         args=PW + ["-o", "link", "report.xml.enc"],
         before={"report.xml.enc": ENCODED, "link": Link("old.xml"), "old.xml": b"old"},
         status=1, after={"old.xml": b"old"},
         stderr=['report.xml.enc: "link" already exists; nothing was saved (--force replaces it).']),
    dict(name="-d naming a file is no folder",
         args=PW + ["-d", "file", "a.enc"], before={"file": b"x"}, status=2,
         stderr=['norvalent-decode: "file" is not a folder', "Try 'norvalent-decode --help' for more information."]),
]

# A password file written on Windows: openssl enc -pass file: keeps the "\r" of its "\r\n" line end,
# so where the password without it is refused, the line with it is tried too.
CASES += [
    dict(name="a file encoded with a CRLF password file opens with that file",
         args=["--password-file", "pw.txt", "a.xml.enc", "b.xml.enc"],
         before={"a.xml.enc": ENCODED_CR, "b.xml.enc": ENCODED, "pw.txt": PASSWORD.encode() + b"\r\n"},
         status=0, after={"a.xml": TEXT, "b.xml": TEXT}, stderr=[]),
    dict(name="the password with its \\r is tried from a descriptor too, and a wrong one is still wrong",
         args=["--password-fd", "0", "a.xml.enc", "bad.xml.enc"], stdin=PASSWORD.encode() + b"\r\n",
         before={"a.xml.enc": ENCODED_CR, "bad.xml.enc": WRONG},
         status=1, after={"a.xml": TEXT, "bad.xml": None}, stderr=["bad.xml.enc: Wrong password."]),
    dict(name="a LF password file does not try a \\r",
         args=["--password-file", "pw.txt", "a.xml.enc"],
         before={"a.xml.enc": ENCODED_CR, "pw.txt": PASSWORD.encode() + b"\n"},
         status=1, after={"a.xml": None}, stderr=["a.xml.enc: Wrong password."]),
]

# The same through links: a new output is told by its folder as the system finds it (links and ".."
# resolved) and its name, an existing one by the file itself. Standard output, where it is a file,
# must not be the input either (nor standard input's file).
LINKED = {"d/a.enc": ENCODED, "d/inner/": None, "link": Link("d"),
          "inner": Link("d/inner")}
CASES += [
    dict(name="new outputs through a linked folder are one output",
         args=PW + ["-f", "d/a.enc", "link/a.enc"], before=LINKED, status=1, after={"d/a": None},
         stderr=['d/a.enc: the output "d/a" is also the output of another input of this run; nothing was saved.',
                 'link/a.enc: the output "link/a" is also the output of another input of this run; '
                 'nothing was saved.']),
    dict(name="new outputs through a linked folder's parent (..) are one output",
         args=PW + ["-f", "d/a.enc", "inner/../a.enc"], before=LINKED, status=1, after={"d/a": None},
         stderr=['d/a.enc: the output "d/a" is also the output of another input of this run; nothing was saved.',
                 'inner/../a.enc: the output "inner/../a" is also the output of another input of this run; '
                 'nothing was saved.']),
    dict(name="existing outputs through a linked folder are one output",
         args=PW + ["-f", "d/a.enc", "link/a.enc"], before=dict(LINKED, **{"d/a": b"old"}), status=1,
         after={"d/a": b"old"},
         stderr=['d/a.enc: the output "d/a" is also the output of another input of this run; nothing was saved.',
                 'link/a.enc: the output "link/a" is also the output of another input of this run; '
                 'nothing was saved.']),
] + [
    # A link that leads to nothing is followed, as the system follows it when it makes the file: a
    # and b are one output, one after the other or at once.
    dict(name=f"a dangling link and its target are one output, with {jobs}",
         args=PW + ["-f", jobs, "a.enc", "b.enc"], before={"a.enc": ENCODED, "b.enc": ENCODED_BIG, "a": Link("b")},
         status=1, after={"b": None, "a.enc": ENCODED},
         stderr=['a.enc: the output "a" is also the output of another input of this run; nothing was saved.',
                 'b.enc: the output "b" is also the output of another input of this run; nothing was saved.'])
    for jobs in ("-j1", "-j2")
] + [
    dict(name="a chain of dangling links into another folder is followed to its end",
         args=PW + ["-f", "a.enc", "d/c.enc"],
         before={"a.enc": ENCODED, "d/c.enc": ENCODED_BIG, "a": Link("d/link"), "d/link": Link("../d/c")},
         status=1, after={"d/c": None},
         stderr=['a.enc: the output "a" is also the output of another input of this run; nothing was saved.',
                 'd/c.enc: the output "d/c" is also the output of another input of this run; nothing was saved.']),
    dict(name="-d into a linked folder: outputs that are inputs there",
         args=PW + ["-f", "-d", "link", "in/b.enc", "d/b"], before=dict(LINKED, **{"in/b.enc": ENCODED, "d/b": ENCODED}),
         status=1, after={"d/b": ENCODED},
         stderr=['in/b.enc: the output "link/b" is also an input of this run; nothing was saved.',
                 "d/b: the output would replace the file itself; nothing was saved."]),
    dict(name="standard output onto the input (1<>a.enc) is refused",
         args=PW + ["-o", "-", "d/a.enc"], before=LINKED, stdout_onto="d/a.enc", status=1,
         after={"d/a.enc": ENCODED}, stderr=["d/a.enc: standard output is the file itself; nothing was written."]),
    dict(name="standard output onto the input through a link is refused",
         args=PW + ["-o", "-", "link/a.enc"], before=LINKED, stdout_onto="d/a.enc", status=1,
         after={"d/a.enc": ENCODED}, stderr=["link/a.enc: standard output is the file itself; nothing was written."]),
    dict(name="standard output onto standard input's file is refused",
         args=PW + ["-o", "-", "-"], before=LINKED, stdin_from="d/a.enc", stdout_onto="d/a.enc", status=1,
         after={"d/a.enc": ENCODED},
         stderr=["(standard input): standard output is the file itself; nothing was written."]),
    dict(name="standard output onto another file takes the text",
         args=PW + ["-o", "-", "d/a.enc"], before=dict(LINKED, **{"out.xml": b""}), stdout_onto="out.xml",
         status=0, after={"out.xml": TEXT}, stderr=[]),
]

# Texts that say what is wrong: an output that is a folder (--force or not), standard output named
# as such.
for force in ([], ["-f"]):
    CASES += [
        dict(name=f"-o naming a folder{' with -f' if force else ''}",
             args=PW + force + ["-o", "folder", "report.xml.enc"], before={"report.xml.enc": ENCODED, "folder/": None},
             status=1, stderr=['report.xml.enc: "folder" is a folder, not a file; nothing was saved.']),
        dict(name=f"-d where the output's name is a folder{' with -f' if force else ''}",
             args=PW + force + ["-d", "out", "report.xml.enc"],
             before={"report.xml.enc": ENCODED, "out/report.xml/": None},
             status=1, stderr=['report.xml.enc: "out/report.xml" is a folder, not a file; nothing was saved.']),
    ]
CASES.append(dict(name="--verbose names standard output as such",
                  args=PW + ["-vo", "-", "report.xml.enc"], before={"report.xml.enc": ENCODED}, status=0,
                  stdout=TEXT, stderr=["report.xml.enc: decoded to standard output"]))

# Only the program's own messages reach standard error, never the toolkit's log of a failed write.
for name, extra in [("a temporary folder that is missing", dict(env={"TMPDIR": "/nonexistent"})),
                    ("a temporary file that cannot be written", dict(file_size_limit=0))]:
    CASES.append(dict(name=f"{name}: the program's message alone", args=PW + ["-o", "out.xml", "-"],
                      stdin=ENCODED_BIG, status=1, after={"out.xml": None},
                      stderr=["(standard input): Cannot keep the input in a temporary file (see TMPDIR); "
                              "nothing was saved."], **extra))

# Several FILEs at once (--jobs N, by default one per processor) as one after the other: the same
# outputs, messages in the FILEs' order (each FILE here has one, with -v), the same exit status and
# --force. The big first and last FILEs let the others overtake them.
BATCH = [  # FILE, its bytes (None: missing), its message (and where --force changes it, the
           # message then), its output and what that holds after (without --force)
    ("first.xml.enc", ENCODED_BIG, 'decoded to "first.xml"', None, ("first.xml", BIG)),
    ("a.xml.enc", ENCODED, 'decoded to "a.xml"', None, ("a.xml", TEXT)),
    ("wrong.xml.enc", WRONG, "Wrong password.", None, ("wrong.xml", None)),
    ("b.xml.enc", ENCODED, 'decoded to "b.xml"', None, ("b.xml", TEXT)),
    ("plain.txt", b"just text\n", "This file is not encoded.", None, ("plain.txt", b"just text\n")),
    ("missing.xml.enc", None, "File doesn't exist.", None, ("missing.xml", None)),
    ("old.xml.enc", ENCODED, '"old.xml" already exists; nothing was saved (--force replaces it).',
     'decoded to "old.xml"', ("old.xml", b"old")),
    ("c.xml.enc", ENCODED, 'decoded to "c.xml"', None, ("c.xml", TEXT)),
    ("d.xml.enc", ENCODED, 'decoded to "d.xml"', None, ("d.xml", TEXT)),
    ("last.xml.enc", ENCODED_BIG, 'decoded to "last.xml"', None, ("last.xml", BIG)),
]
for jobs in ([], ["--jobs", "2"], ["-j3"], ["--jobs=1"], ["-vj", "16"]):
    for force in (False, True):
        after = {output: content for _, _, _, _, (output, content) in BATCH}
        if force:
            after["old.xml"] = TEXT
        CASES.append(dict(
            name=f"a batch with {' '.join(jobs) or 'the default jobs'}{' and --force' if force else ''}: "
                 "messages in order, the others decoded",
            args=PW + ["-v"] + jobs + (["--force"] if force else []) + [name for name, *_ in BATCH],
            before=dict({name: data for name, data, *_ in BATCH if data is not None}, **{"old.xml": b"old"}),
            status=1, after=after,
            stderr=[f"{name}: {forced if force and forced else message}" for name, _, message, forced, _ in BATCH]))
CASES.append(dict(name="a quiet batch leaves the status to tell",
                  args=PW + ["-q", "--jobs", "2"] + [name for name, *_ in BATCH],
                  before={name: data for name, data, *_ in BATCH if data is not None}, status=1, stderr=[],
                  after={"a.xml": TEXT, "last.xml": BIG, "wrong.xml": None}))

CASES.append(dict(name="--help shows the options and the exit statuses on standard output",
                  args=["--password-file", "x", "--help"], status=0, stderr=[],
                  stdout_has=[b"Usage: norvalent-decode [options] FILE...", b"--password-fd N", b"-j, --jobs N",
                              b"--save-random", b"--md DIGEST", b"--iter N", b"--cipher CIPHER",
                              b"--legacy-kdf", b"--detect", b"Digest, Iterations,",
                              b"Exit status: 0 every FILE was decoded; 1 some FILE failed",
                              b"2 bad usage, or no password; also when --help or --version cannot be written."]))
CASES.append(dict(name="--version names the program and its version on standard output, whatever else is given",
                  args=["--version", "a.enc", "-q"], status=0, stderr=[],
                  stdout=b"norvalent-decode (Norvalent File Decoder) " + VERSION.encode() + b"\n"
                         b"Copyright (c) 2026 Norvalent\n"
                         b"License MIT: the LICENSE file that comes with the program.\n",
                  after={"a": None}))

# Standard output that does not take --help's or --version's text: a full disk, or closed (which
# the program fills with a stream that takes nothing).
for option in ("--help", "--version"):
    for where, extra in [("a full standard output", dict(stdout_to="/dev/full")),
                         ("a closed standard output", dict(stdout_closed=True))]:
        CASES.append(dict(name=f"{option} into {where} fails", args=[option], status=2,
                          stderr=["norvalent-decode: write error: No space left on device"], **extra))

USAGE_ERRORS = [
    ([], "no FILE to decode"),
    (PW + ["-o", "x", "a.enc", "b.enc"], "-o names the output of a single FILE"),
    (PW + ["-o", "x", "-d", ".", "a.enc"], "-o and -d cannot be used together"),
    (PW + ["-"], 'standard input ("-") has no name to save under: name the output with -o'),
    (PW + ["-o", "x", "-", "-"], 'standard input ("-") can be read only once'),
    (PW + ["--password-file", "f", "a.enc"], "give at most one of --password-file, --password-fd and --password-env"),
    (["--password-fd", "x", "a.enc"], "--password-fd needs a file descriptor number, not 'x'"),
    (PW + ["--bogus", "a.enc"], "unknown option '--bogus'"),
    (PW + ["a.enc", "-o"], "option '-o' needs a value"),
    (PW + ["-d", "nowhere", "a.enc"], 'the folder "nowhere" does not exist'),
    (PW + ["-o", "", "a.enc"], "-o needs a file name or \"-\", not ''"),
    (PW + ["--output=", "a.enc"], "-o needs a file name or \"-\", not ''"),
    (PW + ["--jobs", "0", "a.enc"], "--jobs needs a whole number of 1 or more, not '0'"),
    (PW + ["-j", "x", "a.enc"], "--jobs needs a whole number of 1 or more, not 'x'"),
    (PW + ["-j", "-1", "a.enc"], "--jobs needs a whole number of 1 or more, not '-1'"),
    (PW + ["--jobs=", "a.enc"], "--jobs needs a whole number of 1 or more, not ''"),
    (PW + ["-j2.5", "a.enc"], "--jobs needs a whole number of 1 or more, not '2.5'"),
    (PW + ["--md", "sha3-256", "a.enc"], "--md needs one of sha1, sha256, sha512 and md5, not 'sha3-256'"),
    (PW + ["--md=", "a.enc"], "--md needs one of sha1, sha256, sha512 and md5, not ''"),
    (PW + ["--iter", "0", "a.enc"], "--iter needs a whole number from 1 to 2147483647, not '0'"),
    (PW + ["--iter=2147483648", "a.enc"], "--iter needs a whole number from 1 to 2147483647, not '2147483648'"),
    (PW + ["--iter", "1e5", "a.enc"], "--iter needs a whole number from 1 to 2147483647, not '1e5'"),
    (PW + ["--cipher", "aes-256-gcm", "a.enc"],
     "--cipher needs one of aes-256-cbc, aes-192-cbc and aes-128-cbc, not 'aes-256-gcm'"),
    (PW + ["--legacy-kdf", "--iter", "5", "a.enc"],
     "--legacy-kdf and --iter cannot be used together: the legacy key derivation has no iteration count"),
    (PW + ["a.enc", "--iter"], "option '--iter' needs a value"),
]
for arguments, message in USAGE_ERRORS:
    CASES.append(dict(name="bad usage: " + message, args=arguments, status=2,
                      stderr=["norvalent-decode: " + message,
                              "Try 'norvalent-decode --help' for more information."]))

# Files in other settings, made by the real `openssl enc` (tests/data/make-settings-vectors.sh):
# [empty-|armour-]DERIVATION-DIGEST[-iterN]-CIPHER, password "Quietude". The options in openssl enc's terms decode
# exactly the settings given; without them a file that the password fits in one other common
# setting fails and its message names the options to add; --detect decodes it and names them.
SETTINGS_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
FIXTURE_PW = ["--password-env", "FIXTURE_PW"]
FIXTURE_ENV = {"FIXTURE_PW": "Quietude"}


def data_file(name):
    with open(os.path.join(SETTINGS_DATA, name), "rb") as file:
        return file.read()


class Settings:
    """The settings a fixture's name gives, and how openssl enc and this program's options say them."""
    def __init__(self, name):
        parts = name.split(".")[0].split("-")
        if parts[0] in ("empty", "armour"):
            parts = parts[1:]
        self.derivation, self.digest = parts[0], parts[1]
        self.iterations = int(parts[2][len("iter"):]) if parts[2].startswith("iter") else 10000
        self.cipher = "-".join(parts[-3:])

    def openssl(self):
        derivation = "" if self.derivation == "legacy" else " -pbkdf2" + (
            f" -iter {self.iterations}" if self.iterations != 10000 else "")
        return f"openssl enc -{self.cipher}{derivation} -md {self.digest}"

    def options(self):
        """The options that give these settings exactly."""
        derivation = ["--legacy-kdf"] if self.derivation == "legacy" else ["--iter", str(self.iterations)]
        return ["--cipher", self.cipher] + derivation + ["--md", self.digest]

    def to_add(self):
        """The options that the program's own settings need for these."""
        added = [f"--cipher {self.cipher}"] if self.cipher != "aes-256-cbc" else []
        if self.derivation == "legacy":
            added.append("--legacy-kdf")
        elif self.iterations != 10000:
            added.append(f"--iter {self.iterations}")
        if self.digest != "sha1":
            added.append(f"--md {self.digest}")
        return " ".join(added)


def fits(name):
    settings = Settings(name)
    return f"Wrong password. It fits {settings.openssl()}: add {settings.to_add()}."


def read_in(name):
    settings = Settings(name)
    return f"read in other settings: {settings.openssl()} ({settings.to_add()})"


OWN_FIXTURE = "pbkdf2-sha1-aes-256-cbc.xml.enc"
# (Of the files in base64 armour, the one in other settings: the others are in the program's own.)
FIXTURES = sorted(name for name in os.listdir(os.path.join(SETTINGS_DATA, "settings"))
                  if not name.startswith("armour-") or name == "armour-pbkdf2-sha256-aes-256-cbc.xml.enc")
COMMON_FIXTURES = [name for name in FIXTURES if "iter" not in name and name != OWN_FIXTURE]


def plaintext_of(name):
    return data_file("good_empty.txt" if name.startswith("empty-") else
                     "sample.tar.gz" if ".tar.gz." in name else "good_ascii.xml")


def fixture(name):
    return data_file(os.path.join("settings", name))


def output_of(name):
    return name[:-len(".enc")]


for name in FIXTURES:
    CASES.append(dict(name=f"{name} with its exact options decodes byte for byte",
                      args=FIXTURE_PW + Settings(name).options() + [name], env=FIXTURE_ENV,
                      before={name: fixture(name)}, status=0, after={output_of(name): plaintext_of(name)},
                      stderr=[]))
for name in COMMON_FIXTURES:
    CASES += [
        dict(name=f"{name} without options: the message names the options to add",
             args=FIXTURE_PW + [name], env=FIXTURE_ENV, before={name: fixture(name)}, status=1,
             after={output_of(name): None}, stderr=[f"{name}: {fits(name)}"]),
        dict(name=f"{name} with --detect is decoded, and its settings named",
             args=FIXTURE_PW + ["--detect", name], env=FIXTURE_ENV, before={name: fixture(name)}, status=0,
             after={output_of(name): plaintext_of(name)}, stderr=[f"{name}: {read_in(name)}"]),
    ]
ITER100000 = "pbkdf2-sha256-iter100000-aes-256-cbc.xml.enc"
CASES += [
    dict(name="the program's own settings decode as ever, with or without --detect",
         args=FIXTURE_PW + ["--detect", OWN_FIXTURE], env=FIXTURE_ENV, before={OWN_FIXTURE: fixture(OWN_FIXTURE)},
         status=0, after={output_of(OWN_FIXTURE): plaintext_of(OWN_FIXTURE)}, stderr=[]),
    dict(name="another iteration count is never found: given, never guessed",
         args=FIXTURE_PW + ["--detect", "--md", "sha256", ITER100000], env=FIXTURE_ENV,
         before={ITER100000: fixture(ITER100000)}, status=1, after={output_of(ITER100000): None},
         stderr=[f"{ITER100000}: Wrong password."]),
    dict(name="--detect -q names nothing",
         args=FIXTURE_PW + ["--detect", "-q", "legacy-md5-aes-256-cbc.xml.enc"], env=FIXTURE_ENV,
         before={"legacy-md5-aes-256-cbc.xml.enc": fixture("legacy-md5-aes-256-cbc.xml.enc")}, status=0,
         after={"legacy-md5-aes-256-cbc.xml": plaintext_of("legacy-md5-aes-256-cbc.xml.enc")}, stderr=[]),
    dict(name="a wrong password in other settings is still a wrong password",
         args=["--password-env", "NFD_PW", "--detect", "pbkdf2-sha256-aes-128-cbc.xml.enc"],
         before={"pbkdf2-sha256-aes-128-cbc.xml.enc": fixture("pbkdf2-sha256-aes-128-cbc.xml.enc")}, status=1,
         after={"pbkdf2-sha256-aes-128-cbc.xml": None},
         stderr=["pbkdf2-sha256-aes-128-cbc.xml.enc: Wrong password."]),
    dict(name="the options to add are what differs from the options given",
         args=FIXTURE_PW + ["--md", "sha512", "--cipher", "aes-192-cbc", "pbkdf2-sha256-aes-128-cbc.xml.enc",
                            "legacy-md5-aes-256-cbc.xml.enc"], env=FIXTURE_ENV,
         before={name: fixture(name) for name in ("pbkdf2-sha256-aes-128-cbc.xml.enc",
                                                  "legacy-md5-aes-256-cbc.xml.enc")},
         status=1, stderr=[
             "pbkdf2-sha256-aes-128-cbc.xml.enc: Wrong password. It fits openssl enc -aes-128-cbc -pbkdf2 -md "
             "sha256: add --cipher aes-128-cbc --md sha256 and leave out --cipher aes-192-cbc --md sha512.",
             "legacy-md5-aes-256-cbc.xml.enc: Wrong password. It fits openssl enc -aes-256-cbc -md md5: add "
             "--cipher aes-256-cbc --legacy-kdf --md md5 and leave out --cipher aes-192-cbc --md sha512."]),
]

# A batch of files in mixed settings, one after the other and at once: each is judged on its own.
MIXED = [  # FILE, its fixture, its lines without --detect, with --detect (-v), decoded with --detect
    ("own.xml.enc", OWN_FIXTURE, ['decoded to "own.xml"'], ['decoded to "own.xml"'], True),
    ("sha256.xml.enc", "pbkdf2-sha256-aes-256-cbc.xml.enc", [fits("pbkdf2-sha256-aes-256-cbc.xml.enc")],
     [read_in("pbkdf2-sha256-aes-256-cbc.xml.enc"), 'decoded to "sha256.xml"'], True),
    ("iter.xml.enc", ITER100000, ["Wrong password."], ["Wrong password."], False),
    ("md5.xml.enc", "legacy-md5-aes-128-cbc.xml.enc", [fits("legacy-md5-aes-128-cbc.xml.enc")],
     [read_in("legacy-md5-aes-128-cbc.xml.enc"), 'decoded to "md5.xml"'], True),
    ("tar.gz.enc", "pbkdf2-sha256-aes-256-cbc.tar.gz.enc", [fits("pbkdf2-sha256-aes-256-cbc.tar.gz.enc")],
     [read_in("pbkdf2-sha256-aes-256-cbc.tar.gz.enc"), 'decoded to "tar.gz"'], True),
    ("sha512.xml.enc", "pbkdf2-sha512-aes-192-cbc.xml.enc", [fits("pbkdf2-sha512-aes-192-cbc.xml.enc")],
     [read_in("pbkdf2-sha512-aes-192-cbc.xml.enc"), 'decoded to "sha512.xml"'], True),
]
for jobs in (["-j1"], ["-j4"]):
    for detect in (False, True):
        CASES.append(dict(
            name=f"a batch in mixed settings with {jobs[0]}{' and --detect' if detect else ''}: each on its own",
            args=FIXTURE_PW + ["-v"] + jobs + (["--detect"] if detect else []) + [name for name, *_ in MIXED],
            env=FIXTURE_ENV, before={name: fixture(source) for name, source, *_ in MIXED}, status=1,
            after={output_of(name): plaintext_of(source) if name == "own.xml.enc" or (detect and decoded) else None
                   for name, source, _, _, decoded in MIXED},
            stderr=[f"{name}: {line}" for name, _, plain, detected, _ in MIXED
                    for line in (detected if detect else plain)]))

# The settings file beside (a copy of) the program: Digest, Iterations, Cipher and KeyDerivation are
# what the options say where they are not given; a value it does not know is bad usage. "{settings}"
# in a message is the settings file's path.
BAD_SETTING = "norvalent-decode: The settings file \"{settings}\" gives "
SETTINGS_CASES = [
    ("Digest=sha256\n", ["pbkdf2-sha256-aes-256-cbc.xml.enc"], [], 0, []),
    ("KeyDerivation=legacy\nDigest=md5\nCipher=aes-128-cbc\n", ["legacy-md5-aes-128-cbc.xml.enc"], [], 0, []),
    ("# Leaner, for the archive\r\nDigest = SHA256\r\nIterations=100000\r\n", [ITER100000], [], 0, []),
    ("Digest=sha256\n", ["pbkdf2-sha512-aes-256-cbc.xml.enc"], ["--md", "sha512"], 0, []),
    ("KeyDerivation=legacy\n", ["pbkdf2-sha256-aes-256-cbc.xml.enc"], ["--iter", "10000", "--md", "sha256"], 0, []),
    ("Digest=sha256\n", ["pbkdf2-sha1-aes-128-cbc.xml.enc"], [], 1,
     ["pbkdf2-sha1-aes-128-cbc.xml.enc: Wrong password. It fits openssl enc -aes-128-cbc -pbkdf2 -md sha1: "
      "add --cipher aes-128-cbc --md sha1."]),
    ("KeyDerivation=legacy\nDigest=md5\n", ["pbkdf2-sha256-aes-128-cbc.xml.enc"], ["--detect"], 0,
     ["pbkdf2-sha256-aes-128-cbc.xml.enc: read in other settings: openssl enc -aes-128-cbc -pbkdf2 -md sha256 "
      "(--cipher aes-128-cbc --iter 10000 --md sha256)"]),
    ("Digest=sha-256\n", [OWN_FIXTURE], [], 2,
     [BAD_SETTING + "Digest=sha-256, which is not one of sha1, sha256, sha512 and md5."]),
    ("Cipher=aes-256-gcm\n", [OWN_FIXTURE], ["--cipher", "aes-256-cbc"], 2,
     [BAD_SETTING + "Cipher=aes-256-gcm, which is not one of aes-256-cbc, aes-192-cbc and aes-128-cbc."]),
    ("Iterations=0\n", [OWN_FIXTURE], [], 2,
     [BAD_SETTING + "Iterations=0, which is not a whole number from 1 to 2147483647."]),
    ("KeyDerivation=argon2\n", [OWN_FIXTURE], [], 2,
     [BAD_SETTING + "KeyDerivation=argon2, which is neither pbkdf2 nor legacy."]),
    ("KeyDerivation=legacy\nIterations=100000\n", [OWN_FIXTURE], [], 2,
     [BAD_SETTING + "Iterations=100000, but KeyDerivation=legacy has no iteration count."]),
]
for text, names, options, status, stderr in SETTINGS_CASES:
    CASES.append(dict(
        name=f"the settings file {text.strip()!r} with {options or 'no options'}: {names[0]}",
        args=FIXTURE_PW + options + names, env=FIXTURE_ENV, settings=text,
        before={name: fixture(name) for name in names}, status=status,
        after={output_of(name): plaintext_of(name) if status == 0 else None for name in names},
        stderr=stderr + (["Try 'norvalent-decode --help' for more information."] if status == 2 else [])))
CASES.append(dict(name="a settings file's bad value leaves --help alone", args=["--help"], settings="Digest=sha3\n",
                  status=0, stderr=[], stdout_has=[b"--md DIGEST"]))

failures = []


def check(condition, description):
    if not condition:
        failures.append(description)
        print("  FAILED:", description)


def populate(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        if name.endswith("/"):
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, Link):
            os.symlink(content.target, path)
        elif content is FIFO:
            os.mkfifo(path)
        else:
            with open(path, "wb") as file:
                file.write(content)


def writes_fail_beyond(size):
    """A file size limit that a write beyond fails (EFBIG) instead of ending the program (SIGXFSZ)."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (size, resource.RLIM_INFINITY))


def program_with_settings(folder, text):
    """A copy of the program in the folder, with a settings file of that text beside it."""
    copy = os.path.join(folder, os.path.basename(PROGRAM))
    shutil.copy2(PROGRAM, copy)
    with open(os.path.join(folder, "norvalent-file-decoder.conf"), "w", newline="") as settings:
        settings.write(text)
    return copy


def run_case(case):
    print("case:", case["name"])
    with tempfile.TemporaryDirectory() as folder:
        populate(folder, case.get("before", {}))
        env = dict(BASE_ENV, NFD_PW=PASSWORD, NFD_PROGRESS_AFTER_MS="0", **case.get("env", {}))
        pass_fds = ()
        if "password_fd" in case:
            descriptor = password_pipe(PASSWORD)
            if descriptor != case["password_fd"]:
                os.dup2(descriptor, case["password_fd"])
                os.close(descriptor)
            pass_fds = (case["password_fd"],)
        command = [PROGRAM] + case["args"]
        expected_stderr = case["stderr"]
        if "settings" in case:
            beside = tempfile.mkdtemp(prefix="nfd-settings-")
            command[0] = program_with_settings(beside, case["settings"])
            settings_path = os.path.join(beside, "norvalent-file-decoder.conf")
            expected_stderr = [line.replace("{settings}", settings_path) for line in expected_stderr]
        if case.get("as_nobody"):  # root reads any file
            os.chmod(folder, 0o777)
            for name in case["before"]:
                os.chmod(os.path.join(folder, name), case["mode"])
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        stdout = open(case["stdout_to"], "wb") if "stdout_to" in case else subprocess.PIPE
        if "stdout_onto" in case:  # as the shell's 1<>FILE: read and write, not emptied
            stdout = open(os.path.join(folder, case["stdout_onto"]), "r+b")
        stdin = {"input": case.get("stdin", b"")}
        if "stdin_from" in case:
            stdin = {"stdin": open(os.path.join(folder, case["stdin_from"]), "rb")}
        # A session of its own: no controlling terminal to ask on.
        prepare = (lambda: os.close(1)) if case.get("stdout_closed") else None
        if "file_size_limit" in case:
            prepare = lambda: writes_fail_beyond(case["file_size_limit"])
        result = subprocess.run(command, cwd=folder, env=env, **stdin,
                                stdout=stdout, stderr=subprocess.PIPE, pass_fds=pass_fds,
                                preexec_fn=prepare, start_new_session=True, timeout=60)
        for descriptor in pass_fds:
            os.close(descriptor)
        stderr = result.stderr.decode()
        check(result.returncode == case["status"], f"status {result.returncode}, expected {case['status']}")
        if "settings" in case:
            shutil.rmtree(beside)
        check(stderr.splitlines() == expected_stderr, f"standard error {stderr!r}")
        check("\r" not in stderr, "a progress line without a terminal")
        for text in case.get("stdout_has", []):
            check(text in result.stdout, f"{text!r} not in standard output")
        if "stdout" in case:
            check(result.stdout == case["stdout"], f"standard output of {len(result.stdout)} bytes")
        for name, content in case.get("after", {}).items():
            path = os.path.join(folder, name)
            if content is None:
                check(not os.path.exists(path), f"{name} exists")
            else:
                check(os.path.isfile(path) and open(path, "rb").read() == content, f"{name} differs")
        leftovers = [n for _, _, names in os.walk(folder) for n in names if n.startswith(".")]
        check(not leftovers, f"files left behind: {leftovers}")


def pipe_input():
    """Standard input, and a named pipe, written in small irregular pieces as a producer would."""
    for name, from_fifo in [("standard input", False), ("a named pipe", True)]:
        print("case: a pipe written in small pieces:", name)
        with tempfile.TemporaryDirectory() as folder:
            if from_fifo:
                os.mkfifo(os.path.join(folder, "data.xml.enc"))
            arguments = ["data.xml.enc"] if from_fifo else ["-o", "data.xml", "-"]
            process = subprocess.Popen([PROGRAM] + PW + arguments, cwd=folder,
                                       env=dict(BASE_ENV, NFD_PW=PASSWORD),
                                       stdin=subprocess.DEVNULL if from_fifo else subprocess.PIPE,
                                       stderr=subprocess.PIPE, start_new_session=True)

            def produce():
                sink = open(os.path.join(folder, "data.xml.enc"), "wb") if from_fifo else process.stdin
                for start in range(0, len(ENCODED_BIG), 7777):
                    sink.write(ENCODED_BIG[start:start + 7777])
                    sink.flush()
                sink.close()

            producer = threading.Thread(target=produce)
            producer.start()
            stderr = process.stderr.read()
            producer.join()
            check(process.wait(timeout=60) == 0, f"status {process.returncode}: {stderr!r}")
            check(open(os.path.join(folder, "data.xml"), "rb").read() == BIG, "data.xml differs")


def password_not_in_process_list():
    """While the program waits for its password on a descriptor, its command line holds none; the
    same when it reads a file or a variable (checked before it ends, while it decodes)."""
    print("case: the password is not in /proc/PID/cmdline")
    with tempfile.TemporaryDirectory() as folder:
        populate(folder, {"report.xml.enc": ENCODED})
        read_end, write_end = os.pipe()
        process = subprocess.Popen([PROGRAM, "--password-fd", str(read_end), "report.xml.enc"], cwd=folder,
                                   env=BASE_ENV, pass_fds=(read_end,), stderr=subprocess.PIPE,
                                   start_new_session=True)
        os.close(read_end)
        time.sleep(0.3)
        with open(f"/proc/{process.pid}/cmdline", "rb") as cmdline:
            arguments = cmdline.read()
        check(b"report.xml.enc" in arguments, "the command line was not read")
        check(PASSWORD.encode() not in arguments, "the password is in the command line")
        os.write(write_end, PASSWORD.encode() + b"\n")
        os.close(write_end)
        check(process.wait(timeout=60) == 0, f"status {process.returncode}")
        check(open(os.path.join(folder, "report.xml"), "rb").read() == TEXT, "report.xml differs")


def read_until(master, wanted, seconds=30):
    """What the terminal shows until `wanted` appears (or the program ends, or time runs out)."""
    seen = b""
    deadline = time.monotonic() + seconds
    while wanted not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the program ended and closed the terminal
                break
            if not chunk:
                break
            seen += chunk
    return seen


def type_on(master, typed, seconds=30):
    """Types the bytes on the terminal, as fast as the program takes them (or until time runs out)."""
    os.set_blocking(master, False)
    deadline = time.monotonic() + seconds
    while typed and time.monotonic() < deadline:
        if select.select([], [master], [], 0.2)[1]:
            try:
                typed = typed[os.write(master, typed[:4096]):]
            except BlockingIOError:
                pass
    os.set_blocking(master, True)


def started_on_terminal(arguments, folder, env=BASE_ENV, prepare=None):
    """The program started in `folder` on a new pseudo-terminal (after `prepare()` in the child, if
    given): its pid and the terminal's other side."""
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(folder)
        if prepare:
            prepare()
        os.execve(PROGRAM, [PROGRAM] + arguments, env)
    return pid, master


def under_terminal(arguments, folder, env, typed, prepare=None):
    """Runs the program on a new pseudo-terminal (after `prepare()` in the child, if given); answers
    the prompt with `typed` and a line end. Returns what the terminal showed and the exit status."""
    pid, master = started_on_terminal(arguments, folder, env, prepare)
    shown = read_until(master, b"Password: ")
    if typed is not None:
        type_on(master, typed + b"\n")
    shown += read_until(master, b"\0never\0")
    os.close(master)
    status = exit_status(pid)
    return shown + (b"[did not end]" if status is None else b""), status


def exit_status(pid, seconds=10):
    """The child's exit status once it ends; None (and the child killed) when it does not in time."""
    for _ in range(seconds * 10):
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.1)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return None


def prompt_and_progress():
    print("case: under a terminal: the prompt without echo (once for all files), then progress lines")
    with tempfile.TemporaryDirectory() as folder:
        populate(folder, {"a.xml.enc": ENCODED_BIG, "b.xml.enc": ENCODED})
        env = dict(BASE_ENV, NFD_PROGRESS_AFTER_MS="0")
        shown, status = under_terminal(["a.xml.enc", "b.xml.enc"], folder, env, PASSWORD.encode())
        check(status == 0, f"status {status}: {shown!r}")
        check(shown.count(b"Password: ") == 1, f"not one prompt: {shown!r}")
        check(PASSWORD.encode() not in shown, "the password was echoed")
        check(b"\ra.xml.enc: " in shown and b"%" in shown,
              f"no progress line: {shown!r}")
        check(open(os.path.join(folder, "a.xml"), "rb").read() == BIG, "a.xml differs")
        check(open(os.path.join(folder, "b.xml"), "rb").read() == TEXT, "b.xml differs")

    print("case: under a terminal: a wrong typed password; no progress line before the delay")
    with tempfile.TemporaryDirectory() as folder:
        populate(folder, {"a.xml.enc": ENCODED_BIG, "b.xml.enc": WRONG})
        env = dict(BASE_ENV, NFD_PROGRESS_AFTER_MS="600000")
        shown, status = under_terminal(["a.xml.enc", "b.xml.enc"], folder, env, PASSWORD.encode())
        check(status == 1, f"status {status}")
        check(b"b.xml.enc: Wrong password." in shown, f"no message: {shown!r}")
        check(b"%" not in shown, f"a progress line before its time: {shown!r}")
        check(open(os.path.join(folder, "a.xml"), "rb").read() == BIG, "a.xml differs")
        check(not os.path.exists(os.path.join(folder, "b.xml")), "b.xml exists")


def terminal_flags(clear_input=0, clear_local=0):
    """For `prepare`: the terminal as some are set up, without the input and local flags given."""
    def prepare():
        settings = termios.tcgetattr(0)
        settings[0] &= ~clear_input
        settings[3] &= ~clear_local
        termios.tcsetattr(0, termios.TCSANOW, settings)
    return prepare


def in_background_job():
    """For `prepare`: the program as a job in the background of its terminal, ignoring the signals
    that would stop it there, so that reading the terminal fails (EIO). The child that forks it
    ends as it does."""
    child = os.fork()
    if child:
        _, status = os.waitpid(child, 0)
        os._exit(os.waitstatus_to_exitcode(status) & 0xff)
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTIN, signal.SIG_IGN)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)


def password_lines_on_the_terminal():
    """The terminal's line is read as the other sources' first lines: a "\r\n" line end (a terminal
    that passes the carriage return on) is no part of the password, a line longer than 64 KiB (a
    terminal that does not collect lines) is refused, and a terminal that cannot be read is told."""
    too_long = "norvalent-decode: the password's line is longer than 65536 bytes; no password was read"
    for name, typed, prepare, status, message in [
            ("a CRLF line end", PASSWORD.encode() + b"\r", terminal_flags(clear_input=termios.ICRNL), 0, None),
            ("a line one byte over 64 KiB", b"p" * 65538, terminal_flags(clear_local=termios.ICANON), 2, too_long),
            ("a terminal that cannot be read", None, in_background_job, 2,
             "norvalent-decode: cannot read the password from the terminal")]:
        print(f"case: under a terminal: {name}")
        with tempfile.TemporaryDirectory() as folder:
            populate(folder, {"a.xml.enc": ENCODED})
            shown, result = under_terminal(["a.xml.enc"], folder, BASE_ENV, typed, prepare)
            check(result == status, f"status {result}: {shown!r}")
            if message:
                check(shown.count(message.encode()) == 1, f"no message: {shown!r}")
            decoded = os.path.join(folder, "a.xml")
            check(open(decoded, "rb").read() == TEXT if status == 0 else not os.path.exists(decoded),
                  f"a.xml is not as expected: {shown!r}")

    print("case: under a terminal: Ctrl+C at the prompt gives the echo back")
    with tempfile.TemporaryDirectory() as folder:
        populate(folder, {"a.xml.enc": ENCODED})
        pid, master = started_on_terminal(["a.xml.enc"], folder)
        read_until(master, b"Password: ")
        echo_while_asked = termios.tcgetattr(master)[3] & termios.ECHO
        type_on(master, b"\x03")  # the terminal's interrupt character
        status = exit_status(pid)
        check(not echo_while_asked, "the typed password would show")
        check(termios.tcgetattr(master)[3] & termios.ECHO, "the terminal's echo stays off")
        check(status == -signal.SIGINT, f"status {status}")
        os.close(master)


def end_of_input_at_the_prompt():
    """Ctrl+D at the prompt is no password (status 2, and nothing decoded); an empty line is the
    empty password, which decodes a file encoded with it."""
    print("case: under a terminal: Ctrl+D at the prompt is no password")
    with tempfile.TemporaryDirectory() as folder:
        populate(folder, {"a.xml.enc": ENCODED})
        pid, master = started_on_terminal(["a.xml.enc"], folder)
        shown = read_until(master, b"Password: ")
        type_on(master, b"\x04")  # the terminal's end-of-file character
        shown += read_until(master, b"\0never\0")
        os.close(master)
        status = exit_status(pid)
        check(status == 2, f"status {status}: {shown!r}")
        check(b"norvalent-decode: no password: the input ended at the prompt (an empty line is the empty "
              b"password)" in shown, f"no message: {shown!r}")
        check(not os.path.exists(os.path.join(folder, "a.xml")), "a.xml exists")

    print("case: under a terminal: an empty line is the empty password")
    with tempfile.TemporaryDirectory() as folder:
        populate(folder, {"a.xml.enc": encode(TEXT, "")})
        shown, status = under_terminal(["a.xml.enc"], folder, BASE_ENV, b"")
        check(status == 0, f"status {status}: {shown!r}")
        check(os.path.isfile(os.path.join(folder, "a.xml")) and
              open(os.path.join(folder, "a.xml"), "rb").read() == TEXT, "a.xml differs")


def input_changed_while_written_to_standard_output():
    """An input overwritten in place while -o - writes it is told as a change, not as a wrong password:
    in ISO-8859-1 the text is converted, so a first pass chooses its form and a second writes it; the
    test holds the second in its pipe (by not reading) while it overwrites the input's later pieces."""
    print("case: -o -: the input changed while it was written")
    with tempfile.TemporaryDirectory() as locales:
        latin1 = make_locale(locales, "de_DE", "ISO-8859-1")
        if latin1 is None:
            print("  skipped: localedef cannot make de_DE.ISO-8859-1 here")
            return
        text = b"caf\xe9 cr\xe8me br\xfbl\xe9e\n" * 200000  # 4.4 MB of Latin-1 text: several pieces
        with tempfile.TemporaryDirectory() as folder:
            populate(folder, {"a.enc": encode(text)})
            path = os.path.join(folder, "a.enc")
            process = subprocess.Popen([PROGRAM] + PW + ["-o", "-", "a.enc"], cwd=folder,
                                       env=dict(BASE_ENV, LC_ALL=latin1, LOCPATH=locales, NFD_PW=PASSWORD),
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
            first = process.stdout.read(1)  # the writing pass has begun; it waits for the pipe now
            with open(path, "r+b") as encoded:
                encoded.seek(2 * 1024 * 1024)
                encoded.write(os.urandom(os.path.getsize(path) - 2 * 1024 * 1024))
            written = first + process.stdout.read()
            stderr = process.stderr.read()
            status = process.wait(timeout=60)
            check(status == 1, f"status {status}")
            check(stderr == b"a.enc: The file changed while it was read.\n", f"standard error {stderr!r}")
            check(len(written) < len(text), f"{len(written)} bytes written")


def progress_of_a_batch():
    """With several jobs the progress line shows for the first FILE still to be reported only, and
    every piece of what the terminal shows is whole: the prompt, a progress line or a message."""
    print("case: under a terminal: a batch's progress lines and messages, none cut into another")
    files = [b"a.xml.enc", b"b.xml.enc", b"c.xml.enc", b"d.xml.enc"]
    with tempfile.TemporaryDirectory() as folder:
        populate(folder, {"a.xml.enc": ENCODED_BIG, "b.xml.enc": WRONG, "c.xml.enc": ENCODED_BIG,
                          "d.xml.enc": ENCODED})
        env = dict(BASE_ENV, NFD_PROGRESS_AFTER_MS="0")
        shown, status = under_terminal(["--jobs", "2", "-v"] + [name.decode() for name in files], folder, env,
                                       PASSWORD.encode())
        check(status == 1, f"status {status}: {shown!r}")
        pieces = [piece.strip() for piece in shown.replace(b"\r", b"\n").split(b"\n") if piece.strip()]
        messages, progress_of = [], []
        for piece in pieces[1:]:
            progress = re.fullmatch(rb"(.+): +\d+%", piece)
            if progress:
                progress_of.append((progress.group(1), files[len(messages)]))
            else:
                messages.append(piece)
        check(pieces[:1] == [b"Password:"], f"no prompt first: {shown!r}")
        check(messages == [b'a.xml.enc: decoded to "a.xml"', b"b.xml.enc: Wrong password.",
                           b'c.xml.enc: decoded to "c.xml"', b'd.xml.enc: decoded to "d.xml"'],
              f"messages cut or out of order: {shown!r}")
        check(all(shown_for == first for shown_for, first in progress_of),
              f"progress of a FILE after an unreported one: {progress_of}")
        check(b"\ra.xml.enc: " in shown, f"no progress line: {shown!r}")


def make_locale(folder, source, charset):
    """A compiled locale in `folder` (for LOCPATH), or None where localedef cannot make it."""
    name = f"{source}.{charset}"
    made = subprocess.run(["localedef", "-i", source, "-f", charset, os.path.join(folder, name)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return name if made.returncode in (0, 1) and os.path.isdir(os.path.join(folder, name)) else None


def converted_in_a_legacy_locale():
    """In EUC-JP the text is converted to UTF-8, a piece at a time; a plaintext that is not text there
    is saved unchanged, from a file or from a stream."""
    print("case: text conversion in an EUC-JP locale")
    with tempfile.TemporaryDirectory() as locales:
        locale = make_locale(locales, "ja_JP", "EUC-JP")
        if locale is None:
            print("  skipped: localedef cannot make ja_JP.EUC-JP here")
            return
        env = dict(BASE_ENV, LC_ALL=locale, LOCPATH=locales, NFD_PW=PASSWORD)
        lines = "日本語の行\n".encode("euc_jp") * 100000  # 1.1 MB: several pieces
        not_text = lines + b"\x80\xff\n" + lines
        for name, plaintext, expected, args in [
                ("text", lines, lines.decode("euc_jp").encode(), ["a.enc"]),
                ("not text", not_text, not_text, ["a.enc"]),
                ("not text from a stream", not_text, not_text, ["-o", "a", "-"])]:
            with tempfile.TemporaryDirectory() as folder:
                encoded = encode(plaintext)
                populate(folder, {"a.enc": encoded})
                result = subprocess.run([PROGRAM] + PW + args, cwd=folder, env=env, input=encoded,
                                        stderr=subprocess.PIPE, start_new_session=True, timeout=60)
                check(result.returncode == 0 and result.stderr == b"", f"{name}: {result.returncode} {result.stderr!r}")
                check(open(os.path.join(folder, "a"), "rb").read() == expected, f"{name}: output differs")


def parsed(path):
    """What xmllint reads in an XML file, in UTF-8 (None where it refuses it)."""
    result = subprocess.run(["xmllint", "--encode", "UTF-8", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return result.stdout if result.returncode == 0 else None


def text_saved_the_same_in_every_locale():
    """XML that declares its encoding is read in it and saved in UTF-8, declared so, and an XML
    parser reads the same characters in it as in the original; XML in UTF-8 or UTF-16, or declaring
    a name no system knows, and ASCII and UTF-8 text are saved byte for byte. The same bytes under
    UTF-8, ISO-8859-1 and Shift_JIS (whose 0x5C and 0x7E are no backslash and tilde), to a file and
    to standard output."""
    check(shutil.which("xmllint") is not None, "no xmllint (libxml2-utils: scripts/install-deps.sh test)")
    with tempfile.TemporaryDirectory() as locales:
        environments = [("C.UTF-8", dict(BASE_ENV, NFD_PW=PASSWORD))]
        for source, charset in [("de_DE", "ISO-8859-1"), ("ja_JP", "SHIFT_JIS")]:
            locale = make_locale(locales, source, charset)
            if locale:
                environments.append((charset, dict(BASE_ENV, LC_ALL=locale, LOCPATH=locales, NFD_PW=PASSWORD)))
            else:
                print(f"  skipped in {charset}: localedef cannot make {source}.{charset} here")
        cases = {**text_cases.XML, **text_cases.SHIFT_JIS}
        print(f"case: {len(cases)} texts saved the same in {', '.join(label for label, _ in environments)}")
        with tempfile.TemporaryDirectory() as folder:
            for name, (original, expected) in cases.items():
                populate(folder, {"a.enc": encode(original), "original.xml": original})
                if name in text_cases.XML and shutil.which("xmllint"):
                    reads = parsed(os.path.join(folder, "original.xml"))
                    check(reads is not None or original == expected, f"{name}: xmllint refuses the original")
                for label, env in environments:
                    for args in (["--force", "a.enc"], ["-o", "-", "a.enc"]):
                        result = subprocess.run([PROGRAM] + PW + args, cwd=folder, env=env, stdout=subprocess.PIPE,
                                                stderr=subprocess.PIPE, start_new_session=True, timeout=60)
                        saved = result.stdout if "-o" in args else open(os.path.join(folder, "a"), "rb").read()
                        where = f"{name} in {label}{' to standard output' if '-o' in args else ''}"
                        check(result.returncode == 0 and result.stderr == b"", f"{where}: status {result.returncode}, "
                              f"{result.stderr!r}")
                        check(saved == expected, f"{where}: saved {saved[:80]!r}, expected {expected[:80]!r}")
                if name in text_cases.XML and shutil.which("xmllint") and reads is not None:
                    check(parsed(os.path.join(folder, "a")) == reads, f"{name}: xmllint reads other characters")


DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "filedecoder", "resources")
LIKELY_WRONG = ("Wrong password, most likely: the decoded bytes look random and are of no known file type; "
                "nothing was saved (--save-random saves them anyway).")


def openssl_decoded(name, password):
    """What `openssl enc -d` makes of a test file with the password (it must accept it)."""
    descriptor = password_pipe(password)
    try:
        return subprocess.run(["openssl", "enc", "-d", "-aes-256-cbc", "-pbkdf2", "-iter", "10000", "-md", "sha1",
                               "-pass", f"fd:{descriptor}", "-in", os.path.join(DATA, name)],
                              stdout=subprocess.PIPE, check=True, pass_fds=(descriptor,)).stdout
    finally:
        os.close(descriptor)


def wrong_passwords_that_pass_the_padding():
    """Wrong passwords that `openssl enc -d` accepts too (tests/data/lucky-wrong-passwords.txt): the
    FILE fails with the reason and the option that saves it anyway, and nothing is saved, also to
    standard output; --save-random saves what openssl decodes, byte for byte in every locale (random
    bytes and archives are no text to convert). Right passwords: archives and random bytes with two padding bytes are saved;
    random bytes with one are refused as a wrong password's (the cost), and saved with --save-random."""
    lucky = [tuple(line.split()) for line in open(os.path.join(DATA, "lucky-wrong-passwords.txt"))]
    right = [(name, "Quietude") for name in ("good_ascii.xml.enc", "sample.tar.gz.enc", "sample.zip.enc",
                                            "random_pad1.bin.enc", "random_pad2.bin.enc")]
    refused = set(lucky) | {("random_pad1.bin.enc", "Quietude")}
    with tempfile.TemporaryDirectory() as locales:
        latin1 = make_locale(locales, "de_DE", "ISO-8859-1")
        environments = [("C.UTF-8", dict(BASE_ENV), right)]
        if latin1:
            environments.append(("ISO-8859-1", dict(BASE_ENV, LC_ALL=latin1, LOCPATH=locales), []))
        else:
            print("  skipped in ISO-8859-1: localedef cannot make de_DE.ISO-8859-1 here")
        for label, env, others in environments:
            for (name, password), save_random in [(file, option) for file in lucky + others for option in (False, True)]:
                print(f"case: {name} with {'the right' if password == 'Quietude' else 'a lucky wrong'} password "
                      f"{'and --save-random ' if save_random else ''}in {label}")
                saved = openssl_decoded(name, password)
                output = name[:-len(".enc")]
                expect_refusal = (name, password) in refused and not save_random
                with tempfile.TemporaryDirectory() as folder:
                    shutil.copy(os.path.join(DATA, name), folder)
                    for args, to_standard_output in [([name], False), (["-o", "-", name], True)]:
                        result = subprocess.run([PROGRAM] + PW + (["--save-random"] if save_random else []) + args,
                                                cwd=folder, env=dict(env, NFD_PW=password), stdout=subprocess.PIPE,
                                                stderr=subprocess.PIPE, start_new_session=True, timeout=60)
                        check(result.returncode == (1 if expect_refusal else 0), f"status {result.returncode}")
                        check(result.stderr.decode().splitlines() == ([f"{name}: {LIKELY_WRONG}"] if expect_refusal else []),
                              f"standard error {result.stderr!r}")
                        if to_standard_output:
                            check(result.stdout == (b"" if expect_refusal else saved), "standard output differs")
                        else:
                            path = os.path.join(folder, output)
                            check(not os.path.exists(path) if expect_refusal else open(path, "rb").read() == saved,
                                  f"{output} is not as expected")


def one_padding_byte(data):
    """The longest start of the data that encrypts with a single padding byte (16k + 15 bytes)."""
    return data[:len(data) - (len(data) + 1) % 16]


def files_of_known_types():
    """Real files of types whose data looks random, made here by their own programs where they are
    installed, and short records that are text for all their control bytes; each cut to a single
    padding byte."""
    noise = subprocess.run(["openssl", "enc", "-aes-128-ctr", "-nosalt", "-K", "00" * 16, "-iv", "00" * 16],
                           input=bytes(20000), stdout=subprocess.PIPE, check=True).stdout
    files = {"lzma -c": lzma.compress(noise, format=lzma.FORMAT_ALONE),
             "jmod": b"JM\x01\x00" + open(os.path.join(DATA, "sample.zip"), "rb").read() + noise,
             "record with separators": b"id\x1f42\x1ename\x1fBob\n",
             "text with a zero byte": b"Quietude pass\0\n"}
    keyring = "/usr/share/keyrings/debian-archive-keyring.gpg"
    if os.path.exists(keyring):
        files["OpenPGP keyring"] = open(keyring, "rb").read()
    if shutil.which("gpg"):
        # Each S2K mode (3 is the default), and gpg 2.4's AEAD packets (version 5) where gpg has them.
        with tempfile.TemporaryDirectory() as home:
            for options in ([], ["--s2k-mode", "1"], ["--s2k-mode", "0"], ["--force-ocb"],
                            ["--force-ocb", "--s2k-mode", "1"], ["--force-ocb", "--s2k-mode", "0"]):
                made = subprocess.run(["gpg", "--homedir", home, "--batch", "--passphrase", "x", "--pinentry-mode",
                                       "loopback", "-c"] + options + ["-o", "-"], input=noise,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if made.returncode == 0:
                    files[" ".join(["gpg -c"] + options)] = made.stdout
                elif "--force-ocb" not in options:
                    check(False, f"gpg -c {options} failed: {made.stderr!r}")
    else:
        print("  (no gpg here: gpg -c's output left out)")
    return {name: one_padding_byte(data) for name, data in files.items()}


def the_right_bytes_for_every_file():
    """Where the narrow encoding is not UTF-8, only text in it is converted: files of known types,
    bytes that text never holds (also after pieces of text) and UTF-8 are saved as they are, to a file
    and to standard output; a right password is not refused on any of them."""
    xml_1252 = b"<note>caf\xe9</note>\n"
    latin1_then_zero = b"caf\xe9 na\xefve\n" * 100000 + b"\0"
    utf8_then_latin1 = "café\n".encode() * 100000 + b"\xe9\n"
    with tempfile.TemporaryDirectory() as locales:
        for source, charset, codec in [("de_DE", "ISO-8859-1", "latin-1"), ("ru_RU", "KOI8-R", "koi8_r")]:
            locale = make_locale(locales, source, charset)
            if locale is None:
                print(f"case: the right bytes in {charset} skipped: localedef cannot make it here")
                continue
            print(f"case: the right bytes for every file in {charset}")
            cases = {"zip": open(os.path.join(DATA, "sample.zip"), "rb").read(),
                     "png": open(os.path.join(RESOURCES, "logo.png"), "rb").read(),
                     "UTF-8 XML": TEXT, "a text in the locale, then a zero byte": latin1_then_zero}
            cases.update(files_of_known_types())
            expected = {name: data for name, data in cases.items()}
            cases["text in the locale"] = xml_1252
            expected["text in the locale"] = xml_1252.decode(codec).encode()
            cases["UTF-8, then a byte of the locale"] = utf8_then_latin1
            expected["UTF-8, then a byte of the locale"] = utf8_then_latin1.decode(codec).encode()
            env = dict(BASE_ENV, LC_ALL=locale, LOCPATH=locales, NFD_PW=PASSWORD)
            for name, plaintext in cases.items():
                with tempfile.TemporaryDirectory() as folder:
                    populate(folder, {"a.enc": encode(plaintext)})
                    for args in (["a.enc"], ["-o", "-", "a.enc"]):
                        result = subprocess.run([PROGRAM] + PW + args, cwd=folder, env=env, stdout=subprocess.PIPE,
                                                stderr=subprocess.PIPE, start_new_session=True, timeout=60)
                        saved = result.stdout if "-o" in args else open(os.path.join(folder, "a"), "rb").read()
                        check(result.returncode == 0 and result.stderr == b"" and saved == expected[name],
                              f"{name}{' to standard output' if '-o' in args else ''}: status {result.returncode}, "
                              f"{result.stderr!r}, {len(saved)} bytes saved of {len(expected[name])} expected")


def lucky_wrong_passwords_of_a_short_text():
    """On a text of 15 bytes, where random bytes tell least from text, at least 95 in 100 wrong
    passwords that pass the padding check are refused (tests/data/lucky-wrong-passwords-short.txt)."""
    print("case: lucky wrong passwords of a text of 15 bytes")
    lucky = [line.split() for line in open(os.path.join(DATA, "lucky-wrong-passwords-short.txt"))]
    refused = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, password in lucky:
            result = subprocess.run([PROGRAM] + PW + ["-o", "-", os.path.join(DATA, name)], cwd=folder,
                                    env=dict(BASE_ENV, NFD_PW=password), stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, start_new_session=True, timeout=60)
            if result.returncode == 1 and result.stdout == b"":
                refused += 1
            else:
                check(result.returncode == 0, f"{password}: status {result.returncode} {result.stderr!r}")
    check(refused * 100 >= len(lucky) * 95, f"only {refused} of {len(lucky)} refused")


def passwords_typed_on_another_system():
    """A password with characters beyond ASCII, typed where the narrow encoding gives them other
    bytes than where the file was made: UTF-8 (as `openssl enc` takes it on Linux) typed under
    ISO-8859-1, and Windows-1252 typed under UTF-8. Either decodes."""
    with tempfile.TemporaryDirectory() as locales:
        latin1 = make_locale(locales, "de_DE", "ISO-8859-1")
        runs = [("Windows-1252, typed under C.UTF-8", "Käse".encode("cp1252"), "Käse".encode(), dict(BASE_ENV))]
        if latin1:
            runs.append(("UTF-8, typed under ISO-8859-1", "Käse".encode(), "Käse".encode("latin-1"),
                         dict(BASE_ENV, LC_ALL=latin1, LOCPATH=locales)))
        for label, made_with, typed, env in runs:
            print(f"case: a password made in {label}")
            with tempfile.TemporaryDirectory() as folder:
                descriptor = os.open(os.path.join(folder, "made"), os.O_WRONLY | os.O_CREAT)
                os.write(descriptor, made_with + b"\n")
                os.close(descriptor)
                made = subprocess.run(["openssl", "enc", "-aes-256-cbc", "-pbkdf2", "-iter", "10000", "-md", "sha1",
                                       "-salt", "-pass", "file:" + os.path.join(folder, "made")], input=b"cheese\n",
                                      stdout=subprocess.PIPE, check=True).stdout
                populate(folder, {"a.enc": made, "typed": typed + b"\n"})
                result = subprocess.run([PROGRAM, "--password-file", "typed", "a.enc"], cwd=folder, env=env,
                                        stderr=subprocess.PIPE, start_new_session=True, timeout=60)
                check(result.returncode == 0 and open(os.path.join(folder, "a"), "rb").read() == b"cheese\n",
                      f"status {result.returncode}: {result.stderr!r}")


def written_bytes(pid):
    try:
        with open(f"/proc/{pid}/io") as io:
            return next(int(line.split()[1]) for line in io if line.startswith("wchar:"))
    except (OSError, StopIteration):
        return 0


def ending_signals_leave_nothing():
    """A signal that ends the program in the middle of a save leaves the old output as it was and no
    temporary file, and ends it as the signal does (the shell's 128+N); a file size limit too small
    for the text is told before anything is written."""
    big = encode(BIG * 40)  # ~130 MB: the save lasts long enough to be interrupted
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGXFSZ):
        print(f"case: {signal.Signals(number).name} in the middle of a save")
        with tempfile.TemporaryDirectory() as folder:
            populate(folder, {"big.enc": big, "big": b"old output"})
            process = subprocess.Popen([PROGRAM] + PW + ["-f", "big.enc"], cwd=folder,
                                       env=dict(BASE_ENV, NFD_PW=PASSWORD), stderr=subprocess.DEVNULL,
                                       start_new_session=True)
            deadline = time.monotonic() + 30
            while written_bytes(process.pid) < (8 << 20) and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.005)
            process.send_signal(number)
            status = process.wait(timeout=60)
            check(status == -number, f"status {status}, expected the signal's {-number}")
            check(open(os.path.join(folder, "big"), "rb").read() == b"old output", "the old output changed")
            check(sorted(os.listdir(folder)) == ["big", "big.enc"], f"left behind: {os.listdir(folder)}")

    print("case: a file size limit below the text's length")
    with tempfile.TemporaryDirectory() as folder:
        populate(folder, {"a.xml.enc": ENCODED_BIG})
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, resource.RLIM_INFINITY))
        result = subprocess.run([PROGRAM] + PW + ["a.xml.enc"], cwd=folder, env=dict(BASE_ENV, NFD_PW=PASSWORD),
                                stderr=subprocess.PIPE, preexec_fn=limit, start_new_session=True, timeout=60)
        check(result.returncode == 1, f"status {result.returncode}")
        check(b'Cannot reserve room for the new content of "a.xml"' in result.stderr, f"{result.stderr!r}")
        check(sorted(os.listdir(folder)) == ["a.xml.enc"], f"left behind: {os.listdir(folder)}")


def saves_in_progress(pid, known):
    """How many new files the process has open: regular files other than the `known` ones (their
    stat results), on their file system."""
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd") if os.path.isdir(f"/proc/{pid}/fd") else []:
        try:
            status = os.stat(f"/proc/{pid}/fd/{fd}")
        except OSError:  # closed while listed, or the process ended
            continue
        if (stat.S_ISREG(status.st_mode) and status.st_dev == known[0].st_dev
                and all(status.st_ino != other.st_ino for other in known)):
            count += 1
    return count


def blocked_signals(pid):
    """The signals each thread of the process blocks (a mask), by thread id."""
    masks = {}
    for thread in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{thread}/status") as status:
                masks[int(thread)] = int(next(line for line in status if line.startswith("SigBlk:")).split()[1], 16)
        except (OSError, StopIteration):  # the thread ended meanwhile
            pass
    return masks


def ending_signals_stop_every_job():
    """Ctrl+C or a request to terminate while several FILEs are saved at once ends the program as the
    signal does, and leaves no output and no temporary file in any of their folders; an old output
    stays as it was."""
    with tempfile.TemporaryDirectory() as source:
        with open(os.path.join(source, "plain"), "wb") as plain:
            for _ in range(32):  # ~100 MB: the saves last long enough to be interrupted
                plain.write(BIG)
        descriptor = password_pipe(PASSWORD)
        subprocess.run(["openssl", "enc", "-aes-256-cbc", "-pbkdf2", "-iter", "10000", "-md", "sha1", "-salt",
                        "-pass", f"fd:{descriptor}", "-in", "plain", "-out", "big.enc"],
                       cwd=source, check=True, pass_fds=(descriptor,), timeout=120)
        os.close(descriptor)
        inputs = ["one/a.enc", "two/b.enc", "three/c.enc"]
        for number in (signal.SIGINT, signal.SIGTERM):
            print(f"case: {signal.Signals(number).name} while several FILEs are saved at once")
            with tempfile.TemporaryDirectory(dir=source) as folder:
                populate(folder, {"one/a": b"old output", "two/": None, "three/": None})
                for name in inputs:
                    os.link(os.path.join(source, "big.enc"), os.path.join(folder, name))
                process = subprocess.Popen([PROGRAM] + PW + ["--force", "--jobs", "3"] + inputs, cwd=folder,
                                           env=dict(BASE_ENV, NFD_PW=PASSWORD), stderr=subprocess.DEVNULL,
                                           start_new_session=True)
                known = [os.stat(os.path.join(folder, name)) for name in ("one/a.enc", "one/a")]
                deadline = time.monotonic() + 30
                while (saves_in_progress(process.pid, known) < 2 and process.poll() is None
                       and time.monotonic() < deadline):
                    time.sleep(0.005)
                check(saves_in_progress(process.pid, known) >= 2, "never two saves at once")
                outside = sum(1 << (n - 1) for n in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP))
                masks = blocked_signals(process.pid)
                check(len(masks) > 1 and all((mask & outside == outside) == (thread != process.pid)
                                             for thread, mask in masks.items()),
                      f"not the main thread alone hears the signals: {masks}")
                process.send_signal(number)
                try:
                    status = process.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    process.kill()
                    status = process.wait()
                check(status == -number, f"status {status}, expected the signal's {-number}")
                left = sorted(os.path.relpath(os.path.join(top, name), folder)
                              for top, _, names in os.walk(folder) for name in names)
                check(left == sorted(inputs + ["one/a"]), f"left behind: {left}")
                check(open(os.path.join(folder, "one/a"), "rb").read() == b"old output", "the old output changed")


def secrets_stay_in_the_process():
    """No core file and no reading of its memory by other processes of the user: the process is not
    dumpable (its /proc files then belong to root) and its core size limit is 0. SIGHUP ignored
    before (nohup) stays ignored after the password prompt."""
    print("case: not dumpable, no core file; an ignored SIGHUP stays ignored after the prompt")
    with tempfile.TemporaryDirectory() as folder:
        populate(folder, {"report.xml.enc": ENCODED})
        os.chmod(folder, 0o777)
        read_end, write_end = os.pipe()
        command = [PROGRAM, "--password-fd", str(read_end), "report.xml.enc"]
        if os.geteuid() == 0:
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        process = subprocess.Popen(command, cwd=folder, env=BASE_ENV, pass_fds=(read_end,),
                                   start_new_session=True)
        os.close(read_end)
        time.sleep(0.5)
        with open(f"/proc/{process.pid}/limits") as limits:
            core = next(line for line in limits if line.startswith("Max core file size")).split()
        check(core[4:6] == ["0", "0"], f"core size limit {core}")
        if os.geteuid() == 0:
            check(os.stat(f"/proc/{process.pid}/environ").st_uid == 0, "the process is dumpable")
        os.write(write_end, PASSWORD.encode() + b"\n")
        os.close(write_end)
        check(process.wait(timeout=60) == 0, f"status {process.returncode}")

    with tempfile.TemporaryDirectory() as folder:
        populate(folder, {"a.xml.enc": ENCODED})
        pid, master = started_on_terminal(["-o", "a.xml", "-"], folder,
                                          prepare=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        read_until(master, b"Password: ")
        os.write(master, PASSWORD.encode() + b"\n")
        # Standard input is the terminal: the program now waits there for the data.
        time.sleep(0.5)
        with open(f"/proc/{pid}/status") as status:
            ignored = int(next(line for line in status if line.startswith("SigIgn:")).split()[1], 16)
        check(ignored & (1 << (signal.SIGHUP - 1)), "SIGHUP is no longer ignored after the prompt")
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(master)


def names_are_bytes():
    """File names are bytes in every locale: UTF-8, Latin-1 and invalid bytes each open exactly that
    file, under env -i (cron), C.UTF-8 and ISO-8859-1."""
    names = {b"caf\xc3\xa9.enc": b"utf-8 name\n", b"caf\xe9.enc": b"latin-1 name\n",
             b"bad\xff\xfe.enc": b"invalid name\n", b"\xc3\x9cberweisung.enc": b"transfer\n"}
    with tempfile.TemporaryDirectory() as locales:
        latin1 = make_locale(locales, "en_US", "ISO-8859-1")
        environments = [("env -i", {}), ("C.UTF-8", {"LC_ALL": "C.UTF-8"})]
        if latin1:
            environments.append(("ISO-8859-1", {"LC_ALL": latin1, "LOCPATH": locales}))
        for label, env in environments:
            print(f"case: file names as bytes under {label}")
            with tempfile.TemporaryDirectory() as folder:
                for name, text in names.items():
                    with open(os.path.join(os.fsencode(folder), name), "wb") as file:
                        file.write(encode(text))
                os.mkdir(os.path.join(os.fsencode(folder), b"\xc3\xb6"))
                result = subprocess.run([os.fsencode(PROGRAM), b"--password-env", b"NFD_PW", b"-d", b"\xc3\xb6"]
                                        + list(names), cwd=folder, env=dict(env, NFD_PW=PASSWORD),
                                        stderr=subprocess.PIPE, start_new_session=True, timeout=60)
                check(result.returncode == 0, f"status {result.returncode}: {result.stderr!r}")
                for name, text in names.items():
                    output = os.path.join(os.fsencode(folder), b"\xc3\xb6", name[:-4])
                    check(os.path.isfile(output) and open(output, "rb").read() == text, f"{name!r} was not decoded to itself")


def names_in_messages():
    """A name inside a message shows as the bytes it was given as, as the FILE's name before the
    colon does: bytes that are no character in the locale kept, and a character of its own, in
    UTF-8, a single-byte character set with holes (ISO-8859-7) and a multi-byte one (EUC-JP)."""
    with tempfile.TemporaryDirectory() as locales:
        environments = [("C.UTF-8", {"LC_ALL": "C.UTF-8"}, "é".encode())]
        for source, charset, character in [("el_GR", "ISO-8859-7", "λ"), ("ja_JP", "EUC-JP", "日本")]:
            locale = make_locale(locales, source, charset)
            if locale is None:
                print(f"case: names in messages under {charset} skipped: localedef cannot make it here")
                continue
            environments.append((charset, {"LC_ALL": locale, "LOCPATH": locales}, character.encode(charset)))
        for label, env, character in environments:
            name = b"r\xff\xe9p" + character  # \xff is no character in any of these
            encoded, output = os.fsdecode(name + b".enc"), os.fsdecode(name)
            q = b'"' + name + b'"'
            runs = [  # arguments, the files before, the status, standard error
                (["-v", encoded], {encoded: ENCODED}, 0, [name + b".enc: decoded to " + q]),
                ([encoded], {encoded: ENCODED, output: b"old"}, 1,
                 [name + b".enc: " + q + b" already exists; nothing was saved (--force replaces it)."]),
                (["-f", encoded, output], {encoded: ENCODED, output: ENCODED}, 1,
                 [name + b".enc: the output " + q + b" is also an input of this run; nothing was saved.",
                  name + b': the name does not end in ".enc", so the output would be the file itself; nothing was '
                         b'saved (name the output with -o or -d).']),
                (["-f", encoded, encoded + ".enc"], {encoded: ENCODED, encoded + ".enc": ENCODED}, 1,
                 [name + b".enc.enc: the output \"" + name + b".enc\" is also an input of this run; nothing was saved."]),
                (["-f", "-o", output, "a.enc"], {"a.enc": ENCODED, output + "/": None}, 1,
                 [b"a.enc: " + q + b" is a folder, not a file; nothing was saved."]),
                (["-f", "-o", output, "a.enc"], {"a.enc": ENCODED, output: FIFO}, 1,
                 [b"a.enc: " + q + b" is not a regular file; nothing was saved."]),
                (["-d", output, "a.enc"], {}, 2,
                 [b"norvalent-decode: the folder " + q + b" does not exist", b"Try 'norvalent-decode --help' for more information."]),
            ]
            print(f"case: names in messages under {label}")
            for arguments, before, status, stderr in runs:
                with tempfile.TemporaryDirectory() as folder:
                    populate(folder, before)
                    result = subprocess.run([PROGRAM] + PW + arguments, cwd=folder, env=dict(env, NFD_PW=PASSWORD),
                                            stderr=subprocess.PIPE, start_new_session=True, timeout=60)
                    check(result.returncode == status and result.stderr.splitlines() == stderr,
                          f"{arguments[:-1]}: status {result.returncode}, standard error {result.stderr!r}")



def control_characters_in_every_locale():
    """What is a control character depends on the character set: byte 0x9b is the C1 CSI in
    ISO-8859-1 (escaped) and a letter in KOI8-R (kept); in UTF-8 a lone 0x9b is no character and is
    kept as it is, while U+009B is escaped. ESC is escaped everywhere, and every other byte is kept."""
    with tempfile.TemporaryDirectory() as locales:
        environments = [("C.UTF-8", {"LC_ALL": "C.UTF-8"}, [(b"a\x9b\x1b.enc", b"$'a\x9b\\x1b.enc'"),
                                                            (b"a\xc2\x9b.enc", b"$'a\\xc2\\x9b.enc'")])]
        for source, charset, expected in [("de_DE", "ISO-8859-1", b"$'a\\x9b\\x1b.enc'"),
                                          ("ru_RU", "KOI8-R", b"$'a\x9b\\x1b.enc'")]:
            locale = make_locale(locales, source, charset)
            if locale is None:
                print(f"case: control characters under {charset} skipped: localedef cannot make it here")
                continue
            environments.append((charset, {"LC_ALL": locale, "LOCPATH": locales}, [(b"a\x9b\x1b.enc", expected)]))
        for label, env, names in environments:
            print(f"case: control characters in names under {label}")
            for name, shown in names:
                with tempfile.TemporaryDirectory() as folder:
                    result = subprocess.run([os.fsencode(PROGRAM)] + [a.encode() for a in PW] + [name], cwd=folder,
                                            env=dict(BASE_ENV, NFD_PW=PASSWORD, **env), stderr=subprocess.PIPE,
                                            start_new_session=True, timeout=60)
                    check(result.returncode == 1 and result.stderr == shown + b": File doesn't exist.\n",
                          f"{label}: {name!r}: status {result.returncode}, {result.stderr!r}")

def locales_of_every_charset(folder):
    """A compiled locale (name, charset) for each character set that glibc's locales use
    (/usr/share/i18n/SUPPORTED), and for those that compose a letter with the mark after it
    (TCVN5712-1, CP1258) and Shift_JIS, whose 0x5C is no backslash; made two at a time."""
    sources = {"TCVN5712-1": "vi_VN", "CP1258": "vi_VN", "SHIFT_JIS": "ja_JP"}
    try:
        for line in open("/usr/share/i18n/SUPPORTED"):
            locale, charset = line.split()
            sources.setdefault(charset, locale.split(".")[0].split("@")[0])
    except OSError:
        pass
    made = []

    def make(charset):
        name = make_locale(folder, sources[charset], charset)
        if name:
            made.append((name, charset))
        else:
            print(f"  skipped {charset}: localedef cannot make {sources[charset]}.{charset} here")

    charsets = sorted(sources)
    threads = [threading.Thread(target=lambda part=charsets[i::2]: [make(c) for c in part]) for i in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return sorted(made)


def arguments_in_every_locale():
    """Options and names arrive as the bytes the program was given, whatever the locale: a "-", "."
    or "=" after a letter stays where it is, bytes that are no character stay themselves, and a
    message shows the name as those bytes. The text, UTF-8 already, is saved as it is everywhere."""
    password_file = b"pass-word.x=y"
    output = b"out-\xe9.x=y\xb3z.txt"
    given = b"in-\xa4.a=b\xffc.enc"
    missing = b"no-\xe9.f=g.enc"
    with tempfile.TemporaryDirectory() as locales:
        made = locales_of_every_charset(locales)
        print(f"case: arguments byte for byte in {len(made)} character sets")
        check(len(made) >= 30, f"only {len(made)} locales made")
        for locale, charset in made:
            env = dict(BASE_ENV, LC_ALL=locale, LOCPATH=locales)
            with tempfile.TemporaryDirectory() as folder:
                root = os.fsencode(folder)
                with open(os.path.join(root, password_file), "wb") as file:
                    file.write(PASSWORD.encode() + b"\n")
                with open(os.path.join(root, given), "wb") as file:
                    file.write(ENCODED)
                result = subprocess.run([os.fsencode(PROGRAM), b"--password-file=" + password_file, b"-vo", output,
                                         given], cwd=folder, env=env, stderr=subprocess.PIPE, timeout=60)
                saved = os.path.join(root, output)
                check(result.returncode == 0 and os.path.isfile(saved) and open(saved, "rb").read() == TEXT,
                      f"{charset}: status {result.returncode}, {sorted(os.listdir(root))}, {result.stderr!r}")
                check(result.stderr == given + b': decoded to "' + output + b'"\n', f"{charset}: {result.stderr!r}")
                result = subprocess.run([os.fsencode(PROGRAM), b"--password-file", password_file, missing],
                                        cwd=folder, env=env, stderr=subprocess.PIPE, timeout=60)
                check(result.returncode == 1 and result.stderr == missing + b": File doesn't exist.\n",
                      f"{charset}: status {result.returncode}, {result.stderr!r}")


for case in CASES:
    run_case(case)
pipe_input()
password_not_in_process_list()
prompt_and_progress()
password_lines_on_the_terminal()
end_of_input_at_the_prompt()
input_changed_while_written_to_standard_output()
progress_of_a_batch()
converted_in_a_legacy_locale()
text_saved_the_same_in_every_locale()
wrong_passwords_that_pass_the_padding()
the_right_bytes_for_every_file()
lucky_wrong_passwords_of_a_short_text()
passwords_typed_on_another_system()
ending_signals_leave_nothing()
ending_signals_stop_every_job()
secrets_stay_in_the_process()
names_are_bytes()
names_in_messages()
control_characters_in_every_locale()
arguments_in_every_locale()

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
