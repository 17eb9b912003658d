#!/usr/bin/env python3
"""norvalent-decode on files that the real `openssl enc` makes here, in its own folder: every setting
that openssl enc writes by default or with its common options (PBKDF2 with SHA-1, SHA-256 and
SHA-512, the derivation without -pbkdf2 with SHA-256, MD5 and SHA-1, each with AES-256, AES-192 and
AES-128), base64 armour (-a, -a -A, with LF and CRLF ends), -iter 100000, empty and binary
plaintexts, and -S (no header). For each file:
  - the options that name its settings decode it byte for byte;
  - without them, a file in other settings fails with status 1 and the message that names them, a
    file in the program's own settings decodes;
  - --detect decodes what was found and names its settings on standard error;
and one batch of all the files, on four threads, judges each file on its own.

Usage: openssl_files_test.py PROGRAM"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

PROGRAM = os.path.abspath(sys.argv[1])
PASSWORD = "Quietude"
# UTF-8 in a UTF-8 locale: the text is saved byte for byte. No password from the caller's environment.
ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8", "NFD_PW": PASSWORD}
ENV.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")})
PW = ["--password-env", "NFD_PW"]

TEXT = b'<?xml version="1.0" encoding="UTF-8"?>\n<notes>\n' + b"".join(
    b"  <note n=\"%d\">Meet at noon by the caf\xc3\xa9; bring 20 \xe2\x82\xac.</note>\n" % i
    for i in range(200)) + b"</notes>\n"
EMPTY = b""
BINARY = gzip.compress(TEXT * 4, mtime=0)  # a gzip stream: a known signature, bytes of every value


@dataclass(frozen=True)
class Settings:
    derivation: str = "pbkdf2"  # or "legacy": openssl enc without -pbkdf2
    digest: str = "sha1"
    cipher: str = "aes-256-cbc"
    iterations: int = 10000

    def openssl_options(self):
        kdf = ["-pbkdf2", "-iter", str(self.iterations)] if self.derivation == "pbkdf2" else []
        return ["-" + self.cipher, *kdf, "-md", self.digest]

    def command(self):
        """How the program names them: openssl enc's command, -iter only where it is not 10000."""
        kdf = ""
        if self.derivation == "pbkdf2":
            kdf = " -pbkdf2" + ("" if self.iterations == 10000 else f" -iter {self.iterations}")
        return f"openssl enc -{self.cipher}{kdf} -md {self.digest}"

    def program_options(self):
        """norvalent-decode's options for them, in the order the program names them."""
        options = [] if self.cipher == "aes-256-cbc" else ["--cipher", self.cipher]
        if self.derivation == "legacy":
            options.append("--legacy-kdf")
        elif self.iterations != 10000:
            options += ["--iter", str(self.iterations)]
        return options + ([] if self.digest == "sha1" else ["--md", self.digest])


OWN = Settings()
NOT_ENCODED = "This file is not encoded."
WRONG = "Wrong password."


@dataclass
class Case:
    name: str  # the file's name, without .enc
    settings: Settings = OWN
    plaintext: bytes = TEXT
    extra: list = field(default_factory=list)  # more options for openssl enc (-a, -A, -S ...)
    crlf: bool = False  # armour lines ended by CRLF, as copied through Windows
    damaged: bool = False  # a character that base64 has not, in the armour's second line
    # Without options: None for "decoded" (the own settings), FITS for the message that names the
    # settings, or the message.
    without: object = None
    exact: object = None  # with the settings' options: None for "decoded", or the message

    def fits(self):
        return self.without is FITS


FITS = object()


def other(derivation, digest, cipher, **more):
    settings = Settings(derivation, digest, cipher)
    return Case(f"{derivation}-{digest}-{cipher}.xml", settings, without=None if settings == OWN else FITS, **more)


CASES = [other(d, md, c) for d, digests in (("pbkdf2", ("sha1", "sha256", "sha512")),
                                            ("legacy", ("sha256", "md5", "sha1")))
         for md in digests for c in ("aes-256-cbc", "aes-192-cbc", "aes-128-cbc")]
CASES += [
    Case("armour-lines-lf.xml", extra=["-a"]),
    Case("armour-lines-crlf.xml", extra=["-a"], crlf=True),
    Case("armour-oneline-lf.xml", extra=["-a", "-A"]),
    Case("armour-oneline-crlf.xml", extra=["-a", "-A"], crlf=True),
    Case("armour-pbkdf2-sha256-aes-128-cbc.xml", Settings("pbkdf2", "sha256", "aes-128-cbc"), extra=["-a"],
         without=FITS),
    Case("armour-damaged.xml", extra=["-a"], damaged=True, without=WRONG, exact=WRONG),
    # Other iteration counts can only be given, never found.
    Case("pbkdf2-sha1-iter100000-aes-256-cbc.xml", Settings(iterations=100000), without=WRONG),
    Case("pbkdf2-sha256-iter100000-aes-256-cbc.xml", Settings("pbkdf2", "sha256", iterations=100000),
         without=WRONG),
    Case("empty-own.txt", plaintext=EMPTY),
    Case("empty-pbkdf2-sha256-aes-256-cbc.txt", Settings("pbkdf2", "sha256"), plaintext=EMPTY, without=FITS),
    Case("binary-own.gz", plaintext=BINARY),
    Case("binary-legacy-md5-aes-128-cbc.gz", Settings("legacy", "md5", "aes-128-cbc"), plaintext=BINARY,
         without=FITS),
    # -S: openssl writes neither the header nor the salt.
    Case("salt-given.xml", extra=["-S", "0123456789abcdef"], without=NOT_ENCODED, exact=NOT_ENCODED),
]


def encrypted(case):
    """The case's plaintext as openssl enc encrypts it in the case's settings."""
    made = subprocess.run(["openssl", "enc", *case.settings.openssl_options(), "-pass", "env:NFD_PW", *case.extra],
                          input=case.plaintext, capture_output=True, env=ENV)
    if made.returncode != 0:
        sys.exit(f"openssl enc failed for {case.name}: {made.stderr.decode(errors='replace')}")
    return made.stdout


def opens_in_own_settings(data):
    """Whether `openssl enc -d` in the program's own settings takes the password for the data."""
    return subprocess.run(["openssl", "enc", "-d", *OWN.openssl_options(), "-pass", "env:NFD_PW"], input=data,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV).returncode == 0


def make(case, folder):
    """The case's file, made by openssl enc; returns its path. A file that must be refused in the
    own settings is made again where their key ends its last block in valid padding by chance (one
    salt in 256), which would decode it to noise."""
    path = os.path.join(folder, case.name + ".enc")
    data = encrypted(case)
    while case.without == WRONG and not case.damaged and opens_in_own_settings(data):
        data = encrypted(case)
    if case.crlf:
        data = subprocess.run(["sed", "s/$/\r/"], input=data, stdout=subprocess.PIPE, check=True).stdout
    if case.damaged:
        data = subprocess.run(["sed", r"2s/^\(.\{20\}\)./\1*/"], input=data, stdout=subprocess.PIPE,
                              check=True).stdout
    with open(path, "wb") as file:
        file.write(data)
    return path


def decode(folder, *args):
    """norvalent-decode run in the folder: (status, lines on standard error)."""
    done = subprocess.run([PROGRAM, *PW, *args], cwd=folder, env=ENV, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    return done.returncode, done.stderr.decode(errors="replace").splitlines()


def refusal(case):
    """The message for the case without options, None where it decodes."""
    if case.fits():
        settings = case.settings
        return f"{WRONG} It fits {settings.command()}: add {' '.join(settings.program_options())}."
    return case.without


def content(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


class Checks:
    def __init__(self):
        self.failed = 0
        self.passed = 0

    def expect(self, description, condition, detail=""):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAILED: {description}" + (f"\n  {detail}" if detail else ""))

    def outcome(self, description, name, run, output, plaintext, message):
        """A run's (status, stderr) on the file NAME and its output: decoded byte for byte in
        silence, or refused with the message, leaving no output."""
        status, stderr = run
        if message is None:
            self.expect(f"{description}: decoded byte for byte",
                        status == 0 and stderr == [] and content(output) == plaintext,
                        f"status {status}, stderr {stderr}")
        else:
            self.expect(f"{description}: refused ({message})",
                        status == 1 and stderr == [f"{name}: {message}"] and content(output) is None,
                        f"status {status}, stderr {stderr}")


def named(line, name, case):
    """Whether a line of standard error names the case's file and its settings."""
    return line.startswith(name + ": ") and case.settings.command() in line


def check_one(checks, case, folder):
    name = case.name + ".enc"
    out = os.path.join(folder, "out", case.name)
    options = case.settings.program_options()
    checks.outcome(f"{name} with {' '.join(options) or 'no options'}", name, decode(folder, *options, "-o", out, name),
                   out, case.plaintext, case.exact)
    if os.path.exists(out):
        os.unlink(out)
    checks.outcome(f"{name} without options", name, decode(folder, "-o", out, name), out, case.plaintext,
                   refusal(case))
    if os.path.exists(out):
        os.unlink(out)
    status, stderr = decode(folder, "--detect", "-o", out, name)
    if case.fits():
        checks.expect(f"{name} with --detect: decoded byte for byte and named",
                      status == 0 and content(out) == case.plaintext and len(stderr) == 1
                      and named(stderr[0], name, case), f"status {status}, stderr {stderr}")
    else:
        checks.outcome(f"{name} with --detect", name, (status, stderr), out, case.plaintext, case.without)
    if os.path.exists(out):
        os.unlink(out)


def check_batch(checks, folder, detect):
    """All the files in one run on four threads: each decoded or refused as on its own, the messages
    in the files' order."""
    label = "a batch with --detect" if detect else "a batch"
    out = os.path.join(folder, "batch-detect" if detect else "batch")
    os.mkdir(out)
    status, stderr = decode(folder, *(["--detect"] if detect else []), "-j", "4", "-d", out,
                            *(case.name + ".enc" for case in CASES))
    expected_lines = []
    for case in CASES:
        message = case.without if (detect and case.fits()) else refusal(case)
        decoded = message is None or (detect and case.fits())
        expected = case.plaintext if decoded else None
        checks.expect(f"{label}: {case.name}.enc " + ("decoded" if decoded else "left no output"),
                      content(os.path.join(out, case.name)) == expected)
        if detect and case.fits():
            expected_lines.append(case)
        elif message is not None:
            expected_lines.append(f"{case.name}.enc: {message}")
    checks.expect(f"{label}: status 1", status == 1, f"status {status}")
    same = len(stderr) == len(expected_lines) and all(
        named(line, f"{want.name}.enc", want) if isinstance(want, Case) else line == want
        for line, want in zip(stderr, expected_lines))
    checks.expect(f"{label}: one message a file, in the files' order", same,
                  "got:\n    " + "\n    ".join(stderr) + "\n  expected:\n    "
                  + "\n    ".join(w if isinstance(w, str) else f"{w.name}.enc: ... {w.settings.command()} ..."
                                  for w in expected_lines))


def main():
    folder = tempfile.mkdtemp(prefix="openssl-files.", dir=os.environ.get("TMPDIR", "/tmp"))
    try:
        os.mkdir(os.path.join(folder, "out"))
        for case in CASES:
            make(case, folder)
        checks = Checks()
        for case in CASES:
            check_one(checks, case, folder)
        check_batch(checks, folder, detect=False)
        check_batch(checks, folder, detect=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    openssl = subprocess.run(["openssl", "version"], capture_output=True, text=True).stdout.strip()
    print(f"{len(CASES)} files made by {openssl}; {checks.passed} passed, {checks.failed} failed")
    sys.exit(1 if checks.failed else 0)


if __name__ == "__main__":
    main()
