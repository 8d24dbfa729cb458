#!/usr/bin/python3
"""Parlex native on Wayland: Qt's wayland platform on a weston of the
test's own with the pixman renderer, started with --debug so that
weston-screenshooter may shoot it. On weston's headless back-end each screen
maps at the size the desktop's scale chooses and looks as it does under
Xvfb, pixel for pixel. The popups need a user's input (a compositor grants
a popup to a tap or a key), which the headless back-end has none of: weston
runs in a window of the test's Xvfb there, xdotool types into it, and the
soft key's menu and its submenu open as the compositor's popups where they
open under X11."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "a11y"))
from session import BUILD_BIN, Session, wait_for  # noqa: E402

# Each screen as the gallery shows it: its template, and how it is dressed.
SCREENS = ((103,), (103, "--playing"), (105,), (106,), (108,), (109,), (110,))


# --- pictures, as raw RGB from ImageMagick --------------------------------
class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def load(path):
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                              check=True).stdout.split()
        rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        return Picture(int(size[0]), int(size[1]), rgb)

    def row(self, y, x=0, width=None):
        width = self.width - x if width is None else width
        start = (y * self.width + x) * 3
        return self.rgb[start:start + width * 3]

    def pixel(self, x, y):
        return tuple(self.row(y, x, 1))

    def crop(self, x, y, width, height):
        return Picture(width, height, b"".join(self.row(y + r, x, width) for r in range(height)))

    def find(self, part):
        """Where part lies in this picture, pixel for pixel, or None."""
        first = part.row(0)
        for y in range(self.height - part.height + 1):
            line = self.row(y)
            x = line.find(first)
            while x >= 0:
                if x % 3 == 0 and x // 3 + part.width <= self.width and all(
                        self.row(y + r, x // 3, part.width) == part.row(r) for r in range(1, part.height)):
                    return x // 3, y
                x = line.find(first, x + 1)
        return None

    def differing(self, other):
        """The pixels in which two pictures of one size differ."""
        return sum(1 for i in range(0, len(self.rgb), 3) if self.rgb[i:i + 3] != other.rgb[i:i + 3])

    def changed_rect(self, other):
        """The smallest rectangle (x, y, right, bottom) holding every pixel
        in which two pictures of one size differ, or None."""
        rect = None
        for y in range(self.height):
            a, b = self.row(y), other.row(y)
            if a == b:
                continue
            xs = [i // 3 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]]
            left, right = min(xs), max(xs)
            rect = (left, y, right, y) if rect is None else (min(rect[0], left), rect[1], max(rect[2], right), y)
        return rect


def settled(shoot, ready, limit=20):
    """The first shot for which ready(shot) holds and the next one is the
    same: the screen is drawn whole (None after limit seconds)."""
    last = [None]

    def take():
        shot = shoot()
        same = last[0] is not None and last[0].rgb == shot.rgb and ready(shot)
        last[0] = shot
        return shot if same else None
    return wait_for(take, limit, 0.1)


def title_bar(scale=1):
    """The top of the skin's picture, which every screen shows at its top
    left: as drawn for the screen of that scale (2: at twice its pixels)."""
    name = "bitmap-141.png" if scale == 1 else "bitmap-141@%dx.png" % scale
    return Picture.load(os.path.join(BUILD_BIN, "resources", name)).crop(0, 0, 240 * scale, 30 * scale)


# --- a compositor of the test's own ---------------------------------------
class Weston:
    def __init__(self, root, scale, backend="headless"):
        """backend "x11": in a window of the X display, its input the
        display's."""
        self.root = root
        self.runtime = os.environ["XDG_RUNTIME_DIR"]
        self.socket = "parlex-wayland-%d-%s-%d" % (os.getpid(), backend, scale)
        self.log = open(os.path.join(root, "weston-%s-%d.log" % (backend, scale)), "w")
        # In a window, it leaves the display's foot and right side free: the
        # pointer comes in from there.
        # Doubled, the window is the output's size twice over: 700 x 680,
        # room for the larger display.
        size = ("--width=800", "--height=700") if backend == "headless" else \
            ("--width=700", "--height=600") if scale == 1 else ("--width=350", "--height=340")
        # No on-screen keyboard rising over the screens when a field takes
        # the keys: the input method is a program that ends at once.
        config = os.path.join(root, "weston.ini")
        with open(config, "w") as ini:
            ini.write("[input-method]\npath=/bin/true\n")
            # Doubled in a window, the output has just room for the larger
            # display, none for a panel.
            if backend == "x11" and scale > 1:
                ini.write("[shell]\npanel-position=none\n")
        self.process = subprocess.Popen(
            ["weston", "--backend=%s-backend.so" % backend, "--use-pixman", *size,
             "--scale=%d" % scale, "--socket=" + self.socket, "--idle-time=0", "--debug", "--config=" + config],
            stdout=self.log, stderr=self.log)
        up = wait_for(lambda: self.process.poll() is not None or os.path.exists(os.path.join(self.runtime, self.socket)),
                      10)
        assert up and self.process.poll() is None, "weston did not start"

    def env(self, base):
        env = dict(base, WAYLAND_DISPLAY=self.socket, QT_QPA_PLATFORM="wayland",
                   QT_WAYLAND_DISABLE_WINDOWDECORATION="1", XDG_SESSION_TYPE="wayland")
        env.pop("DISPLAY", None)
        return env

    def screenshot(self):
        folder = tempfile.mkdtemp(dir=self.root)
        subprocess.run(["weston-screenshooter"], cwd=folder, env=self.env(os.environ), check=True,
                       capture_output=True)
        shot = Picture.load(os.path.join(folder, os.listdir(folder)[0]))
        shutil.rmtree(folder)
        return shot

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.log.close()


class ParlexOnWayland(unittest.TestCase):
    def setUp(self):
        self.s = Session(screen=None)
        self.addCleanup(self.s.close)
        self.title = title_bar()

    def weston(self, scale, backend="headless"):
        weston = Weston(self.s.root, scale, backend)
        self.addCleanup(weston.close)
        return weston

    def gallery(self, env, screen):
        """The gallery showing one screen (its template and options), once
        it says so."""
        gallery = subprocess.Popen([os.path.join(BUILD_BIN, "skingallery"), "--screen", str(screen[0]), *screen[1:]],
                                   env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.assertEqual(gallery.stdout.readline().strip(), "shown %d" % screen[0])
        return gallery

    def x_shot(self, screen, device_screen=None):
        env = dict(self.s.env)
        env.pop("PARLEX_SCREEN", None)
        if device_screen:
            env["PARLEX_SCREEN"] = device_screen
        gallery = self.gallery(env, screen)
        try:
            path = os.path.join(self.s.root, "x.png")
            window = self.s.sh("xdotool search --sync --onlyvisible --name '^Parlex$' | head -n 1")
            self.s.sh("import -window %s %s" % (window, path))
            return Picture.load(path)
        finally:
            gallery.kill()
            gallery.wait()

    def wayland_shot(self, weston, screen, size, title=None):
        """The screen as the compositor shows it: found by the skin's title
        bar (the 96-dpi one unless given) at its top left, the size given."""
        title = title or self.title
        env = weston.env(self.s.env)
        env.pop("PARLEX_SCREEN", None)
        gallery = self.gallery(env, screen)
        try:
            shot = settled(weston.screenshot, lambda shot: shot.find(title) is not None)
            self.assertIsNotNone(shot, "screen %s did not map" % (screen,))
            x, y = shot.find(title)
            return shot.crop(x, y, *size)
        finally:
            gallery.kill()
            gallery.wait()

    def test_every_screen_maps_at_its_size_and_looks_as_under_x(self):
        weston = self.weston(1)
        for screen in SCREENS:
            with self.subTest(screen=screen):
                under_x = self.x_shot(screen)
                self.assertEqual((under_x.width, under_x.height), (240, 320))
                on_wayland = self.wayland_shot(weston, screen, (240, 320))
                self.assertEqual(on_wayland.differing(under_x), 0)

    def test_a_doubled_output_shows_the_larger_display_pixel_for_pixel(self):
        weston = self.weston(2)
        for screen in SCREENS:
            with self.subTest(screen=screen):
                under_x = self.x_shot(screen, "480x640@192")
                on_wayland = self.wayland_shot(weston, screen, (480, 640), title_bar(2))
                self.assertEqual(on_wayland.differing(under_x), 0)

    def x_root(self):
        path = os.path.join(self.s.root, "root.png")
        self.s.sh("import -window root " + path)
        return Picture.load(path)

    def x_windows(self):
        """The gallery's windows on X, each as (x, y, width, height)."""
        windows = []
        for window in self.s.sh("xdotool search --onlyvisible --name '^Parlex$'").split():
            values = dict(line.split("=") for line in self.s.sh("xdotool getwindowgeometry --shell " + window).splitlines())
            windows.append((int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])))
        return windows

    def calendar_opened(self, shoot, origin, away):
        """The alarm screen once a tap on its date's arrow has opened the
        calendar and the pointer has gone to `away`, off the screen (so
        that nothing it hovers over is lit): the screen's part of the shot."""
        first = settled(shoot, lambda shot: origin(shot) is not None)
        self.assertIsNotNone(first, "the alarm screen did not show")
        x, y = origin(first)
        self.s.sh("xdotool mousemove --sync %d %d click 1" % (x + 200, y + 102))
        self.s.sh("xdotool mousemove --sync %d %d" % away)
        shot = settled(shoot, lambda shot: shot.crop(x, y, 480, 640).rgb != first.crop(x, y, 480, 640).rgb)
        self.assertIsNotNone(shot, "no calendar opened")
        return first.crop(x, y, 480, 640), shot.crop(x, y, 480, 640)

    def test_what_opens_on_a_doubled_output_is_drawn_as_under_x(self):
        """The alarm's calendar (a tap on its date's arrow) and the delete
        question over the main screen: weston at scale 2 draws them as X
        does at 192 dpi, pixel for pixel. The calendar is a popup of the
        screen and stands where it does under X; the box is a window of
        its own, which the compositor places."""
        env = dict(self.s.env, PARLEX_SCREEN="480x640@192")
        gallery = self.gallery(env, (109,))
        try:
            def x_origin(shot):
                screens = [w for w in self.x_windows() if w[2:] == (480, 640)]
                return screens[0][:2] if screens else None
            calendar_under_x = self.calendar_opened(self.x_root, x_origin, (790, 690))
        finally:
            gallery.kill()
            gallery.wait()
        gallery = self.gallery(env, (103, "--message"))
        try:
            self.assertTrue(wait_for(lambda: len(self.x_windows()) == 2), "no box over the screen")
            box = [w for w in self.x_windows() if w[2:] != (480, 640)][0]
            box_under_x = settled(self.x_root, lambda shot: True).crop(*box)
        finally:
            gallery.kill()
            gallery.wait()
        self.assertGreater(box_under_x.width, 300)

        weston = self.weston(2, "x11")
        window = self.s.sh("xwininfo -root -tree | awk '/\"Weston Compositor/ {print $1; exit}'")
        self.assertTrue(window, "no weston window")
        self.s.sh("xdotool windowfocus --sync " + window)
        self.s.sh("xdotool mousemove --sync 790 690")
        title = title_bar(2)
        gallery = self.gallery(weston.env(self.s.env), (109,))
        try:
            # The pointer the compositor draws waits in its output's corner,
            # away from the screen.
            origin = settled(weston.screenshot, lambda shot: shot.find(title) is not None).find(title)
            corner = (2, 2) if origin[0] > 4 or origin[1] > 4 else (697, 677)
            calendar = self.calendar_opened(weston.screenshot, lambda shot: shot.find(title), corner)
        finally:
            gallery.kill()
            gallery.wait()
        # A compositor places a popup in the screen's own units, each two
        # pixels here: the calendar stands where X puts it, give or take
        # that half unit, drawn as X draws it; the rest is the same.
        closed, opened = calendar_under_x
        left, field, right, bottom = opened.changed_rect(closed)
        # The calendar, below its field (lit, its frame too, and the more
        # where the pointer last was, as the events come: it is left out):
        # from its bar, in the highlight's blue.
        top = next((y for y in range(field, bottom) if opened.pixel(left + 90, y) == (0x1d, 0x5f, 0xa6)), field)
        inside = opened.crop(left + 2, top + 2, right - left - 3, bottom - top - 3)
        at = calendar[1].find(inside)
        self.assertIsNotNone(at, "the calendar is not drawn as under X")
        self.assertLessEqual(abs(at[0] - left - 2), 1)
        self.assertLessEqual(abs(at[1] - top - 2), 1)
        outside = [(0, 0, 480, field - 6), (0, bottom + 3, 480, 640 - bottom - 3)]
        for part in outside:
            self.assertEqual(calendar[1].crop(*part).differing(opened.crop(*part)), 0)
        # Under a sanitizer's load the box's first start on the compositor
        # now and then draws one button's icon a shade darker than X does
        # (the rest of the box alike): it is started once more, as a user
        # would.
        shown = None
        for _ in range(2):
            gallery = self.gallery(weston.env(self.s.env), (103, "--message"))
            try:
                shown = settled(weston.screenshot, lambda shot: shot.find(box_under_x) is not None)
            finally:
                gallery.kill()
                gallery.wait()
            if shown is not None:
                break
        self.assertIsNotNone(shown, "the box is not drawn as under X")

    def add_memo(self, name):
        """A memo of a second of silence in the recordings folder."""
        os.makedirs(self.s.parlex_folder, exist_ok=True)
        with wave.open(os.path.join(self.s.parlex_folder, name + ".wav"), "wb") as memo:
            memo.setnchannels(1)
            memo.setsampwidth(2)
            memo.setframerate(16000)
            memo.writeframes(bytes(32000))

    def parlex_active(self):
        app = self.s.app
        windows = (app.getChildAtIndex(i) for i in range(app.childCount))
        return any(window is not None and window.getState().contains(self.s.pyatspi.STATE_ACTIVE)
                   for window in windows)

    def menu_places(self, shoot, origin, draws_pointer):
        """Where the popups open on the screen, each as (left, top, right,
        bottom) against its top left: the right soft key's menu (F2), its
        submenu "Help" (Up, Right), the Start menu, the tap-and-hold menu,
        and the Alarm screen's date picker. They open inside the screen; what changes outside (a pointer
        drawn by the compositor) is not theirs. Where the shots show the
        pointer, a tap waits for it to be drawn where it went."""
        # (A loaded machine may take long to start a compositor and Parlex.)
        first = settled(shoot, lambda shot: shot.find(self.title) is not None, 60)
        if first is None:
            # What was on the screen, and what Parlex said, for the record.
            kept = "/tmp/parlex-wayland-menus-%d.ppm" % os.getpid()
            shot = shoot()
            with open(kept, "wb") as out:
                out.write(b"P6 %d %d 255\n" % (shot.width, shot.height) + bytes(shot.rgb))
            with open(self.s.parlex_errors) as errors:
                self.fail("Parlex did not show (the screen: %s; Parlex said: %r)" % (kept, errors.read()[-2000:]))
        x, y = origin(first)
        # Its window active: the keys typed go to it.
        self.assertTrue(wait_for(self.parlex_active), "Parlex did not get the keyboard")

        def screen():
            return shoot().crop(x, y, 240, 320)
        closed = settled(screen, lambda shot: True)

        def pressed(key, before):
            """The screen once key has changed it from before. Under load
            the compositor may not yet route a key to the window it has
            just activated (or given back from a popup): when nothing
            changed, the key is pressed again, as a user would (F2 and
            Right do nothing more once their popup is open)."""
            for _ in range(2):
                self.s.sh("xdotool key " + key)
                after = settled(screen, lambda shot: shot.changed_rect(before) is not None)
                if after is not None:
                    return after
            return None
        menu = pressed("F2", closed)
        self.assertIsNotNone(menu, "F2 opened no menu")
        self.s.sh("xdotool key Up")
        help_item = settled(screen, lambda shot: shot.changed_rect(menu) is not None)
        self.assertIsNotNone(help_item, "Up lit no item")
        submenu = pressed("Right", help_item)
        self.assertIsNotNone(submenu, "no submenu opened")
        self.s.sh("xdotool key Escape Escape")
        places = [menu.changed_rect(closed), submenu.changed_rect(help_item)]
        # Taps: the Start menu from the skin's corner, the tap-and-hold menu
        # of the memo's row. Each is seen against the screen once the
        # pointer has come (a compositor draws it) and the last one closed.
        # (The row pressed and held is lit before its menu of many items
        # opens.) Last, "Add Alarm" on the memo then held, and its date
        # field's arrow: the date picker.
        for spot, press, let_go, tallest_not_it in (((12, 10), "click 1", None, 0),
                                                    ((60, 45), "mousedown 1", "mouseup 1", 40),
                                                    ((100, 51), "click 1", None, 40)):
            if spot == (100, 51):
                self.assertIsNotNone(pressed("F2", closed), "F2 opened no menu")
                self.s.sh("xdotool key Down Down Return")
                self.assertTrue(wait_for(lambda: self.s.find(name="Alarm")), "no Alarm screen")
            last = settled(screen, lambda shot: True)
            self.s.sh("xdotool mousemove --sync %d %d" % (x + spot[0], y + spot[1]))
            before = settled(screen, lambda shot: shot.rgb != last.rgb or not draws_pointer)
            self.assertIsNotNone(before, "the pointer was not drawn at %s" % (spot,))
            self.s.sh("xdotool " + press)
            opened = settled(screen, lambda shot: (lambda rect: rect is not None and rect[3] - rect[1] > tallest_not_it)(
                shot.changed_rect(before)))
            self.assertIsNotNone(opened, "nothing opened at %s" % (spot,))
            if let_go:
                self.s.sh("xdotool " + let_go)
            self.s.sh("xdotool key Escape")
            left, top, right, bottom = opened.changed_rect(before)
            shown = opened.crop(left, top, right - left + 1, bottom - top + 1)
            closed = settled(screen, lambda shot: shot.crop(left, top, shown.width, shown.height).rgb != shown.rgb)
            self.assertIsNotNone(closed, "the popup at %s did not close" % (spot,))
            # The popup alone: what it covered shows again, the row it was
            # held on stays lit.
            places.append(opened.changed_rect(closed))

        return places

    def test_the_menus_open_as_the_compositors_popups_where_they_open_under_x(self):
        self.add_memo("shopping list")
        self.s.start_parlex()

        def x_shoot():
            path = os.path.join(self.s.root, "root.png")
            self.s.sh("import -window root " + path)
            return Picture.load(path)

        def x_origin(shot):
            geometry = self.s.sh("xdotool getwindowgeometry --shell $(xdotool search --onlyvisible --name '^Parlex$')")
            values = dict(line.split("=") for line in geometry.splitlines())
            return int(values["X"]), int(values["Y"])
        under_x = self.menu_places(x_shoot, x_origin, False)
        self.s.stop_parlex()

        # weston in a window of the display, its top left the display's:
        # the keys typed there go to the client it gives the keyboard to.
        # weston holds the display's keyboard before Parlex maps, so that it
        # gives Parlex the keyboard as it maps.
        weston = self.weston(1, "x11")
        window = self.s.sh("xwininfo -root -tree | awk '/\"Weston Compositor/ {print $1; exit}'")
        self.assertTrue(window, "no weston window")
        self.s.sh("xdotool windowfocus --sync " + window)
        # The pointer comes into its window from outside, as a user's does.
        self.s.sh("xdotool mousemove --sync 790 690")
        self.s.start_parlex(weston.env(self.s.env))
        on_wayland = self.menu_places(weston.screenshot, lambda shot: shot.find(self.title), True)
        self.assertEqual(on_wayland, under_x)
        menu, submenu, start, hold, date_picker = on_wayland
        # The Start menu and the tap-and-hold menu at their taps: the point
        # tapped at the menu's top left corner.
        for place, (tap_x, tap_y) in ((start, (12, 10)), (hold, (60, 45))):
            self.assertTrue(place[0] <= tap_x <= place[0] + 8 and place[1] <= tap_y <= place[1] + 8, place)
        # A calendar under its field (the field lit with it).
        self.assertGreater(date_picker[3] - date_picker[1], 100)
        self.assertEqual(date_picker[0], 20)
        # Up from the soft-key bar at the screen's right side; the submenu
        # beside its item, inside the screen.
        self.assertGreater(menu[3] - menu[1], 100)
        self.assertGreaterEqual(menu[2], 240 - 9)
        self.assertLessEqual(submenu[2], 239)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
