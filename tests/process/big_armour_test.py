#!/usr/bin/env python3
"""norvalent-decode on a file of over 4 GiB in base64 armour, made by the real `openssl enc -a` from
a numbered ASCII text piped in (only the encoded file is kept on disk): decoded to standard output
and compared byte for byte with the text made again, its peak memory (its maximum resident set,
from /usr/bin/time, which starts it from a small process of its own) within MAX_MIB. Prints the
sizes, the time and the peak memory it measured. Skipped (77) where the folder (TMPDIR, else
/var/tmp) has too little free room, without /usr/bin/time, and for an AddressSanitizer build (its
shadow memory is no measure of the program's).

Usage: big_armour_test.py PROGRAM    (NFD_TEST_PLAIN_MIB sets the text's size, 3328 MiB by default)"""
import os
import subprocess
import sys
import tempfile
import time

PROGRAM = os.path.abspath(sys.argv[1])
SMALLER = "NFD_TEST_PLAIN_MIB" in os.environ  # a quicker run, under 4 GiB
PLAIN_BYTES = int(os.environ.get("NFD_TEST_PLAIN_MIB", "3328")) << 20
MAX_MIB = 64
TIME = "/usr/bin/time"
ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8", "NFD_PW": "big armour"}
ENV.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")})
# Numbered lines: a piece lost, repeated or moved changes what follows it.
PLAINTEXT = (f"seq -f 'line %.0f of a plain ASCII text, its number before it' 1 {PLAIN_BYTES // 40} "
             f"| head -c {PLAIN_BYTES}")


def armoured_size(plain_bytes):
    """openssl enc -a's output for a plaintext of that size: header, salt and padded ciphertext in
    base64, in lines of 64 characters."""
    binary = 16 + (plain_bytes // 16 + 1) * 16
    characters = (binary + 2) // 3 * 4
    return characters + (characters + 63) // 64


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(77)


def sanitized(program):
    with open(program, "rb") as file:
        return b"__asan_init" in file.read()


def encode(path):
    subprocess.run(f"{PLAINTEXT} | openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -a "
                   f"-pass env:NFD_PW -out '{path}'", shell=True, check=True, env=ENV)


def decode_and_compare(path):
    """Runs the program with -o - into cmp against the text made again: (the program's status, its
    standard error, cmp's status and output, the program's peak resident set in KiB)."""
    plain = subprocess.Popen(PLAINTEXT, shell=True, stdout=subprocess.PIPE, env=ENV)
    # Not this process's own child: a child's peak includes what it was forked from.
    peak = path + ".peak"
    program = subprocess.Popen([TIME, "-f", "%M", "-o", peak, PROGRAM, "--password-env", "NFD_PW", "-o", "-", path],
                               env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    compare = subprocess.Popen(["cmp", "-", f"/dev/fd/{plain.stdout.fileno()}"], stdin=program.stdout,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, pass_fds=(plain.stdout.fileno(),))
    program.stdout.close()
    plain.stdout.close()
    compared = compare.communicate()[0].decode(errors="replace").strip()
    errors = program.stderr.read().decode(errors="replace").strip()
    program.wait()
    plain.wait()
    with open(peak) as file:
        peak_kib = int(file.read().split()[-1])
    return program.returncode, errors, compare.returncode, compared, peak_kib


def main():
    if not os.access(TIME, os.X_OK):
        skip(f"no {TIME} to measure the peak memory with (scripts/install-deps.sh test)")
    if sanitized(PROGRAM):
        skip("an AddressSanitizer build's memory is no measure of the program's")
    folder = os.environ.get("TMPDIR", "/var/tmp")
    needed = armoured_size(PLAIN_BYTES) + (1 << 30)
    free = os.statvfs(folder).f_bavail * os.statvfs(folder).f_frsize
    if free < needed:
        skip(f"{free >> 20} MiB free in {folder}, {needed >> 20} MiB needed")
    work = tempfile.mkdtemp(prefix="big-armour.", dir=folder)
    path = os.path.join(work, "big.txt.enc")
    try:
        started = time.monotonic()
        encode(path)
        encoded_s = time.monotonic() - started
        with open(path, "rb") as file:
            start = file.read(10)
        size = os.path.getsize(path)
        if start != b"U2FsdGVkX1" or size != armoured_size(PLAIN_BYTES) or (size <= 4 << 30 and not SMALLER):
            print(f"FAILED: openssl enc -a made {size} bytes starting {start!r}, not the armour of over 4 GiB")
            return 1
        started = time.monotonic()
        status, errors, compare_status, compared, peak_kib = decode_and_compare(path)
        decoded_s = time.monotonic() - started
    finally:
        for name in os.listdir(work):
            os.unlink(os.path.join(work, name))
        os.rmdir(work)
    print(f"{size} bytes of armour ({PLAIN_BYTES} of text): made by openssl enc -a in {encoded_s:.1f} s, "
          f"decoded and compared in {decoded_s:.1f} s, peak memory {peak_kib / 1024:.1f} MiB")
    ok = True
    if status != 0 or errors:
        print(f"FAILED: norvalent-decode ended with status {status}: {errors}")
        ok = False
    if compare_status != 0:
        print(f"FAILED: the output is not the text: {compared}")
        ok = False
    if peak_kib > MAX_MIB * 1024:
        print(f"FAILED: peak memory {peak_kib / 1024:.1f} MiB, over {MAX_MIB} MiB")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
