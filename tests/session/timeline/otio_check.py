#!/usr/bin/env python3
"""Checks a timeline file against the OpenTimelineIO serialized schemas it
uses, the way OpenTimelineIO's own reader would meet them, and prints where
every item lands.

Usage: otio_check.py FILE

Every object must carry exactly the members its schema serializes (from the
OpenTimelineIO serialized-data reference: Timeline.1, Stack.1, Track.1,
Gap.1, Clip.2, ExternalReference.1, TimeRange.1, RationalTime.1), each of the
type the reader expects; time values must be written as floating-point
numbers, all at the timeline's one rate. On success it prints one JSON
document:

    {"start": 86400.0, "rate": 25.0, "tracks": [{"kind": "Video", "name": "CamA",
     "items": [{"schema": "Clip.2", "name": "A001.mov", "record": 86400.0,
                "length": 120.0, "source": 86000.0, "target": "/x/A001.mov",
                "available": [86000.0, 120.0], "resolve": {}}, ...]}]}

where "record" is the item's place on the timeline (global start plus the
lengths of the items before it on its track, as OpenTimelineIO lays a track
out). On a fault it prints the fault and its place to standard error and
exits 1.
"""

import json
import math
import sys


class Fault(Exception):
    pass


# Members each schema serializes.
ITEM = {"OTIO_SCHEMA", "metadata", "name", "source_range", "effects", "markers", "enabled"}
MEMBERS = {
    "RationalTime.1": {"OTIO_SCHEMA", "rate", "value"},
    "TimeRange.1": {"OTIO_SCHEMA", "start_time", "duration"},
    "Timeline.1": {"OTIO_SCHEMA", "metadata", "name", "global_start_time", "tracks"},
    "Stack.1": ITEM | {"children"},
    "Track.1": ITEM | {"kind", "children"},
    "Gap.1": ITEM,
    "Clip.2": ITEM | {"media_references", "active_media_reference_key"},
    "ExternalReference.1": {"OTIO_SCHEMA", "metadata", "name", "available_range", "available_image_bounds",
                            "target_url"},
}


def expect(condition, where, text):
    if not condition:
        raise Fault(f"{where}: {text}")


def schema_object(value, schemas, where):
    expect(isinstance(value, dict), where, "not an object")
    schema = value.get("OTIO_SCHEMA")
    expect(schema in schemas, where, f"schema {schema!r}, expected one of {sorted(schemas)}")
    members = set(value.keys())
    expect(members == MEMBERS[schema], where,
           f"{schema} members {sorted(members)}, expected {sorted(MEMBERS[schema])}")
    return schema


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


class Checker:
    def __init__(self):
        self.rate = None

    def time(self, value, where):
        schema_object(value, {"RationalTime.1"}, where)
        for key in ("rate", "value"):
            expect(isinstance(value[key], float) and math.isfinite(value[key]), f"{where}.{key}",
                   f"{value[key]!r} is not a finite floating-point number")
        expect(value["rate"] > 0, f"{where}.rate", "not above 0")
        if self.rate is None:
            self.rate = value["rate"]
        expect(value["rate"] == self.rate, f"{where}.rate", f"{value['rate']!r} is not the timeline's {self.rate!r}")
        return value["value"]

    def range(self, value, where):
        schema_object(value, {"TimeRange.1"}, where)
        start = self.time(value["start_time"], f"{where}.start_time")
        duration = self.time(value["duration"], f"{where}.duration")
        expect(duration >= 0, f"{where}.duration", "negative")
        return start, duration

    def item_common(self, value, where):
        expect(isinstance(value["metadata"], dict), f"{where}.metadata", "not an object")
        expect(isinstance(value["name"], str), f"{where}.name", "not a string")
        expect(isinstance(value["effects"], list), f"{where}.effects", "not an array")
        expect(isinstance(value["markers"], list), f"{where}.markers", "not an array")
        expect(isinstance(value["enabled"], bool), f"{where}.enabled", "not a boolean")

    def reference(self, value, where):
        schema_object(value, {"ExternalReference.1"}, where)
        expect(isinstance(value["metadata"], dict), f"{where}.metadata", "not an object")
        expect(isinstance(value["name"], str), f"{where}.name", "not a string")
        expect(value["available_image_bounds"] is None, f"{where}.available_image_bounds", "not null")
        target = value["target_url"]
        expect(isinstance(target, str) and target.startswith("/"), f"{where}.target_url", "not an absolute path")
        available = None
        if value["available_range"] is not None:
            available = list(self.range(value["available_range"], f"{where}.available_range"))
        return target, available

    def track_item(self, value, where):
        schema = schema_object(value, {"Clip.2", "Gap.1"}, where)
        self.item_common(value, where)
        # A Gap or Clip without a source range has no length of its own on a track.
        expect(value["source_range"] is not None, f"{where}.source_range", "null")
        start, length = self.range(value["source_range"], f"{where}.source_range")
        entry = {"schema": schema, "name": value["name"], "length": length}
        if schema == "Clip.2":
            refs = value["media_references"]
            key = value["active_media_reference_key"]
            expect(isinstance(refs, dict) and refs, f"{where}.media_references", "not a non-empty object")
            expect(isinstance(key, str) and key in refs, f"{where}.active_media_reference_key",
                   f"{key!r} names no media reference")
            for name, ref in refs.items():
                expect(name != "", f"{where}.media_references", "empty key")
                target, available = self.reference(ref, f"{where}.media_references.{name}")
            target, available = self.reference(refs[key], f"{where}.media_references.{key}")
            entry.update(source=start, target=target, available=available,
                         resolve=value["metadata"].get("Resolve_OTIO"))
        return entry

    def track(self, value, start, where):
        schema_object(value, {"Track.1"}, where)
        self.item_common(value, where)
        expect(value["source_range"] is None, f"{where}.source_range", "not null")
        expect(value["kind"] in ("Video", "Audio"), f"{where}.kind", f"{value['kind']!r}")
        expect(isinstance(value["children"], list), f"{where}.children", "not an array")
        items = []
        position = start
        for i, child in enumerate(value["children"]):
            entry = self.track_item(child, f"{where}.children[{i}]")
            entry["record"] = position
            position += entry["length"]
            items.append(entry)
        return {"kind": value["kind"], "name": value["name"], "items": items}

    def timeline(self, value):
        where = "timeline"
        schema_object(value, {"Timeline.1"}, where)
        expect(isinstance(value["metadata"], dict), f"{where}.metadata", "not an object")
        expect(isinstance(value["name"], str), f"{where}.name", "not a string")
        start = self.time(value["global_start_time"], f"{where}.global_start_time")
        stack = value["tracks"]
        schema_object(stack, {"Stack.1"}, f"{where}.tracks")
        self.item_common(stack, f"{where}.tracks")
        expect(stack["source_range"] is None, f"{where}.tracks.source_range", "not null")
        expect(isinstance(stack["children"], list), f"{where}.tracks.children", "not an array")
        tracks = [self.track(t, start, f"{where}.tracks.children[{i}]") for i, t in enumerate(stack["children"])]
        return {"start": start, "rate": self.rate, "tracks": tracks}


def refuse_constant(name):
    raise Fault(f"{name} is not JSON")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            text = f.read().decode("utf-8")
        document = json.loads(text, parse_constant=refuse_constant)
        print(json.dumps(Checker().timeline(document), ensure_ascii=False))
    except (Fault, ValueError) as fault:
        print(f"not a valid timeline: {fault}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
