/*
 * Exchanges jobs and answers with the menu script through two files in one folder. postJob clears
 * the old answer, writes job.json and refreshes the script; readResult later looks for an answer
 * carrying the job's id, and withdrawJob takes the job back. The files are the only link between
 * these calls, so each can be repeated or made on its own.
 */
#include "session/resolve/ResolveHandoff.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/io/AppPaths.h"
#include "core/io/AtomicFile.h"
#include "session/resolve/ResolveJob.h"
#include "session/resolve/ResolveScripts.h"

namespace kn::ResolveBridge {

namespace {

// Installation looks for this exact name; after a change, the script under the old name would stay
// in the menu folder, as nothing here removes it.
constexpr const char* kMenuScriptName = "Kestrelon - Bring In Synced Timeline.py";

std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(bytes).str();
}

} // namespace

std::filesystem::path HandoffPlaces::menuScriptFile() const { return menuScriptFolder / kMenuScriptName; }

std::filesystem::path HandoffPlaces::resolveFolder() const
{
    // The three steps drop Utility, Scripts and Fusion in turn, so this must change together with
    // the depth of the path in forHome.
    return menuScriptFolder.parent_path().parent_path().parent_path();
}

HandoffPlaces HandoffPlaces::forHome(const std::filesystem::path& home)
{
    return {home / ".local/share/Kestrelon/Resolve", home / ".local/share/DaVinciResolve/Fusion/Scripts/Utility"};
}

const HandoffPlaces& userPlaces()
{
    // Initialised once even when several threads call first; the references handed out stay valid
    // until the program exits.
    static const HandoffPlaces places = HandoffPlaces::forHome(AppPaths::homeFolder());
    return places;
}

const std::filesystem::path& handoffFolder() { return userPlaces().handoffFolder; }
const std::filesystem::path& menuScriptFolder() { return userPlaces().menuScriptFolder; }

bool installMenuScript(const HandoffPlaces& places)
{
    std::error_code error;
    if (!std::filesystem::exists(places.resolveFolder(), error))
        return false;
    const std::string_view text = menuScriptText();
    // A missing or unreadable script gives no text and falls through to the write, just as a
    // differing one does.
    if (auto installed = readWholeFile(places.menuScriptFile()); installed && *installed == text)
        return true;
    std::filesystem::create_directories(places.menuScriptFolder, error);
    if (error)
        return false;
    try {
        writeFileAtomically(places.menuScriptFile(), text);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void postJob(const Json& job, const HandoffPlaces& places)
{
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(places.handoffFolder, error);
    if (error)
        throw std::system_error(error, places.handoffFolder.string());
    // Removed before the job is written, since a quick script could otherwise have its new answer
    // deleted.
    std::filesystem::remove(places.handoffFolder / "result.json", error); // none is fine
    writeFileAtomically(places.handoffFolder / "job.json", jobText(job, true));
    // The result is ignored on purpose: the job stays posted even when the script cannot be
    // installed.
    installMenuScript(places);
}

void withdrawJob(const HandoffPlaces& places)
{
    std::error_code ignored;
    std::filesystem::remove(places.handoffFolder / "job.json", ignored);
    // remove deletes a directory only when it is empty, so a result.json left there keeps the
    // folder.
    std::filesystem::remove(places.handoffFolder, ignored); // fails while anything else is in it
}

std::optional<Json> readResult(std::string_view jobId, const HandoffPlaces& places)
{
    auto bytes = readWholeFile(places.handoffFolder / "result.json");
    if (!bytes)
        return std::nullopt;
    // With exceptions off, malformed text parses to a discarded value, which is not an object and
    // so ends at the next check.
    Json answer = Json::parse(*bytes, nullptr, false);
    if (!answer.is_object())
        return std::nullopt;
    auto id = answer.find("id");
    // The type test must come before get_ref, which throws when the id is not a string.
    if (id == answer.end() || !id->is_string() || id->get_ref<const std::string&>() != jobId)
        return std::nullopt;
    return answer;
}

} // namespace kn::ResolveBridge
