/*
 * Turns each known failure of the Resolve route into the sentence a user reads. A script's error
 * code and its whole answer go through fromScriptError, which picks the kind and pulls out the
 * payload that kind needs. The constructor then builds the message once from both, so kind,
 * payload and message agree for the life of the object. NoAnswer stands apart, as its text depends
 * on a waiting time.
 */
#include "session/resolve/ResolveFailure.h"

#include <algorithm>

namespace kn::ResolveBridge {

namespace {

std::string describe(Failure::Kind kind, const std::string& payload)
{
    switch (kind) {
    case Failure::Kind::noModule:
        return "DaVinci Resolve's scripting module could not be loaded (" + payload +
               "). Is DaVinci Resolve installed?";
    case Failure::Kind::importFailed:
        return "Resolve could not import the timeline into \u201C" + payload + "\u201D.";
    case Failure::Kind::script:
        return "Resolve scripting stopped: " + payload;
    case Failure::Kind::noPython:
        return "Python 3 was not found on this computer. It is needed to talk to DaVinci Resolve. Install it from "
               "https://www.python.org/downloads/ (or install python3 with the system's package manager), or use "
               "Save Timeline\u2026 and in Resolve choose File \u2192 Import \u2192 Timeline.";
    case Failure::Kind::noResolve:
        return "Could not reach DaVinci Resolve. Open Resolve, and in Preferences \u2192 System \u2192 General set "
               "\u201CExternal scripting using\u201D to Local.";
    case Failure::Kind::noProject:
        return "No project is open in DaVinci Resolve. Open (or create) the project the timeline should go into.";
    case Failure::Kind::noJob:
        return "The script in Resolve found nothing to bring in. In Kestrelon, press Send to DaVinci Resolve first.";
    }
    // Reached only by a value outside the enumerators; without a default case, a compiler can
    // point out a kind that has no sentence.
    return "Resolve scripting stopped: " + payload;
}

// A member that must be a text, or `fallback`.
std::string textOr(const Json& answer, const char* key, const char* fallback)
{
    // The answer comes from a script, so a missing member or one of another type gives the
    // fallback instead of a JSON type exception.
    if (answer.is_object()) {
        auto it = answer.find(key);
        if (it != answer.end() && it->is_string())
            return it->get<std::string>();
    }
    return fallback;
}

} // namespace

// The base is initialised before the members, so describe reads the payload before it is moved
// into payload_.
Failure::Failure(Kind kind, std::string payload)
    : StampError(describe(kind, payload)), kind_(kind), payload_(std::move(payload))
{
}

Failure Failure::fromScriptError(std::string_view error, const Json& answer)
{
    if (error == "noModule")
        return noModule(textOr(answer, "detail", ""));
    if (error == "noResolve")
        return noResolve();
    if (error == "noProject")
        return noProject();
    if (error == "noJob")
        return noJob();
    if (error == "importFailed")
        return importFailed(textOr(answer, "project", "?"));
    // An unknown code becomes the payload itself, so it still reaches the user in the message.
    return script(std::string(error));
}

namespace {

// "2 minutes", "1 minute", "90 s": how long a probe was given.
std::string waitedText(std::chrono::milliseconds waited)
{
    // The cast drops part seconds: 1500 ms counts as 1.
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    // Without the lower bound, 0 seconds would pass the remainder test and read "0 minutes".
    if (seconds >= 60 && seconds % 60 == 0)
        return std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes");
    // A wait of 400 ms is cut to 0 and shown as "1 s".
    return std::to_string(std::max(seconds, 1LL)) + " s";
}

} // namespace

NoAnswer::NoAnswer(std::chrono::milliseconds waited)
    : StampError("DaVinci Resolve did not answer within " + waitedText(waited) +
                 ". If a window is open in Resolve, close it, then send again.")
{
}

} // namespace kn::ResolveBridge
