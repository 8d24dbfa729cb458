#!/usr/bin/python3
"""Parlex for a screen-reader user and for a keyboard alone: every control
says what it does, a memo is recorded and played through AT-SPI actions
only and through keys only, and the skin's texts can be read."""
import os
import re
import subprocess
import sys
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session import Session, wait_for  # noqa: E402

# Names that say nothing of what a control does: symbols and placeholders.
PLACEHOLDERS = {"App", "Paus", "Rec", "Static", "StaticPlayFile", "REC_TIME", "MAX_TIME"}


def says_what_it_does(name):
    return (name and any(c.isalpha() for c in name) and name not in PLACEHOLDERS
            and not (name.startswith("Button") and name[6:].isdigit()))


class AccessibleParlex(unittest.TestCase):
    screen = "240x320@96"

    def setUp(self):
        self.s = Session(self.screen)
        self.addCleanup(self.s.close)
        self.pyatspi = self.s.pyatspi

    def add_memo(self, name, seconds):
        """A memo in the recordings folder before Parlex starts."""
        os.makedirs(self.s.parlex_folder, exist_ok=True)
        with wave.open(self.s.speech) as speech:
            frames = speech.readframes(speech.getnframes())
        with wave.open(os.path.join(self.s.parlex_folder, name + ".wav"), "wb") as memo:
            memo.setnchannels(1)
            memo.setsampwidth(2)
            memo.setframerate(16000)
            memo.writeframes((frames * (1 + seconds * 32000 // len(frames)))[:seconds * 32000])

    def unnamed(self, root=None):
        """Controls a user can focus or act on whose name says nothing."""
        pyatspi = self.pyatspi
        bad = []
        for node in self.s.nodes(root):
            try:
                states = node.getState()
                if not states.contains(pyatspi.STATE_SHOWING):
                    continue
                actionable = False
                try:
                    actionable = node.queryAction().nActions > 0
                except NotImplementedError:
                    pass
                # A list's cells and items read what they hold (a length, a
                # rate): they need no words of their own.
                if node.getRoleName() in ("table cell", "list item") and node.name:
                    continue
                if ((states.contains(pyatspi.STATE_FOCUSABLE) or actionable) and not says_what_it_does(node.name)
                        and not self.labelled(node)):
                    bad.append("%s %r" % (node.getRoleName(), node.name))
            except Exception:
                continue
        return bad

    def labelled(self, node):
        """Whether a label that says what it does names the node (a drop-down
        is read by its label and then its value)."""
        for relation in node.getRelationSet():
            if relation.getRelationType() == self.pyatspi.RELATION_LABELLED_BY:
                if any(says_what_it_does(relation.getTarget(i).name) for i in range(relation.getNTargets())):
                    return True
        return False

    def names(self, role, root=None):
        return {n.name for n in self.s.nodes(root) if n.getRoleName() == role}

    def wait_screen(self, name):
        screen = wait_for(lambda: self.s.find(role="dialog", name=name))
        self.assertIsNotNone(screen, "the %s screen did not open" % name)
        return screen

    def wait_gone(self, name):
        self.assertTrue(wait_for(lambda: self.s.find(role="dialog", name=name) is None), "%s stayed open" % name)

    def menu_item(self, name):
        return wait_for(lambda: self.s.find(role="menu item", name=name) or self.s.find(role="menu", name=name))

    def choose(self, *path):
        """Opens the right soft key's menu and picks through its items."""
        self.s.press("Menu")
        for name in path:
            item = self.menu_item(name)
            self.assertIsNotNone(item, "no menu item %r" % name)
            self.s.press(name, role=item.getRoleName())


class ScreenReaderTest(AccessibleParlex):
    def test_every_screen_names_every_control(self):
        self.add_memo("shopping list", 9)
        self.s.start_parlex()
        s = self.s
        main = self.wait_screen("Parlex")
        self.assertEqual(self.unnamed(main), [])
        self.assertLessEqual({"Previous", "Stop", "Record", "Play", "Next", "Choose folder"},
                             self.names("push button", main))
        # The skin's hidden and inert buttons are not there at all.
        self.assertFalse(self.names("push button", main) & {"<<", ">>", "App", "Paus", "...", "|<", ">|"})
        self.assertIsNotNone(s.find(role="slider", name="Position", root=main))
        self.assertEqual(s.find(role="tree", root=main).name, "Recordings")
        # A row reads as its name and its length in words, once: the
        # column of paths nobody sees is not read.
        row = wait_for(lambda: s.find(name="shopping list", root=main))
        self.assertIsNotNone(row, "the row does not read as its name")
        self.assertIsNotNone(s.find(name="9 seconds", root=main), "the length is not read in words")
        paths = [n for n in s.nodes(main) if n.name.endswith("shopping list.wav")]
        self.assertTrue(paths)
        self.assertFalse([n for n in paths if s.state(n, self.pyatspi.STATE_SHOWING)], "the hidden path is read")
        keys = {n.name: n.description for n in s.nodes(main) if n.getRoleName() == "push button"}
        self.assertEqual((keys.get("Record New"), keys.get("Menu")), ("F1", "F2"))

        # The soft key's menu is there as a menu while it is open, with its
        # submenu, and a command that cannot run now is marked so.
        s.press("Menu")
        self.assertIsNotNone(self.menu_item("Settings"), "the open menu is not on the bus")
        remove = self.menu_item("Remove Alarm")
        self.assertFalse(remove.getState().contains(self.pyatspi.STATE_ENABLED))
        self.assertTrue(self.menu_item("Rename File").getState().contains(self.pyatspi.STATE_ENABLED))
        s.press("Help", role=self.menu_item("Help").getRoleName())
        self.assertIsNotNone(self.menu_item("About Parlex"))
        s.keys("Escape", "Escape")
        self.assertTrue(wait_for(lambda: self.menu_item("Settings") is None, 10), "Escape did not close the menu")

        # Each secondary screen, then back.
        for path, screen in ((("Settings",), "Settings"), (("Add Alarm",), "Alarm"),
                             (("Help", "About Parlex"), "About Parlex")):
            self.choose(*path)
            opened = self.wait_screen(screen)
            self.assertEqual(self.unnamed(opened), [], screen)
            # The screen under it is not read meanwhile.
            self.assertIsNone(s.find(role="slider", name="Position"), screen)
            s.keys("Escape")
            self.wait_gone(screen)
        s.press("Choose folder")
        folders = self.wait_screen("Select Folder")
        self.assertEqual(self.unnamed(folders), [])
        s.keys("Escape")
        self.wait_gone("Select Folder")

        # A message box reads its question and its buttons.
        self.choose("Delete File")
        box = wait_for(lambda: s.find(role="push button", name="No"))
        self.assertIsNotNone(box, "no confirmation")
        self.assertEqual(self.unnamed(), [])
        s.press("No")
        self.assertTrue(wait_for(lambda: s.find(role="push button", name="No") is None))

        # The record screen: its labels read their texts; its inert buttons
        # are left out.
        s.press("Record")
        record = self.wait_screen("Record")
        self.assertTrue(wait_for(lambda: s.find(role="label", name="Recording", root=record)))
        self.assertEqual(self.unnamed(record), [])
        self.assertEqual(self.names("push button", record) & {"Play", "Previous", "Next"}, set())
        self.assertLessEqual({"Stop", "Pause"}, self.names("push button", record))
        s.press("Pause")
        self.assertTrue(wait_for(lambda: s.find(role="label", name="Paused", root=record)),
                        "the status did not read Paused")

    def test_a_memo_recorded_and_played_through_actions_alone(self):
        self.s.start_parlex()
        s = self.s
        s.press("Record")
        record = self.wait_screen("Record")
        # The input's level is read in words and dBFS, and as no number a
        # reader would make a percentage of; the speech lifts it.
        level = wait_for(lambda: s.find(role="progress bar", name="Input level", root=record))
        self.assertTrue(level, "no input level")
        self.assertTrue(wait_for(lambda: re.fullmatch(r"(good|too loud), -?\d+ dB", level.description)),
                        level.description)
        self.assertNotIn("Value", self.pyatspi.listInterfaces(level))
        self.assertTrue(wait_for(lambda: s.recordings() and os.path.getsize(
            os.path.join(s.parlex_folder, s.recordings()[0])) > 44 + 4 * 32000, 20), "nothing recorded")
        s.press("Stop")
        self.wait_gone("Record")
        editor = wait_for(lambda: s.focus is not None and s.focus.getRoleName() == "text" and s.focus)
        self.assertTrue(editor, "the name editor did not take the focus")
        editor.queryEditableText().setTextContents("groceries")
        s.keys("Return")
        self.assertTrue(wait_for(lambda: s.recordings() == ["groceries.wav"]), s.recordings())
        s.press("Play")
        self.assertTrue(wait_for(lambda: s.find(role="push button", name="Pause")), "playback did not start")
        self.assertTrue(wait_for(lambda: os.path.exists(s.speaker) and os.path.getsize(s.speaker) > 16000))
        position = s.find(role="slider", name="Position")
        self.assertTrue(wait_for(lambda: position.description.startswith("00:02 of ")), position.description)
        # The waveform is a slider too: moved back there, the place goes
        # back (paused, nothing else could move it there).
        waveform = s.find(role="slider", name="Waveform")
        self.assertTrue(waveform, "no waveform while playing")
        s.press("Pause")
        self.assertTrue(wait_for(lambda: s.find(role="push button", name="Play")), "playback did not pause")
        self.assertFalse(position.description.startswith("00:00 of "), position.description)
        action = waveform.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        self.assertIn("Decrease", names)
        action.doAction(names.index("Decrease"))
        self.assertTrue(wait_for(lambda: position.description.startswith("00:00 of ")), position.description)


class KeyboardTest(AccessibleParlex):
    def focused_name(self):
        node = self.s.focused()
        return node.name if node is not None else None

    def test_a_memo_recorded_named_played_and_handled_by_keys_alone(self):
        self.s.start_parlex()
        s = self.s
        s.keys("F1")  # Record New
        self.wait_screen("Record")
        self.assertTrue(wait_for(lambda: s.recordings() and os.path.getsize(
            os.path.join(s.parlex_folder, s.recordings()[0])) > 44 + 32000, 20), "nothing recorded")
        s.keys("F1")  # Stop
        self.wait_gone("Record")
        self.assertTrue(wait_for(lambda: s.focus is not None and s.focus.getRoleName() == "text"),
                        "the name editor did not take the focus")
        s.type("plumber")
        s.keys("Return")
        self.assertTrue(wait_for(lambda: s.recordings() == ["plumber.wav"]), s.recordings())
        s.keys("Return")  # plays the selected memo
        self.assertTrue(wait_for(lambda: s.find(role="push button", name="Pause")), "Enter did not play")
        self.assertTrue(wait_for(lambda: s.find(role="push button", name="Play"), 30), "playback did not end")

        # Rename File from the right soft key's menu, walked with arrows.
        self.menu_by_keys("Rename File")
        self.assertTrue(wait_for(lambda: s.focus is not None and s.focus.getRoleName() == "text"),
                        "the name editor did not take the focus")
        s.keys("ctrl+a")
        s.type("call the plumber")
        s.keys("Return")
        self.assertTrue(wait_for(lambda: s.recordings() == ["call the plumber.wav"]), s.recordings())

        self.menu_by_keys("Add Alarm")
        self.wait_screen("Alarm")
        s.keys("F2")  # OK
        self.wait_gone("Alarm")
        self.assertTrue(wait_for(lambda: s.find(name="call the plumber, alarm set")),
                        "the row does not read that an alarm is set")

        self.menu_by_keys("Settings")
        settings = self.wait_screen("Settings")
        combo = wait_for(lambda: s.find(role="combo box", root=settings))
        for _ in range(6):
            if s.state(combo, self.pyatspi.STATE_FOCUSED):
                break
            s.keys("Tab")
        self.assertTrue(s.state(combo, self.pyatspi.STATE_FOCUSED), "Tab did not reach the sample rate")
        s.keys("End")
        s.keys("F2")  # OK
        self.wait_gone("Settings")
        rate = s.sh("'%s' query 'HKCU\\Software\\Halvane\\Parlex\\1.0' SampleRate" %
                    os.path.join(os.environ["PARLEX_BIN"], "devreg"))
        self.assertIn("44100", rate)

    def menu_by_keys(self, name):
        s = self.s
        s.keys("F2")
        self.assertTrue(wait_for(lambda: self.menu_item("Settings")), "F2 did not open the menu")
        for _ in range(16):
            s.keys("Down")
            item = wait_for(lambda: s.find(role="menu item", name=name))
            if item is not None and (item.getState().contains(self.pyatspi.STATE_SELECTED)
                                     or item.getState().contains(self.pyatspi.STATE_FOCUSED)):
                s.keys("Return")
                return
        self.fail("the arrows never reached %r" % name)

    def test_tab_reaches_every_control_in_reading_order(self):
        self.add_memo("shopping list", 3)
        self.s.start_parlex()
        s = self.s
        self.wait_screen("Parlex")
        names = []
        for _ in range(10):
            name = self.focused_name()
            if name and name.startswith("shopping list"):
                name = "Recordings"  # the list, read by its current row
            if name and (not names or names[-1] != name):
                names.append(name)
            s.keys("Tab")
        # Once round; Stop is disabled until something plays.
        cycle = names[:names.index(names[0], 1)] if names[0] in names[1:] else names
        self.assertEqual(cycle, ["Recordings", "Choose folder", "Position", "Previous", "Record", "Play", "Next"])


def luminance(rgb):
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


class ContrastTest(AccessibleParlex):
    """Every text on the skin against what is behind it, measured on the
    screen: the background is the colour most of the text's box has, the
    text the colour that stands out most."""

    def measure(self, node):
        pyatspi = self.pyatspi
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if box.width < 4 or box.height < 4:
            return None
        pixels = subprocess.run(["import", "-window", "root", "-crop",
                                 "%dx%d+%d+%d" % (box.width, box.height, box.x, box.y), "-depth", "8", "rgb:-"],
                                capture_output=True, env=self.s.env).stdout
        counts = {}
        for i in range(0, len(pixels) - 2, 3):
            colour = tuple(pixels[i:i + 3])
            counts[colour] = counts.get(colour, 0) + 1
        background = max(counts, key=counts.get)
        # Small text is mostly its edges' blend with the background: the
        # colour it is drawn in shows only where a stroke covers a pixel.
        text = [c for c, n in counts.items() if n >= 1 and c != background]
        if not text:
            return None
        return max(contrast(background, c) for c in text), background

    def texts(self, root):
        """The texts on a screen: labels, the soft keys, a list's cells."""
        found = []
        for node in self.s.nodes(root):
            role = node.getRoleName()
            if not node.name or not node.getState().contains(self.pyatspi.STATE_SHOWING):
                continue
            if role == "label" or role == "table cell" or (role == "push button" and node.parent is not None
                                                          and node.parent.getRoleName() == "tool bar"):
                found.append(node)
        return found

    def table(self, screen_name, size, root):
        rows = []
        for node in self.texts(root):
            measured = self.measure(node)
            if measured is not None:
                rows.append((screen_name, size, node.getRoleName(), node.name, measured[0], measured[1]))
        return rows

    def test_every_text_on_the_skin_can_be_read(self):
        rows = []
        self.add_memo("shopping list", 4)
        s = self.s
        for size in ("240x320@96", "480x640@192"):
            # The same X server and accessibility bus: the bus's registry
            # lives as long as the display it started on.
            s.env["PARLEX_SCREEN"] = size
            s.start_parlex()
            s.sh("xdotool mousemove 790 690")  # the pointer off the screen
            rows += self.table("main", size, self.wait_screen("Parlex"))
            s.press("Record")
            record = self.wait_screen("Record")
            wait_for(lambda: s.find(role="label", name="Recording", root=record))
            rows += self.table("record", size, record)
            s.press("Pause")
            wait_for(lambda: s.find(role="label", name="Paused", root=record))
            rows += self.table("record, paused", size, record)
            s.keys("F1")
            self.wait_gone("Record")
            s.keys("Escape")
            self.choose("Settings")
            rows += self.table("settings", size, self.wait_screen("Settings"))
            s.stop_parlex()
        print("\n%-16s %-12s %-11s %-40s %8s  %s" % ("screen", "size", "role", "text", "contrast", "background"))
        for screen, size, role, name, ratio, background in rows:
            print("%-16s %-12s %-11s %-40s %8.2f  #%02x%02x%02x" % ((screen, size, role, name[:40], ratio) + background))
        self.assertTrue(any(r[3] == "Recording" for r in rows), "the record screen's status was not measured")
        low = [(r[0], r[1], r[3], round(r[4], 2)) for r in rows if r[4] < 4.5]
        self.assertEqual(low, [], "texts below 4.5:1")


if __name__ == "__main__":
    import faulthandler
    faulthandler.dump_traceback_later(170, exit=True)  # where it hung, before CTest's time-out
    unittest.main(verbosity=2)
