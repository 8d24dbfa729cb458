"""The Orca screen reader on a test session: under a window manager
(openbox), speaking through a speech-dispatcher of the test's own (espeak-ng
into a sound device that plays nothing), on the session's buses. What it
speaks is read from its debug output, which `script` hands on line by line.
"""
import ctypes
import os
import re
import shutil
import signal
import subprocess
import time

_SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)' ?(?:voice=\w+)?\{", re.S)


def wait_for(what, limit):
    """What what() gives once it is true; None after limit seconds. (Orca
    needs no accessibility events of the test's own.)"""
    end = time.monotonic() + limit
    while True:
        got = what()
        if got or time.monotonic() > end:
            return got
        time.sleep(0.05)


def _descendants(pid):
    """The processes pid started, and theirs, by id."""
    found = []
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as children:
            for child in children.read().split():
                found += [int(child)] + _descendants(int(child))
    except OSError:
        pass
    return found


def _spawned_for(runtime):
    """The speech-dispatchers a speech client started on its own for this
    test (where it could not reach the test's): they leave every process
    group, and are known by the test's own runtime folder in their
    arguments."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                argv = cmdline.read().split(b"\0")
        except OSError:
            continue
        if argv and argv[0].endswith(b"speech-dispatcher") and any(runtime.encode() in arg for arg in argv):
            found.append(int(entry))
    return found


def _end_with_parent():
    """In the child: killed when the test program ends, however it ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Orca:
    def __init__(self, session):
        self.groups = []
        try:
            self._start_all(session)
        except BaseException:
            self.close()
            raise

    def _start_all(self, session):
        self.s = session
        root = os.path.join(session.root, "orca")
        os.makedirs(root)
        self.s._spawn(["openbox", "--sm-disable"])
        # Speech goes through ALSA into a device that plays nothing.
        home = os.path.join(root, "home")
        os.makedirs(home)
        with open(os.path.join(home, ".asoundrc"), "w") as alsa:
            alsa.write("pcm.!default { type null }\n")
        config = os.path.join(root, "speech-dispatcher")
        shutil.copytree("/etc/speech-dispatcher", config)
        with open(os.path.join(config, "speechd.conf"), "a") as conf:
            conf.write('\nAudioOutputMethod "alsa"\n')
        socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], "speech-dispatcher", "speechd.sock")
        os.makedirs(os.path.dirname(socket), exist_ok=True)
        env = dict(session.env, HOME=home)
        # Each in a process group of its own, which ends with it: the
        # synthesizer modules speech-dispatcher starts are in it.
        self._start(["speech-dispatcher", "-C", config, "-s", "-t", "0", "-c", "unix_socket", "-S", socket], env)
        assert wait_for(lambda: os.path.exists(socket), 10), "speech-dispatcher did not start"
        self.log = os.path.join(root, "orca.out")
        # Orca refuses to start while another Orca of the user runs: the
        # one of the test before is let go first.
        assert wait_for(lambda: subprocess.run(["pgrep", "-x", "orca"], capture_output=True).returncode != 0, 30), \
            "another Orca runs"
        self._start(["script", "-qfec", "orca --user-prefs=%s --debug-file=/dev/tty" % os.path.join(root, "prefs"),
                     self.log], env)
        if not self.wait_said(0, "Screen reader on", 60):
            with open(self.log, "rb") as out:
                raise AssertionError("Orca did not start: %s" % out.read()[-2000:].decode("utf-8", "replace"))

    def _start(self, argv, env):
        child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True, preexec_fn=_end_with_parent)
        self.groups.append(child)

    def close(self):
        # script runs Orca in a session of its own: Orca and what it started
        # are ended by their ids, then each group, and all are waited for
        # (another Orca of the user keeps the next one from starting).
        ended = []
        for child in reversed(self.groups):
            for pid in _descendants(child.pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                    ended.append(pid)
                except ProcessLookupError:
                    pass
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            child.wait()
        for pid in _spawned_for(os.environ["XDG_RUNTIME_DIR"]):
            try:
                os.kill(pid, signal.SIGKILL)
                ended.append(pid)
            except ProcessLookupError:
                pass
        wait_for(lambda: not any(os.path.exists("/proc/%d" % pid) for pid in ended), 10)

    def spoken(self):
        """Everything Orca has spoken, utterance by utterance."""
        try:
            with open(self.log, "rb") as out:
                text = out.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return []
        return _SPOKEN.findall(text)

    def mark(self):
        """Where what is spoken next begins."""
        return len(self.spoken())

    def said_since(self, mark):
        return self.spoken()[mark:]

    def wait_said(self, mark, words, limit=10):
        """Whether Orca speaks words (in one utterance, any case) after
        mark, within limit seconds."""
        words = words.lower()
        return bool(wait_for(lambda: any(words in said.lower() for said in self.said_since(mark)), limit))
