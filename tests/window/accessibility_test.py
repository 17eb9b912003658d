"""The main window as a screen reader sees it through the accessibility bus (AT-SPI): each text
field is named after its label and labelled by it, each button is named by its text. Then the
question that a file made with other settings of openssl enc brings (the password "Quietude"): its
text in a label that nothing refers to, which screen readers read once with the box, no button
described by the text too, Yes the default, and after No (Alt+N) the password field with the
keyboard.
Usage: accessibility_test.py PROGRAM CLOSE_WINDOW DATA_DIR (in a D-Bus session, under a display)."""

import subprocess
import sys
import time

import pyatspi

TITLE = "Norvalent File Decoder"
# Every text field of the window: its role, its name, the text of the label in front of it. Roles
# are compared by value: their names change between versions of AT-SPI (at-spi2-core 2.56 calls a
# push button "button").
FIELDS = [
    (pyatspi.ROLE_TEXT, "Encoded file", "Encoded file :"),
    (pyatspi.ROLE_PASSWORD_TEXT, "Password", "Password :"),
]
BUTTONS = ["Select File", "Decode File"]
# A file that openssl enc makes by default with -pbkdf2, and the question it brings.
OTHER_SETTINGS_FILE = "settings/pbkdf2-sha256-aes-256-cbc.xml.enc"
PASSWORD = "Quietude"
QUESTION_CAPTION = "Password fits other settings"
QUESTION = ("The password fits this file as openssl enc makes it with other settings: -md sha256 "
            "(openssl enc -aes-256-cbc -pbkdf2 -md sha256).\n\nDecode it with these settings?")
TEXT_ROLES = {role for role, _, _ in FIELDS}


class Checks:
    def __init__(self):
        self.failed = 0

    def check(self, description, passed, detail=""):
        print(("ok: " if passed else "FAILED: ") + description)
        if not passed:
            self.failed += 1
            if detail:
                print("  " + detail)


def wait_for(what, probe, seconds=20):
    """Polls probe() until it gives something, at most `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.05)
    raise AssertionError(f"no {what} within {seconds} s")


def window_of(pid, title=TITLE):
    """The X window of the process with that title, once it is visible."""
    found = subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--onlyvisible",
                            "--pid", str(pid), "--name", f"^{title}$"],
                           capture_output=True, text=True).stdout.split()
    if not found:
        raise AssertionError(f"no visible window of process {pid} titled \"{title}\" within 20 s")
    return found[0]


def application_of(pid):
    return next((app for app in pyatspi.Registry.getDesktop(0)
                 if app is not None and app.get_process_id() == pid), None)


def main_frame(application):
    return next((child for child in application
                 if child.getRole() == pyatspi.ROLE_FRAME and child.name == TITLE), None)


def descendants(node):
    for child in node:
        yield child
        yield from descendants(child)


def find(nodes, role, name):
    return next((node for node in nodes if (node.getRole(), node.name) == (role, name)), None)


def targets(node, relation):
    return [r.getTarget(i) for r in node.getRelationSet() if r.getRelationType() == relation
            for i in range(r.getNTargets())]


def describe(nodes):
    return [(node.getRoleName(), node.name) for node in nodes]


def roles_and_names(nodes):
    return [(node.getRole(), node.name) for node in nodes]


def check_names_and_labels(checks, frame):
    nodes = list(descendants(frame))
    fields = [node for node in nodes if node.getRole() in TEXT_ROLES]
    checks.check("the text fields are named after their labels",
                 sorted(roles_and_names(fields)) == sorted((role, name) for role, name, _ in FIELDS),
                 f"found {describe(fields)}")
    for role, name, label_text in FIELDS:
        field, label = find(fields, role, name), find(nodes, pyatspi.ROLE_LABEL, label_text)
        if field is None or label is None:
            checks.check(f'"{name}" and its label "{label_text}" are there', False)
            continue
        labelled_by = targets(field, pyatspi.RELATION_LABELLED_BY)
        checks.check(f'"{name}" is labelled by "{label_text}"', labelled_by == [label],
                     f"labelled by {describe(labelled_by)}")
        label_for = targets(label, pyatspi.RELATION_LABEL_FOR)
        checks.check(f'"{label_text}" is the label for "{name}"', label_for == [field],
                     f"label for {describe(label_for)}")
    buttons = [node.name for node in nodes if node.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    checks.check("the buttons are named by their texts", sorted(buttons) == sorted(BUTTONS),
                 f"found {buttons}")


def focused(node):
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def alert_of(application):
    return next((window for window in application if window.getRole() == pyatspi.ROLE_ALERT), None)


def press(window, key):
    """The key, to the X window given the keyboard first (there is no window manager to give it)."""
    subprocess.run(["timeout", "5", "xdotool", "windowfocus", "--sync", window], check=False)
    subprocess.run(["xdotool", "key", key], check=True, timeout=10)


def ask_about_other_settings(window, frame, data):
    """Fills in the fields through the bus and presses Enter in the password field. (The bus's own
    "click" of the button would run the modal question inside the bus's call, and the program could
    answer nothing more meanwhile.)"""
    nodes = list(descendants(frame))
    for role, name, value in [(pyatspi.ROLE_TEXT, "Encoded file", f"{data}/{OTHER_SETTINGS_FILE}"),
                              (pyatspi.ROLE_PASSWORD_TEXT, "Password", PASSWORD)]:
        find(nodes, role, name).queryEditableText().setTextContents(value)
    password = find(nodes, pyatspi.ROLE_PASSWORD_TEXT, "Password")
    password.queryComponent().grabFocus()
    wait_for("the password field with the keyboard", lambda: focused(password), 10)
    press(window, "Return")


def check_question(checks, pid, application, frame):
    alert = wait_for("question about other settings", lambda: alert_of(application))
    box = window_of(pid, QUESTION_CAPTION)
    nodes = list(descendants(alert))
    labels = [node for node in nodes if node.getRole() == pyatspi.ROLE_LABEL and node.name]
    texts = [label for label in labels if label.name == QUESTION]
    checks.check("the question's text is in a label", len(texts) == 1, f"labels: {[l.name for l in labels]}")
    # Screen readers read the labels of a box that nothing refers to with it.
    checks.check("nothing refers to that label, so that it is read with the box",
                 all(not label.getRelationSet() for label in texts))
    buttons = [node for node in nodes if node.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    checks.check("the buttons are Yes and No", sorted(button.name for button in buttons) == ["No", "Yes"],
                 f"found {describe(buttons)}")
    # (Without a window manager no window is active, and no control has the keyboard.)
    defaults = [button.name for button in buttons if button.getState().contains(pyatspi.STATE_IS_DEFAULT)]
    checks.check("Yes is the default, which Enter presses", defaults == ["Yes"], f"default: {defaults}")
    checks.check("no button is described by the text, which would be said twice",
                 all(QUESTION not in button.description for button in buttons),
                 f"descriptions: {[button.description for button in buttons]}")
    press(box, "alt+n")
    password = find(list(descendants(frame)), pyatspi.ROLE_PASSWORD_TEXT, "Password")
    try:
        wait_for("the password field with the keyboard", lambda: focused(password), 10)
        checks.check("after No the password field has the keyboard", True)
    except AssertionError as error:
        checks.check("after No the password field has the keyboard", False, str(error))


def main(program, close_window, data):
    checks = Checks()
    process = subprocess.Popen([program])
    try:
        # Once the window shows, its constructor has named the fields.
        window = window_of(process.pid)
        application = wait_for("application on the accessibility bus",
                               lambda: application_of(process.pid))
        frame = wait_for("main window on the accessibility bus", lambda: main_frame(application))
        check_names_and_labels(checks, frame)
        ask_about_other_settings(window, frame, data)
        check_question(checks, process.pid, application, frame)
        subprocess.run([close_window, window], check=True, timeout=20)
        try:
            status = process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program still runs 20 s after its window was asked to close")
        checks.check("ends with 0 when its window is closed", status == 0, f"exit status {status}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    print(f"{checks.failed} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
