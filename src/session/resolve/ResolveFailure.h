#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/StampError.h"
#include "core/text/Json.h"

namespace kn::ResolveBridge {

// What went wrong on the road into DaVinci Resolve, for the cases the bridge
// knows: an error code of the Resolve scripts, or no python3. A plain value
// that can be thrown; what() is the sentence the user sees.
class Failure : public StampError {
public:
    enum class Kind { noModule, importFailed, script, noPython, noResolve, noProject, noJob };

    static Failure noModule(std::string detail) { return Failure(Kind::noModule, std::move(detail)); }
    static Failure importFailed(std::string project) { return Failure(Kind::importFailed, std::move(project)); }
    static Failure script(std::string text) { return Failure(Kind::script, std::move(text)); }
    static Failure noPython() { return Failure(Kind::noPython, {}); }
    static Failure noResolve() { return Failure(Kind::noResolve, {}); }
    static Failure noProject() { return Failure(Kind::noProject, {}); }
    static Failure noJob() { return Failure(Kind::noJob, {}); }

    // The case of a script's "error" text, with the payload taken from the
    // whole answer: "noModule" (its "detail"), "noResolve", "noProject",
    // "noJob", "importFailed" (its "project", "?" when missing); any other
    // text is `script` with that text.
    static Failure fromScriptError(std::string_view error, const Json& answer);

    Kind kind() const { return kind_; }
    // The detail, project name or script text; empty for the other cases.
    const std::string& payload() const { return payload_; }
    std::string errorDescription() const { return message(); }

    friend bool operator==(const Failure& a, const Failure& b)
    {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    Failure(Kind kind, std::string payload);

    Kind kind_;
    std::string payload_;
};

// A run that was stopped from outside (the program quitting, the user giving
// up) before the script answered.
class Cancelled : public StampError {
public:
    Cancelled() : StampError("DaVinci Resolve was not asked: sending was stopped.") {}
};

// A probe that DaVinci Resolve did not answer in time: its scripting module
// hangs, typically behind a dialog open inside Resolve.
class NoAnswer : public StampError {
public:
    explicit NoAnswer(std::chrono::milliseconds waited);
};

} // namespace kn::ResolveBridge
