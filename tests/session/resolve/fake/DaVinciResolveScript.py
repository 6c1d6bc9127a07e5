"""A stand-in for DaVinci Resolve's scripting module, for tests.

It answers like Resolve for the calls Kestrelon's scripts make, records every
call (one JSON line per call in the scenario's "log") and, when the process
ends, writes what the project looks like (bins, timelines, items) to the
scenario's "state". The scenario is a JSON file named by KN_FAKE_RESOLVE:

  noModule            "import" (raise ImportError) or "exit" (SystemExit, as the real module does)
  noResolve           scriptapp("Resolve") gives None
  noProject           GetCurrentProject gives None
  projectName         name of the open project ("Shoot")
  timelines           names of the project's timelines
  timelineFrameRate   the project's "timelineFrameRate" setting (a text, as Resolve gives it)
  rootBins            names of bins already under the root bin
  existingClips       paths of media already in the root bin (import reuses them)
  lockedAudioTracks   audio track numbers that are locked whatever the timeline file says
  snapWholeFrames     SetPosition, SetStart and SetEnd land on whole frames
  failSetEnd          file names whose items refuse every SetEnd
  failSetSpeed        file names whose items refuse SetSpeed
  rightOffset         what GetRightOffset gives, instead of the sound left beyond the item
  addSubFolderRaises  a bin name (or true for every bin) whose AddSubFolder raises
  importMediaFails    paths (or true for all) that ImportMedia does not import
  importTimelineFails ImportTimelineFromFile gives None
  sourceFromTimecode  GetSourceStartTime counts from the file's own timecode
  itemNameSuffix      {file name: suffix}: the item is named "<file> - <suffix>"
  landing             {file name: frames}: the item lands that far from where the file puts it
"""

import atexit
import json
import math
import os

_SCENARIO = {}
_path = os.environ.get("KN_FAKE_RESOLVE")
if _path:
    with open(_path, encoding="utf-8") as _f:
        _SCENARIO = json.load(_f)

if _SCENARIO.get("noModule") == "import":
    raise ImportError("fusionscript could not be loaded")
if _SCENARIO.get("noModule") == "exit":
    raise SystemExit()


def _knob(name, default=None):
    return _SCENARIO.get(name, default)


def _label(value):
    if isinstance(value, _Object):
        return value.label()
    if isinstance(value, (list, tuple)):
        return [_label(v) for v in value]
    if isinstance(value, dict):
        return {k: _label(v) for k, v in value.items()}
    return value


def _record(on, call, args, answer):
    log = _knob("log")
    if not log:
        return
    with open(log, "a", encoding="utf-8") as f:
        f.write(json.dumps({"on": on, "call": call, "args": _label(list(args)), "answer": _label(answer)}) + "\n")


class _Object(object):
    def label(self):
        return type(self).__name__


def _recorded(method):
    def wrapper(self, *args):
        try:
            answer = method(self, *args)
        except Exception as error:
            _record(self.label(), method.__name__, args, "raised: %s" % error)
            raise
        _record(self.label(), method.__name__, args, answer)
        return answer
    wrapper.__name__ = method.__name__
    return wrapper


_next_id = [0]


def _new_id():
    _next_id[0] += 1
    return "clip-%d" % _next_id[0]


class MediaPoolItem(_Object):
    def __init__(self, name, path):
        self.name = name
        self.path = path
        self.uid = _new_id()

    def label(self):
        return "MediaPoolItem:" + self.name

    @_recorded
    def GetName(self):
        return self.name

    @_recorded
    def GetUniqueId(self):
        return self.uid


class Folder(_Object):
    def __init__(self, name):
        self.name = name
        self.clips = []
        self.subs = []

    def label(self):
        return "Folder:" + self.name

    @_recorded
    def GetName(self):
        return self.name

    @_recorded
    def GetClipList(self):
        return list(self.clips)

    @_recorded
    def GetSubFolderList(self):
        return list(self.subs)

    def state(self):
        return {"name": self.name, "clips": [c.name for c in self.clips], "bins": [s.state() for s in self.subs]}


class TimelineItem(_Object):
    """Frames on the timeline are floats; source positions are file frames
    from the file's first sample; speed in percent."""

    def __init__(self, timeline, kind, track, name, file, start, length, source, media_start, media_length,
                 media_item):
        self.timeline = timeline
        self.kind = kind
        self.track = track
        self.name = name
        self.file = file
        self.start = float(start)
        self.end = float(start + length)
        self.source = float(source)
        self.media_start = float(media_start)
        self.media_length = float(media_length)
        self.speed = 100.0
        self.media_item = media_item

    def label(self):
        return "TimelineItem:%s%d:%s" % (self.kind[0].upper(), self.track, self.name)

    def _k(self):
        return 100.0 / self.speed

    def _locked(self):
        return self.kind == "audio" and self.timeline.locked.get(self.track, False)

    def _snap(self, frame):
        return float(round(frame)) if _knob("snapWholeFrames") else float(frame)

    def _media_end(self):
        return self.start + (self.media_length - self.source) * self._k()

    @_recorded
    def GetName(self):
        return self.name

    @_recorded
    def GetStart(self, *exact):
        return self.start if exact and exact[0] else int(math.floor(self.start + 1e-9))

    @_recorded
    def GetEnd(self, *exact):
        return self.end if exact and exact[0] else int(math.floor(self.end + 1e-9))

    @_recorded
    def GetSourceStartTime(self):
        fps = self.timeline.fps
        seconds = self.source / fps
        if _knob("sourceFromTimecode"):
            seconds += self.media_start / fps
        return seconds

    @_recorded
    def GetRightOffset(self, *exact):
        if _knob("rightOffset") is not None:
            return _knob("rightOffset")
        return max(0.0, self._media_end() - self.end)

    @_recorded
    def GetMediaPoolItem(self):
        return self.media_item

    @_recorded
    def SetPosition(self, where, *flags):
        if self._locked():
            return False
        target = self._snap(where["startFrame"])
        shift = target - self.start
        self.start += shift
        self.end += shift
        return True

    @_recorded
    def SetStart(self, frame, *flags):
        if self._locked():
            return False
        frame = self._snap(frame)
        source = self.source + (frame - self.start) / self._k()
        if source < -1e-6 or frame >= self.end:
            return False
        self.source = source
        self.start = frame
        return True

    @_recorded
    def SetEnd(self, frame, *flags):
        if self._locked() or self.file in _knob("failSetEnd", []):
            return False
        frame = self._snap(frame)
        if frame > self._media_end() + 1e-6 or frame <= self.start:
            return False
        self.end = frame
        return True

    @_recorded
    def SetSpeed(self, settings):
        if self._locked() or self.file in _knob("failSetSpeed", []):
            return False
        old = self.speed
        self.speed = float(settings["Percentage"])
        self.end = self.start + (self.end - self.start) * old / self.speed
        return True

    def state(self):
        return {"name": self.name, "start": self.start, "end": self.end, "speed": self.speed,
                "source": self.source}


class Timeline(_Object):
    def __init__(self, name, fps):
        self.name = name
        self.fps = fps
        self.tracks = {"video": [], "audio": []}
        self.locked = {}
        self.media_item = None

    def label(self):
        return "Timeline:" + self.name

    @_recorded
    def GetName(self):
        return self.name

    @_recorded
    def GetItemListInTrack(self, kind, index):
        tracks = self.tracks.get(kind, [])
        if 1 <= index <= len(tracks):
            return list(tracks[index - 1])
        return None

    @_recorded
    def GetIsTrackLocked(self, kind, index):
        return kind == "audio" and self.locked.get(index, False)

    @_recorded
    def SetTrackLock(self, kind, index, lock):
        if kind == "audio":
            self.locked[index] = bool(lock)
        return True

    @_recorded
    def GetMediaPoolItem(self):
        return self.media_item

    def state(self):
        return {"name": self.name,
                "video": [[i.state() for i in t] for t in self.tracks["video"]],
                "audio": [[i.state() for i in t] for t in self.tracks["audio"]],
                "locked": sorted(t for t, on in self.locked.items() if on)}


class MediaPool(_Object):
    def __init__(self, project):
        self.project = project
        self.root = Folder("Master")
        self.current = self.root
        for name in _knob("rootBins", []):
            self.root.subs.append(Folder(name))
        for path in _knob("existingClips", []):
            self.root.clips.append(MediaPoolItem(os.path.basename(path), path))

    def _all_clips(self, folder=None):
        folder = folder or self.root
        clips = list(folder.clips)
        for sub in folder.subs:
            clips += self._all_clips(sub)
        return clips

    def _clip_for(self, path):
        for clip in self._all_clips():
            if clip.path == path:
                return clip
        clip = MediaPoolItem(os.path.basename(path), path)
        self.current.clips.append(clip)
        return clip

    def _holder(self, clip, folder=None):
        folder = folder or self.root
        if clip in folder.clips:
            return folder
        for sub in folder.subs:
            found = self._holder(clip, sub)
            if found:
                return found
        return None

    @_recorded
    def GetRootFolder(self):
        return self.root

    @_recorded
    def AddSubFolder(self, parent, name):
        raises = _knob("addSubFolderRaises")
        if raises is True or raises == name:
            raise RuntimeError("cannot add bin %s" % name)
        folder = Folder(name)
        parent.subs.append(folder)
        return folder

    @_recorded
    def SetCurrentFolder(self, folder):
        self.current = folder
        return True

    @_recorded
    def MoveClips(self, clips, folder):
        for clip in clips:
            holder = self._holder(clip)
            if holder:
                holder.clips.remove(clip)
            folder.clips.append(clip)
        return True

    @_recorded
    def ImportMedia(self, paths):
        fails = _knob("importMediaFails", [])
        imported = []
        for path in paths:
            if fails is True or path in fails or not os.path.exists(path):
                continue
            clip = MediaPoolItem(os.path.basename(path), path)
            self.current.clips.append(clip)
            imported.append(clip)
        return imported

    @_recorded
    def ImportTimelineFromFile(self, path, options):
        if _knob("importTimelineFails"):
            return None
        try:
            with open(path, encoding="utf-8") as f:
                document = json.load(f)
        except Exception:
            return None
        fps = float(document["global_start_time"]["rate"])
        timeline = Timeline(options.get("timelineName") or document.get("name", ""), fps)
        origin = float(document["global_start_time"]["value"])
        for track in document["tracks"]["children"]:
            kind = "video" if track["kind"] == "Video" else "audio"
            items = []
            number = len(timeline.tracks[kind]) + 1
            cursor = origin
            for child in track["children"]:
                length = float(child["source_range"]["duration"]["value"])
                if child["OTIO_SCHEMA"].startswith("Gap"):
                    cursor += length
                    continue
                reference = child["media_references"][child["active_media_reference_key"]]
                available = reference["available_range"]
                media_start = float(available["start_time"]["value"])
                source = float(child["source_range"]["start_time"]["value"]) - media_start
                file = child["name"]
                name = file
                suffix = _knob("itemNameSuffix", {}).get(file)
                if suffix:
                    name = "%s - %s" % (file, suffix)
                # Resolve plays no more than the file holds.
                length = min(length, float(available["duration"]["value"]) - source)
                landing = float(_knob("landing", {}).get(file, 0))
                items.append(TimelineItem(timeline, kind, number, name, file, cursor + landing, length, source,
                                          media_start, float(available["duration"]["value"]),
                                          self._clip_for(reference["target_url"])))
                cursor += length
            timeline.tracks[kind].append(items)
            if kind == "audio":
                resolve_meta = track.get("metadata", {}).get("Resolve_OTIO", {})
                locked = resolve_meta.get("Locked", False) or number in _knob("lockedAudioTracks", [])
                timeline.locked[number] = bool(locked)
        timeline.media_item = MediaPoolItem(timeline.name, None)
        self.current.clips.append(timeline.media_item)
        if options.get("setProjectSettings"):
            self.project.settings["timelineFrameRate"] = ("%.3f" % fps).rstrip("0").rstrip(".")
        self.project.timelines.append(timeline)
        return timeline


class Project(_Object):
    def __init__(self):
        self.name = _knob("projectName", "Shoot")
        self.settings = {"timelineFrameRate": _knob("timelineFrameRate", "25")}
        self.timelines = [Timeline(name, 25.0) for name in _knob("timelines", [])]
        self.current_timeline = None
        self.pool = MediaPool(self)

    def label(self):
        return "Project:" + self.name

    @_recorded
    def GetName(self):
        return self.name

    @_recorded
    def GetTimelineCount(self):
        return len(self.timelines)

    @_recorded
    def GetTimelineByIndex(self, index):
        return self.timelines[index - 1]

    @_recorded
    def GetSetting(self, key):
        return self.settings.get(key, "")

    @_recorded
    def GetMediaPool(self):
        return self.pool

    @_recorded
    def SetCurrentTimeline(self, timeline):
        self.current_timeline = timeline
        return True

    def state(self):
        return {"name": self.name, "settings": self.settings, "bins": self.pool.root.state(),
                "timelines": [t.name for t in self.timelines],
                "current": self.current_timeline.name if self.current_timeline else None,
                "imported": [t.state() for t in self.timelines if t.tracks["video"] or t.tracks["audio"]]}


class ProjectManager(_Object):
    def __init__(self):
        self.project = None if _knob("noProject") else Project()

    @_recorded
    def GetCurrentProject(self):
        return self.project


class Resolve(_Object):
    def __init__(self):
        self.manager = ProjectManager()

    @_recorded
    def GetProjectManager(self):
        return self.manager


_resolve = [None]


def scriptapp(name):
    if name != "Resolve" or _knob("noResolve"):
        _record("DaVinciResolveScript", "scriptapp", [name], None)
        return None
    if _resolve[0] is None:
        _resolve[0] = Resolve()
    _record("DaVinciResolveScript", "scriptapp", [name], "Resolve")
    return _resolve[0]


def _write_state():
    path = _knob("state")
    if not path:
        return
    project = _resolve[0].manager.project if _resolve[0] else None
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"project": project.state() if project else None}, f, indent=1)


atexit.register(_write_state)
