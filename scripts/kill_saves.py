#!/usr/bin/env python3
"""Kills the real program (SIGKILL) in the middle of its saves and checks what is left.

    scripts/kill_saves.py ROAD [COUNT] [--program PATH]

ROAD is one of
  two       no kill: two copies on two displays open the same recording; the second must hold it
            for reading only (its message box is kept as a screenshot) while the first saves
  journal   a small edit near the end of a big recording: the save writes in place under a journal
  beside    an edit near the start: most of the file changes, the save writes a new file beside it
  rewrite   Save As over an existing file in a folder that takes no new files (run as the user
            nobody, as root ignores folder permissions): the target is rewritten under a journal

Each round starts the program on an Xvfb display of its own (own XDG_RUNTIME_DIR and HOME),
opens the file with File > Open, edits, saves, and kills the program once a side file of the
save shows among its open files (a journal, or the unnamed new file), after a random delay. A
second start opens the file again (which undoes an interrupted save) and is killed too. The
file must then be the old one or the new one, and no side file may be left. A round in which
the save's own side file never showed (a journal on the journal and rewrite roads, the new file
beside) did not test its road, and fails too.
"""

import argparse
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def wave(frames, seed):
    rnd = random.Random(seed)
    data = bytes(rnd.getrandbits(8) for _ in range(64 * 1024)) * (frames * 2 // (64 * 1024) + 1)
    data = data[: frames * 2]
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, 44100, 88200, 2, 16) + b"data" + struct.pack("<I", len(data))
    return header + data


def is_old_minus_a_stretch(new, old):
    """new is old with one stretch of samples taken out, and its header says so."""
    if len(new) >= len(old) or len(new) < 44 or new[:4] != b"RIFF":
        return False
    riff, = struct.unpack("<I", new[4:8])
    size, = struct.unpack("<I", new[40:44])
    if riff + 8 != len(new) or size + 44 != len(new) or new[8:40] != old[8:40]:
        return False
    a, b = new[44:], old[44:]
    prefix = 0
    step = 1 << 16
    while prefix < len(a) and a[prefix:prefix + step] == b[prefix:prefix + step]:
        prefix += step
    while prefix < len(a) and a[prefix] == b[prefix]:
        prefix += 1
    return a[prefix:] == b[len(b) - (len(a) - prefix):]


class Session:
    def __init__(self, work, user=None):
        self.work = work
        self.user = user
        self.runtime = tempfile.mkdtemp(dir=work, prefix="run")
        os.chmod(self.runtime, 0o700)
        self.home = os.path.join(work, "home")
        os.makedirs(self.home, exist_ok=True)
        if user is not None:
            for d in (self.runtime, self.home):
                os.chown(d, user, user)
        for _ in range(10):
            r, w = os.pipe()
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten",
                                          "tcp"], pass_fds=[w], stderr=subprocess.DEVNULL)
            os.close(w)
            number = b""
            while not number.endswith(b"\n"):
                got = os.read(r, 16)
                if not got:
                    break
                number += got
            number = number.decode().strip()
            os.close(r)
            if number:
                break
            self.xvfb.wait()
            time.sleep(1)
        self.display = ":" + number
        env = dict(os.environ)
        env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime, HOME=self.home, QT_QPA_PLATFORM="xcb",
                   SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(self.runtime, "out.raw"),
                   SDL_DISKAUDIOFILEIN=os.path.join(self.runtime, "in.raw"),
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"), XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
                   ASAN_OPTIONS="handle_sigbus=0:detect_leaks=0")
        self.env = env
        cmd = [PROGRAM]
        if user is not None:
            cmd = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups", "--inh-caps=-all"] + cmd
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        self.window = self.xdo(["search", "--sync", "--onlyvisible", "--pid", str(self.pid)]).split()[0]

    def xdo(self, args, check=True):
        out = subprocess.run(["xdotool"] + args, env=self.env, capture_output=True, text=True, timeout=120)
        if check and out.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (args, out.stderr))
        return out.stdout

    def keys(self, *keys):
        for k in keys:
            self.xdo(["key", "--clearmodifiers", k])
            time.sleep(0.15)

    def key_now(self, key):
        """Sends the key and returns at once: the watch of the save starts before it does."""
        subprocess.Popen(["xdotool", "key", "--clearmodifiers", key], env=self.env)

    def type(self, text):
        self.xdo(["type", "--delay", "20", text])

    def fds(self):
        found = []
        try:
            for fd in os.listdir("/proc/%d/fd" % self.pid):
                try:
                    found.append(os.readlink("/proc/%d/fd/%s" % (self.pid, fd)))
                except OSError:
                    pass
        except OSError:
            pass
        return found

    def holds(self, path):
        try:
            wanted = os.stat(path)
        except OSError:
            return False
        for fd in os.listdir("/proc/%d/fd" % self.pid):
            try:
                st = os.stat("/proc/%d/fd/%s" % (self.pid, fd))
            except OSError:
                continue
            if (st.st_dev, st.st_ino) == (wanted.st_dev, wanted.st_ino):
                return True
        return False

    def wait_for(self, test, limit=120):
        end = time.time() + limit
        while time.time() < end:
            if test():
                return True
            time.sleep(0.05)
        return False

    def open_file(self, path):
        self.xdo(["windowfocus", "--sync", self.window], check=False)
        self.keys("ctrl+o")
        time.sleep(2.5)
        for attempt in range(3):
            if attempt > 0:
                self.keys("Return")  # "the file does not exist": a name typed into an old one
                time.sleep(1.0)
            self.keys("ctrl+a")  # the name field may hold the last file's name
            self.type(path)
            self.keys("Return")
            if self.wait_for(lambda: self.holds(path), 20):
                break
        else:
            shot = os.path.join(self.work, "not-opened.png")
            subprocess.run(["import", "-window", "root", shot], env=self.env)
            raise RuntimeError("the file did not open; the screen: " + shot)
        time.sleep(1.5)

    def kill(self):
        for p, sig in ((self.proc, signal.SIGKILL), (self.xvfb, signal.SIGTERM)):
            try:
                p.send_signal(sig)
                p.wait(30)
            except Exception:
                pass


def side_files(folder, name, home):
    left = [f for f in os.listdir(folder) if f.startswith(name + ".part") or f.startswith("." + name + ".vx-")]
    cache = os.path.join(home, ".cache", "vexaphone", "journals")
    if os.path.isdir(cache):
        left += [os.path.join("cache", f) for f in os.listdir(cache)]
    return left


def save_and_kill(s, start_save, folder, base, delay):
    """Starts the save, kills once a side file of it is open, after `delay` seconds. What was seen."""
    start_save()
    seen = None
    end = time.time() + 20
    while time.time() < end and seen is None:
        for f in s.fds():
            if ".vx-journal" in f or "/#" in f or ".part" in f:
                seen = "journal" if ".vx-journal" in f else "new file"
                break
        else:
            if s.proc.poll() is not None:
                break
            time.sleep(0.0002)
    if delay > 0:
        time.sleep(delay)
    s.kill()
    return seen or "no side file seen"


def run_round(road, work, index, user, delays):
    folder = os.path.join(work, "files%d" % index)
    os.makedirs(folder)
    big = os.path.join(folder, "big.wav")
    old = wave(44100 * 150, index)  # about 13 MB
    with open(big, "wb") as f:
        f.write(old)
    target, expected_new = big, None
    if road == "rewrite":
        target = os.path.join(folder, "target.wav")
        with open(target, "wb") as f:
            f.write(wave(44100 * 100, 1000 + index))
        old_target = open(target, "rb").read()
        for p in (folder, big, target):
            os.chown(p, user, user)
        os.chmod(folder, 0o555)
        expected_new = old
    s = Session(work, user)
    home = s.home
    try:
        s.open_file(big)
        delay = random.choice(delays)
        settle = 4.0  # an edit that moves most of the file runs under a wait of its own
        if road == "journal":
            # The recording's last seconds go: the journal keeps the tail that the save cuts off.
            s.keys("ctrl+Right", "ctrl+Right", "ctrl+End", "ctrl+shift+Prior", "Delete")
            time.sleep(settle)
            seen = save_and_kill(s, lambda: s.key_now("ctrl+s"), folder, "big.wav", delay)
        elif road == "beside":
            s.keys("ctrl+Right", "ctrl+Right", "ctrl+Right", "ctrl+Right", "ctrl+Right", "ctrl+Home",
                   "ctrl+shift+Next", "Delete")
            time.sleep(settle)
            seen = save_and_kill(s, lambda: s.key_now("ctrl+s"), folder, "big.wav", delay)
        else:
            def save_as():
                s.keys("alt+f")
                for _ in range(SAVE_AS_DOWNS):
                    s.keys("Down")
                s.keys("Return")
                time.sleep(2.0)
                s.keys("ctrl+a")
                s.type(target)
                s.keys("Return")
                # "The file ... already exists. Replace it?" (a box titled "Confirm"): Yes, not the
                # default No. Waited for: under load the box takes its time.
                try:
                    s.xdo(["search", "--sync", "--onlyvisible", "--pid", str(s.pid), "--name", "^Confirm$"], check=False)
                except subprocess.TimeoutExpired:
                    pass  # the round then sees no side file, and fails
                time.sleep(0.3)
                s.key_now("alt+y")
            seen = save_and_kill(s, save_as, folder, "target.wav", delay)
    finally:
        s.kill()
    # The next opening undoes an interrupted save.
    s = Session(work, user)
    try:
        s.open_file(target)
    finally:
        s.kill()
    now = open(target, "rb").read()
    if road == "rewrite":
        verdict = "old" if now == old_target else "new" if now == expected_new else "MIXED"
    else:
        verdict = "old" if now == old else "new" if is_old_minus_a_stretch(now, old) else "MIXED"
    left = side_files(folder, os.path.basename(target), home)
    if road == "rewrite":
        os.chmod(folder, 0o755)
    shutil.rmtree(folder)
    return verdict, seen, delay, left


def access_of(session, path):
    """How the session's program holds the file now at `path`: "rw", "r" or None."""
    wanted = os.stat(path)
    for fd in os.listdir("/proc/%d/fd" % session.pid):
        try:
            st = os.stat("/proc/%d/fd/%s" % (session.pid, fd))
            if (st.st_dev, st.st_ino) != (wanted.st_dev, wanted.st_ino):
                continue
            with open("/proc/%d/fdinfo/%s" % (session.pid, fd)) as info:
                flags = int(next(l for l in info if l.startswith("flags:")).split()[1], 8)
            return "rw" if flags & os.O_RDWR else "r"
        except (OSError, StopIteration):
            pass
    return None


def two_copies(work):
    folder = os.path.join(work, "files")
    os.makedirs(folder)
    big = os.path.join(folder, "big.wav")
    old = wave(44100 * 150, 7)
    with open(big, "wb") as f:
        f.write(old)
    first = Session(work)
    second = None
    try:
        first.open_file(big)
        second = Session(work)
        second.open_file(big)
        shot = os.path.join(ROOT, "build", "two_copies_second.png")
        subprocess.run(["import", "-window", "root", shot], env=second.env)
        print("first holds it: %s, second holds it: %s (screen of the second: %s)"
              % (access_of(first, big), access_of(second, big), shot))
        second.keys("Return")  # the note
        first.xdo(["windowfocus", "--sync", first.window], check=False)
        first.keys("ctrl+Right", "ctrl+Right", "ctrl+Right", "ctrl+Right", "ctrl+Right", "ctrl+Home",
                   "ctrl+shift+Next", "Delete")
        time.sleep(4)
        first.keys("ctrl+s")
        first.wait_for(lambda: open(big, "rb").read() != old, 60)
        now = open(big, "rb").read()
        print("after the first's save: the file is %s; first holds it: %s"
              % ("new" if is_old_minus_a_stretch(now, old) else "old" if now == old else "MIXED",
                 access_of(first, big)))
        # The saved file is a new one: the second copy opening it again must find it locked too.
        time.sleep(2)
        second.keys("Return")  # its watch says that the file was replaced
        second.open_file(big)
        shot = os.path.join(ROOT, "build", "two_copies_second_after_save.png")
        subprocess.run(["import", "-window", "root", shot], env=second.env)
        print("the second opens the saved file again and holds it: %s (screen: %s)" % (access_of(second, big), shot))
        ok = access_of(first, big) == "rw" and access_of(second, big) == "r" and is_old_minus_a_stretch(now, old)
    finally:
        first.kill()
        if second is not None:
            second.kill()
    return 0 if ok else 1


def main():
    global PROGRAM, SAVE_AS_DOWNS
    ap = argparse.ArgumentParser()
    ap.add_argument("road", choices=["journal", "beside", "rewrite", "two"])
    ap.add_argument("count", type=int, nargs="?", default=20)
    ap.add_argument("--program", default=os.path.join(ROOT, "build/test/bin/_Vexaphone_3D"))
    ap.add_argument("--save-as-downs", type=int, default=2, help="Down keys from the File menu's first item to Save as")
    args = ap.parse_args()
    PROGRAM = args.program
    SAVE_AS_DOWNS = args.save_as_downs
    work = tempfile.mkdtemp(prefix="vx-kills-")
    os.chmod(work, 0o755)
    if args.road == "two":
        result = two_copies(work)
        shutil.rmtree(work, ignore_errors=True)
        return result
    user = None
    if args.road == "rewrite":
        user = 65534
        os.chown(work, user, user)
    delays = [0, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.4, 0.8]
    counts = {}
    bad = 0
    wanted = "new file" if args.road == "beside" else "journal"
    for i in range(args.count):
        verdict, seen, delay, left = run_round(args.road, work, i, user, delays)
        counts[verdict] = counts.get(verdict, 0) + 1
        missed = seen != wanted  # the save never took its road, or ended before it was seen
        bad += verdict == "MIXED" or bool(left) or missed
        print("%2d: %-5s killed %.4f s after seeing %s; side files left: %s%s"
              % (i, verdict, delay, seen, left or "none", "; NOT ITS ROAD (wanted: %s)" % wanted if missed else ""),
              flush=True)
    print("%s: %s, %d bad" % (args.road, ", ".join("%s %d" % kv for kv in sorted(counts.items())), bad))
    shutil.rmtree(work, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
