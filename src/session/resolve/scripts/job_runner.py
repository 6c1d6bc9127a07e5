
import json
import os
import sys
import traceback


class _Answer(Exception):
    """Carries the answer out of run_job, from however deep it was found."""

    def __init__(self, answer):
        Exception.__init__(self, "answer")
        self.answer = answer


def _answer(answer):
    raise _Answer(answer)


def _list(value):
    # Resolve gives None (or False) where a list is empty.
    return list(value) if value else []


def _names_file(item_name, file):
    # Resolve names a WAV clip after its file and the recorder's track name.
    return item_name == file or item_name.startswith(file + " - ")


def _clip_ids(folder, ids):
    for clip in _list(folder.GetClipList()):
        ids.add(clip.GetUniqueId())
    for sub in _list(folder.GetSubFolderList()):
        _clip_ids(sub, ids)


def _free_name(base, taken):
    name = base
    n = 2
    while name in taken:
        name = "%s %d" % (base, n)
        n += 1
    return name


def _find_item(timeline, entry):
    items = _list(timeline.GetItemListInTrack("audio", entry["track"]))
    candidates = [item for item in items if _names_file(item.GetName(), entry["file"])]
    if not candidates and len(items) == 1:
        candidates = items
    best = None
    best_distance = None
    for item in candidates:
        distance = abs(item.GetStart(True) - entry["start"])
        if best is None or distance < best_distance:
            best = item
            best_distance = distance
    return best


def _plain(item, entry):
    start = entry["start"]
    if abs(item.GetStart(True) - start) > 0.0005:
        item.SetPosition({"startFrame": start}, False, True)
    now = item.GetStart(True)
    return {"track": entry["track"], "file": entry["file"], "want": start, "now": now,
            "ok": abs(now - start) < 0.002}


def srcRel(item, entry, fps):
    """Seconds into the file at the item's start. Resolve may count source time
    from the file's own timecode; the reading nearer the job's wins."""
    s = item.GetSourceStartTime()
    from_timecode = s - entry["mediaStart"] / fps
    want = entry["srcRel"]
    if abs(from_timecode - want) < abs(s - want):
        return from_timecode
    return s


def kestrelonPiece(item, entry, fps):
    notes = []
    information = []
    speed = entry.get("speed")
    k = 100.0 / speed if speed else 1.0
    if "speed" in entry:
        if not item.SetSpeed({"Percentage": speed, "PitchCorrection": False, "RippleTimeline": False}):
            notes.append("speed not set")
    offset = srcRel(item, entry, fps)
    # Slide first, so that the file's sound lands where it belongs; then trim.
    item.SetPosition({"startFrame": entry["content"] + offset * fps * k}, False, True)
    if not item.SetStart(entry["start"], True, False):
        notes.append("start not trimmed")
    end_ok = bool(item.SetEnd(entry["end"], True, False))
    if not end_ok and entry.get("last"):
        # A file's last piece may run out of sound a hair before its wanted end.
        right = item.GetRightOffset(True) or 0
        if right > 0.0005:
            item.SetEnd(item.GetEnd(True) + right, True, False)
        short = entry["end"] - item.GetEnd(True)
        if -0.002 < short < 5:
            end_ok = True
            information.append("ends where the file's sound ends")
    if not end_ok:
        notes.append("end not trimmed")
    now = item.GetStart(True)
    offset = srcRel(item, entry, fps)
    drift = now - offset * fps * k - entry["content"]
    ok = abs(now - entry["start"]) < 0.002 and end_ok and abs(drift) < 0.0125
    if abs(drift) >= 0.0125:
        notes.append("sound %.2f ms off" % (drift / fps * 1000))
    return {"track": entry["track"], "file": entry["file"], "want": entry["start"], "now": now,
            "ok": ok if not notes else False, "note": ", ".join(notes + information)}


def _line_up(timeline, entry, fps):
    item = _find_item(timeline, entry)
    if item is None or abs(item.GetStart(True) - entry["start"]) > 2:
        now = item.GetStart(True) if item is not None else -1
        return {"track": entry["track"], "file": entry["file"], "want": entry["start"], "now": now,
                "ok": False}
    if "content" in entry:
        return kestrelonPiece(item, entry, fps)
    return _plain(item, entry)


def _video_check(timeline, entry):
    items = _list(timeline.GetItemListInTrack("video", entry["track"]))
    wrong = []
    for clip in entry["clips"]:
        starts = [item.GetStart() for item in items if _names_file(item.GetName(), clip["file"])]
        if clip["start"] not in starts:
            wrong.append("%s at %s, expected %d" % (clip["file"], starts[0] if starts else "missing",
                                                     clip["start"]))
    return {"track": entry["track"], "name": entry["name"], "expected": len(entry["clips"]),
            "found": len(items), "wrong": wrong}


def _make_bins(pool, root, base, job, timeline, before):
    top_name = _free_name(base, [folder.GetName() for folder in _list(root.GetSubFolderList())])
    top = pool.AddSubFolder(root, top_name)
    subs = {}
    seen = set()
    counts = {"moved": 0, "kept": 0, "loose": 0}

    def sub(name):
        if name not in subs:
            subs[name] = pool.AddSubFolder(top, name)
        return subs[name]

    def sort_track(kind, track, name):
        collected = []
        for item in _list(timeline.GetItemListInTrack(kind, track)):
            clip = item.GetMediaPoolItem()
            if not clip:
                continue
            uid = clip.GetUniqueId()
            if uid in seen:
                continue
            seen.add(uid)
            if uid in before:
                counts["kept"] += 1
            else:
                collected.append(clip)
        if collected:
            if pool.MoveClips(collected, sub(name)):
                counts["moved"] += len(collected)

    for entry in job["video"]:
        sort_track("video", entry["track"], entry["bin"])
    for entry in job["audio"]:
        sort_track("audio", entry["track"], entry.get("bin", "Master Audio"))
    for entry in job["unsynced"]:
        pool.SetCurrentFolder(sub("Not synced - " + entry["bin"]))
        counts["loose"] += len(_list(pool.ImportMedia([entry["path"]])))
    own = timeline.GetMediaPoolItem()
    if own:
        pool.MoveClips([own], top)
    pool.SetCurrentFolder(top)

    synced_bins = [name for name in subs if not name.startswith("Not synced")]
    note = "%d clips sorted into %d bins" % (counts["moved"], len(synced_bins))
    if counts["loose"] > 0:
        note += ", %d unsynced clip(s) in " % counts["loose"] + '"Not synced"'
    if counts["kept"] > 0:
        note += "; %d clip(s) were already in the project and stay where they were" % counts["kept"]
    return top_name, note


def run_job(resolve, mode, job):
    if not resolve:
        _answer({"error": "noResolve"})
    project = resolve.GetProjectManager().GetCurrentProject()
    if not project:
        _answer({"error": "noProject"})
    names = [project.GetTimelineByIndex(i).GetName() for i in range(1, (project.GetTimelineCount() or 0) + 1)]
    if mode == "probe":
        _answer({"project": project.GetName(), "timelines": names,
                 "fps": str(project.GetSetting("timelineFrameRate"))})

    base = job["name"] + " - synced"
    timeline_name = _free_name(base, names)
    empty = len(names) == 0
    pool = project.GetMediaPool()
    root = pool.GetRootFolder()
    before = set()
    _clip_ids(root, before)

    timeline = pool.ImportTimelineFromFile(job["otio"], {"timelineName": timeline_name, "importSourceClips": True,
                                                         "setProjectSettings": empty})
    if not timeline:
        _answer({"error": "importFailed", "project": project.GetName()})
    project.SetCurrentTimeline(timeline)
    fps = float(job["fps"])

    # Resolve moves nothing on a locked track; the timeline file locks them all.
    locked = []
    for track in sorted(set(entry["track"] for entry in job["audio"])):
        if timeline.GetIsTrackLocked("audio", track):
            locked.append(track)
            timeline.SetTrackLock("audio", track, False)

    # Pieces latest-start first, so that sliding one never pushes it into a
    # piece that is not trimmed yet; plain items after them in job order.
    order = sorted(job["audio"], key=lambda e: (e["track"], -e["start"] if "content" in e else 0))
    audio = [_line_up(timeline, entry, fps) for entry in order]

    for track in locked:
        timeline.SetTrackLock("audio", track, True)

    video = [_video_check(timeline, entry) for entry in job["video"]]

    try:
        bin_name, bin_note = _make_bins(pool, root, base, job, timeline, before)
    except Exception as error:
        bin_name, bin_note = "", "Bins could not be made: %s" % error

    try:
        settings = abs(float(project.GetSetting("timelineFrameRate")) - float(job["fps"])) < 0.01
    except Exception:
        settings = False

    _answer({"project": project.GetName(), "timeline": timeline.GetName(), "audio": audio, "video": video,
             "settings": settings, "bin": bin_name, "binNote": bin_note})


def result_of(resolve, mode, job):
    """Every ending of run_job as one answer dictionary."""
    try:
        run_job(resolve, mode, job)
    except _Answer as answer:
        return answer.answer
    except Exception as error:
        return {"error": "%s: %s" % (type(error).__name__, error), "trace": traceback.format_exc()[-600:]}
    return {"error": "the script ended without a result"}
