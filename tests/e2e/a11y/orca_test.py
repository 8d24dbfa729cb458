#!/usr/bin/python3
"""Parlex heard through the real Orca, driven by keys alone: at each step of
a journey what Orca speaks is printed, and the words the step needs are
checked."""
import datetime
import os
import re
import subprocess
import sys
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orca import Orca, wait_for  # noqa: E402
from session import Session  # noqa: E402


class HeardWithOrca(unittest.TestCase):
    def setUp(self):
        self.s = Session()
        self.addCleanup(self.s.close)
        # A microphone that hears nothing.
        silence = os.path.join(self.s.root, "silence.wav")
        subprocess.run(["sox", "-n", "-r", "16000", "-b", "16", "-c", "1", silence, "trim", "0", "2"], check=True)
        self.s.env["PARLEX_SIM_INPUT"] = silence
        self.orca = Orca(self.s)
        self.addCleanup(self.orca.close)
        self.addCleanup(self.assert_the_bridge_had_answers)

    # What Qt's accessibility bridge writes when a reader's question finds no
    # answer (an object the tree does not know, or one gone) is printed
    # whole; none may come but one that is not Parlex's to answer: Qt waits
    # a fixed 100 ms for Orca to let each key through ("keyEventError"; the
    # key still arrives, and Orca's late answer finds "no queued key").
    BRIDGE_WARNINGS = re.compile(r"QSpi|QAccessible|AtSpi|Cannot create accessible")
    BRIDGE_WAITS = re.compile(r"keyEventError|no queued key")

    def assert_the_bridge_had_answers(self):
        path = getattr(self.s, "parlex_errors", None)
        if not path or not os.path.exists(path):
            return
        with open(path, errors="replace") as errors:
            warned = [line for line in errors.read().splitlines() if self.BRIDGE_WARNINGS.search(line)]
        if warned:
            print("the bridge warned:\n  " + "\n  ".join(warned))
        unanswered = [line for line in warned if not self.BRIDGE_WAITS.search(line)]
        self.assertFalse(unanswered, "the accessibility bridge found no answer: %r" % unanswered)

    def step(self, what, keys, *words, limit=10, never=()):
        """Keys pressed (none: a wait), then each of words spoken, and no
        utterance matching a pattern of never (Orca speaks a step's
        utterances together: a moment after the words is enough)."""
        mark = self.orca.mark()
        if keys:
            self.s.keys(keys)
        heard = {w: self.orca.wait_said(mark, w, limit) for w in words}
        if never:
            wait_for(lambda: False, 0.5)
        said = self.orca.said_since(mark)
        print("%s [%s]: %s" % (what, keys or "-", " | ".join(said)))
        for w, got in heard.items():
            self.assertTrue(got, "%s: Orca did not say %r; it said %r" % (what, w, said))
        for pattern in never:
            self.assertFalse([u for u in said if re.search(pattern, u)], "%s: Orca said %r" % (what, said))

    def add_memo(self, name, seconds):
        os.makedirs(self.s.parlex_folder, exist_ok=True)
        with wave.open(os.path.join(self.s.parlex_folder, name + ".wav"), "wb") as memo:
            memo.setnchannels(1)
            memo.setsampwidth(2)
            memo.setframerate(16000)
            memo.writeframes(bytes(seconds * 32000))

    def start(self, focus):
        """Parlex, once Orca has read where the keyboard is: focus."""
        mark = self.orca.mark()
        self.s.start_parlex()
        # Orca reads the window that the window manager makes active; when
        # it heard nothing of it, the window is activated again, as a user
        # would click it.
        for _ in range(3):
            if self.orca.wait_said(mark, focus, 8):
                break
            self.s.sh("xdotool windowactivate --sync $(xdotool search --onlyvisible --name '^Parlex$' | head -n 1)")
        said = self.orca.said_since(mark)
        self.assertTrue(self.orca.wait_said(mark, focus, 1), "Orca did not read %r: %r" % (focus, said))
        print("start: %s" % " | ".join(said))
        # The screen's dialog is the window in use, not one left open.
        self.assertFalse([u for u in said if "unfocused dialog" in u], said)

    def test_a_recording_says_its_state_and_that_the_microphone_hears_nothing(self):
        self.start("Choose folder push button")
        self.step("record new", "F1", "Recording", "Pause push button")
        self.step("three seconds of silence", None, "No sound from the microphone")
        self.step("pause", "space", "Paused")
        # Going on, the microphone still hears nothing: that is what is said.
        self.step("go on", "space", "No sound from the microphone")

    def test_a_change_of_speed_is_said(self):
        self.add_memo("long walk", 20)
        self.start("Recordings")
        self.step("play", "Return", "Stop push button")
        self.step("speed up", "F2", "Speed 2 times")
        self.step("speed up", "F2", "Speed 3 times")
        self.step("speed down", "F1", "Speed 2 times")
        self.step("speed down", "F1", "Normal speed")


    def test_marks_and_the_trim_handles_are_said_as_times(self):
        self.add_memo("lecture", 60)
        lecture = os.path.join(self.s.parlex_folder, "lecture.wav")
        for seconds, label in (("12", "Mark 1"), ("40", "Questions")):
            subprocess.run([os.path.join(os.environ["PARLEX_BIN"], "pxwave"), "mark", lecture, seconds, label],
                           check=True, env=self.s.env)
        self.start("Recordings")
        self.step("play", "Return", "Stop push button")
        # The marks by their number, their time and a label of the user's own.
        self.step("next mark", "bracketright", "Mark 1 of 2, 00:12")
        self.step("next mark", "bracketright", "Mark 2 of 2, 00:40, Questions")
        self.step("no mark after", "bracketright", "No mark after this place")
        self.step("stop", "space")
        # The trim screen's handles are read as times.
        self.choose("Trim...", "Start", "00:00 of 01:00")
        self.step("start on", "Right", "00:01 of 01:00")
        self.step("to the end handle", "Tab", "End", "01:00 of 01:00")
        self.step("cancel", "F1", "lecture")

    def test_a_row_is_read_once_and_the_playing_place_as_a_time(self):
        self.add_memo("long walk", 60)
        self.add_memo("short", 3)
        self.start("Recordings")
        # The name, then the length in words; not the length as digits, nor
        # the path nobody sees.
        self.step("next row", "Down", "short", "3 seconds", never=("00:03", "My Documents"))
        self.step("first row", "Up", "long walk")
        self.step("play", "Return", "Stop push button")
        for control in ("Pause", "Next", "Waveform"):
            self.step("to " + control, "Tab", control)
        # The place as a time, never as a number of tenths.
        bare_number = r"^\W*-?\d+\W*$"
        self.step("to the position", "Tab", "Position slider", " of 01:00", never=(bare_number, r"slider \d"))
        self.step("forward", "Right", " of 01:00", never=(bare_number,))
        self.step("to the start", "Home", "00:00 of 01:00", never=(bare_number,))
        self.step("to the end", "End", "01:00 of 01:00", never=(bare_number,))

    def test_a_recording_says_its_level_in_words(self):
        tone = os.path.join(self.s.root, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "16000", "-b", "16", "-c", "1", tone, "synth", "3", "sine", "440", "vol", "0.25"],
                       check=True)
        self.s.env["PARLEX_SIM_INPUT"] = tone  # peaks at -12 dBFS
        self.start("Choose folder push button")
        self.step("record new", "F1", "Recording")
        self.step("a steady voice", None, "Level good", never=("percent",))

    def test_each_change_is_confirmed_where_the_focus_returns(self):
        self.start("Choose folder push button")
        self.step("record new", "F1", "Recording")
        self.step("to stop", "Tab", "Stop push button")
        # The name field says what it is; the named memo's row is read.
        self.step("stop", "Return", "File Name text")
        self.s.type("walk")
        self.step("name it", "Return", "walk.", "second")
        self.choose("Rename File", "File Name text")
        self.s.type("run")
        self.step("rename", "Return", "run.", "second")
        self.choose("Settings", "Settings dialog")
        self.step("settings OK", "F1", "run.")
        self.choose("Delete File", "Move", "run.wav", "to the Trash?")
        # Gone, and said so with the way back; Undo brings the row back.
        self.step("yes", "Return", "Moved to the Trash. Undo is on the left soft key.")
        self.step("undo", "F1", "run.")

    def test_a_choice_box_says_its_choice(self):
        self.add_memo("call mom", 2)
        self.start("Recordings")
        # Settings opens on its first choice, read with its value.
        self.choose("Settings", "Recording Sample Rate: combo box", "16000")
        self.step("a higher rate", "Down", "22050")
        self.step("OK", "F1", "call mom")

    def test_a_chosen_folder_is_said(self):
        os.makedirs(os.path.join(self.s.parlex_folder, "Work"))
        self.start("Choose folder push button")
        # The dialog opens with the keys in its tree.
        self.step("choose folder", "Return", "Folders tree")
        self.step("open the folder", "Right")  # (Qt tells no reader it opened)
        self.step("to its subfolder", "Down", "Work")
        self.step("OK", "F1", "Folder Work")

    def test_the_about_box_says_the_program_and_its_version(self):
        self.start("Choose folder push button")
        self.choose("Help", "Check For Update")
        self.step("to About", "Down", "About Parlex")
        self.step("open", "Return", "Parlex, version ")

    def choose(self, item, *words):
        """item of the right soft key's menu, reached by Down; then words
        spoken."""
        # Said as a menu, and not as the window under it.
        self.step("open the menu", "F2", "menu", never=("unfocused dialog", "frame"))
        for _ in range(12):
            mark = self.orca.mark()
            self.s.keys("Down")
            if self.orca.wait_said(mark, item, 2):
                self.step("choose " + item, "Return", *words)
                return
        self.fail("Down never reached %r" % item)

    def test_the_alarm_dialog_is_worked_by_keys(self):
        self.add_memo("call mom", 2)
        self.start("Recordings")
        self.choose("Add Alarm", "Alarm Text")
        self.s.type("Call mom back")
        self.step("tab out of the text", "Tab", "Date")
        # F4 opens the calendar on the field's day; the arrows move by days
        # and weeks, each read as its date and not as the week's numbers;
        # Return takes the day and leaves the dialog open.
        today = datetime.date.today()
        spoken = lambda day: "%s, %d %s %d" % (day.strftime("%A"), day.day, day.strftime("%B"), day.year)
        self.step("open the calendar", "F4", spoken(today), never=("table", "frame"))
        self.step("the next day", "Right", spoken(today + datetime.timedelta(days=1)), never=(r"^\d+\.$",))
        self.step("a week on", "Down", spoken(today + datetime.timedelta(days=8)), never=(r"^\d+\.$",))
        chosen = today + datetime.timedelta(days=8)
        self.step("take the day", "Return", "Date: %d %s %d" % (chosen.day, chosen.strftime("%b"), chosen.year))
        # Alt+Down opens it too.
        self.step("open the calendar again", "alt+Down", spoken(chosen))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
