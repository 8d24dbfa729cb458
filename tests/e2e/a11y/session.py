"""Parlex as a screen-reader user and a keyboard user have it: an X server of
its own (Xvfb), the accessibility bus (at-spi-bus-launcher) on the test's
session bus, parlex on the simulated sound device hearing real speech, read
and driven through AT-SPI (pyatspi) and xdotool.

The test runs inside dbus-run-session; every process it starts ends with it.
"""
import atexit
import fcntl
import os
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
        # Its socket lives in the runtime folder: tests side by side must
        # not share one.
        runtime = tempfile.mkdtemp(prefix="parlex-a11y-runtime-")
        os.environ["XDG_RUNTIME_DIR"] = runtime
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def end():
            launcher.terminate()
            launcher.wait()
            shutil.rmtree(runtime, ignore_errors=True)
        atexit.register(end)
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
        """screen: the device screen Parlex shows (PARLEX_SCREEN), or None
        for the one the desktop's scale chooses."""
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
                        XDG_DATA_HOME=os.path.join(self.root, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        if screen:
            self.env["PARLEX_SCREEN"] = screen
        self.app = None

    # --- processes -------------------------------------------------------
    def _spawn(self, argv, stderr=subprocess.DEVNULL, **kw):
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=stderr, **kw)
        self.children.append(child)
        return child

    def _start_x(self):
        # Servers start one at a time across tests, as the C++ tests' do,
        # each on the first display number no other server holds.
        with open("/tmp/parlex-test-xvfb.lock", "a+") as turn:
            fcntl.flock(turn, fcntl.LOCK_EX)
            number = 120
            while os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                number += 1
            display = ":%d" % number
            log = open(os.path.join(self.root, "xvfb.log"), "w")
            server = subprocess.Popen(["Xvfb", display, "-screen", "0", "800x700x24", "-nolisten", "tcp", "-noreset"],
                                      stdout=subprocess.DEVNULL, stderr=log)
            self.children.append(server)
            up = wait_for(lambda: server.poll() is not None or subprocess.run(
                ["xdpyinfo", "-display", display], capture_output=True).returncode == 0, 10)
            assert up and server.poll() is None, "Xvfb did not start on " + display
            return display

    def start_parlex(self, env=None):
        """Parlex, once it is on the accessibility bus, in the session's
        environment or the one given (another display: then it is not
        focused through X)."""
        self.app = None
        self.parlex_errors = os.path.join(self.root, "parlex.err")
        with open(self.parlex_errors, "a") as errors:
            self.parlex = self._spawn([os.path.join(BUILD_BIN, "parlex")], env=env or self.env, stderr=errors)
        self.app = wait_for(self._find_app, 30)
        assert self.app is not None, "parlex did not appear on the accessibility bus"
        assert wait_for(lambda: self.find(role="push button", name="Record"), 20), "no Record button"
        if env is None:
            window = wait_for(lambda: self.sh("xdotool search --onlyvisible --name '^Parlex$' | head -n 1"))
            self.sh("xdotool windowfocus --sync " + window)

    def stop_parlex(self):
        self.parlex.kill()
        self.parlex.wait()
        assert wait_for(lambda: self._find_app() is None, 10), "parlex stayed on the bus"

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
        try:
            self.pyatspi.Registry.deregisterEventListener(self._listener, "object:state-changed:focused")
        except Exception:
            pass  # the bus went first
        for child in reversed(self.children):
            if child.poll() is None:
                child.kill()
            child.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def sh(self, command):
        return subprocess.run(command, shell=True, capture_output=True, text=True, env=self.env).stdout.strip()

    # --- the accessible tree ---------------------------------------------
    def nodes(self, root=None):
        """Every node under root (the program by default)."""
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
