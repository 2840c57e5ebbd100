"""The Wine end-to-end harness: an X display, Wine prefixes, the driver, the builder.

One test run (one pytest process) starts one Xvfb display and makes sure an initialised
Wine prefix is cached under the build tree; every test gets a copy of that prefix, a HOME
of its own whose ALSA configuration records the wave device into a raw file, and a
driver bound to both. Every wait has a timeout, and everything started is ended when the
test (or the run) is over. tests/e2e/README.md shows how to use it.
"""

import array
import fcntl
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]

# Seconds; a wait that has no timeout of its own takes this one.
DEFAULT_TIMEOUT = 20
PREFIX_INIT_TIMEOUT = 180

# Wine must not offer to install its .NET and HTML engines: those dialogs would look
# like the program's own windows.
DLL_OVERRIDES = "mscoree,mshtml="

# Bump when the way the cached prefix is made changes, so that old caches are remade.
PREFIX_RECIPE = "2: win32, X11 Driver Managed=N, no crash dialog"

# Files of the prefix that Wine only ever reads; copies of the cached prefix share them
# by hard link, everything else (registry, ini files, folders) is copied.
SHARED_SUFFIXES = {".dll", ".exe", ".drv", ".sys", ".acm", ".ocx", ".cpl", ".tlb", ".ax",
                   ".ds", ".nls", ".ttf", ".fon", ".msstyles", ".mui", ".com", ".vxd"}


class HarnessError(RuntimeError):
    """The harness could not do what a test asked (not a finding about the program)."""


# ---------------------------------------------------------------------------- locations

def _env_path(name, fallback=None):
    value = os.environ.get(name)
    if value:
        return Path(value)
    return fallback


class Programs:
    """Where the programs under test are: the install tree (KALEIDRA_DIST), the Win32
    build tree (KALEIDRA_WIN32_BUILD) and the builder (KALEIDRA_BUILDER, else the one
    in the install tree)."""

    def __init__(self):
        self.dist = _env_path("KALEIDRA_DIST", REPO / "dist")
        self.win32_build = _env_path("KALEIDRA_WIN32_BUILD", REPO / "build" / "win32")
        self.builder = _env_path("KALEIDRA_BUILDER", self.dist / "bin" / "kaleidra")
        self.player = self.dist / "share" / "kaleidra" / "player.exe"
        self.driver = self.test_program("e2e_driver", folder="driver")
        self.cache = _env_path("KALEIDRA_E2E_CACHE", REPO / "build" / "e2e-cache")

    def test_program(self, name, folder=None):
        """A test-only Win32 program of tests/e2e/<folder>/ in the Win32 build tree."""
        return self.win32_build / "tests" / "e2e" / (folder or name) / (name + ".exe")

    @staticmethod
    def require(path, what):
        if not Path(path).is_file():
            raise HarnessError(f"{what} not found: {path} (build it first, see tests/e2e/README.md)")
        return Path(path)


def windows_path(path):
    """The path as Windows programs under Wine see it (drive Z: is the Unix root)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


# ------------------------------------------------------------------------------ display

class Display:
    """An Xvfb server on a display number of its own choosing (-displayfd), so that
    several test runs can run side by side."""

    def __init__(self, size="1024x768x24"):
        read_end, write_end = os.pipe()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=self.log, stderr=self.log, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise HarnessError("Xvfb did not report its display in time")
                chunk = os.read(read_end, 16)
                if not chunk:
                    self.log.seek(0)
                    raise HarnessError("Xvfb ended: " + self.log.read().decode(errors="replace"))
                number += chunk
        except BaseException:
            self.close()
            raise
        finally:
            os.close(read_end)
        self.name = ":" + number.decode().strip()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)
        self.log.close()


# ------------------------------------------------------------------------------- prefix

def _wine_version():
    return subprocess.run(["wine", "--version"], capture_output=True, text=True,
                          timeout=DEFAULT_TIMEOUT).stdout.strip()


def _base_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = DLL_OVERRIDES
    env.pop("DISPLAY", None)
    return env


def _wait_for_wineserver(env, timeout):
    """Waits until the prefix's wineserver has ended (it saves the registry then)."""
    subprocess.run(["wineserver", "-w"], env=env, timeout=timeout,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def prefix_template(cache):
    """The initialised Wine prefix cached under `cache`, made once (under a lock, since
    parallel runs share the cache) and remade when Wine or the recipe changes."""
    cache = Path(cache)
    cache.mkdir(parents=True, exist_ok=True)
    template = cache / "wineprefix"
    stamp_text = f"{_wine_version()}\n{PREFIX_RECIPE}\n"
    with open(cache / "wineprefix.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        stamp = template / ".kaleidra-stamp"
        if stamp.is_file() and stamp.read_text() == stamp_text:
            return template
        fresh = Path(tempfile.mkdtemp(prefix="wineprefix.", dir=cache))
        env = _base_env()
        env["WINEPREFIX"] = str(fresh)
        env["WINEARCH"] = "win32"
        try:
            subprocess.run(["wine", "wineboot", "--init"], env=env, timeout=PREFIX_INIT_TIMEOUT,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            # Without a window manager Wine waits up to 2 s whenever a captioned window
            # is hidden; unmanaged windows avoid that wait.
            subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v",
                            "Managed", "/d", "N", "/f"], env=env, timeout=DEFAULT_TIMEOUT,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            # A program that crashes ends at once, with Wine's backtrace on its standard
            # error stream, instead of waiting behind the debugger's dialog.
            subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v",
                            "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f"], env=env,
                           timeout=DEFAULT_TIMEOUT, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            _wait_for_wineserver(env, PREFIX_INIT_TIMEOUT)
            if not (fresh / "system.reg").is_file():
                raise HarnessError(f"wineboot made no registry in {fresh}")
            (fresh / ".kaleidra-stamp").write_text(stamp_text)
        except BaseException:
            subprocess.run(["wineserver", "-k"], env=env, timeout=DEFAULT_TIMEOUT)
            shutil.rmtree(fresh, ignore_errors=True)
            raise
        if template.exists():
            shutil.rmtree(template)
        fresh.rename(template)
        return template


def _copy_prefix(template, target):
    def copy(source, destination):
        if Path(source).suffix.lower() in SHARED_SUFFIXES:
            try:
                os.link(source, destination)
                return
            except OSError:  # another file system: copy after all
                pass
        shutil.copy2(source, destination)
    # Shared lock: a run that remakes the cached prefix waits until no copy is under way.
    with open(Path(template).parent / "wineprefix.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_SH)
        shutil.copytree(template, target, symlinks=True, copy_function=copy)


# ----------------------------------------------------------------------------- registry

def _parse_reg_query(text):
    """`wine reg query KEY` output: {name: (type, value)}; REG_DWORD values as ints,
    the default value under the name ""."""
    values = {}
    for line in text.splitlines():
        if not line.startswith("    "):
            continue
        parts = line.strip().split(None, 2)
        if len(parts) < 2 or not parts[1].startswith("REG_"):
            continue
        name, kind = parts[0], parts[1]
        data = parts[2] if len(parts) > 2 else ""
        if name == "(Default)":
            name = ""
        if kind in ("REG_DWORD", "REG_QWORD") and data.startswith("0x"):
            data = int(data, 16)
        values[name] = (kind, data)
    return values


# --------------------------------------------------------------------------- processes

class Result:
    def __init__(self, code, stdout, stderr):
        self.code = code
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        return f"Result(code={self.code}, stdout={self.stdout!r}, stderr={self.stderr!r})"


class WineProcess:
    """A program started under Wine without waiting for it."""

    def __init__(self, command, env, cwd):
        self.what = " ".join(command[1:])
        self.stdout = self.stderr = None
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self.popen = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                      stdout=self._out, stderr=self._err,
                                      start_new_session=True)

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """The exit code as `wine` reports it (the low 8 bits: -1 arrives as 255); the
        output is in `stdout` and `stderr` afterwards."""
        try:
            self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.what} still running after {timeout} s") from None
        self._collect()
        return self.popen.returncode

    def _collect(self):
        if self.stdout is None:
            self._out.seek(0)
            self._err.seek(0)
            self.stdout = self._out.read().decode(errors="replace")
            self.stderr = self._err.read().decode(errors="replace")
            self._out.close()
            self._err.close()

    def running(self):
        return self.popen.poll() is None

    def kill(self):
        if self.popen.poll() is None:
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.popen.wait(timeout=DEFAULT_TIMEOUT)
        self._collect()


def _recording_home(home, sound_file):
    """A HOME whose .asoundrc appends everything played on the wave device to
    `sound_file` (16-bit raw samples, no header)."""
    home = Path(home)
    home.mkdir(parents=True, exist_ok=True)
    if "%" not in Path(sound_file).name:  # a file per format is made by the first stream
        Path(sound_file).write_bytes(b"")
    (home / ".asoundrc").write_text(
        "pcm.!default {\n"
        "  type file\n"
        '  slave.pcm "null"\n'
        f"  file \"|cat >> '{sound_file}'\"\n"
        '  format "raw"\n'
        "}\n")


class Wine:
    """One test's Wine: a copy of the cached prefix, a HOME whose .asoundrc appends
    everything played on the wave device to `sound_file` (16-bit raw samples, no header),
    the run's display, and the driver.

    `prefix` puts the copy in that folder (made anew) instead of a temporary one, and
    `keep_prefix` leaves it there at close(). `sound_name` may hold ALSA's "%r" (rate)
    and "%c" (channels): each stream then lands in the file of its own format."""

    def __init__(self, workdir, template, display, programs, prefix=None, keep_prefix=False,
                 sound_name="sound.raw"):
        self.workdir = Path(workdir)
        self.programs = programs
        self.keep_prefix = keep_prefix
        if prefix is None:
            self.prefix = Path(tempfile.mkdtemp(prefix="kaleidra-e2e-prefix."))
        else:
            self.prefix = Path(prefix)
            self.prefix.parent.mkdir(parents=True, exist_ok=True)
        self.processes = []
        try:
            shutil.rmtree(self.prefix, ignore_errors=prefix is not None)
            _copy_prefix(template, self.prefix)
            self.home = self.workdir / "home"
            self.sound_file = self.workdir / sound_name
            _recording_home(self.home, self.sound_file)
            self.env = _base_env()
            self.env.update(WINEPREFIX=str(self.prefix), HOME=str(self.home),
                            DISPLAY=display.name)
            # A server that outlives each call keeps later calls quick (~0.2 s instead of
            # ~1 s); it ends itself a minute after the last client if close() is missed.
            subprocess.run(["wineserver", "-p60"], env=self.env, timeout=DEFAULT_TIMEOUT)
        except BaseException:
            shutil.rmtree(self.prefix, ignore_errors=True)
            raise
        self.driver = Driver(self)

    # Paths inside the prefix.
    @property
    def windows_dir(self):
        return self.prefix / "drive_c" / "windows"

    def command(self, program, *args):
        return ["wine", str(program), *[str(a) for a in args]]

    def run(self, program, *args, timeout=DEFAULT_TIMEOUT, check=False):
        """Runs a program to its end. Result.code is `wine`'s exit status, the low 8 bits
        of the Windows exit code (-1 gives 255); `exit_code` gives all 32 bits."""
        process = self.start(program, *args)
        try:
            code = process.wait(timeout)
        except TimeoutError:
            self.kill_all()
            raise
        finally:
            self.processes.remove(process)
        result = Result(code, process.stdout, process.stderr)
        if check and result.code != 0:
            raise HarnessError(f"{program} failed: {result}")
        return result

    def start(self, program, *args, env=None):
        """Starts a program and returns at once; the test's end kills it if it is left.
        Its output goes to files, not pipes: Wine's own background processes inherit
        the handles and would hold a pipe open long after the program has ended. `env`
        replaces the test's environment (see `recording_env`)."""
        process = WineProcess(self.command(program, *args), env or self.env, self.workdir)
        self.processes.append(process)
        return process

    def exit_code(self, program, *args, timeout=DEFAULT_TIMEOUT):
        """The full 32-bit exit code (GetExitCodeProcess, unsigned: -1 is 4294967295)."""
        report = self.driver.run(program, *args, timeout=timeout)
        if report["terminated"]:
            raise TimeoutError(f"{program} still running after {timeout} s")
        return report["exit"]

    # Registry.
    def reg_add(self, key, name, data, kind="REG_DWORD"):
        self.run("reg", "add", key, "/v", name, "/t", kind, "/d", str(data), "/f", check=True)

    def reg_query(self, key):
        """{value name: (type, data)} of KEY, or None when the key does not exist."""
        result = self.run("reg", "query", key)
        if result.code != 0:
            return None
        return _parse_reg_query(result.stdout)

    def reg_delete(self, key):
        self.run("reg", "delete", key, "/f")

    # Sound.
    def recording_env(self, name):
        """(env, sound file): the test's environment with a HOME of its own, `name`, whose
        wave device records into a file of its own, for a second program that plays at
        the same time as the first (each Wine process reads its own HOME's .asoundrc)."""
        sound_file = self.workdir / f"{name}.raw"
        _recording_home(self.workdir / name, sound_file)
        return dict(self.env, HOME=str(self.workdir / name)), sound_file

    def recorded_samples(self, sound_file=None):
        """The samples recorded so far, at once (while a program still plays)."""
        data = Path(sound_file or self.sound_file).read_bytes()
        samples = array.array("h")
        samples.frombytes(data[:len(data) & ~1])
        return samples

    def wait_for_samples(self, count, timeout=DEFAULT_TIMEOUT, sound_file=None):
        """Waits until at least `count` samples have been recorded; answers the time it
        took. Raises TimeoutError with the count reached."""
        path = Path(sound_file or self.sound_file)
        start = time.monotonic()
        while path.stat().st_size < 2 * count:
            if time.monotonic() - start > timeout:
                raise TimeoutError(f"{path.stat().st_size // 2} of {count} samples recorded in {timeout} s")
            time.sleep(0.02)
        return time.monotonic() - start

    def captured_samples(self, settle=0.3, timeout=DEFAULT_TIMEOUT):
        """Every 16-bit sample played on the wave device so far, interleaved as played;
        waits until the recording has stopped growing for `settle` seconds."""
        deadline = time.monotonic() + timeout
        size, since = -1, time.monotonic()
        while True:
            now_size = self.sound_file.stat().st_size
            if now_size != size:
                size, since = now_size, time.monotonic()
            elif time.monotonic() - since >= settle:
                break
            if time.monotonic() > deadline:
                raise TimeoutError("the sound recording kept growing")
            time.sleep(0.05)
        samples = array.array("h")
        data = self.sound_file.read_bytes()
        samples.frombytes(data[:len(data) & ~1])
        return samples

    # Clean-up.
    def kill_all(self):
        for process in self.processes:
            process.kill()
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=DEFAULT_TIMEOUT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        try:
            self.kill_all()
            try:
                _wait_for_wineserver(self.env, DEFAULT_TIMEOUT)
            except subprocess.TimeoutExpired:
                pass
        finally:
            if not self.keep_prefix:
                shutil.rmtree(self.prefix, ignore_errors=True)


# ------------------------------------------------------------------------------- driver

class Driver:
    """The Win32 driver program (tests/e2e/driver) run in the test's Wine. Each call is
    one run of the driver; its JSON lines come back as dicts."""

    def __init__(self, wine):
        self.wine = wine
        self._last_error = ""

    def call(self, *args, timeout=DEFAULT_TIMEOUT):
        """Runs the driver command; its JSON lines. Any exit but 0 raises HarnessError."""
        code, lines = self.status(*args, timeout=timeout)
        if code != 0:
            raise HarnessError(f"e2e_driver {' '.join(map(str, args))}: exit {code}: "
                               f"{self._last_error}")
        return lines

    def status(self, *args, timeout=DEFAULT_TIMEOUT):
        """Runs the driver command; (exit code, JSON lines). Exit 1 (not found, timed
        out, program killed) comes back with what was printed; other failures raise."""
        exe = Programs.require(self.wine.programs.driver, "the e2e driver")
        result = self.wine.run(exe, *args, timeout=timeout)
        self._last_error = result.stderr.strip()
        if result.code not in (0, 1):
            raise HarnessError(f"e2e_driver {' '.join(map(str, args))}: exit {result.code}: "
                               f"{self._last_error}")
        lines = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
        return result.code, lines

    @staticmethod
    def _ms(seconds):
        return str(int(seconds * 1000))

    @staticmethod
    def _filters(cls, title):
        args = []
        if cls is not None:
            args += ["--class", cls]
        if title is not None:
            args += ["--title", title]
        return args

    def windows(self, visible=False, cls=None, title=None):
        """Top-level windows in Z order: hwnd, class, title, rect [l, t, r, b], style,
        exstyle, visible, id, owner (0 for none), pid."""
        args = ["windows", *self._filters(cls, title)]
        if visible:
            args.append("--visible")
        return self.call(*args)

    def wait_window(self, cls=None, title=None, visible=True, timeout=10, gone=False):
        """The first matching top-level window, or None after the timeout. With
        gone=True: waits until none is left and answers True or False."""
        args = ["wait-window", *self._filters(cls, title), "--timeout", self._ms(timeout)]
        if visible:
            args.append("--visible")
        if gone:
            args.append("--gone")
        code, lines = self.status(*args, timeout=timeout + DEFAULT_TIMEOUT)
        if gone:
            return code == 0
        return lines[0] if code == 0 and lines else None

    def message_box(self, press=None, title=None, timeout=10, process=None):
        """Waits for a message box; answers its window fields plus caption, text,
        buttons [{id, text}] and the id it pressed. `press` is a button's text ("OK")
        or id. Raises TimeoutError when none appears, at once when `process` (a
        WineProcess) has ended without one."""
        args = ["msgbox"]
        if title is not None:
            args += ["--title", title]
        if press is not None:
            args += ["--press", str(press)]
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            # With a process to watch, look in short rounds and check it in between.
            round_ = max(0.0, min(left, 1.0) if process is not None else left)
            ended = process is not None and not process.running()
            code, lines = self.status(*args, "--timeout", self._ms(round_),
                                      timeout=round_ + DEFAULT_TIMEOUT)
            if lines:
                if code != 0:  # found, but without the button to press
                    raise HarnessError(f"message box without button {press!r}: {lines[0]}")
                return lines[0]
            if ended:
                raise TimeoutError(f"{process.what} ended without a message box")
            if time.monotonic() >= deadline:
                raise TimeoutError(f"no message box within {timeout} s")

    def dialog(self, title=None, cls=None, hwnd=None, timeout=10):
        """A dialog (class #32770 unless told) with its controls: id, class, text, style,
        rect (dialog client coordinates), visible, enabled, and checked / selected /
        count / pos where the control has them."""
        args = ["dialog", "--timeout", self._ms(timeout), *self._filters(cls, title)]
        if hwnd is not None:
            args += ["--hwnd", str(hwnd)]
        code, lines = self.status(*args, timeout=timeout + DEFAULT_TIMEOUT)
        if code != 0 or not lines:
            raise TimeoutError(f"no dialog within {timeout} s")
        return lines[0]

    def set_control(self, dialog_hwnd, control_id, value):
        """Edit: the text; check box or radio button: 0/1; combo box: the index;
        trackbar or up-down control: the position."""
        return self.call("set", "--hwnd", str(dialog_hwnd), "--id", str(control_id),
                         "--value", str(value))[0]

    def press(self, dialog_hwnd, control_id=None, text=None):
        """Clicks a button of the dialog by id or by its text (without '&')."""
        args = ["press", "--hwnd", str(dialog_hwnd)]
        args += ["--id", str(control_id)] if control_id is not None else ["--text", text]
        return self.call(*args)[0]

    def post(self, hwnd, message, wparam=0, lparam=0):
        self.call("post", "--hwnd", str(hwnd), "--msg", str(message), "--wparam", str(wparam),
                  "--lparam", str(lparam))

    def move_mouse(self, dx, dy, step=4, delay=0.01, settle=0.25):
        """Relative move in steps of at most `step` pixels (exact up to 6), `delay` s
        apart; answers the cursor position before (from_x, from_y) and after (x, y) the
        move, as the driver saw it. The driver first sets the cursor where it is and
        waits `settle` s for the X pointer's echo (0: no setting, no wait)."""
        return self.call("mouse", str(dx), str(dy), "--step", str(step),
                         "--delay", self._ms(delay), "--settle", self._ms(settle))[0]

    def click(self, button="left"):
        self.call("click", button)

    def keys(self, *names):
        """Presses and releases each key in turn: ESC, SPACE, ENTER, TAB, F1..F12, A..Z,
        0..9 or a virtual-key code."""
        self.call("keys", *names)

    def preview(self, program, *args, width=152, height=112, wait=1.0, timeout=5):
        """Creates a parent window with a client area of width x height, starts
        `program args /p HWND`, waits `wait` s, then closes the parent. Answers
        (report, end): report has parent, pid, client rect, running and children (window
        fields plus client_rect and parent); end has exit (32-bit, or None) and
        terminated (True when the program had to be killed `timeout` s after the close)."""
        _, lines = self.status("preview", "--width", str(width), "--height", str(height),
                               "--wait", self._ms(wait), "--timeout", self._ms(timeout), "--",
                               windows_path(program), *map(str, args),
                               timeout=wait + timeout + DEFAULT_TIMEOUT)
        if len(lines) != 2:
            raise HarnessError(f"preview of {program} gave {lines}")
        return lines[0], lines[1]

    def screenshot(self, hwnd=None):
        """The screen, or one window's rectangle of it, as a Bitmap."""
        out = self.wine.workdir / f"screenshot-{time.monotonic_ns()}.bmp"
        args = ["screenshot", windows_path(out)]
        if hwnd is not None:
            args += ["--hwnd", str(hwnd)]
        self.call(*args)
        return Bitmap.load(out)

    def run(self, program, *args, timeout=DEFAULT_TIMEOUT):
        """Runs a program from inside Wine and answers {exit, terminated}: exit is the
        full unsigned 32-bit code."""
        _, lines = self.status("run", "--timeout", self._ms(timeout), "--", windows_path(program),
                               *map(str, args), timeout=timeout + DEFAULT_TIMEOUT)
        if not lines:
            raise HarnessError(f"e2e_driver run {program}: {self._last_error}")
        return lines[-1]


# ------------------------------------------------------------------------------ bitmaps

class Bitmap:
    """An uncompressed 24- or 32-bit BMP file's pixels; pixel(x, y) is (r, g, b), y down."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    @classmethod
    def load(cls, path):
        data = Path(path).read_bytes()
        if data[:2] != b"BM":
            raise HarnessError(f"{path} is no BMP file")
        offset = struct.unpack_from("<I", data, 10)[0]
        width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
        if bits not in (24, 32) or compression not in (0, 3):
            raise HarnessError(f"{path}: {bits}-bit BMP (compression {compression}) not read here")
        step = bits // 8
        stride = (width * step + 3) & ~3
        rows = []
        for y in range(abs(height)):
            source_row = abs(height) - 1 - y if height > 0 else y
            start = offset + source_row * stride
            row = data[start:start + width * step]
            rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, len(row), step)])
        return cls(width, abs(height), rows)

    def pixel(self, x, y):
        return self.rows[y][x]

    def colours(self, left=0, top=0, right=None, bottom=None):
        """{(r, g, b): count} over the rectangle [left, right) x [top, bottom)."""
        right = self.width if right is None else right
        bottom = self.height if bottom is None else bottom
        counts = {}
        for row in self.rows[top:bottom]:
            for colour in row[left:right]:
                counts[colour] = counts.get(colour, 0) + 1
        return counts


# ------------------------------------------------------------------------------ builder

def _toml_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(_toml_value(v) for v in value) + "]"
    text = str(value)
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def manifest_text(manifest):
    """A TOML manifest from a dict: top-level keys, then [defaults] (a dict) if given."""
    lines, tables = [], []
    for key, value in manifest.items():
        if isinstance(value, dict):
            tables.append((key, value))
        else:
            lines.append(f"{key} = {_toml_value(value)}")
    for name, table in tables:
        lines.append(f"\n[{name}]")
        lines += [f"{key} = {_toml_value(value)}" for key, value in table.items()]
    return "\n".join(lines) + "\n"


def build_saver(programs, workdir, manifest, out_name="Test.scr", check=True):
    """Writes `manifest` (a dict, paths relative to `workdir`) as workdir/manifest.toml
    and runs `kaleidra build` onto the player template. Answers the output path, or with
    check=False the CompletedProcess as well."""
    workdir = Path(workdir)
    workdir.mkdir(parents=True, exist_ok=True)
    manifest_path = workdir / "manifest.toml"
    manifest_path.write_text(manifest_text(manifest))
    out = workdir / out_name
    builder = Programs.require(programs.builder, "the kaleidra builder")
    player = Programs.require(programs.player, "the player template")
    done = subprocess.run([str(builder), "build", str(manifest_path), "-o", str(out),
                           "--player", str(player)], capture_output=True, text=True,
                          timeout=DEFAULT_TIMEOUT)
    if check:
        if done.returncode != 0:
            raise HarnessError(f"kaleidra build failed ({done.returncode}): {done.stderr}")
        return out
    return out, done


# ------------------------------------------------------------------- package damage

# Record kinds of the package directory that tests refer to.
KIND_NAME, KIND_TITLE, KIND_README, KIND_BACKGROUND, KIND_LINK = 1, 2, 6, 15, 23
KIND_PICTURE, KIND_SOUND, KIND_MUSIC, KIND_TRACK = 64, 65, 66, 67


def package_directory(path):
    """[(file offset, kind, payload length)] of each directory record before the end record."""
    data = Path(path).read_bytes()
    offset = struct.unpack_from("<I", data, len(data) - 8)[0]
    records = []
    while offset + 24 <= len(data) - 8:
        if data[offset] != 0x2A or data[offset + 1] == 0:
            break
        length = struct.unpack_from("<i", data, offset + 12)[0]
        records.append((offset, data[offset + 1], length))
        offset += 24 + max(length, 0)
    return records


def damage_payload(path, index=1, kind=None):
    """Changes byte `index` of the first payload longer than `index` (of a record of
    `kind`, when given); answers that record's file offset."""
    candidates = [offset for offset, record_kind, length in package_directory(path)
                  if length > index and kind in (None, record_kind)]
    if not candidates:
        raise HarnessError(f"{path}: no payload (kind {kind}) with a byte at index {index}")
    data = bytearray(Path(path).read_bytes())
    data[candidates[0] + 24 + index] ^= 0xFF
    Path(path).write_bytes(bytes(data))
    return candidates[0]


def set_record_byte(path, record, field_offset, value):
    """Sets byte `field_offset` (0 the marker, 1 the kind) of directory record number
    `record` (0 the first) to `value`."""
    directory = package_directory(path)
    if record >= len(directory):
        raise HarnessError(f"{path}: no directory record {record}")
    data = bytearray(Path(path).read_bytes())
    data[directory[record][0] + field_offset] = value
    Path(path).write_bytes(bytes(data))


SCRAMBLE_BYTE = 0x5A


def _payload_checksum(payload):
    total = 0
    for i, byte in enumerate(payload):
        total ^= (i % 255) * byte
    return total & 0xFFFF


def replace_text_payload(path, kind, text):
    """Writes `text` (bytes) over the first text payload of `kind`, as a tampered package
    would hold it: scrambled and with a matching checksum, so that the player reads it.
    The new text is padded with zeros to the old payload's length, which it may not pass."""
    records = [(offset, length) for offset, record_kind, length in package_directory(path)
               if record_kind == kind]
    if not records:
        raise HarnessError(f"{path}: no record of kind {kind}")
    offset, length = records[0]
    if len(text) > length:
        raise HarnessError(f"{path}: {text!r} is longer than the payload's {length} bytes")
    payload = text + bytes(length - len(text))
    data = bytearray(Path(path).read_bytes())
    data[offset + 24:offset + 24 + length] = bytes(b ^ SCRAMBLE_BYTE for b in payload)
    struct.pack_into("<H", data, offset + 16, _payload_checksum(payload))
    Path(path).write_bytes(bytes(data))


def damage_trailer(path):
    """Makes the second trailer copy of the directory offset differ from the first."""
    data = bytearray(Path(path).read_bytes())
    second = struct.unpack_from("<I", data, len(data) - 4)[0]
    struct.pack_into("<I", data, len(data) - 4, second + 1)
    Path(path).write_bytes(bytes(data))


# -------------------------------------------------------------------------------- media

class Media:
    """Media files made at test time by Debian's tools, in `folder`."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)

    def _run(self, *command, **kwargs):
        done = subprocess.run([str(c) for c in command], capture_output=True,
                              timeout=DEFAULT_TIMEOUT, **kwargs)
        if done.returncode != 0:
            raise HarnessError(f"{command[0]} failed: {done.stderr.decode(errors='replace')}")

    def jpeg(self, name="picture.jpg", width=64, height=48, colour="#FF0000", *extra):
        """A solid JPEG made by ImageMagick; `extra` options go before the output name
        (for instance "-interlace", "Plane" or "-colorspace", "Gray")."""
        path = self.folder / name
        self._run("convert", "-size", f"{width}x{height}", f"xc:{colour}", *extra,
                  "-quality", "95", path)
        return path

    def wav(self, name="clip.wav", seconds=0.25, rate=22050, channels=1, frequency=440):
        """A 16-bit sine clip made by sox."""
        path = self.folder / name
        self._run("sox", "-n", "-r", rate, "-c", channels, "-b", "16", "-e", "signed-integer",
                  path, "synth", seconds, "sine", frequency, "vol", "0.5")
        return path

    def midi(self, name="piece.mid", notes=(60, 64, 67), ticks=96):
        """A format-0 MIDI file of a few quarter notes, made by csvmidi."""
        rows = ["0, 0, Header, 0, 1, 96", "1, 0, Start_track",
                "1, 0, Tempo, 500000", "1, 0, Program_c, 0, 0"]
        time_ = 0
        for note in notes:
            rows.append(f"1, {time_}, Note_on_c, 0, {note}, 100")
            time_ += ticks
            rows.append(f"1, {time_}, Note_off_c, 0, {note}, 0")
        rows += [f"1, {time_}, End_track", "0, 0, End_of_file"]
        csv = self.folder / (name + ".csv")
        csv.write_text("\n".join(rows) + "\n")
        path = self.folder / name
        self._run("csvmidi", csv, path)
        return path

    def mp3(self, name="track.mp3", seconds=0.5, rate=44100, channels=2, bitrate=128,
            frequency=440, *lame_options):
        """An MP3 track: a sox sine encoded by lame."""
        wav = self.folder / (name + ".wav")
        self._run("sox", "-n", "-r", rate, "-c", channels, "-b", "16", "-e", "signed-integer",
                  wav, "synth", seconds, "sine", frequency, "vol", "0.5")
        path = self.folder / name
        self._run("lame", "--quiet", "-b", bitrate, *lame_options, wav, path)
        return path

    def mp2(self, name="track.mp2", seconds=0.5, rate=44100, channels=2, bitrate=192,
            frequency=440, *twolame_options):
        """A layer II track: a sox sine encoded by twolame."""
        wav = self.folder / (name + ".wav")
        self._run("sox", "-n", "-r", rate, "-c", channels, "-b", "16", "-e", "signed-integer",
                  wav, "synth", seconds, "sine", frequency, "vol", "0.5")
        path = self.folder / name
        self._run("twolame", "--quiet", "-b", bitrate, *twolame_options, wav, path)
        return path

    def text(self, name="readme.txt", content="Read me.\r\n"):
        path = self.folder / name
        path.write_text(content)
        return path
