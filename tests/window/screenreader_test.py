"""What Orca, the screen reader, says while a user drives the window with the keyboard alone: the
start, the Tab order, the open dialog, each error message (once) and where the focus goes
after it, the question about a file made with other settings (once) answered No and Yes, a save, a cancelled save, and the progress dialog with what it saves, its percentage and
the remaining time, unasked and on request (its bar's name, which Orca does not repeat as the bar
moves, is read from the accessibility bus too), and that each outcome is said once.
Orca writes what it speaks to its debug log (the "SPEECH OUTPUT" lines); each step waits until the
phrases it expects have been said, in order, for at most STEP_SECONDS. The whole transcript is
printed at the end; the whole log is written to NFD_ORCA_DEBUG_LOG where that names a file.
Orca runs as ORCA_USER (this process's user, or as root a user of its own) with a home, a D-Bus
session and an accessibility bus of its own (the bus the program and this test use too), and a
copy of the display's Xauthority cookie.
Usage: screenreader_test.py PROGRAM SLOW_WRITES DATA_DIR WORK_DIR ORCA_USER (in a D-Bus session of
its own, under a display of its own; SLOW_WRITES is the library that makes saves last seconds)."""

import contextlib
import ctypes
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import pyatspi  # (the accessibility bus is reached at its first use, once its address is set)
from gi.repository import Atspi, Gio, GLib  # (pyatspi has chosen Atspi's version)

STEP_SECONDS = 60
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'\s*(\[?\{.*)?$", re.DOTALL)
# A phrase with line breaks (a message box's paragraphs) goes on over the log's next lines, which
# are indented.
SPEECH_START = "SPEECH OUTPUT: '"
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
# Orca 48 ends the progress dialog's phrase without a stop too.
PROGRESS_DIALOG = "Saving file dialog"
# The question before saving what looks like a wrong password's bytes.
RANDOM_BYTES = "The password is most likely wrong: the decoded bytes look random"
# The question where the password fits a file made with other settings of openssl enc (with
# -pbkdf2, whose digest is SHA-256 unless -md says otherwise).
OTHER_SETTINGS = ("The password fits this file as openssl enc makes it with other settings: -md sha256 "
                  "(openssl enc -aes-256-cbc -pbkdf2 -md sha256).")
# The open dialog shows the encoded files of the program's folder.
FIRST_FILE = "empty.xml.enc"
REMAINING_TIME = "Remaining time:"


class Exact(str):
    """A phrase said on its own, not as part of a longer one."""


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


OPEN_DIALOG_TITLE = "Open encoded file"


def said_once(*phrases):
    """Each of the phrases is said once in the step, no more."""
    return ("once", phrases)


def heard(phrase):
    """Waits until Orca has said the phrase (a dialog has come): keys pressed before would be lost.
    The step fails where it is not said in time."""
    return ("wait", phrase)


def steps(work, lucky_file, lucky_password):
    """The run, step by step: (what, actions, the phrases expected in order)."""
    good = f"{work}/good.xml.enc"
    other_settings = f"{work}/notes.xml.enc"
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
         [key("alt+d"), heard(ERROR_BOX), key("Return"), said_once("File doesn't exist.")],
         [ERROR_BOX, "File doesn't exist.", PATH_FIELD]),
        ("an empty file: its error box, then the path field",
         name_file(f"{work}/empty.xml.enc") + [key("Return"), heard(ERROR_BOX), key("Return"),
                                               said_once("Cannot read file.")],
         [ERROR_BOX, "Cannot read file.", PATH_FIELD]),
        ("a file that is not encoded: its error box, then the path field",
         name_file(f"{work}/plain.txt") + [key("Return"), heard(ERROR_BOX), key("Return"),
                                           said_once("This file is not encoded.")],
         [ERROR_BOX, "This file is not encoded.", PATH_FIELD]),
        ("a wrong password: its error box, the message once, then the password field",
         name_file(good) + type_password("wrong") + [key("Return"), heard(ERROR_BOX), key("Return"),
                                                     said_once("Wrong password.")],
         [ERROR_BOX, "Wrong password.", PASSWORD_FIELD]),
        ("a lucky wrong password: the question, No, the error box, then the password field",
         name_file(lucky_file) + type_password(lucky_password) +
         [key("Return"), heard(button("No")), key("Return"), heard(ERROR_BOX), key("Return"),
          said_once(RANDOM_BYTES, "Wrong password.")],
         ["alert", RANDOM_BYTES, button("No"), ERROR_BOX, "Wrong password.", PASSWORD_FIELD]),
        ("a file in other settings: the question once, No (Escape), then the password field",
         name_file(other_settings) + type_password(PASSWORD) +
         [key("Return"), heard(button("Yes")), key("Escape"), said_once(OTHER_SETTINGS)],
         ["alert", OTHER_SETTINGS, button("Yes"), PASSWORD_FIELD]),
        ("the question again, Yes (Enter, the default): the save dialog, then \"Saved\"",
         [key("Return"), heard(button("Yes")), key("Return"), heard(SAVE_DIALOG), key("Return"),
          said_once(OTHER_SETTINGS)],
         ["alert", OTHER_SETTINGS, button("Yes"), SAVE_DIALOG, PASSWORD_FIELD, "Saved notes.xml"]),
        ("a save: the save dialog, then \"Saved\" and the password field again",
         name_file(good) + type_password(PASSWORD) + [key("Return"), heard(SAVE_DIALOG), key("Return")],
         [SAVE_DIALOG, PASSWORD_FIELD, "Saved good.xml"]),
        ("a cancelled save dialog: \"Nothing was saved.\"",
         [key("Return"), heard(SAVE_DIALOG), key("Escape")], [SAVE_DIALOG, PASSWORD_FIELD, "Nothing was saved."]),
        ("the file changed meanwhile: its error box, then the path field",
         [key("Return"), heard(SAVE_DIALOG), run(change_input), key("Return"), heard(ERROR_BOX), key("Return"),
          said_once("The file changed while it was read.")],
         [SAVE_DIALOG, ERROR_BOX, "The file changed while it was read.", PATH_FIELD]),
        ("a long save: the progress dialog, Cancel with what it saves, the bar's name, its percentage and "
         "the remaining time unasked, then \"Saved\"",
         name_file(big) + [key("Return"), heard(SAVE_DIALOG), run(close_gate), key("Return"),
                           heard(button("Cancel")), heard("Saving big.txt"), heard("percent"),
                           check(progress_bar_named("Saving big.txt")), heard(REMAINING_TIME), run(open_gate),
                           said_once("Saving big.txt")],
         [SAVE_DIALOG, PROGRESS_DIALOG, button("Cancel"), "Saving big.txt", REMAINING_TIME, "Saved big.txt"]),
        # Orca's flat review, on the keypad: the current line (Cancel), then the lines above it.
        ("a long save cancelled with Escape: the remaining time on request, then \"Nothing was saved.\"",
         [run(forget_big), key("Return"), heard(SAVE_DIALOG), run(close_gate), key("Return"),
          heard(button("Cancel")), key("KP_Up"), heard(Exact("Cancel")), key("KP_Home"), key("KP_Home"),
          heard("Elapsed time:"), key("Escape"), run(open_gate)],
         [PROGRESS_DIALOG, button("Cancel"), Exact("Cancel"), REMAINING_TIME, "Elapsed time:", PATH_FIELD,
          "Nothing was saved."]),
        # Last: after the open dialog, Orca 48 takes the next message box for a dead object and says
        # only its button.
        ("the open dialog (Alt+S): its title once, its first file, and after Escape the path field",
         [key("alt+s"), heard(FIRST_FILE), heard(OPEN_DIALOG_TITLE), key("Escape"),
          said_once(OPEN_DIALOG_TITLE)], [FIRST_FILE, PATH_FIELD]),
    ]


# The session of Orca's user, which this test (as root) may use too, as root may use the
# accessibility bus that the session's bus launcher starts.
SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="root"/></policy>
</busconfig>
"""


class OrcaUser:
    """The user that Orca runs as, with a home of its own (its settings, speech-dispatcher's socket,
    sound to ALSA's null device, the display's cookie), and what runs as that user."""

    def __init__(self, name):
        entry = pwd.getpwnam(name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid
        self.home = tempfile.mkdtemp(prefix="nfd-screen-reader-")
        for folder in ["config", "data", "cache", "runtime"]:
            os.mkdir(f"{self.home}/{folder}", 0o700)
        with open(f"{self.home}/.asoundrc", "w") as sound:
            sound.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        open(f"{self.home}/.Xauthority", "w").close()  # (xauth complains of a missing file)
        cookie = subprocess.run(["xauth", "nlist", os.environ["DISPLAY"]], capture_output=True, check=True,
                                timeout=10).stdout
        subprocess.run(["xauth", "-q", "-f", f"{self.home}/.Xauthority", "nmerge", "-"], input=cookie, check=True,
                       timeout=10)
        self.give(self.home)
        self.environment = {
            "HOME": self.home, "XDG_CONFIG_HOME": f"{self.home}/config", "XDG_DATA_HOME": f"{self.home}/data",
            "XDG_CACHE_HOME": f"{self.home}/cache", "XDG_RUNTIME_DIR": f"{self.home}/runtime",
            "XAUTHORITY": f"{self.home}/.Xauthority", "DISPLAY": os.environ["DISPLAY"],
            "PATH": os.environ["PATH"], "LC_ALL": "C.UTF-8", "GSETTINGS_BACKEND": "memory"}

    def is_this_process(self):
        return self.uid == os.getuid()

    def give(self, path):
        """Makes the file (or folder and all in it) the user's."""
        if self.is_this_process():
            return
        os.chown(path, self.uid, self.gid)
        for folder, folders, files in os.walk(path):
            for name in folders + files:
                os.chown(os.path.join(folder, name), self.uid, self.gid)

    def command(self, command):
        if self.is_this_process():
            return command
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups", "--"] + command

    def start_session(self):
        """Starts the user's D-Bus session; returns its daemon and address."""
        with open(f"{self.home}/session.conf", "w") as config:
            config.write(SESSION_BUS_CONFIG)
        daemon = subprocess.Popen(self.command(["dbus-daemon", "--nofork", "--print-address=1",
                                                f"--config-file={self.home}/session.conf"]),
                                  env=self.environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        address = daemon.stdout.readline().decode().strip()
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = address
        return daemon, address

    def remove_home(self):
        shutil.rmtree(self.home, ignore_errors=True)


def accessibility_bus_address(session_address, seconds=30):
    """The address of the accessibility bus that the session's bus launcher has started, once it is
    there (None after `seconds`)."""
    session = Gio.DBusConnection.new_for_address_sync(
        session_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def call(name, path, interface, method, arguments, reply):
        return session.call_sync(name, path, interface, method, arguments, GLib.VariantType(reply),
                                 Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]

    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            # Asking before the launcher owns its name would start a second one.
            if call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                    GLib.Variant("(s)", ("org.a11y.Bus",)), "(b)"):
                return call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, "(s)")
            time.sleep(0.1)
        return None
    finally:
        session.close_sync(None)


PR_SET_CHILD_SUBREAPER = 36


def adopt_orphans():
    """Makes this process the parent of what its children leave behind (the accessibility bus and
    its registry, once their launcher has ended; speech-dispatcher, once Orca has), so that the run
    can end them itself."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def end_orphans(seconds=10):
    """Ends and reaps what the run's processes left behind: processes that this test started."""
    def children():
        found = []
        for process in filter(str.isdigit, os.listdir("/proc")):
            with contextlib.suppress(OSError, IndexError, ValueError):
                with open(f"/proc/{process}/stat") as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[1]) == os.getpid():
                        found.append(int(process))
        return found

    for child in children():
        with contextlib.suppress(ProcessLookupError):
            os.kill(child, signal.SIGTERM)
    deadline = time.monotonic() + seconds
    while True:
        try:
            ended, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if ended == 0:
            if time.monotonic() > deadline:
                for child in children():
                    with contextlib.suppress(ProcessLookupError):
                        os.kill(child, signal.SIGKILL)
            time.sleep(0.1)


def orcas_of(uid):
    """The Orcas that run as that user, as Orca itself finds them (by process name)."""
    found = []
    for process in filter(str.isdigit, os.listdir("/proc")):
        with contextlib.suppress(OSError):
            with open(f"/proc/{process}/comm") as name:
                if name.read().strip() == "orca" and os.stat(f"/proc/{process}").st_uid == uid:
                    found.append(int(process))
    return found


class Orca:
    """Orca with its debug log written to a pseudo-terminal, which it writes line by line (a file
    would hold the lines back in a buffer until Orca ends). Never with --replace, which would end
    every other Orca of its user."""

    def __init__(self, user, environment):
        # Orca's whole debug log, where NFD_ORCA_DEBUG_LOG names a file for it (to see why it said
        # what it said).
        self.whole_log = open(os.environ["NFD_ORCA_DEBUG_LOG"], "a") if os.environ.get("NFD_ORCA_DEBUG_LOG") else None
        self.lines = []
        self.unfinished = None  # a phrase whose end is still to come
        self.lock = threading.Lock()
        # The terminal side stays open here too: without any open, reading the other side fails.
        master, self.terminal = os.openpty()
        user.give(os.ttyname(self.terminal))
        self.output = tempfile.TemporaryFile()
        self.process = subprocess.Popen(user.command(["orca", f"--debug-file={os.ttyname(self.terminal)}"]),
                                        env=environment, stdout=self.output, stderr=subprocess.STDOUT)
        threading.Thread(target=self._read, args=(master,), daemon=True).start()

    def said_at_its_end(self):
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace").strip()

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
                lines = [line.decode("utf-8", "replace").rstrip("\r") for line in complete]
                if self.whole_log:
                    self.whole_log.write("\n".join(lines + [""]))
                said = self._phrases(lines)
                with self.lock:
                    self.lines.extend(said)

    def _phrases(self, lines):
        """The phrases that end in these lines, a phrase begun before them included."""
        said = []
        for line in lines:
            if self.unfinished is not None and line[:1].isspace():
                self.unfinished += "\n" + line.strip()
            elif SPEECH_START in line:
                self.unfinished = line
            else:
                self.unfinished = None
                continue
            if match := SPEECH.search(self.unfinished):
                said.append(match.group(1))
                self.unfinished = None
        return said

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
    def says(line, phrase):
        return line == phrase if isinstance(phrase, Exact) else phrase in line

    position = 0
    for index, phrase in enumerate(phrases):
        while position < len(said) and not says(said[position], phrase):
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
    elif kind == "once":
        return None  # once the step's phrases have been heard: see not_said_once
    else:
        what()
    # Orca presents each focus change after it settles.
    time.sleep(0.6)
    return None


# Each outcome, said once at its step: a second way of saying it, or an older outcome said again
# with the control, would be heard here. "Saved" has no full stop of its own; Orca 43 adds one.
OUTCOME = re.compile(r"^(Saved .+?|Nothing was saved)\.?$")
OUTCOMES = ["Saved notes.xml", "Saved good.xml", "Nothing was saved", "Saved big.txt", "Nothing was saved"]


def outcomes_heard(spoken):
    return [match.group(1) for match in map(OUTCOME.match, spoken) if match]


def not_said_once(actions, said):
    """The phrases that the step's actions want said once that were not, or more often."""
    return [phrase for kind, phrases in actions if kind == "once" for phrase in phrases
            if sum(phrase in line for line in said) != 1]


def make_files(data, work):
    shutil.copy(f"{data}/good_ascii.xml.enc", f"{work}/good.xml.enc")
    shutil.copy(f"{data}/settings/pbkdf2-sha256-aes-256-cbc.xml.enc", f"{work}/notes.xml.enc")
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


def main(program, slow_writes, data, work, orca_user):
    lucky_file, lucky_password = make_files(data, work)
    adopt_orphans()
    user = OrcaUser(orca_user)
    started = []
    passed = failed = 0
    try:
        # Orca's own session, with its accessibility bus, which the program and this test use too;
        # the program keeps the test's session.
        session, session_address = user.start_session()
        started.append(session)
        started.append(subprocess.Popen(user.command(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"]),
                                        env=user.environment))
        bus_address = accessibility_bus_address(session_address) if session_address else None
        if not bus_address:
            print("FAILED: no accessibility bus in the session of Orca's user within 30 s")
            return 1
        os.environ["AT_SPI_BUS_ADDRESS"] = bus_address
        started.append(subprocess.Popen(["openbox", "--sm-disable"], stderr=subprocess.DEVNULL))
        orca = Orca(user, user.environment)
        started.append(orca.process)
        if orca.wait_for(["Screen reader on."], 0, 60):
            if orca.process.poll() is not None and orcas_of(user.uid):
                print(f"skipped: another Orca of user {orca_user} started meanwhile, and Orca does not start "
                      f"beside it: {orca.said_at_its_end()}")
                return 77
            print(f"FAILED: Orca did not start within 60 s: {orca.said_at_its_end()}")
            return 1
        # The remaining time unasked every 3 s, not 30, so that a save held at the gate hears it soon.
        environment = dict(os.environ, LD_PRELOAD=slow_writes, NFD_WRITE_GATE=f"{work}/gate",
                           NFD_REMAINING_TIME_EVERY_MS="3000")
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
            if not missing and (twice := not_said_once(actions, orca.spoken()[since:])):
                wrong.append(f"not said once: {twice}")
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
        end_orphans()
        user.remove_home()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
