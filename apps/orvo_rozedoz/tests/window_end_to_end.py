#!/usr/bin/python3
"""The built program as a listener uses it, driven from outside through its accessibility tree.

Runs under its own session bus and X server (dbus-run-session and xvfb-run, see CMakeLists.txt).
It starts the local station on free loopback ports, starts the program with a fresh profile whose
station file names that station, and auto play, and then, as a screen reader user would, reads the history
list, types a search, likes the track on air and quits with the power button. Everything it
asserts is read from outside: the accessibility tree, the log file and the history database.
"""
import argparse
import json
import os
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import traceback

import pyatspi

from window_common import (PLAYING, Failure, Profile, SoundServer, await_station, log_messages, plays,
                           start_station, wait_for)

TRACK_CHANGED = "[metadata] track changed previous="
COVER_DECISION = "[metadata] refresh done trigger="
TRACK_START = "[timeshift] track starts at "
HEARD = "[timeshift] heard track="
PLAY_AGAIN = "[timeshift] play again track="
PAUSE_RECORDING = "[player] pause keeps recording at="
RESUME_RECORDING = "[player] resume recording at="
SONG_KEPT = "[timeshift] song kept file="
KEEP_FAILED = ("[timeshift] keep song failed: ", "[timeshift] keep song unavailable: ")
# A pause for a phone call, short enough for a test; hours are the benchmark's.
PAUSE_SECONDS = 20


def airings(path):
    """(artist – title, time of play in ms) of every recorded play, newest first, as listed."""
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
    try:
        rows = db.execute("SELECT artist, title, played_at FROM history_entries ORDER BY played_at DESC, id DESC")
        return [(f"{artist} – {title}", at * 1000 if at < 10**11 else at) for artist, title, at in rows]
    finally:
        db.close()


def liked_keys(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
    try:
        return {key for (key,) in db.execute("SELECT track_key FROM liked_tracks")}
    finally:
        db.close()


def track_starts(messages):
    """(track key, first byte) of each song begun, in order; a later, exact mark of the same
    song replaces its first guess."""
    starts = []
    for m in messages:
        if m.startswith(TRACK_START):
            at, key = m[len(TRACK_START):].split(" track=", 1)
            at = int(at.split()[0].lstrip("~"))
            if starts and starts[-1][0] == key:
                starts[-1] = (key, at)
            else:
                starts.append((key, at))
    return starts


def seconds_behind(text):
    """Seconds behind live in the gauge's words ("25s behind live", "12:30 behind live")."""
    match = re.match(r"(?:(\d+)s|(\d+):(\d\d)) behind live", text or "")
    if not match:
        return None
    return int(match[1]) if match[1] else int(match[2]) * 60 + int(match[3])


def find_all(node, predicate, found=None, depth=0):
    found = [] if found is None else found
    if node is None or depth > 40:
        return found
    if predicate(node):
        found.append(node)
    for i in range(node.childCount):
        find_all(node.getChildAtIndex(i), predicate, found, depth + 1)
    return found


def find_one(node, role, name=None):
    hits = find_all(node, lambda a: a.getRole() == role and (name is None or a.name == name))
    return hits[0] if hits else None


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def visible_rows(app):
    """The history rows on screen, top to bottom, as (name, liked)."""
    history = find_all(app, lambda a: a.getRole() == pyatspi.ROLE_LIST)
    if not history:
        return None
    rows = [r for r in find_all(history[0], lambda a: a.getRole() == pyatspi.ROLE_LIST_ITEM) if showing(r)]
    rows.sort(key=lambda r: r.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y)
    return [(r.name, any(c.getRole() == pyatspi.ROLE_IMAGE and showing(c) for c in find_all(r, lambda a: a is not r)))
            for r in rows]


def likeable(app):
    """The like button while it can like the track on air (the station's own items cannot be)."""
    button = find_one(app, pyatspi.ROLE_PUSH_BUTTON, "Like song")
    return button if button is not None and showing(button) else None


def press(node):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if "Press" not in names:
        raise Failure(f"{node.name!r} offers no press action: {names}")
    actions.doAction(names.index("Press"))


def type_text(field, text):
    """Types into the field as a keyboard would, after giving it the focus."""
    subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "ORVO Rozedoz", "windowfocus", "--sync"], check=False)
    field.queryComponent().grabFocus()
    wait_for("the search field to take the focus", lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 10)
    subprocess.run(["xdotool", "type", "--delay", "50", text], check=True)


def field_text(field):
    text = field.queryText()
    return text.getText(0, text.characterCount)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--station", required=True, help="local_station.py")
    parser.add_argument("--artifacts", help="folder for screenshots of the window")
    args = parser.parse_args()

    profile = tempfile.TemporaryDirectory(prefix="orvo-e2e-")
    listener = Profile(profile.name)
    home, data, config = listener.home, listener.data, listener.config
    log_path, db_path = listener.log_path, listener.db_path

    station = start_station(args.station, listener, 480)
    program = None
    sound = None
    try:
        await_station(station)
        sound = SoundServer(profile.name)

        env = dict(os.environ, HOME=home, XDG_DATA_HOME=data, XDG_CONFIG_HOME=config,
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **sound.environment())
        env.pop("GIT_COMMIT", None)
        program = subprocess.Popen([args.program], env=env)

        app = wait_for("the program in the accessibility tree", lambda: application("rozedoz"), 60)
        wait_for("the log to show playing",
                 lambda: any(m.startswith(PLAYING) for m in log_messages(log_path)), 60)

        def cover_decision_after_change():
            messages = log_messages(log_path)
            changes = [i for i, m in enumerate(messages) if m.startswith(TRACK_CHANGED)]
            return len(changes) >= 2 and any(m.startswith(COVER_DECISION) and " cover=" in m
                                             for m in messages[changes[-1]:])
        wait_for("a track change with its cover decision in the log", cover_decision_after_change, 60)

        # The list on screen against the database, newest first.
        def list_matches_database():
            recorded = plays(db_path)
            rows = visible_rows(app)
            if not rows or len(recorded) < 2 or len(rows) < 2:
                return None
            names = [name for name, _ in rows]
            return names if names == recorded[:len(names)] else None
        shown = wait_for("the history list to show the recorded plays newest first", list_matches_database, 30)
        print(f"history shows {len(shown)} rows, newest first: {shown[:3]}")

        # A search narrows the list: a word of one play that another play lacks.
        candidates = [w for name in shown for w in name.replace("–", " ").split()
                      if len(w) >= 4 and w.isascii() and w.isalpha()]
        word = next(w for w in candidates if any(w.casefold() not in n.casefold() for n in shown))
        field = wait_for("the search field", lambda: find_one(app, pyatspi.ROLE_TEXT), 10)
        type_text(field, word)
        wait_for("the typed search in the field", lambda: field_text(field) == word, 10)

        def narrowed():
            rows = visible_rows(app)
            heading = find_one(app, pyatspi.ROLE_LIST)
            return (rows and heading.name == "Search results"
                    and all(word.casefold() in name.casefold() for name, _ in rows)
                    and len(rows) < len(plays(db_path)))
        wait_for(f"the list to narrow to {word!r}", narrowed, 15)
        print(f"search {word!r} narrowed the list to {[n for n, _ in visible_rows(app)]}")
        subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], check=True)
        wait_for("the search to clear", lambda: find_one(app, pyatspi.ROLE_LIST).name == "Recently played", 15)

        # A like on the now-playing panel shows its heart in the row of that track.
        title = wait_for("the now-playing title", lambda: find_one(app, pyatspi.ROLE_HEADING), 10)
        like = wait_for("the like button, for a track that can be liked", lambda: likeable(app), 60)
        artist = find_one(app, pyatspi.ROLE_LABEL)
        on_air = f"{artist.name} – {title.name}"
        press(like)
        # The track may change on air just as it is pressed; the like belongs to one of the two.
        candidates = {on_air, f"{artist.name} – {title.name}"}
        wait_for("the like to be stored", lambda: liked_keys(db_path), 15)
        liked = wait_for(f"a heart in the row of {' or '.join(map(repr, candidates))}",
                         lambda: [name for name, heart in visible_rows(app) if heart and name in candidates], 15)
        print(f"liked {liked[0]!r}; its row shows the heart")

        if args.artifacts:
            os.makedirs(args.artifacts, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(args.artifacts, "window_end_to_end.png")],
                           check=False)

        # What a screen reader hears in the title bar.
        frame = find_one(app, pyatspi.ROLE_FRAME)
        print("title bar:", [(c.getRoleName(), c.name) for c in
                             (frame.getChildAtIndex(i) for i in range(frame.childCount))
                             if c.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_SLIDER)])

        # A clean quit through the power button.
        power = wait_for("the quit button", lambda: find_one(app, pyatspi.ROLE_PUSH_BUTTON, "Quit"), 10)
        press(power)
        code = program.wait(30)
        program = None
        if code != 0:
            raise Failure(f"the program exited with {code}")
        messages = log_messages(log_path)
        if not messages or messages[-1] != "[desktop] shutdown complete":
            raise Failure("the last log entry is " + (repr(messages[-1]) if messages else "missing"))
        print("quit: exit code 0, last log entry in the file")

        # Keyboard only: the same profile again, its history in place.
        start_at = len(messages)
        since_start = lambda: log_messages(log_path)[start_at:]
        program = subprocess.Popen([args.program], env=env)
        app = wait_for("the program in the accessibility tree again", lambda: application("rozedoz"), 60)
        wait_for("playing again", lambda: any(m.startswith(PLAYING) for m in since_start()), 60)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "ORVO Rozedoz", "windowfocus",
                        "--sync"], check=False)

        def key(*keys):
            subprocess.run(["xdotool", "key", "--delay", "80", *keys], check=True)

        def played():
            return sum(m.startswith(PLAYING) for m in since_start())

        def paused_after_last_play():
            lines = since_start()
            last = max(i for i, m in enumerate(lines) if m.startswith(PLAYING))
            return any(m.startswith("[player] state playing=false") for m in lines[last:])
        key("space")
        wait_for("Space to pause", paused_after_last_play, 15)
        before = played()
        key("space")
        wait_for("Space to play again", lambda: played() > before, 30)

        # A track not liked yet (the first pass liked one), so that L likes rather than unlikes.
        wait_for("a track on air that can be liked and is not liked yet", lambda: likeable(app), 60)
        title, artist = find_one(app, pyatspi.ROLE_HEADING), find_one(app, pyatspi.ROLE_LABEL)
        on_air = f"{artist.name} – {title.name}"
        key("l")
        candidates = {on_air, f"{artist.name} – {title.name}"}
        liked = wait_for(f"L to put a heart in the row of {' or '.join(map(repr, candidates))}",
                         lambda: [name for name, heart in visible_rows(app) if heart and name in candidates], 15)

        # Left steps behind live, across a track change: the panel shows the track heard. The
        # buffer has to reach past one step of 15 s first.
        wait_for("20 s of buffered tracks", lambda: sum(m.startswith(TRACK_START) for m in since_start()) >= 4, 60)
        left_at = len(since_start())
        key("Left")

        def shows_heard_track():
            heard = [m for m in since_start()[left_at:] if m.startswith(HEARD)]
            if not heard:
                return None
            key_text = heard[-1][len(HEARD):].split(" live=")[0]
            expected = key_text.split("\\0", 1)[1] if "\\0" in key_text else None
            heading = find_one(app, pyatspi.ROLE_HEADING)
            return heading.name if expected and heading and heading.name == expected else None
        heard = wait_for("Left to show the earlier track heard behind live", shows_heard_track, 20)
        print(f"behind live the panel shows {heard!r}")
        key("r")
        wait_for("R to restart the song heard, or to say why it cannot",
                 lambda: any(m.startswith("[timeshift] restart song") for m in since_start()[left_at:]), 10)
        key("Right")
        wait_for("Right to return to live",
                 lambda: any(m.startswith("[timeshift] rewind offset updated bytes=0 ")
                             for m in since_start()[left_at:]), 10)

        key("ctrl+f")
        field = wait_for("Ctrl+F to focus the search field",
                         lambda: [f for f in find_all(app, lambda a: a.getRole() == pyatspi.ROLE_TEXT)
                                  if f.getState().contains(pyatspi.STATE_FOCUSED)], 10)[0]
        subprocess.run(["xdotool", "type", "--delay", "50", word], check=True)
        wait_for(f"the list to narrow to {word!r} from the keyboard", narrowed, 15)
        key("Escape")
        wait_for("Escape to clear the search", lambda: field_text(field) == ""
                 and find_one(app, pyatspi.ROLE_LIST).name == "Recently played", 15)

        key("ctrl+q")
        code = program.wait(30)
        program = None
        if code != 0:
            raise Failure(f"Ctrl+Q: the program exited with {code}")
        if log_messages(log_path)[-1] != "[desktop] shutdown complete":
            raise Failure("Ctrl+Q: the last log entry is " + repr(log_messages(log_path)[-1]))
        print(f"keyboard only: paused and played, liked {liked[0]!r}, stepped behind live to {heard!r} and back, "
              f"searched {word!r}, quit with 0")

        # Kept 30 minutes behind live on disk, as a listener uses it: a pause for a phone call
        # keeps recording, and play goes on from the paused moment; then a song that aired
        # before the pause is played again from the history and kept as a tagged file.
        kept_folder = os.path.join(home, "kept songs")
        conf_path = os.path.join(config, "orvo", "rozedoz.conf")
        with open(conf_path) as conf:
            lines = [line for line in conf.read().splitlines()
                     if not line.startswith(("keepBehindLiveMinutes=", "keptSongsFolder="))]
        lines[lines.index("[General]") + 1:lines.index("[General]") + 1] = [
            "keepBehindLiveMinutes=30", "keptSongsFolder=" + kept_folder]
        with open(conf_path, "w") as conf:
            conf.write("\n".join(lines) + "\n")
        start_at = len(log_messages(log_path))
        program = subprocess.Popen([args.program], env=env)
        app = wait_for("the program in the accessibility tree a third time", lambda: application("rozedoz"), 60)
        wait_for("playing with the disk buffer", lambda: any(m.startswith(PLAYING) for m in since_start()), 60)
        # Four songs begun since: the ones between the first and the last aired wholly.
        wait_for("four track starts", lambda: len(track_starts(since_start())) >= 4, 90)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "ORVO Rozedoz", "windowfocus",
                        "--sync"], check=False)
        key("space")
        paused_line = wait_for("Space to pause and go on recording",
                               lambda: [m for m in since_start() if m.startswith(PAUSE_RECORDING)], 15)[0]
        paused_at = int(paused_line[len(PAUSE_RECORDING):])
        paused_index = since_start().index(paused_line)
        paused_wall_ms = time.time() * 1000
        # The last song that ended before the pause (its start and end are in the log by now).
        aired = [(k, at) for k, at in track_starts(since_start()[:paused_index])[1:-1] if k != "<none>" and at < paused_at]
        if not aired:
            raise Failure("no song aired wholly before the pause: " + repr(track_starts(since_start())))
        song_key, song_start = aired[-1]
        song_name = song_key.replace("\\0", " – ", 1)
        time.sleep(PAUSE_SECONDS)
        resume_from = len(since_start())
        key("space")
        resumed = wait_for("Space to play on from the paused moment",
                           lambda: [m for m in since_start()[resume_from:] if m.startswith(RESUME_RECORDING)], 15)[0]
        resumed_at, delay = resumed[len(RESUME_RECORDING):].split(" delay=")
        if int(resumed_at) != paused_at or float(delay.rstrip("s")) < PAUSE_SECONDS - 2:
            raise Failure(f"paused at byte {paused_at}, {resumed!r}")
        wait_for("playing after the pause", lambda: any(m.startswith(PLAYING) for m in since_start()[resume_from:]), 30)
        gauge = wait_for("the rewind gauge", lambda: find_one(app, pyatspi.ROLE_SLIDER, "Rewind"), 10)
        behind = wait_for("the gauge to say how far behind live the paused moment is",
                          lambda: seconds_behind(gauge.description), 15)
        if behind < PAUSE_SECONDS - 2:
            raise Failure(f"after a pause of {PAUSE_SECONDS} s the gauge says {gauge.description!r}")
        print(f"paused {PAUSE_SECONDS} s and played on from byte {paused_at}: {gauge.description!r}")

        # "Play again" under the pointer on the row of that song's airing before the pause (a
        # later airing of the same song may stand above it: the list is newest first).
        def rows_named(name):
            history = find_one(app, pyatspi.ROLE_LIST)
            rows = [r for r in find_all(history, lambda a: a.getRole() == pyatspi.ROLE_LIST_ITEM)
                    if showing(r) and r.name.casefold() == name.casefold()]
            return sorted(rows, key=lambda r: r.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y)

        def centre(node):
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return str(box.x + box.width // 2), str(box.y + box.height // 2)

        def play_mark(row):
            subprocess.run(["xdotool", "mousemove", *centre(row)], check=True)
            button = find_one(row, pyatspi.ROLE_PUSH_BUTTON, "Play again")
            return button if button is not None and showing(button) else None

        def row_before_pause():
            later = sum(at > paused_wall_ms for name, at in airings(db_path)
                        if name.casefold() == song_name.casefold())
            return rows_named(song_name)[later]
        row = wait_for(f"the row of {song_name!r} that aired before the pause", row_before_pause, 15)
        button = wait_for("a play mark on that row under the pointer", lambda: play_mark(row), 15)
        pressed_at = len(since_start())
        press(button)
        again = wait_for("the press to play that airing again",
                         lambda: [m for m in since_start()[pressed_at:] if m.startswith(PLAY_AGAIN)], 15)[0]
        if again != f"{PLAY_AGAIN}{song_key} start={song_start}":
            raise Failure(f"pressed the row of {song_name!r} that aired from byte {song_start}, got {again!r}")
        # The log names the song heard only where it differs from the one on air: the station's
        # playlist loops, and a playhead a whole loop behind live hears what is on air. The
        # now-playing panel follows the song heard either way.
        song_title = song_key.split("\\0", 1)[1]

        def heard_again():
            after = since_start()[pressed_at:]
            if not any(m.startswith(PLAYING) for m in after):
                return False
            heading = find_one(app, pyatspi.ROLE_HEADING)
            return (any(m.startswith(f"{HEARD}{song_key} ") for m in after)
                    or (heading is not None and heading.name == song_title))
        wait_for("playing, the song heard being the one played again", heard_again, 30)
        print(f"played {song_name!r} again from its first byte {song_start}")

        # "Keep this song" in the row's menu: a tagged file in the chosen folder.
        subprocess.run(["xdotool", "mousemove", *centre(row), "click", "3"], check=True)
        keep = wait_for("Keep this song in the row's menu",
                        lambda: [m for m in find_all(app, lambda a: a.getRole() == pyatspi.ROLE_MENU_ITEM
                                                     and a.name == "Keep this song") if showing(m)], 10)[0]
        if not keep.getState().contains(pyatspi.STATE_ENABLED):
            raise Failure("Keep this song is offered as unavailable: " + repr(keep.description))
        kept_from = len(since_start())
        # Menu entries offer no press action over AT-SPI: a click, as with a mouse.
        subprocess.run(["xdotool", "mousemove", *centre(keep), "click", "1"], check=True)
        kept = wait_for("the song to be kept",
                        lambda: [m for m in since_start()[kept_from:] if m.startswith((SONG_KEPT, *KEEP_FAILED))], 30)[0]
        if not kept.startswith(SONG_KEPT):
            raise Failure(kept)
        path = kept[len(SONG_KEPT):]
        if os.path.dirname(path) != kept_folder or os.listdir(kept_folder) != [os.path.basename(path)]:
            raise Failure(f"kept {path!r}; the folder holds {os.listdir(kept_folder)}")
        tags = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags=artist,title",
                               "-of", "json", path], check=True, capture_output=True, text=True).stdout
        tags = {k.lower(): v for k, v in json.loads(tags)["format"].get("tags", {}).items()}
        if f"{tags.get('artist')} – {tags.get('title')}" != row.name:
            raise Failure(f"the kept file's tags {tags} are not the row {row.name!r}")
        print(f"kept {row.name!r} as {os.path.basename(path)!r}, its tags {tags}")

        key("ctrl+q")
        code = program.wait(30)
        program = None
        if code != 0:
            raise Failure(f"with a disk buffer, Ctrl+Q: the program exited with {code}")
        return 0
    except Exception as failure:
        if isinstance(failure, Failure):
            print("FAIL:", failure, file=sys.stderr)
        else:
            traceback.print_exc()
        for line in log_messages(log_path)[-40:]:
            print("  log:", line, file=sys.stderr)
        return 1
    finally:
        if program is not None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(20)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        if sound is not None:
            sound.stop()
        station.stdin.close()
        try:
            station.wait(10)
        except subprocess.TimeoutExpired:
            station.kill()
            station.wait()
        profile.cleanup()


if __name__ == "__main__":
    sys.exit(main())
