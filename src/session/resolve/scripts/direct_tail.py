

def _module_folders():
    folders = []
    api = os.environ.get("RESOLVE_SCRIPT_API")
    if api:
        folders.append(os.path.join(api, "Modules"))
    folders.append("/opt/resolve/Developer/Scripting/Modules")
    return folders


def _external():
    try:
        sys.path.extend(_module_folders())
        import DaVinciResolveScript
    except (Exception, SystemExit) as error:
        # Resolve's module exits instead of raising when its library is missing.
        answer = {"error": "noModule", "detail": str(error)}
    else:
        resolve = DaVinciResolveScript.scriptapp("Resolve")
        with open(sys.argv[2], encoding="utf-8") as job_file:
            job = json.load(job_file)
        answer = result_of(resolve, sys.argv[1], job)
    print("DLMJSON " + json.dumps(answer), flush=True)


_external()
