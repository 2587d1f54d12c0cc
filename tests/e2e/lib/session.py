"""The end-to-end tests' session: a fresh prefix of the case's own
(<build>/wine/<prefix> under Wine 8, <build>/wine10/<prefix> under Wine 10:
LEG below), cut off from the host like the others, removed when
the case passes) on an Xvfb screen of its own, the stage tool serving its
commands, the launch of the real cleanup.exe and its exit codes, screenshots,
clicks and the log. The tables and cases in tests/e2e/ import it; it runs
nothing by itself.
"""

import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import time

# The tools that take and read the screenshots (ImageMagick, tesseract) run
# one thread each: the cases run side by side, and OpenMP threads of many
# processes on a busy machine wait for one another (seen: a one-line read
# over 60 s, where alone it takes a fraction of a second).
os.environ["OMP_THREAD_LIMIT"] = "1"
os.environ["MAGICK_THREAD_LIMIT"] = "1"

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

WINDOW_W, WINDOW_H = 342, 224
# Window-relative places of the picture and the controls.
UNINSTALL_BTN = (172, 181)
CANCEL_BTN = (257, 181)
CLOSE_BTN = (318, 10)
BUTTON_W, BUTTON_H = 80, 35

# Which Wine runs the case (CTest's win8. and win10. tests, tools/wine10.sh):
# its prefixes and artefacts have folders of their own.
LEG = os.environ.get("CLEANUP_LEG", "win8")
WINE_FOLDER = "wine10" if LEG == "win10" else "wine"
ARTEFACTS_FOLDER = "e2e-artifacts-win10" if LEG == "win10" else "e2e-artifacts"

# A whole line of the program's: no control character anywhere (a message
# shows its own as escapes, \r, \n, \x1b), so a text from outside
# can neither end a line nor forge one.
LOG_LINE = re.compile(r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}-(INFO |WARN |ERROR)-\d{4,}-"
                      r"([^\x00-\x1f\x7f]{20})-([^\x00-\x1f\x7f]*)$")


def remove_tree(path):
    """Removes a file, a link (never what it leads to) or a whole tree; nothing
    to do when there is nothing. Raises, naming what stayed and why, when
    anything does: a test that goes on over a leftover decides nothing."""
    if os.path.islink(path) or os.path.isfile(path):
        os.remove(path)
    elif os.path.isdir(path):
        errors = []
        shutil.rmtree(path, onerror=lambda func, where, info: errors.append("%s: %s" % (where, info[1])))
        if os.path.lexists(path):
            raise RuntimeError("could not remove %s (%s)" % (path, "; ".join(errors[:3]) or "still there"))


def hexrgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def near(pixel, expected, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, expected))


class Frame:
    """A screenshot as packed RGB rows."""

    def __init__(self, ppm):
        fields = []
        pos = 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            if ppm[pos:pos + 1] == b"#":
                pos = ppm.index(b"\n", pos)
                continue
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit PPM screenshot")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:pos + 1 + 3 * self.width * self.height]
        self.ppm = ppm

    def crop(self, x, y, w, h):
        """The rectangle as a frame of its own; parts off the screen black."""
        rows = []
        for yy in range(y, y + h):
            row = bytearray(3 * w)
            if 0 <= yy < self.height:
                x0, x1 = max(x, 0), min(x + w, self.width)
                if x0 < x1:
                    o = 3 * (yy * self.width)
                    row[3 * (x0 - x):3 * (x1 - x)] = self.data[o + 3 * x0:o + 3 * x1]
            rows.append(bytes(row))
        return Frame(b"P6\n%d %d\n255\n" % (w, h) + b"".join(rows))

    def px(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return (-1, -1, -1)
        o = 3 * (y * self.width + x)
        return tuple(self.data[o:o + 3])


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, what):
        print(("  ok    " if ok else "  FAIL  ") + what, flush=True)
        if not ok:
            self.items.append(what)
        return ok


class ToolServer:
    """One "stage_tool serve" of a case: each command goes in as a line of
    tab-separated fields, and its output comes back up to its line
    "served<TAB><exit code>". Each start of a 32-bit program costs about half
    a second of CPU under the emulator; a server saves one per command. Its
    output is a pipe: the programs it starts may inherit it, but each
    command's end is a line of its own, never the pipe's end. A server keeps
    the environment it was started with."""

    def __init__(self, session):
        self.env = dict(session.env)
        self.proc = subprocess.Popen(["wine", "C:\\bin\\stage_tool.exe", "serve"], env=self.env,
                                     cwd=os.path.join(session.drive, "bin"), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.output = b""
        self.pending = None

    @staticmethod
    def fits(args):
        return bool(args) and not any(ch in a for a in args for ch in "\t\n\r\0")

    def serves(self, env):
        return self.proc.poll() is None and self.pending is None and env == self.env

    def send(self, args, path):
        """Sends a command; its ServedCommand (which writes the output to
        path when it ends)."""
        self.pending = ServedCommand(self, path)
        try:
            self.proc.stdin.write(("\t".join(args) + "\n").encode("utf-8"))
            self.proc.stdin.flush()
        except OSError:
            self.pending.end(None)
        return self.pending

    def read(self, timeout):
        """Reads what the server wrote, waiting up to timeout seconds (at most
        a fifth of a second a call); False once the server has ended and left
        nothing more to read. Programs it started may hold its output open
        after its end, so its end is asked of the process, not the pipe."""
        ready, _, _ = select.select([self.proc.stdout], [], [], min(timeout, 0.2))
        if ready:
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            self.output += chunk
            if chunk:
                return True
        return self.proc.poll() is None

    def stop(self):
        if self.pending:
            self.pending.end(None)
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.proc.stdout.close()


class ServedCommand:
    """A command sent to a ToolServer, waited for as a process is: poll(),
    wait(timeout) and pid (the server's, whose process group ends it and
    the server). broken: the server ended before the command did."""

    DONE = re.compile(rb"(?:^|\n)served\t(-?\d+)\n")

    def __init__(self, server, path):
        self.server = server
        self.path = path
        self.pid = server.proc.pid
        self.returncode = None
        self.broken = False
        self.text = ""

    def end(self, rc, output=b""):
        self.returncode = rc if rc is not None else -signal.SIGKILL
        self.broken = rc is None
        self.text = output.decode("utf-8", "replace").replace("\r", "")
        with open(self.path, "wb") as f:
            f.write(output)
        if self.server.pending is self:
            self.server.pending = None

    def _collect(self, timeout):
        end = None if timeout is None else time.time() + timeout
        while self.returncode is None:
            server = self.server
            done = self.DONE.search(server.output)
            if done:
                output = server.output[:done.start() + (1 if done.group(0).startswith(b"\n") else 0)]
                server.output = server.output[done.end():]
                self.end(int(done.group(1)), output)
                return
            left = 0.2 if end is None else end - time.time()
            if not server.read(max(0.0, left)):
                if not self.DONE.search(server.output):
                    self.end(None, server.output)
                continue
            if end is not None and time.time() >= end and not self.DONE.search(server.output):
                return

    def poll(self):
        self._collect(0)
        return self.returncode

    def wait(self, timeout=None):
        self._collect(timeout)
        if self.returncode is None:
            raise subprocess.TimeoutExpired("stage_tool serve", timeout)
        return self.returncode


class Session:
    """One case: a prefix, a screen, the artefacts folder, the program.

    prefix names the prefix under <build>/wine/ (wine10/ under Wine 10), arch is win32 or win64 and
    winver, when given, the Windows version the prefix reports (winecfg -v),
    set once right after the prefix is made."""

    def __init__(self, build, case, size="1024x768", locale="en_US.UTF-8", prefix=None, arch="win32",
                 winver=None, keep_artefacts=False, exe=None):
        self.build = os.path.abspath(build)
        self.case = case
        self.exe = exe
        self.size = size
        self.screen = tuple(int(v) for v in size.split("x"))
        self.locale = locale
        self.arch = arch
        self.winver = winver
        self.prefix = os.path.join(self.build, WINE_FOLDER, prefix or "e2e-" + case)
        self.drive = os.path.join(self.prefix, "drive_c")
        self.artefacts = os.path.join(self.build, ARTEFACTS_FOLDER, case)
        self.known_folders = None
        self.fail = Failures()
        self.proc = None
        self.shots = 0
        if not keep_artefacts:
            remove_tree(self.artefacts)
        os.makedirs(self.artefacts, exist_ok=True)
        self.env = dict(os.environ)
        # No host menu entries for the shortcuts a case makes (each would start
        # one more 32-bit process, and they are the host's).
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                        LC_ALL=locale, LANG=locale)
        self._prepare_prefix()
        self.display = subprocess.run(["bash", os.path.join(ROOT, "tools", "xvfb-for.sh"), self.prefix, size],
                                      check=True, capture_output=True, text=True).stdout.strip()
        self.env["DISPLAY"] = self.display
        # The case's wineserver stays up between its programs, so that each
        # finds Wine's services running instead of starting them again.
        subprocess.run(["wineserver", "-p30"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.keeper = None
        self.server = None
        self.launcher = None
        self.keep_desktop()
        remove_tree(self.log_dir())
        print("case %s: screen %s (%s), %s, prefix %s" % (case, size, self.display, locale, self.prefix),
              flush=True)

    # ---- prefix and processes ----

    def _prepare_prefix(self):
        """A fresh copy of the template with this case's settings: nothing an
        earlier case or run did in a prefix decides this one."""
        os.makedirs(os.path.dirname(self.prefix), exist_ok=True)
        with open(self.prefix + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if os.path.isdir(self.prefix):
                self.kill_wine()
                remove_tree(self.prefix)
            settings = ["classic"] + (["winver=" + self.winver] if self.winver else [])
            subprocess.run(["bash", os.path.join(ROOT, "tools", "make-prefix.sh"), self.prefix, self.arch] + settings,
                           check=True, stdout=subprocess.DEVNULL)
            os.makedirs(os.path.join(self.drive, "bin"), exist_ok=True)
            subprocess.run(["cp", "-rup", os.path.join(self.build, "bin") + "/.", os.path.join(self.drive, "bin")],
                           check=True)
            if self.exe:  # another build of the program (a signed one) in its place
                shutil.copyfile(self.exe, os.path.join(self.drive, "bin", "cleanup.exe"))

    def keep_desktop(self):
        """Starts desktop_keeper.exe unless it runs: the prefix's desktop then
        stays up between the case's programs, as Windows' does. Wine would
        end it after each program and start it again for the next window,
        giving that 10 s, which a loaded machine under the emulator can
        exceed: the program under test would end without its window."""
        if self.keeper and self.keeper.poll() is None:
            return
        ready = os.path.join(self.drive, "desktop-kept")
        if os.path.exists(ready):
            os.remove(ready)
        self.keeper = subprocess.Popen(["wine", "C:\\bin\\desktop_keeper.exe", "C:\\desktop-kept"], env=self.env,
                                       cwd=os.path.join(self.drive, "bin"), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        end = time.time() + 150
        while time.time() < end and not os.path.exists(ready) and self.keeper.poll() is None:
            time.sleep(0.2)
        if not os.path.exists(ready):
            raise RuntimeError("the prefix's desktop did not come up (desktop_keeper: %s)" % self.keeper.poll())

    def kill_wine(self):
        self.stop_servers()
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["timeout", "20", "wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def tool(self, *args, timeout=240):
        """Runs a stage_tool command; its exit code and output. The commands
        go to the case's ToolServer, started at the first one and again
        after Wine was ended; a text that can't be a field of its line goes
        to a process of its own. The limit bounds a hang: staging starts
        several programs, each slow to start on a loaded machine. The output
        is kept in stage_tool-output.txt."""
        path = os.path.join(self.artefacts, "stage_tool-output.txt")
        if not ToolServer.fits(args):
            return self._tool_alone(args, timeout, path)
        # Only this server is ended here: a launch may be running on the other.
        if self.server is None or not self.server.serves(self.env):
            self.stop_server("server")
            self.server = ToolServer(self)
        command = self.server.send(args, path)
        try:
            rc = command.wait(timeout)
        except subprocess.TimeoutExpired:
            self.stop_server("server")
            raise
        if command.broken:
            self.stop_server("server")
            raise RuntimeError("stage_tool serve ended during %r: %r" % (args, command.text[-300:]))
        return rc, command.text

    def _tool_alone(self, args, timeout, path):
        """A stage_tool command in a process of its own. Its output goes
        through a file: the programs it starts inherit its standard handles
        and would hold a pipe open."""
        with open(path, "wb") as out:
            proc = subprocess.Popen(["wine", "C:\\bin\\stage_tool.exe"] + list(args), env=self.env,
                                    cwd=os.path.join(self.drive, "bin"), stdout=out,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            rc = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            raise
        with open(path, "rb") as f:
            return rc, f.read().decode("utf-8", "replace").replace("\r", "")

    def stop_server(self, name):
        """Ends the case's stage_tool server of that name ("server" or
        "launcher"), if it runs."""
        server = getattr(self, name, None)
        setattr(self, name, None)
        if server is not None:
            server.stop()

    def stop_servers(self):
        self.stop_server("server")
        self.stop_server("launcher")

    def stage(self, *args):
        """Stages the product; the items as report() gives them right after."""
        rc, out = self.tool("stage", *args)
        if rc != 0 or "staged" not in out.splitlines():
            raise RuntimeError("staging failed: " + out.strip())
        return self._items(rc, out, "staging")

    def report(self):
        return self._items(*self.tool("report"), "report")

    @staticmethod
    def _items(rc, out, what):
        items = []
        for line in out.splitlines():
            parts = line.split("\t")
            if len(parts) == 3 and parts[0] in ("product", "canary"):
                items.append((parts[0], parts[1] == "present", parts[2]))
        if rc != 0 or not items:
            raise RuntimeError("%s failed: %s" % (what, out.strip()))
        return items

    def start(self, exe="C:\\bin\\cleanup.exe", cwd=None):
        self.keep_desktop()
        out = open(os.path.join(self.artefacts, "wine-output.txt"), "ab")
        self.proc = subprocess.Popen(["wine", exe], env=self.env, cwd=cwd or os.path.join(self.drive, "bin"),
                                     stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        out.close()
        return self.proc

    def wait_exit(self, timeout):
        """The program's exit code, or None when it had to be killed."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            return None

    def finish(self):
        """Ends the case's programs. Nothing is unstaged: a prefix that passed
        is thrown away whole, and one that failed stays as the run left it."""
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.kill_wine()

    def discard(self):
        """Removes the prefix and ends its screen (a case that passed needs
        nothing of them again)."""
        self.kill_wine()
        remove_tree(self.prefix)
        subprocess.run(["bash", os.path.join(ROOT, "tools", "xvfb-for.sh"), "--stop", self.prefix, self.size])

    # ---- files in the prefix ----

    def folders(self, short=False):
        """The prefix's folders as Windows names them (stage_tool folders:
        the temporary folder from the environment, the shell folders), asked
        once: where Wine 8 puts %TEMP% in the profile, Wine 10 puts it in
        AppData\\Local, as Windows Vista and later do. short: each one's
        short (8.3) form instead."""
        if self.known_folders is None:
            rc, out = self.tool("folders")
            found = {}
            for line in out.splitlines():
                parts = line.split("\t")
                if len(parts) == 3:
                    found[parts[0]] = (parts[1], parts[2] or parts[1])
            if rc != 0 or any(k not in found for k in ("temp", "appdata", "windows")):
                raise RuntimeError("stage_tool folders: " + out.strip())
            self.known_folders = found
        return {k: v[1 if short else 0] for k, v in self.known_folders.items()}

    def host_path(self, win_path):
        """The host path of a C: path, each name matched without regard to
        case, as Windows matches names."""
        if win_path[:3].upper() != "C:\\":
            raise ValueError("not a C: path: " + win_path)
        path = self.drive
        for part in [p for p in win_path[3:].split("\\") if p]:
            match = part
            if os.path.isdir(path):
                for entry in os.listdir(path):
                    if entry.lower() == part.lower():
                        match = entry
                        break
            path = os.path.join(path, match)
        return path

    def log_dir(self):
        return os.path.join(self.host_path(self.folders()["temp"]), "Tavrin", "Orvanta")

    def log_lines(self):
        path = os.path.join(self.log_dir(), "cleanup.log")
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return b""

    def unix(self, path):
        """The host path of a path on the prefix's drive C:."""
        return os.path.join(self.drive, *path[3:].split("\\"))

    def appdata(self):
        return self.host_path(self.folders()["appdata"])

    # ---- the screen ----

    def shot(self, name=None):
        ppm = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"],
                             check=True, capture_output=True, timeout=30).stdout
        frame = Frame(ppm)
        if name:
            self.save(frame, name)
        return frame

    def save(self, frame, name, crop=None):
        path = os.path.join(self.artefacts, name + ".png")
        args = ["convert", "ppm:-"]
        if crop:
            args += ["-crop", "%dx%d+%d+%d" % crop, "+repage"]
        subprocess.run(args + [path], input=frame.ppm, check=True)
        return path

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True,
                              text=True, timeout=30).stdout

    def windows(self):
        """Geometry (x, y, w, h) of each visible window of cleanup.exe."""
        found = []
        for wid in self.xdotool("search", "--onlyvisible", "--classname", "cleanup.exe").split():
            geo = dict(line.split("=", 1) for line in
                       self.xdotool("getwindowgeometry", "--shell", wid).split() if "=" in line)
            try:
                found.append((int(geo["X"]), int(geo["Y"]), int(geo["WIDTH"]), int(geo["HEIGHT"])))
            except (KeyError, ValueError):
                pass
        return found

    def wait_window(self, timeout=60):
        """The program's window once it has its picture's size, or None."""
        end = time.time() + timeout
        while time.time() < end:
            for geo in self.windows():
                if geo[2:] == (WINDOW_W, WINDOW_H):
                    return geo
            if self.proc and self.proc.poll() is not None and not self.windows():
                return None
            time.sleep(0.2)
        return None

    def centred(self):
        # 20 pixels above the centre; the divisions truncate toward zero.
        x = int((self.screen[0] - WINDOW_W) / 2)
        y = int((self.screen[1] - WINDOW_H) / 2) - 20
        return x, y

    def press(self, origin, point):
        self.xdotool("mousemove", origin[0] + point[0], origin[1] + point[1])
        time.sleep(0.2)
        self.xdotool("mousedown", 1)

    def release(self):
        self.xdotool("mouseup", 1)

    def click(self, origin, point):
        self.press(origin, point)
        time.sleep(0.15)
        self.release()


# ---- what the window shows ----

def button_centre(button):
    return (button[0] + BUTTON_W // 2, button[1] + BUTTON_H // 2)


def window_shown(frame, origin):
    return all(near(frame.px(origin[0] + x, origin[1] + y), hexrgb(c), 0)
               for (x, y), c in [((0, 0), "ABABAB"), ((170, 0), "ABABAB"), ((341, 0), "ABABAB"),
                                 ((1, 172), "B0B0B0"), ((340, 172), "B0B0B0"), ((30, 40), "F9F9F9")])


def buttons_hidden(frame, origin):
    return all(near(frame.px(origin[0] + b[0] + dx, origin[1] + b[1] + dy), hexrgb("EBEBEB"), 0)
               for b in (UNINSTALL_BTN, CANCEL_BTN) for dx, dy in [(3, 2), (40, 0), (76, 30)])


def parse_log_bytes(raw):
    """Messages of a log's bytes, the ERROR ones, and the lines that are not whole."""
    messages, errors, broken = [], [], []
    if raw and not raw.endswith(b"\r\n"):
        broken.append("last line not ended by CR LF")
    for line in raw.split(b"\r\n"):
        if not line:
            continue
        text = line.decode("latin-1")
        m = LOG_LINE.match(text)
        if not m or "\n" in text or "\r" in text:
            broken.append(text)
        else:
            messages.append(m.group(3))
            if m.group(1) == "ERROR":
                errors.append(m.group(3))
    return messages, errors, broken


def parse_log(session):
    """Messages of the log, and the lines that are not whole."""
    raw = session.log_lines()
    with open(os.path.join(session.artefacts, "cleanup.log"), "wb") as f:
        f.write(raw)
    messages, _, broken = parse_log_bytes(raw)
    return messages, broken


# ---- leftovers: a file held open, finished by a restart ----

def start_holder(session, path, ready):
    """held_file.exe keeps path open without delete sharing (as a viewer
    would) until it is ended; ready (a Windows path) appears once it holds."""
    ready_unix = session.unix(ready)
    if os.path.exists(ready_unix):
        os.remove(ready_unix)
    proc = subprocess.Popen(["wine", "C:\\bin\\held_file.exe", path, "600000", ready], env=session.env,
                            cwd=os.path.join(session.drive, "bin"), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    end = time.time() + 120
    while time.time() < end and not os.path.exists(ready_unix) and proc.poll() is None:
        time.sleep(0.5)
    return proc if os.path.exists(ready_unix) else None


UNIQUE_NAME = re.compile(r"~cleanup-[0-9a-f]{8}\.del$")


def place_dll(session, win_path):
    """A copy of the fixture DLL at win_path, as the product's shell extension."""
    path = session.unix(win_path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copy(os.path.join(session.build, "bin", "menuhook_dll.dll"), path)


def renamed_in(pending, folder_win):
    """The pending items that are a unique removal name directly in folder_win."""
    prefix = folder_win.lower() + "\\"
    return [p for p in pending if p.lower().startswith(prefix) and "\\" not in p[len(prefix):]
            and UNIQUE_NAME.search(p)]


def appdata_win(session):
    """The Windows path of the user's application-data folder."""
    rel = os.path.relpath(session.appdata(), session.drive)
    return "C:\\" + rel.replace(os.sep, "\\")


# ---- the endings that wait: a restart to offer, items that stayed ----

# The upper panel right of the emblem, where a waiting ending's final words
# stand (x, y, width, height): the text's ink must lie inside it.
ENDING_WORDS_RECT = (136, 56, 202, 114)


def wait_ending(session, origin, timeout=120, ran=False):
    """Once the run has shown (buttons gone; ran: it has), the first
    screenshot with buttons back in the band: the waiting ending. None when
    the program ended or nothing came in time."""
    end = time.time() + timeout
    while time.time() < end:
        if session.proc and session.proc.poll() is not None:
            return None
        frame = session.shot()
        if not window_shown(frame, origin):
            time.sleep(0.3)
            continue
        hidden = buttons_hidden(frame, origin)
        ran = ran or hidden
        if ran and not hidden:
            time.sleep(1.0)  # the repaint of the whole window comes with the buttons
            return session.shot()
        time.sleep(0.2)
    return None


def close_waiting_ending(session, origin, timeout):
    """For a run pressed in the window that may end in a waiting ending
    (items left, or a restart to offer): once it shows, the close glyph ends
    the program (after a restart ending the log's last line is then
    "restart left for later"). Whether an ending was closed."""
    if wait_ending(session, origin, timeout, ran=True) is None:
        return False
    session.click(origin, (CLOSE_BTN[0] + 7, CLOSE_BTN[1] + 7))
    return True


# ---- Windows versions ----

MARKERS = "C:\\scratch\\markers"


def launch(session, args, limit_ms=120000):
    """Starts stage_tool launch (the program with a chosen environment, then
    its copies) on the case's launching ToolServer (one of its own, as the
    launch runs beside other commands; started again when the environment
    changed); session.proc then stands for the launch. Its output goes to a
    file, read by launch_result."""
    session.keep_desktop()
    session.launch_text = ""
    path = os.path.join(session.artefacts, "launch-output.txt")
    command = ["launch"] + list(args) + [str(limit_ms)]
    if not ToolServer.fits(command):
        with open(path, "wb") as out:
            session.proc = subprocess.Popen(["wine", "C:\\bin\\stage_tool.exe"] + command, env=session.env,
                                            cwd=os.path.join(session.drive, "bin"), stdout=out,
                                            stderr=subprocess.DEVNULL, start_new_session=True)
        return session.proc
    if session.launcher is None or not session.launcher.serves(session.env):
        session.stop_server("launcher")
        session.launcher = ToolServer(session)
    session.proc = session.launcher.send(command, path)
    return session.proc


def launch_result(session, timeout):
    """Exit codes the launcher saw: (program's code or None, [copies' codes],
    raw text). None when it had to be killed or reported a timeout."""
    rc = session.wait_exit(timeout)
    with open(os.path.join(session.artefacts, "launch-output.txt"), "rb") as f:
        text = f.read().decode("utf-8", "replace").replace("\r", "")
    first = None
    copies = []
    for line in text.splitlines():
        kind, _, code = line.partition("\t")
        if kind == "exit":
            first = int(code)
        elif kind == "copy":
            copies.append(int(code))
    if rc is None or "timeout" in text:
        first = None
    # What a launch with "then report" printed after the run, for items_after.
    session.launch_text = text
    own = [line for line in text.splitlines() if line.partition("\t")[0] in ("exit", "copy", "timeout", "failed")]
    return first, copies, "\n".join(own)


def items_after(session):
    """The items the last launch with "then report" printed after the run; a
    report of its own when that launch printed none (it timed out)."""
    text = getattr(session, "launch_text", "")
    if any(line.startswith("product\t") for line in text.splitlines()):
        return session._items(0, text, "the report after the run")
    return session.report()


def headline_pixels(frame, origin):
    """Every other pixel of the upper panel right of the emblem, where the
    headline stands until a waiting ending puts its final words there."""
    x0, y0, w, h = ENDING_WORDS_RECT
    return [frame.px(origin[0] + x, origin[1] + y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)]


def click_uninstall(session, origin):
    """Clicks Uninstall, again if the buttons have not gone after a while. A
    run that ends at once (nothing to remove) may show its waiting ending
    before a screenshot sees the buttons gone: the changed headline tells."""
    idle = headline_pixels(session.shot(), origin)
    for _ in range(3):
        session.click(origin, button_centre(UNINSTALL_BTN))
        end = time.time() + 8
        while time.time() < end:
            if session.proc and session.proc.poll() is not None:
                return True
            frame = session.shot()
            if not window_shown(frame, origin) or buttons_hidden(frame, origin) or \
                    headline_pixels(frame, origin) != idle:
                return True
            time.sleep(0.3)
    return False



def run_case(session, run):
    """Runs one window case, run(session), and ends its session whatever
    happens; 0 when every check passed, 1 otherwise (its prefix then kept)."""
    try:
        run(session)
    except Exception as e:  # a broken step fails the case, and the clean-up still runs
        session.fail.check(False, "the case ran to its end (%s: %s)" % (type(e).__name__, e))
    finally:
        session.finish()
    print("screenshots and log: " + session.artefacts)
    if session.fail.items:
        print("%d check(s) failed (prefix kept: %s)" % (len(session.fail.items), session.prefix))
        return 1
    session.discard()
    print("all checks passed")
    return 0


def cases_main(script, cases, args):
    """The command line of a script of window cases, each case (size,
    locale, run[, Session options]): --list prints their names; <build dir>
    <case> runs one. --exe <program> <label> runs the case with that file as
    C:\\bin\\cleanup.exe (a signed copy of the build's, an older build),
    under the name <case>.<label>: a prefix and artefacts of its own."""
    if args == ["--list"]:
        print("\n".join(cases))
        return 0
    exe = label = None
    if len(args) == 5 and args[2] == "--exe":
        exe, label = os.path.abspath(args[3]), args[4]
        args = args[:2]
    if len(args) != 2 or args[1] not in cases:
        print("usage: %s <build dir> <case> [--exe <program> <label>] | --list; cases: %s"
              % (script, " ".join(cases)))
        return 2
    size, locale, run = cases[args[1]][:3]
    options = dict(cases[args[1]][3]) if len(cases[args[1]]) > 3 else {}
    name = args[1]
    if exe:
        name = args[1] + "." + label
        options["exe"] = exe
    return run_case(Session(args[0], name, size, locale, **options), run)
