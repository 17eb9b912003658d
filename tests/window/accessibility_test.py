"""The main window as a screen reader sees it through the accessibility bus (AT-SPI): each text
field is named after its label and labelled by it, each button is named by its text.
Usage: accessibility_test.py PROGRAM CLOSE_WINDOW (in a D-Bus session, under a display)."""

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


def window_of(pid):
    """The X window of the process with the main window's title, once it is visible."""
    found = subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--onlyvisible",
                            "--pid", str(pid), "--name", f"^{TITLE}$"],
                           capture_output=True, text=True).stdout.split()
    if not found:
        raise AssertionError(f"no visible window of process {pid} titled \"{TITLE}\" within 20 s")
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


def main(program, close_window):
    checks = Checks()
    process = subprocess.Popen([program])
    try:
        # Once the window shows, its constructor has named the fields.
        window = window_of(process.pid)
        application = wait_for("application on the accessibility bus",
                               lambda: application_of(process.pid))
        frame = wait_for("main window on the accessibility bus", lambda: main_frame(application))
        check_names_and_labels(checks, frame)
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
