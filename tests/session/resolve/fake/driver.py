#!/usr/bin/python3
"""Stands in for python3 in tests, since the program runs python3 with -I
(which ignores PYTHONPATH). It reads "scenario.json" beside itself, records how
it was started, puts the fake Resolve module first on the module path and then
runs the script as python3 -I would.

  driver -I <script> <mode> <job>   the direct route, as the program starts it
  driver menu <script>              as Resolve runs a Scripts-menu entry

Scenario keys besides the fake module's (see DaVinciResolveScript.py):
  fakeModules  folder of the fake module
  launch       file that gets {"argv", "pid", "folderMode"} at start
  emit         [[stream, text], ...] printed instead of running the script ("out" or "err")
  exitCode     exit status after "emit"
  hang         never end (after writing "launch")
  detach       first start a program of its own session that holds the output open
               for this many seconds; its process id goes to the file "detached"
  flood        print without end
  home, xdgDataHome   HOME and XDG_DATA_HOME of a menu run (absent: XDG_DATA_HOME unset)
  menuGlobals  "resolve" (default), "bmd" or "none": what Resolve's environment gives a menu script
"""
import json
import os
import runpy
import stat
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
scenario_path = os.path.join(here, "scenario.json")
with open(scenario_path, encoding="utf-8") as f:
    scenario = json.load(f)
os.environ["KN_FAKE_RESOLVE"] = scenario_path
sys.path.insert(0, scenario["fakeModules"])

args = sys.argv[1:]
if scenario.get("launch"):
    folder_mode = None
    if len(args) >= 2 and os.path.exists(args[1]):
        folder_mode = stat.S_IMODE(os.stat(os.path.dirname(args[1])).st_mode)
    with open(scenario["launch"], "w", encoding="utf-8") as f:
        json.dump({"argv": args, "pid": os.getpid(), "folderMode": folder_mode}, f)

if scenario.get("detach"):
    # Out of reach of a kill of this process group, and holding the pipe.
    held = subprocess.Popen(["sleep", str(scenario["detach"])], start_new_session=True)
    with open(scenario["detached"], "w", encoding="utf-8") as f:
        f.write(str(held.pid))

if scenario.get("hang"):
    while True:
        time.sleep(60)

if scenario.get("flood"):
    line = "x" * 1023 + "\n"
    while True:
        sys.stdout.write(line)

if "emit" in scenario:
    for stream, text in scenario["emit"]:
        target = sys.stdout if stream == "out" else sys.stderr
        target.write(text)
        target.flush()
    sys.exit(scenario.get("exitCode", 0))

if args[:1] == ["menu"]:
    os.environ["HOME"] = scenario["home"]
    if "xdgDataHome" in scenario:
        os.environ["XDG_DATA_HOME"] = scenario["xdgDataHome"]
    else:
        os.environ.pop("XDG_DATA_HOME", None)
    import DaVinciResolveScript
    given = {}
    chosen = scenario.get("menuGlobals", "resolve")
    if chosen == "resolve":
        given["resolve"] = DaVinciResolveScript.scriptapp("Resolve")
    elif chosen == "bmd":
        given["bmd"] = DaVinciResolveScript
    sys.argv = [args[1]]
    runpy.run_path(args[1], init_globals=given, run_name="__main__")
else:
    if args[:1] != ["-I"]:
        sys.exit("driver: expected -I first, got %r" % args)
    sys.argv = args[1:]
    runpy.run_path(args[1], run_name="__main__")
