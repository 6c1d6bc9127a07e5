

def _hand_folder():
    # The folder Kestrelon uses, fixed below the home folder: Resolve's environment may set XDG_DATA_HOME
    # otherwise than Kestrelon's, so it is not followed.
    home = os.environ.get("HOME")
    if not home:
        import pwd
        home = pwd.getpwuid(os.getuid()).pw_dir
    return os.path.join(home, ".local", "share", "Kestrelon", "Resolve")


HAND = _hand_folder()


def _menu():
    resolve_object = globals().get("resolve")
    if not resolve_object:
        try:
            resolve_object = bmd.scriptapp("Resolve")
        except Exception:
            resolve_object = None
    try:
        with open(os.path.join(HAND, "job.json"), encoding="utf-8") as job_file:
            job = json.load(job_file)
        if not isinstance(job, dict):
            job = None
    except Exception:
        job = None
    if job is None:
        answer = {"error": "noJob"}
    else:
        answer = result_of(resolve_object, "import", job)
        answer["id"] = job.get("id", "")
        # Kestrelon only ever sees a whole answer: written aside, then renamed in one step.
        temporary = os.path.join(HAND, "result.tmp")
        with open(temporary, "w", encoding="utf-8") as result_file:
            json.dump(answer, result_file)
        os.replace(temporary, os.path.join(HAND, "result.json"))
    error = answer.get("error")
    if error == "noJob":
        print("Kestrelon: nothing to bring in yet. In Kestrelon, press Sync, then Send to DaVinci Resolve.")
    elif isinstance(error, str):
        print("Kestrelon: the timeline could not be brought in (%s). Kestrelon shows the details." % error)
    else:
        print('Kestrelon: timeline "%s" added to project "%s". Kestrelon shows the check of every clip.'
              % (answer.get("timeline"), answer.get("project")))


_menu()
