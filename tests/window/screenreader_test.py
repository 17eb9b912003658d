"""What Orca, the screen reader, says while a user drives the window with the keyboard alone: the
start, the Tab order, each error message and where the focus goes after it, a save, a cancelled
save, and the progress dialog with its name and percentage (its bar's name, which Orca does not
repeat as the bar moves, is read from the accessibility bus), and that each outcome is said once.
Orca writes what it speaks to its debug log (the "SPEECH OUTPUT" lines); each step waits until the
phrases it expects have been said, in order, for at most STEP_SECONDS. The whole transcript is
printed at the end.
Usage: screenreader_test.py PROGRAM SLOW_WRITES DATA_DIR WORK_DIR (in a D-Bus session of its own,
under a display of its own; SLOW_WRITES is the library that makes saves last seconds)."""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import threading
import time

import pyatspi
from gi.repository import Atspi  # (pyatspi has chosen its version)

STEP_SECONDS = 60
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'\s*(\{.*)?$")
PASSWORD = "Quietude"  # the settings file's beside the program

# In the program's words: alerts are "alert Error." followed by the message. Orca says a control's
# role after its name in the accessibility library's words, which change between versions
# (at-spi2-core 2.56 calls a push button "button"); Orca 48 ends the frame's phrase without a stop.
BUTTON_ROLE = Atspi.role_get_name(Atspi.Role.PUSH_BUTTON)
START = ["Norvalent File Decoder frame", "Encoded file : text."]
PATH_FIELD = "Encoded file : text."
PASSWORD_FIELD = "Password : password text"
ERROR_BOX = "alert Error."
SAVE_DIALOG = "Save decoded file file chooser."
# Orca 48 ends the progress dialog's phrase without a stop too (its only text, the file's name, is
# not read with it).
PROGRESS_DIALOG = "Saving file dialog"


def button(name):
    return f"{name} {BUTTON_ROLE}."


def key(*names):
    return ("key", names)


def type_text(text):
    return ("type", text)


def run(function):
    return ("run", function)


def check(probe):
    """Asks the accessibility bus; `probe` returns what is wrong, or nothing."""
    return ("check", probe)


def progress_bar_named(name):
    """The progress dialog's bar has this name (Orca says only its percentage as it moves)."""
    def probe(program):
        for application in pyatspi.Registry.getDesktop(0):
            if application is None or application.get_process_id() != program.pid:
                continue
            bars = [node for window in application if window.getRole() == pyatspi.ROLE_DIALOG
                    for node in descendants(window) if node.getRole() == pyatspi.ROLE_PROGRESS_BAR]
            if [bar.name for bar in bars] != [name]:
                return f"progress bars of the dialogs: {[bar.name for bar in bars]}"
            return None
        return "the program is not on the accessibility bus"
    return probe


def descendants(node):
    for child in node:
        yield child
        yield from descendants(child)


def heard(phrase):
    """Waits until Orca has said the phrase (a dialog has come): keys pressed before would be lost.
    The step fails where it is not said in time."""
    return ("wait", phrase)


def steps(work, lucky_file, lucky_password):
    """The run, step by step: (what, actions, the phrases expected in order)."""
    good = f"{work}/good.xml.enc"
    big = f"{work}/big.txt.enc"

    def change_input():
        with contextlib.suppress(FileNotFoundError):  # no question about replacing it
            os.remove(f"{work}/good.xml")
        with open(good, "r+b") as encoded:
            encoded.truncate(40)

    # While the gate file exists, the save waits after its first piece (SLOW_WRITES), its progress
    # shown, until Orca has presented it: Orca may be many seconds behind on a busy machine. It may
    # say the bar's first percentage before or after the dialog itself, which is reached later.
    def close_gate():
        open(f"{work}/gate", "w").close()

    def open_gate():
        with contextlib.suppress(FileNotFoundError):
            os.remove(f"{work}/gate")

    def forget_big():
        with contextlib.suppress(FileNotFoundError):
            os.remove(f"{work}/big.txt")

    # As a user replaces a field's text: Alt and its letter, Ctrl+A, then the new text (the field
    # selects its text by itself a moment after it takes the focus, but keys typed before that are
    # added to the old text).
    def name_file(path):
        return [key("alt+e"), key("ctrl+a"), type_text(path)]

    def type_password(password):
        return [key("alt+p"), heard(PASSWORD_FIELD), key("ctrl+a"), type_text(password)]

    return [
        ("start-up: the window, then the path field", [], START),
        ("Tab order: path, Select File, password, Decode File, path",
         [key("Tab"), key("Tab"), key("Tab"), key("Tab")],
         [button("Select File"), PASSWORD_FIELD, button("Decode File"), PATH_FIELD]),
        ("an empty path (Alt+D): its error box, then the path field",
         [key("alt+d"), heard(ERROR_BOX), key("Return")], [ERROR_BOX, "File doesn't exist.", PATH_FIELD]),
        ("an empty file: its error box, then the path field",
         name_file(f"{work}/empty.xml.enc") + [key("Return"), heard(ERROR_BOX), key("Return")],
         [ERROR_BOX, "Cannot read file.", PATH_FIELD]),
        ("a file that is not encoded: its error box, then the path field",
         name_file(f"{work}/plain.txt") + [key("Return"), heard(ERROR_BOX), key("Return")],
         [ERROR_BOX, "This file is not encoded.", PATH_FIELD]),
        ("a wrong password: its error box, then the password field",
         name_file(good) + type_password("wrong") + [key("Return"), heard(ERROR_BOX), key("Return")],
         [ERROR_BOX, "Wrong password.", PASSWORD_FIELD]),
        ("a lucky wrong password: the question, No, the error box, then the password field",
         name_file(lucky_file) + type_password(lucky_password) +
         [key("Return"), heard(button("No")), key("Return"), heard(ERROR_BOX), key("Return")],
         ["alert", button("No"), ERROR_BOX, "Wrong password.", PASSWORD_FIELD]),
        ("a save: the save dialog, then \"Saved\" and the password field again",
         name_file(good) + type_password(PASSWORD) + [key("Return"), heard(SAVE_DIALOG), key("Return")],
         [SAVE_DIALOG, PASSWORD_FIELD, "Saved good.xml"]),
        ("a cancelled save dialog: \"Nothing was saved.\"",
         [key("Return"), heard(SAVE_DIALOG), key("Escape")], [SAVE_DIALOG, PASSWORD_FIELD, "Nothing was saved."]),
        ("the file changed meanwhile: its error box, then the path field",
         [key("Return"), heard(SAVE_DIALOG), run(change_input), key("Return"), heard(ERROR_BOX), key("Return")],
         [SAVE_DIALOG, ERROR_BOX, "The file changed while it was read.", PATH_FIELD]),
        ("a long save: the progress dialog, its Cancel, its named bar and percentage, then \"Saved\"",
         name_file(big) + [key("Return"), heard(SAVE_DIALOG), run(close_gate), key("Return"),
                           heard(button("Cancel")), heard("percent"),
                           check(progress_bar_named("Saving big.txt")), run(open_gate)],
         [SAVE_DIALOG, PROGRESS_DIALOG, button("Cancel"), "Saved big.txt"]),
        ("a long save cancelled with Escape: \"Nothing was saved.\"",
         [run(forget_big), key("Return"), heard(SAVE_DIALOG), run(close_gate), key("Return"),
          heard(button("Cancel")), key("Escape"), run(open_gate)],
         [PROGRESS_DIALOG, button("Cancel"), PATH_FIELD, "Nothing was saved."]),
    ]


class Orca:
    """Orca with its debug log written to a pseudo-terminal, which it writes line by line (a file
    would hold the lines back in a buffer until Orca ends)."""

    def __init__(self):
        self.lines = []
        self.lock = threading.Lock()
        # The terminal side stays open here too: without any open, reading the other side fails.
        master, self.terminal = os.openpty()
        self.process = subprocess.Popen(["orca", "--replace", f"--debug-file={os.ttyname(self.terminal)}"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        threading.Thread(target=self._read, args=(master,), daemon=True).start()

    def _read(self, master):
        with open(master, "rb", buffering=0) as log:
            pending = b""
            while True:
                try:
                    chunk = log.read(65536)
                except OSError:  # Orca has ended
                    return
                if not chunk:
                    return
                pending += chunk
                *complete, pending = pending.split(b"\n")
                lines = (line.decode("utf-8", "replace").rstrip("\r") for line in complete)
                said = [m.group(1) for m in map(SPEECH.search, lines) if m]
                with self.lock:
                    self.lines.extend(said)

    def spoken(self):
        with self.lock:
            return list(self.lines)

    def wait_for(self, phrases, since, seconds=STEP_SECONDS):
        """Waits until `phrases` have been said in this order after the first `since` lines; returns
        the phrases not heard (empty when all were)."""
        deadline = time.monotonic() + seconds
        while True:
            missing = unheard(phrases, self.spoken()[since:])
            if not missing or time.monotonic() > deadline:
                return missing
            time.sleep(0.1)


def unheard(phrases, said):
    """The phrases, from the first that is not found in `said` after the ones before it."""
    position = 0
    for index, phrase in enumerate(phrases):
        while position < len(said) and phrase not in said[position]:
            position += 1
        if position == len(said):
            return phrases[index:]
        position += 1
    return []


def act(orca, action, since, program):
    """Carries out one action; returns what went wrong, if anything."""
    kind, what = action
    if kind == "key":
        for name in what:
            subprocess.run(["xdotool", "key", name], check=True, timeout=10)
    elif kind == "type":
        subprocess.run(["xdotool", "type", "--delay", "20", what], check=True, timeout=30)
    elif kind == "wait":
        if orca.wait_for([what], since):
            return f"not heard: {what}"
    elif kind == "check":
        return what(program)
    else:
        what()
    # Orca presents each focus change after it settles.
    time.sleep(0.6)
    return None


# Each outcome, said once at its step: a second way of saying it, or an older outcome said again
# with the control, would be heard here. "Saved" has no full stop of its own; Orca 43 adds one.
OUTCOME = re.compile(r"^(Saved .+?|Nothing was saved)\.?$")
OUTCOMES = ["Saved good.xml", "Nothing was saved", "Saved big.txt", "Nothing was saved"]


def outcomes_heard(spoken):
    return [match.group(1) for match in map(OUTCOME.match, spoken) if match]


def make_files(data, work):
    shutil.copy(f"{data}/good_ascii.xml.enc", f"{work}/good.xml.enc")
    shutil.copy(f"{data}/fail_empty.xml.enc", f"{work}/empty.xml.enc")
    shutil.copy(f"{data}/fail_plain.txt", f"{work}/plain.txt")
    with open(f"{data}/lucky-wrong-passwords.txt") as lucky:
        lucky_file, lucky_password = lucky.readline().split()
    shutil.copy(f"{data}/{lucky_file}", f"{work}/lucky-{lucky_file}")
    # 16 MiB: 32 writes of 512 KiB, each made to wait, so that the save lasts a few seconds.
    subprocess.run(["openssl", "enc", "-aes-256-cbc", "-pbkdf2", "-iter", "10000", "-md", "sha1", "-salt",
                    "-pass", f"pass:{PASSWORD}", "-out", f"{work}/big.txt.enc"],
                   input=b"x" * (16 << 20), check=True, timeout=60)
    return f"{work}/lucky-{lucky_file}", lucky_password


def main(program, slow_writes, data, work):
    lucky_file, lucky_password = make_files(data, work)
    started = []
    passed = failed = 0
    try:
        started.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"]))
        started.append(subprocess.Popen(["openbox", "--sm-disable"], stderr=subprocess.DEVNULL))
        orca = Orca()
        started.append(orca.process)
        if orca.wait_for(["Screen reader on."], 0, 60):
            print("FAILED: Orca did not start within 60 s")
            return 1
        environment = dict(os.environ, LD_PRELOAD=slow_writes, NFD_WRITE_GATE=f"{work}/gate")
        decoder = subprocess.Popen([program], env=environment, cwd=work)
        started.append(decoder)
        for what, actions, expected in steps(work, lucky_file, lucky_password):
            if decoder.poll() is not None:  # every step after would wait its whole time for nothing
                print(f"FAILED: the program ended with status {decoder.returncode} before: {what}")
                failed += 1
                break
            since = len(orca.spoken())
            wrong = [problem for action in actions if (problem := act(orca, action, since, decoder))]
            missing = orca.wait_for(expected, since)
            if not (missing or wrong):
                passed += 1
                print(f"ok: {what}")
            else:
                failed += 1
                print(f"FAILED: {what}")
                print(f"  not heard, in this order: {missing}" if missing else f"  {wrong}")
                print(f"  heard: {orca.spoken()[since:]}")
        time.sleep(0.6)  # for a late second voice
        if outcomes_heard(orca.spoken()) == OUTCOMES:
            passed += 1
            print("ok: each outcome said once")
        else:
            failed += 1
            print("FAILED: each outcome said once")
            print(f"  expected: {OUTCOMES}")
            print(f"  heard: {outcomes_heard(orca.spoken())}")
        print("Orca's speech, the whole run:")
        for phrase in orca.spoken():
            print(f"  {phrase}")
    finally:
        with contextlib.suppress(FileNotFoundError):  # a save held at the gate would hold the end
            os.remove(f"{work}/gate")
        for process in reversed(started):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
