#!/usr/bin/python3
"""The built program as a native Wayland client under a headless sway, driven from outside.

sway refuses to run as root: as root (CI) the compositor, its session bus, the pointer and the
program run as `nobody`, in a private folder made for that user (runtime folder 0700, HOME). The
pointer and keyboard are wayvnc's virtual devices, driven over its Unix socket with a few RFB
messages; sway then has a seat with a pointer, as a desktop has. Checked from outside: the
window maps floating at its own size (swaymsg), the history list shows the plays the database
holds (read over AT-SPI as that user; a grim screenshot is kept), a press on the right edge and
a drag resize the window (sway resizes a window only on the client's request, so the size it
reports proves startSystemResize reached it), a drag of the title bar moves it, and Ctrl+Q quits
with code 0 and the log's last entry. Exits 77 (skipped) when the tools or an unprivileged user
are missing.
"""
import argparse
import json
import os
import pwd
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import traceback

from window_common import PLAYING, Failure, Profile, await_station, log_messages, plays, start_station, wait_for

SKIP = 77
SIZE = (1000, 720)
# A crash or an error the program reported about itself, in its output or its log.
CRASH_MARKS = ("[uncaught]", "[ui-error]", "[zone-error]", "Segmentation fault", "Aborted", "core dumped")


class Pointer:
    """wayvnc's virtual pointer and keyboard, over its Unix socket (RFB 3.8, no authentication)."""

    def __init__(self, path):
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.connect(path)
        self._socket.settimeout(10)
        if not self._read(12).startswith(b"RFB 003."):
            raise Failure("wayvnc does not speak RFB")
        self._socket.sendall(b"RFB 003.008\n")
        if 1 not in self._read(self._read(1)[0]):
            raise Failure("wayvnc asks for authentication")
        self._socket.sendall(bytes([1]))
        if struct.unpack(">I", self._read(4))[0] != 0:
            raise Failure("wayvnc refused the connection")
        self._socket.sendall(bytes([1]))  # shared
        self._read(20)
        self._read(struct.unpack(">I", self._read(4))[0])
        self._buttons = 0
        self.x, self.y = 0, 0

    def _read(self, size):
        data = b""
        while len(data) < size:
            chunk = self._socket.recv(size - len(data))
            if not chunk:
                raise Failure("wayvnc closed the connection")
            data += chunk
        return data

    def _send(self):
        self._socket.sendall(struct.pack(">BBHH", 5, self._buttons, self.x, self.y))
        time.sleep(0.15)

    def move(self, x, y, steps=6):
        """Glides there, so that handlers see a drag rather than a jump."""
        start_x, start_y = self.x, self.y
        for i in range(1, steps + 1):
            self.x = round(start_x + (x - start_x) * i / steps)
            self.y = round(start_y + (y - start_y) * i / steps)
            self._send()

    def press(self):
        self._buttons = 1
        self._send()

    def release(self):
        self._buttons = 0
        self._send()

    def keys(self, *keysyms):
        for keysym in keysyms:
            self._socket.sendall(struct.pack(">BBxxI", 4, 1, keysym))
        for keysym in reversed(keysyms):
            self._socket.sendall(struct.pack(">BBxxI", 4, 0, keysym))

    def close(self):
        self._socket.close()


def read_rows():
    """Run as the session's user: the history rows on screen, as JSON on stdout."""
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    app = next((a for a in apps if a is not None and a.name == "rozedoz"), None)
    rows = []

    def walk(node, depth, inside_list):
        if node is None or depth > 40:
            return
        role = node.getRole()
        if inside_list and role == pyatspi.ROLE_LIST_ITEM and node.getState().contains(pyatspi.STATE_SHOWING):
            rows.append(node.name)
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1, inside_list or role == pyatspi.ROLE_LIST)
    walk(app, 0, False)
    print(json.dumps(rows if app is not None else None))
    return 0


def window_rect(swaymsg):
    tree = json.loads(subprocess.run(swaymsg + ["-t", "get_tree"], check=True, capture_output=True,
                                     text=True).stdout)
    found = []

    def walk(node):
        if node.get("app_id") == "orvo-rozedoz":
            found.append(node)
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)
    walk(tree)
    if not found:
        return None
    node = found[0]
    rect = node["rect"]
    return {"x": rect["x"], "y": rect["y"], "width": rect["width"], "height": rect["height"],
            "floating": node.get("type") == "floating_con", "shell": node.get("shell")}


def tools_missing():
    return [tool for tool in ("sway", "swaymsg", "wayvnc", "dbus-daemon", "setpriv") if not shutil.which(tool)]


def private_base():
    """A folder the unprivileged user can reach (/tmp may be closed to others)."""
    for base in (os.environ.get("TMPDIR"), "/var/tmp", "/dev/shm", tempfile.gettempdir()):
        if not base or not os.path.isdir(base):
            continue
        path, reachable = os.path.abspath(base), True
        while True:
            if not os.stat(path).st_mode & 0o001:
                reachable = False
                break
            if path == "/":
                break
            path = os.path.dirname(path)
        if reachable:
            return base
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--station", required=True, help="local_station.py")
    parser.add_argument("--artifacts", help="folder for the screenshot")
    parser.add_argument("--read-rows", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.read_rows:
        return read_rows()

    missing = tools_missing()
    if missing:
        print("SKIP: missing " + ", ".join(missing), file=sys.stderr)
        return SKIP
    as_root = os.geteuid() == 0
    # Whatever happens to the test, its children get SIGTERM when it goes.
    run_as = ["setpriv", "--pdeathsig", "TERM"]
    base = tempfile.gettempdir()
    if as_root:
        try:
            user = pwd.getpwnam("nobody")
        except KeyError:
            print("SKIP: sway refuses root and there is no user nobody to run it as", file=sys.stderr)
            return SKIP
        base = private_base()
        run_as += [f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]
        reach = ["sh", "-c", 'test -x "$0" && test -r "$1"', args.program, os.path.abspath(__file__)]
        if base is None or subprocess.run(run_as + ["--"] + reach).returncode != 0:
            print(f"SKIP: user nobody cannot reach {args.program}, this script or a private folder",
                  file=sys.stderr)
            return SKIP
    run_as.append("--")

    root = tempfile.mkdtemp(prefix="orvo-wayland-", dir=base)
    runtime = os.path.join(root, "runtime")
    listener = Profile(os.path.join(root, "home"))
    home, data, config = listener.home, listener.data, listener.config
    os.makedirs(runtime)
    sway_config = os.path.join(home, "sway.conf")
    with open(sway_config, "w") as conf:
        # Floating, as a desktop's stacking window; sway resizes and moves only floating windows
        # by the client's request.
        conf.write("output HEADLESS-1 resolution 1280x1024\nxwayland disable\n"
                   "for_window [app_id=\"orvo-rozedoz\"] floating enable\n")
    log_path, db_path = listener.log_path, listener.db_path

    station = start_station(args.station, listener, 300)
    started = []  # (name, process), stopped in reverse order
    program = None
    sway_log = None
    program_output = os.path.join(root, "program.out")
    try:
        await_station(station)
        for folder in (root, runtime):
            os.chmod(folder, 0o700)
        if as_root:
            for folder, _, files in os.walk(root):
                for name in [folder] + [os.path.join(folder, f) for f in files]:
                    os.chown(name, user.pw_uid, user.pw_gid)

        env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": runtime, "XDG_DATA_HOME": data,
               "XDG_CONFIG_HOME": config, "LANG": "C.UTF-8"}
        bus = subprocess.Popen(run_as + ["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                         f"--address=unix:path={runtime}/bus"],
                               env=env, stdout=subprocess.PIPE, text=True)
        started.append(("dbus-daemon", bus))
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        sway_log = open(os.path.join(root, "sway.log"), "w")
        sway = subprocess.Popen(run_as + ["sway", "-c", sway_config],
                                env=dict(env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                                         WLR_RENDERER="pixman"),
                                stdout=sway_log, stderr=subprocess.STDOUT)
        started.append(("sway", sway))
        ipc = wait_for("sway's IPC socket",
                       lambda: [os.path.join(runtime, f) for f in os.listdir(runtime) if f.startswith("sway-ipc.")],
                       30)[0]
        display = wait_for("sway's Wayland socket",
                           lambda: [f for f in os.listdir(runtime) if f.startswith("wayland-") and
                                    not f.endswith(".lock")], 30)[0]
        env.update(WAYLAND_DISPLAY=display, XDG_SESSION_TYPE="wayland")
        swaymsg = ["swaymsg", "-s", ipc]
        vnc_socket = os.path.join(runtime, "vnc.sock")
        vnc = subprocess.Popen(run_as + ["wayvnc", "--unix-socket", vnc_socket], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(("wayvnc", vnc))
        pointer = wait_for("wayvnc's socket", lambda: Pointer(vnc_socket), 30)
        seat = json.loads(subprocess.run(swaymsg + ["-t", "get_seats"], check=True, capture_output=True,
                                         text=True).stdout)[0]
        if not seat["capabilities"] & 1:
            raise Failure("the seat has no pointer")

        # The program as a desktop starts it: no platform chosen, a Wayland display given.
        with open(program_output, "w") as output:
            program = subprocess.Popen(run_as + [args.program],
                                       env=dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"),
                                       stdout=output, stderr=subprocess.STDOUT)

        rect = wait_for("the window in sway's tree", lambda: window_rect(swaymsg), 60)
        if rect["shell"] != "xdg_shell":
            raise Failure(f"the window is not a native Wayland window: {rect}")
        if (rect["width"], rect["height"]) != SIZE or not rect["floating"]:
            raise Failure(f"the window mapped at {rect}, not floating at {SIZE}")
        print(f"mapped: {rect}")

        wait_for("the log to show playing", lambda: any(m.startswith(PLAYING) for m in log_messages(log_path)), 60)
        reader = run_as + [sys.executable, "-B", os.path.abspath(__file__), "--program", args.program,
                           "--station", args.station, "--read-rows"]

        def rows_match_database():
            recorded = plays(db_path)
            shown = json.loads(subprocess.run(reader, env=env, capture_output=True, text=True, timeout=60).stdout)
            return shown if shown and recorded and shown == recorded[:len(shown)] else None
        shown = wait_for("the history list to show the recorded plays", rows_match_database, 60)
        print(f"history rows shown: {shown[:3]}")
        if args.artifacts and shutil.which("grim"):
            shot = os.path.join(root, "window_wayland.png")
            subprocess.run(run_as + ["grim", shot], env=env, check=False)
            if os.path.exists(shot):
                os.makedirs(args.artifacts, exist_ok=True)
                shutil.copy(shot, os.path.join(args.artifacts, "window_wayland.png"))

        # The right edge, pressed and dragged 120 px further right.
        left, top = rect["x"], rect["y"]
        edge_x, middle_y = left + rect["width"] - 3, top + rect["height"] // 2
        pointer.move(edge_x - 200, middle_y)
        pointer.move(edge_x, middle_y, steps=3)
        pointer.press()
        pointer.move(edge_x + 120, middle_y + 10)
        pointer.release()
        resized = wait_for("the compositor to resize the window",
                           lambda: (r := window_rect(swaymsg)) and r["width"] >= SIZE[0] + 100 and r, 15)
        if resized["height"] != SIZE[1] or resized["x"] != left:
            raise Failure(f"a drag of the right edge changed more than the width: {resized}")
        print(f"resized from the right edge: {SIZE[0]} -> {resized['width']} px wide")

        # The title bar's empty middle, dragged: the compositor moves the window.
        grab_x, grab_y = left + 320, top + 28
        pointer.move(grab_x, grab_y)
        pointer.press()
        pointer.move(grab_x - 60, grab_y + 50, steps=8)
        pointer.release()
        moved = wait_for("the compositor to move the window",
                         lambda: (r := window_rect(swaymsg)) and (r["x"], r["y"]) != (left, top) and r, 15)
        if moved["x"] >= left or moved["y"] <= top:
            raise Failure(f"the drag went left and down, the window to {moved}")
        print(f"moved by the title bar: ({left}, {top}) -> ({moved['x']}, {moved['y']})")

        pointer.keys(0xFFE3, ord("q"))  # Ctrl+Q
        try:
            code = program.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure("Ctrl+Q did not end the program")
        program = None
        messages = log_messages(log_path)
        if code != 0:
            raise Failure(f"the program exited with {code}")
        if not messages or messages[-1] != "[desktop] shutdown complete":
            raise Failure("the last log entry is " + (repr(messages[-1]) if messages else "missing"))
        with open(program_output, encoding="utf-8", errors="replace") as output:
            crashes = [line for line in output.read().splitlines() + messages
                       if any(mark in line for mark in CRASH_MARKS)]
        if crashes:
            raise Failure(f"a crash in the output: {crashes[0]!r}")
        print("quit: exit code 0, last log entry in the file, no crash line")
        pointer.close()
        return 0
    except Exception as failure:
        if isinstance(failure, Failure):
            print("FAIL:", failure, file=sys.stderr)
        else:
            traceback.print_exc()
        for line in log_messages(log_path)[-30:]:
            print("  log:", line, file=sys.stderr)
        for name in ("program.out", "sway.log"):
            path = os.path.join(root, name)
            if os.path.exists(path):
                with open(path, errors="replace") as text:
                    for line in text.read().splitlines()[-15:]:
                        print(f"  {name}:", line, file=sys.stderr)
        return 1
    finally:
        for process in ([program] if program else []) + [p for _, p in reversed(started)]:
            process.terminate()
            try:
                process.wait(20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if sway_log:
            sway_log.close()
        station.stdin.close()
        try:
            station.wait(10)
        except subprocess.TimeoutExpired:
            station.kill()
            station.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
