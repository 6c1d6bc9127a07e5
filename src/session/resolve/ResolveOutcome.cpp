/*
 * Reads the JSON answer to an import into plain values and judges whether everything landed where
 * it should. The small accessors return nothing for a missing member or a wrong type, so the
 * fromResult functions can fill in defaults with value_or and need no error handling.
 * Outcome::fromResult looks for an error before anything else, then hands both lists to checksAt,
 * which calls the fromResult of the check type. allInPlace weighs those checks alone; the settings
 * and bin members do not affect it.
 */
#include "session/resolve/ResolveOutcome.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "session/resolve/ResolveFailure.h"

namespace kn::ResolveBridge {

namespace {

// The pointer leads into `object` and is valid only while that lives unchanged. A member holding
// JSON null is still found; the callers' type tests turn it away.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An empty text counts as present, so a "project" of "" stays empty and does not become "?".
std::optional<std::string> textAt(const Json& object, const char* key)
{
    const Json* v = member(object, key);
    if (v && v->is_string())
        return v->get<std::string>();
    return std::nullopt;
}

// Any JSON number, with or without a fraction.
std::optional<double> numberAt(const Json& object, const char* key)
{
    const Json* v = member(object, key);
    if (v && v->is_number())
        return v->get<double>();
    return std::nullopt;
}

// A JSON number holding a whole value that fits an int (Python writes 3, but a
// writer that only knows doubles may write 3.0).
std::optional<int> integerAt(const Json& object, const char* key)
{
    const Json* v = member(object, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer()) {
        // Unsigned values are tested on their own, because one above the int64_t range would wrap
        // if read as signed. A parsed 3 comes through here, -1 through the signed branch, and
        // 3000000000 is refused, not cut down.
        if (v->is_number_unsigned()) {
            auto u = v->get<uint64_t>();
            if (u <= static_cast<uint64_t>(std::numeric_limits<int>::max()))
                return static_cast<int>(u);
            return std::nullopt;
        }
        auto i = v->get<int64_t>();
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            return static_cast<int>(i);
        return std::nullopt;
    }
    if (v->is_number_float()) {
        double d = v->get<double>();
        // The range must be tested before the cast, as converting a double that does not fit an
        // int is undefined. 3.0 gives 3; 3.5, NaN and infinity give nothing.
        if (std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int>::min() &&
            d <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
    }
    return std::nullopt;
}

// Numbers and texts are not converted: 1 or "true" reads as missing.
std::optional<bool> booleanAt(const Json& object, const char* key)
{
    const Json* v = member(object, key);
    if (v && v->is_boolean())
        return v->get<bool>();
    return std::nullopt;
}

// The list only when every element is an object; anything else reads as empty.
template <typename Check>
std::vector<Check> checksAt(const Json& answer, const char* key)
{
    std::vector<Check> checks;
    const Json* list = member(answer, key);
    if (!list || !list->is_array())
        return checks;
    // One stray element, as in [{...}, 3], drops the whole list and not just itself.
    if (!std::all_of(list->begin(), list->end(), [](const Json& e) { return e.is_object(); }))
        return checks;
    for (const Json& element : *list)
        checks.push_back(Check::fromResult(element));
    return checks;
}

} // namespace

AudioCheck AudioCheck::fromResult(const Json& check)
{
    AudioCheck c;
    // Each fallback is the value c was just built with, so the defaults are kept in the struct
    // alone.
    c.track = integerAt(check, "track").value_or(c.track);
    c.file = textAt(check, "file").value_or(c.file);
    c.want = numberAt(check, "want").value_or(c.want);
    c.now = numberAt(check, "now").value_or(c.now);
    c.ok = booleanAt(check, "ok").value_or(c.ok);
    c.note = textAt(check, "note").value_or(c.note);
    return c;
}

VideoCheck VideoCheck::fromResult(const Json& check)
{
    VideoCheck c;
    c.track = integerAt(check, "track").value_or(c.track);
    c.name = textAt(check, "name").value_or(c.name);
    c.expected = integerAt(check, "expected").value_or(c.expected);
    c.found = integerAt(check, "found").value_or(c.found);
    // A single element that is not a text leaves `wrong` empty, while "expected" and "found" keep
    // what was read.
    if (const Json* wrong = member(check, "wrong"); wrong && wrong->is_array() &&
        std::all_of(wrong->begin(), wrong->end(), [](const Json& e) { return e.is_string(); })) {
        for (const Json& line : *wrong)
            c.wrong.push_back(line.get<std::string>());
    }
    return c;
}

Outcome Outcome::fromResult(const Json& answer)
{
    // parseOutput makes the same test, so this one matters for answers that did not pass through
    // it.
    if (auto error = textAt(answer, "error"))
        throw Failure::fromScriptError(*error, answer);
    Outcome o;
    o.audio = checksAt<AudioCheck>(answer, "audio");
    o.video = checksAt<VideoCheck>(answer, "video");
    o.project = textAt(answer, "project").value_or("?");
    o.timeline = textAt(answer, "timeline").value_or("?");
    o.settingsMatched = booleanAt(answer, "settings").value_or(false);
    o.bin = textAt(answer, "bin").value_or("");
    o.binNote = textAt(answer, "binNote").value_or("");
    return o;
}

bool Outcome::allInPlace() const
{
    // Both video conditions are needed: 3 clips expected and 3 found still fails if one is at the
    // wrong frame, and a surplus item fails the count even when `wrong` is empty.
    return std::all_of(audio.begin(), audio.end(), [](const AudioCheck& a) { return a.ok; }) &&
           std::all_of(video.begin(), video.end(),
                       [](const VideoCheck& v) { return v.wrong.empty() && v.expected == v.found; });
}

} // namespace kn::ResolveBridge
