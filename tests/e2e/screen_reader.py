#!/usr/bin/python3
"""Reads the running program over AT-SPI, the way a screen reader does, and
works it through its controls' accessibility actions alone.

    screen_reader.py write-log LOG COUNT   writes a log of COUNT samples today
    screen_reader.py read LOG              checks the running program

`read` opens the search window, checks the edits' names, searches, reads the
result lines back as list items, sorts them with the check box's action, and
reads the threshold dialog's edit. It prints one line per check and exits
with 1 at the first that fails.
"""

import datetime
import struct
import sys
import time

HEADING = "ANTURI |  PÄIVÄYS   |    KELLO    | ARVO  | KESKIARVO"
EDIT_NAMES = [
    "Alkupäivä", "Alkukuukausi", "Alkuvuosi", "Alkutunti", "Alkuminuutti", "Alkusekunti",
    "Loppupäivä", "Loppukuukausi", "Loppuvuosi", "Lopputunti", "Loppuminuutti", "Loppusekunti",
]
INSTRUCTION = ("Anna yön ja päivän välinen ero (0-100). Pienempi arvo on päivää ja "
               "suurempi yötä.")


def samples(count):
    """(channel, hour, minute, second, hundredths, average, value) of the log."""
    return [(i % 4, 8 + i // 60, i % 60, (7 * i) % 60, i % 100, 100 + i, 1000 + 37 * i)
            for i in range(count)]


def write_log(path, count):
    today = datetime.date.today()
    with open(path, "wb") as log:
        log.write(struct.pack("<BiBB", 100, today.year, today.day, today.month))
        for channel, hour, minute, second, hundredths, average, value in samples(count):
            log.write(struct.pack("<BBBBBHH", channel, minute, hour, hundredths, second,
                                  average, value))


def expected_lines(count):
    today = datetime.date.today()
    return ["%3u    |  %2u.%2u.%4u   |   %02u:%02u.%02u,%02u   |   %5u    |    %u"
            % (channel, today.day, today.month, today.year, hour, minute, second, hundredths,
               value, average)
            for channel, hour, minute, second, hundredths, average, value in samples(count)]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def ok(message):
    print("ok: " + message)


def wait_for(what, probe, seconds=20):
    """Polls probe() until it gives something true; the program answers late."""
    end = time.time() + seconds
    while True:
        try:
            value = probe()
        except Exception:  # an object may go away while we look
            value = None
        if value:
            return value
        if time.time() > end:
            fail("waited %d s for %s" % (seconds, what))
        time.sleep(0.1)


def descendants(accessible):
    for child in accessible:
        if child is not None:
            yield child
            yield from descendants(child)


def find(root, role, name=None):
    for accessible in descendants(root):
        if accessible.getRole() == role and (name is None or accessible.name == name):
            return accessible
    return None


def act(accessible, action):
    actions = accessible.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if action not in names:
        fail("%s '%s' offers %s, not %s" % (accessible.getRoleName(), accessible.name, names,
                                          action))
    actions.doAction(names.index(action))


def window(app, title_start):
    for frame in app:
        if frame is not None and frame.name.startswith(title_start):
            if frame.getState().contains(pyatspi.STATE_SHOWING):
                return frame
    return None


def item_names(listing):
    return [listing.getChildAtIndex(i).name for i in range(listing.childCount)]


def read(count):
    lines = expected_lines(count)

    def the_app():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "HAVAKKO":
                return app
        return None

    app = wait_for("the program on the accessibility bus", the_app)
    main = wait_for("the main window", lambda: window(app, "HAVAKKO - Päävalikko"))
    if main.getRole() != pyatspi.ROLE_FRAME:
        fail("the main window is a %s" % main.getRoleName())
    ok("the main window is a frame")

    act(find(main, pyatspi.ROLE_PUSH_BUTTON, "Tutki tietokantaa"), "Press")
    search = wait_for("the search window", lambda: window(app, "HAVAKKO - Tietokanta"))
    edits = [e.name for e in descendants(search) if e.getRole() == pyatspi.ROLE_TEXT]
    if sorted(edits) != sorted(EDIT_NAMES):
        fail("the edits are named %s" % edits)
    ok("the twelve edits have their Finnish names")

    listing = find(search, pyatspi.ROLE_LIST)
    if listing is None or listing.name != HEADING:
        fail("no list named by its heading")
    act(find(search, pyatspi.ROLE_PUSH_BUTTON, "Etsi"), "Press")
    wait_for("%d lines" % count, lambda: listing.childCount == count)
    items = [listing.getChildAtIndex(i) for i in range(count)]
    if any(item.getRole() != pyatspi.ROLE_LIST_ITEM for item in items):
        fail("the lines are %s" % sorted({item.getRoleName() for item in items}))
    if [item.name for item in items] != lines:
        fail("the lines read %s" % [item.name for item in items][:3])
    ok("the %d result lines read back as list items" % count)

    box = find(search, pyatspi.ROLE_CHECK_BOX, "Järjestä tulokset antureittain")
    act(box, "Toggle")
    wait_for("the sorted lines", lambda: item_names(listing) == sorted(lines))
    if not box.getState().contains(pyatspi.STATE_CHECKED):
        fail("the sorted list's box is not ticked")
    ok("the check box's Toggle sorts the list, and the box is ticked")

    act(find(main, pyatspi.ROLE_PUSH_BUTTON, "Määritä päivä/yö"), "Press")
    dialog = wait_for("the threshold dialog", lambda: window(app, "Form4"))
    edit = find(dialog, pyatspi.ROLE_TEXT)
    if edit is None or edit.name != INSTRUCTION:
        fail("the threshold edit is named %r" % (edit.name if edit else None))
    ok("the threshold edit is named by its instruction")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "write-log":
        write_log(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "read":
        read(int(sys.argv[2]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "read":
        import pyatspi  # only the reader needs the bus
    main()
