"""Parlex as a screen-reader user and a keyboard user have it: an X server of
its own (Xvfb), the accessibility bus (at-spi-bus-launcher) on the test's
session bus, parlex on the simulated sound device hearing real speech, read
and driven through AT-SPI (pyatspi) and xdotool.

The test runs inside dbus-run-session; every process it starts ends with it.
"""
import fcntl
import os
import re
import shutil
import subprocess
import tempfile
import time

BUILD_BIN = os.environ.get("PARLEX_BIN", "")

_pump = None  # delivers the accessibility events that came


def wait_for(what, limit=20.0, step=0.05):
    """What what() gives once it is true; None after limit seconds."""
    end = time.monotonic() + limit
    while True:
        if _pump:
            _pump()
        got = what()
        if got:
            return got
        if time.monotonic() > end:
            return None
        time.sleep(step)


_a11y = None


def accessibility_bus():
    """The accessibility bus (one for the test program: pyatspi stays with
    the first it finds), and the events it carries."""
    global _a11y, _pump
    if _a11y is None:
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], capture_output=True).returncode == 0, 10)
        import pyatspi
        from gi.repository import GLib
        context = GLib.MainContext.default()

        def pump():
            while context.iteration(False):
                pass
        _a11y = (launcher, pyatspi)
        _pump = pump
    return _a11y[1]


class Session:
    def __init__(self, screen="240x320@96"):
        self.root = tempfile.mkdtemp(prefix="parlex-a11y-")
        self.children = []
        self.display = self._start_x()
        os.environ["DISPLAY"] = self.display
        self.pyatspi = pyatspi = accessibility_bus()
        # What has the focus, as a screen reader learns it: from events.
        self.focus = None
        self._listener = self._focus_changed
        pyatspi.Registry.registerEventListener(self._listener, "object:state-changed:focused")
        self.documents = os.path.join(self.root, "documents")
        self.parlex_folder = os.path.join(self.documents, "Parlex")
        self.speech = os.path.join(self.root, "speech.wav")
        subprocess.run(["espeak-ng", "-s", "150", "-w", self.speech + ".22k.wav",
                        "Pick up the dry cleaning on Thursday"], check=True)
        subprocess.run(["sox", self.speech + ".22k.wav", "-r", "16000", self.speech], check=True)
        self.speaker = os.path.join(self.root, "speaker.raw")
        self.env = dict(os.environ,
                        PARLEX_HOME=os.path.join(self.root, "home"), PARLEX_DOCUMENTS=self.documents,
                        PARLEX_STORAGE_CARDS="", PARLEX_NO_AUTOSTART="1", PARLEX_AUDIO="sim",
                        PARLEX_SIM_CLOCK="1", PARLEX_SIM_INPUT=self.speech, PARLEX_SIM_OUTPUT=self.speaker,
                        PARLEX_SCREEN=screen, XDG_DATA_HOME=os.path.join(self.root, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.app = None

    # --- processes -------------------------------------------------------
    def _spawn(self, argv, **kw):
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        self.children.append(child)
        return child

    def _start_x(self):
        # Servers start one at a time across tests, as the C++ tests' do.
        with open("/tmp/parlex-test-xvfb.lock", "a+") as turn:
            fcntl.flock(turn, fcntl.LOCK_EX)
            read, write = os.pipe()
            server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x700x24",
                                       "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write)
            number = os.read(read, 32).decode().strip()
            os.close(read)
            self.children.append(server)
            display = ":" + number
            wait_for(lambda: subprocess.run(["xdpyinfo", "-display", display],
                                            capture_output=True).returncode == 0, 10)
            return display

    def start_parlex(self):
        self.parlex = self._spawn([os.path.join(BUILD_BIN, "parlex")], env=self.env)
        self.app = wait_for(self._find_app, 30)
        assert self.app is not None, "parlex did not appear on the accessibility bus"
        assert wait_for(lambda: self.find(role="push button", name="Record"), 20), "no Record button"
        window = wait_for(lambda: self.sh("xdotool search --onlyvisible --name '^Parlex$' | head -n 1"))
        self.sh("xdotool windowfocus --sync " + window)

    def _find_app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "parlex":
                return app
        return None

    def _focus_changed(self, event):
        if event.detail1 == 1:
            self.focus = event.source

    def close(self):
        self.pyatspi.Registry.deregisterEventListener(self._listener, "object:state-changed:focused")
        for child in reversed(self.children):
            if child.poll() is None:
                child.kill()
            child.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def sh(self, command):
        return subprocess.run(command, shell=True, capture_output=True, text=True, env=self.env).stdout.strip()

    # --- the accessible tree ---------------------------------------------
    def nodes(self, root=None):
        """Every node under root (the program by default) that is showing."""
        pyatspi = self.pyatspi
        found = []

        def walk(node):
            if node is None:
                return
            try:
                node.clearCache()
            except Exception:
                pass
            found.append(node)
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i))
        walk(root or self.app)
        return found

    def find(self, role=None, name=None, root=None):
        for node in self.nodes(root):
            try:
                if (role is None or node.getRoleName() == role) and (name is None or node.name == name):
                    return node
            except Exception:
                continue
        return None

    def press(self, name, role="push button"):
        node = wait_for(lambda: self.find(role=role, name=name))
        assert node is not None, "no %s %r" % (role, name)
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for wanted in ("Press", "ShowMenu"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return
        raise AssertionError("%r cannot be pressed (%s)" % (name, names))

    def state(self, node, state):
        return node.getState().contains(state)

    def focused(self):
        """What has the focus now, as the last focus event said."""
        wait_for(lambda: False, 0.3)  # events still on their way arrive
        return self.focus

    def keys(self, *keys):
        self.sh("xdotool key --delay 40 " + " ".join(keys))

    def type(self, text):
        self.sh("xdotool type --delay 30 '%s'" % text)

    def recordings(self):
        if not os.path.isdir(self.parlex_folder):
            return []
        return sorted(n for n in os.listdir(self.parlex_folder) if n.lower().endswith(".wav"))
