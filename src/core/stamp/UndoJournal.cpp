// The undo journal, the file primitives of stamping and restore.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <iostream>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "core/StampError.h"
#include "core/io/AppPaths.h"
#include "core/io/FileTimes.h"
#include "core/io/FileUrl.h"
#include "core/stamp/FileLock.h"
#include "core/stamp/TimecodeWriter.h"
#include "core/stamp/TimecodeWriterDetail.h"
#include "core/text/Base64.h"
#include "core/text/Format.h"
#include "core/text/Json.h"

namespace kn::TimecodeWriter {

namespace {

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDate = 978307200.0;

// A Unix time near 1.7e9 seconds leaves a double a spacing of about 0.24 microseconds, so a date
// does not come back bit for bit; describes() compares dates with a tolerance for that reason.
double toStored(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count() - kReferenceDate;
}

// The inverse of toStored. A signed 64-bit count of nanoseconds ends near 9.22e9 seconds, so the
// 9.0e9 limit keeps the cast below within range on such a clock. The decoders treat an empty
// result as damage to the whole journal.
std::optional<Clock::time_point> fromStored(double seconds)
{
    double unix = seconds + kReferenceDate;
    // Far beyond any file date: refuse rather than overflow the clock.
    if (!std::isfinite(unix) || std::fabs(unix) > 9.0e9)
        return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(unix)));
}

// Guards gNoticeHandler, which may be replaced while another thread is about to report.
std::mutex gNoticeMutex;
std::function<void(const std::string&)> gNoticeHandler;

std::mutex gHookMutex;
std::function<void(int)> gWriteHook;
// Atomic because writeBytes advances it after letting go of gHookMutex. It moves only while a hook
// is set, and setting a hook starts it at 0 again.
std::atomic<int> gWriteIndex{0};

void tellUser(const std::string& sentence)
{
    // The handler is copied under the lock and called outside it, so it may itself replace the
    // handler. The callers here still hold the JournalGuard at this point, so a handler must not
    // call anything that takes that guard again, such as saveEntry or restore.
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(gNoticeMutex);
        handler = gNoticeHandler;
    }
    if (handler)
        handler(sentence);
    else
        std::cerr << sentence << '\n';
}

// Optional members are left out rather than stored as null, because decodeEntry takes a member
// that is present but of the wrong type as damage. A missing "finished" therefore has a meaning of
// its own: the latest stamp has not been recorded as complete.
Json encodeEntry(const JournalEntry& e)
{
    // Members in code-point order of their names.
    Json j = Json::object();
    if (e.device)
        j["device"] = *e.device;
    if (e.finished) {
        const JournalEntry::Finished& f = *e.finished;
        Json fj = Json::object();
        fj["hash"] = f.hash;
        fj["modified"] = toStored(f.modified);
        fj["movieOffset"] = f.movieOffset;
        fj["movieSize"] = f.movieSize;
        fj["size"] = f.size;
        j["finished"] = std::move(fj);
    }
    if (e.inode)
        j["inode"] = *e.inode;
    if (e.originalModified)
        j["originalModified"] = toStored(*e.originalModified);
    j["originalSize"] = e.originalSize;
    j["path"] = e.path;
    Json restores = Json::array();
    for (const auto& r : e.restores) {
        Json rj = Json::object();
        rj["bytes"] = base64::encode(r.bytes);
        rj["offset"] = r.offset;
        rj["pending"] = base64::encode(r.pending);
        rj["written"] = base64::encode(r.written);
        restores.push_back(std::move(rj));
    }
    j["restores"] = std::move(restores);
    j["stampedAt"] = toStored(e.stampedAt);
    if (e.stampedSize)
        j["stampedSize"] = *e.stampedSize;
    return j;
}

// An optional member of base64 bytes as long as `length`; false when present
// and damaged.
bool decodeSameLength(const Json& j, const char* key, size_t length, Bytes& out)
{
    if (!j.contains(key))
        return true;
    if (!j.at(key).is_string())
        return false;
    auto bytes = base64::decode(j.at(key).get<std::string>());
    if (!bytes || bytes->size() != length)
        return false;
    out = std::move(*bytes);
    return true;
}

// An empty result does not mean "not finished": decodeEntry calls this only when the member
// exists, and then rejects the entry. Dropping a damaged record quietly would make describes()
// fall back to its looser check.
std::optional<JournalEntry::Finished> decodeFinished(const Json& j)
{
    if (!j.is_object())
        return std::nullopt;
    for (const char* key : {"movieOffset", "movieSize", "size"})
        if (!j.contains(key) || !j.at(key).is_number_integer())
            return std::nullopt;
    if (!j.contains("hash") || !j.at("hash").is_string() || !j.contains("modified") || !j.at("modified").is_number())
        return std::nullopt;
    JournalEntry::Finished f;
    f.size = j.at("size").get<int64_t>();
    f.movieOffset = j.at("movieOffset").get<int64_t>();
    f.movieSize = j.at("movieSize").get<int64_t>();
    f.hash = j.at("hash").get<std::string>();
    auto modified = fromStored(j.at("modified").get<double>());
    // contentHash later uses these numbers as file positions, so negative ones are refused here.
    if (!modified || f.size < 0 || f.movieOffset < 0 || f.movieSize < 0)
        return std::nullopt;
    f.modified = *modified;
    return f;
}

// Any missing or ill-typed member makes the whole journal unreadable.
std::optional<JournalEntry> decodeEntry(const Json& j)
{
    if (!j.is_object())
        return std::nullopt;
    // Presence is tested before at(), which throws for a missing member; the && order keeps
    // damaged input on the path that returns nothing instead of throwing.
    auto has = [&](const char* key, auto test) { return j.contains(key) && test(j.at(key)); };
    auto isInt = [](const Json& v) { return v.is_number_integer(); };
    auto isNum = [](const Json& v) { return v.is_number(); };
    auto isStr = [](const Json& v) { return v.is_string(); };
    auto isArr = [](const Json& v) { return v.is_array(); };
    // The JSON parser stores non-negative integers as unsigned, so this accepts the full 64-bit
    // range of a device or inode number and refuses negative or fractional ones.
    auto isUnsigned = [](const Json& v) { return v.is_number_unsigned(); };
    if (!has("path", isStr) || !has("originalSize", isInt) || !has("restores", isArr) || !has("stampedAt", isNum))
        return std::nullopt;
    JournalEntry e;
    e.path = j.at("path").get<std::string>();
    e.originalSize = j.at("originalSize").get<int64_t>();
    auto stamped = fromStored(j.at("stampedAt").get<double>());
    if (!stamped)
        return std::nullopt;
    e.stampedAt = *stamped;
    if (j.contains("originalModified")) {
        if (!j.at("originalModified").is_number())
            return std::nullopt;
        // A date that is present but out of range fails the entry. Treating it as absent would
        // make restore skip setting the modification time without a word.
        e.originalModified = fromStored(j.at("originalModified").get<double>());
        if (!e.originalModified)
            return std::nullopt;
    }
    if (j.contains("stampedSize")) {
        if (!j.at("stampedSize").is_number_integer())
            return std::nullopt;
        e.stampedSize = j.at("stampedSize").get<int64_t>();
    }
    // Device and inode come together or not at all.
    if (j.contains("device") || j.contains("inode")) {
        if (!has("device", isUnsigned) || !has("inode", isUnsigned))
            return std::nullopt;
        e.device = j.at("device").get<uint64_t>();
        e.inode = j.at("inode").get<uint64_t>();
    }
    if (j.contains("finished")) {
        e.finished = decodeFinished(j.at("finished"));
        if (!e.finished)
            return std::nullopt;
    }
    for (const auto& rj : j.at("restores")) {
        if (!rj.is_object() || !rj.contains("offset") || !rj.at("offset").is_number_integer() ||
            !rj.contains("bytes") || !rj.at("bytes").is_string())
            return std::nullopt;
        JournalEntry::Restore r;
        r.offset = rj.at("offset").get<int64_t>();
        auto bytes = base64::decode(rj.at("bytes").get<std::string>());
        if (!bytes)
            return std::nullopt;
        r.bytes = std::move(*bytes);
        // Entries written before "pending" was kept have "writtenBefore", the
        // bytes of the stamp before the latest one: as good a guess of what
        // may stand there.
        const char* pending = rj.contains("pending") ? "pending" : "writtenBefore";
        if (!decodeSameLength(rj, "written", r.bytes.size(), r.written) ||
            !decodeSameLength(rj, pending, r.bytes.size(), r.pending))
            return std::nullopt;
        e.restores.push_back(std::move(r));
    }
    return e;
}

// The difference between missing and unreadable decides what an update may do: a missing journal
// is simply begun, while an unreadable one has to be moved away first because it may still hold
// undo data.
enum class LoadState { missing, loaded, unreadable };

struct Loaded {
    LoadState state = LoadState::missing;
    Journal journal;
};

// Reads and decodes the whole file without changing anything or throwing for bad JSON. One bad
// entry discards all entries, so the journal in the result is either complete or empty.
Loaded readJournalFile(const std::filesystem::path& path)
{
    Loaded result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that does not exist counts as missing. A refused permission, for example, is
        // unreadable; otherwise the next save would replace a journal that is still intact.
        result.state = errno == ENOENT ? LoadState::missing : LoadState::unreadable;
        return result;
    }
    std::string text;
    char buf[65536];
    bool failed = false;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // Set before the checks that follow, so each early return reports unreadable; only reaching
    // the end changes it to loaded.
    result.state = LoadState::unreadable;
    if (failed)
        return result;
    // With exceptions switched off, a parse failure gives a discarded value. An empty file ends up
    // here too, as it is not valid JSON.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return result;
    for (auto it = j.begin(); it != j.end(); ++it) {
        auto entry = decodeEntry(it.value());
        // A fresh value is returned so that entries decoded so far do not leak out: loadJournal
        // ignores the state and would show a partial journal as if it were all.
        if (!entry)
            return Loaded{LoadState::unreadable, {}};
        result.journal[it.key()] = std::move(*entry);
    }
    result.state = LoadState::loaded;
    return result;
}

// The name is in UTC and exact to the second. tm_year counts from 1900 and tm_mon from 0, so 124
// and 2 stand for 2024 and month 3. Two calls within one second give the same name, which setAside
// resolves with a suffix.
std::string datedName()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    return "UndoJournal-unreadable-" + text::padded(utc.tm_year + 1900, 4) + text::padded(utc.tm_mon + 1, 2) +
           text::padded(utc.tm_mday, 2) + "-" + text::padded(utc.tm_hour, 2) + text::padded(utc.tm_min, 2) +
           text::padded(utc.tm_sec, 2);
}

// Makes a rename in the folder durable: syncing a file's data does not by itself secure its
// directory entry. The error number is kept before close, which may overwrite errno.
void syncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), folder.string());
    int rc = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (rc != 0)
        throw std::system_error(error, std::generic_category(), folder.string());
}

// Moves an unreadable journal out of the way under a name of its own, so the
// next save cannot overwrite what it may still hold.
void setAside(const std::filesystem::path& journal)
{
    std::filesystem::path folder = journal.parent_path();
    std::string base = datedName();
    // Tries the plain name, then "-2", "-3" and so on up to "-999". RENAME_NOREPLACE lets the
    // kernel test and rename in one step, so a journal set aside earlier is not overwritten even
    // when another process picks the same name.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string name = base + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".json";
        std::filesystem::path target = folder / name;
        if (::renameat2(AT_FDCWD, journal.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            syncFolder(folder);
            tellUser("The undo journal could not be read; it was kept as \"" + name +
                     "\" in \"" + folder.string() + "\" and a new journal was begun.");
            return;
        }
        // Only a taken name is worth another try. Any other error throws, which stops the caller
        // before it reaches saveJournal.
        if (errno != EEXIST)
            throw StampError("The undo journal could not be read and could not be set aside (" +
                             std::system_category().message(errno) + "); nothing was written.");
    }
    throw StampError("The undo journal could not be read and could not be set aside; nothing was written.");
}

} // namespace

namespace detail {

Journal loadJournalForUpdate()
{
    std::filesystem::path path = journalURL();
    Loaded loaded = readJournalFile(path);
    // An unreadable file came back with an empty journal, so once setAside has returned the caller
    // goes on with a new one.
    if (loaded.state == LoadState::unreadable)
        setAside(path);
    return std::move(loaded.journal);
}

// The keys are only candidates: the entry under the file's own path is listed without comparing
// its identity, so that older entries without one are still found. Whoever acts on a key must
// check it with describes().
std::vector<std::string> candidateKeys(const Journal& journal, const std::filesystem::path& path,
                                       std::optional<std::pair<uint64_t, uint64_t>> id)
{
    std::vector<std::string> keys;
    const std::string key = normalPath(path).string();
    if (journal.count(key))
        keys.push_back(key);
    if (id) {
        for (const auto& [other, entry] : journal) {
            // An entry without device or inode compares unequal to any number, so it can be found
            // by its path only.
            if (other == key || entry.device != id->first || entry.inode != id->second)
                continue;
            // Only while that path names this very file: an inode number
            // alone may since have gone to a new file, its stamped file
            // deleted.
            struct stat st {};
            if (::stat(other.c_str(), &st) == 0 && uint64_t(st.st_dev) == id->first && uint64_t(st.st_ino) == id->second)
                keys.push_back(other);
        }
    }
    return keys;
}

// The order head, movie box, tail is part of the stored value; changing it, or the sizes, would
// make files stamped earlier look changed. The ranges may overlap: in a 100 KiB file the head
// covers 0 to 64 KiB and the tail 36 to 100 KiB, and the shared part is simply hashed twice.
std::string contentHash(const FileHandle& handle, int64_t size, int64_t movieOffset, int64_t movieSize)
{
    struct ShaDeleter {
        void operator()(AVSHA* sha) const { av_free(sha); }
    };
    std::unique_ptr<AVSHA, ShaDeleter> sha(av_sha_alloc());
    if (!sha || av_sha_init(sha.get(), 256) < 0)
        throw std::bad_alloc();
    auto add = [&](int64_t from, int64_t to) {
        // Clamping makes short files and stale box positions harmless to the arithmetic. For a 10
        // KiB file the tail would start at -54 KiB and is moved to 0; a box beyond the end becomes
        // an empty range.
        from = std::clamp<int64_t>(from, 0, size);
        to = std::clamp<int64_t>(to, from, size);
        // Reading 1 MiB at a time keeps memory use small however large the movie box is.
        constexpr int64_t kPiece = 1 << 20;
        for (int64_t at = from; at < to; at += kPiece) {
            Bytes piece = handle.read(at, static_cast<size_t>(std::min(kPiece, to - at)));
            av_sha_update(sha.get(), piece.data(), piece.size());
        }
    };
    constexpr int64_t kEnd = 64 * 1024; // head and tail: box headers, the first and last media bytes
    add(0, kEnd);
    add(movieOffset, movieOffset + movieSize);
    add(size - kEnd, size);
    uint8_t digest[32];
    av_sha_final(sha.get(), digest);
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

namespace {

// Asks the open descriptor, not the path, so the date belongs to the very file being checked even
// if the path has been given to another one.
std::optional<Clock::time_point> modifiedOf(const FileHandle& handle)
{
    struct stat st {};
    if (::fstat(handle.fd(), &st) != 0)
        return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Byte by byte, each saved place holds the original, what the journal knows
// to be there, or what the latest stamp was about to write (a mix when it was
// cut off).
bool savedPlacesMatch(const JournalEntry& entry, const FileHandle& handle)
{
    // For example, with the original 01 02, written 05 06 and pending 07 08, a file holding 05 08
    // passes, since each byte is accounted for at its own position, while 05 09 does not. A list
    // whose length differs from the original's is ignored.
    for (const auto& r : entry.restores) {
        const size_t n = r.bytes.size();
        Bytes now = handle.read(r.offset, n);
        if (now.size() != n)
            return false;
        const bool haveWritten = r.written.size() == n, havePending = r.pending.size() == n;
        for (size_t i = 0; i < n; ++i) {
            if (now[i] == r.bytes[i] || (haveWritten && now[i] == r.written[i]) ||
                (havePending && now[i] == r.pending[i]))
                continue;
            return false;
        }
    }
    return true;
}

} // namespace

// The cheap tests on identity, size and date come before the hash, which has to read the file.
// Entries without an identity skip that test and rest on the others.
bool describes(const JournalEntry& entry, const FileHandle& handle, bool dateCounts)
{
    if (entry.device && entry.inode &&
        (*entry.device != static_cast<uint64_t>(handle.device()) ||
         *entry.inode != static_cast<uint64_t>(handle.inode())))
        return false;
    const int64_t size = handle.size();
    if (size < entry.originalSize)
        return false;
    if (const auto& f = entry.finished) {
        // Dates go through the journal as seconds in a double: equal to well
        // under a microsecond.
        if (size != f->size)
            return false;
        if (dateCounts) {
            auto modified = modifiedOf(handle);
            if (!modified || std::chrono::abs(*modified - f->modified) > std::chrono::microseconds(1))
                return false;
        }
        // The box position comes from the entry, not from a new look at the file, so the same
        // ranges are hashed as when the stamp finished.
        if (contentHash(handle, size, f->movieOffset, f->movieSize) != f->hash)
            return false;
    } else if (entry.stampedSize && size > *entry.stampedSize) {
        return false;
    }
    return savedPlacesMatch(entry, handle);
}

// Call this before noteWritten: it makes pending equal to written, so that only the coming stamp's
// changes differ. Clearing the finished record switches describes() to the rules for an
// interrupted stamp, as the old size and hash will soon be wrong.
void beginStamp(JournalEntry& entry, const FileHandle& handle)
{
    // Only what is really in the file counts as written: a stamp that saved
    // its plan and then failed before writing wrote nothing.
    for (auto& r : entry.restores) {
        Bytes now = handle.read(r.offset, r.bytes.size());
        // When the place cannot be read in full, the last known bytes stay if their length fits;
        // otherwise the original bytes stand in.
        if (now.size() == r.bytes.size())
            r.written = std::move(now);
        else if (r.written.size() != r.bytes.size())
            r.written = r.bytes;
        r.pending = r.written;
    }
    entry.finished.reset();
}

void noteWritten(JournalEntry& entry, int64_t offset, std::span<const uint8_t> bytes)
{
    for (auto& r : entry.restores) {
        if (r.written.size() != r.bytes.size())
            r.written = r.bytes;
        if (r.pending.size() != r.bytes.size())
            r.pending = r.written;
        // Only the overlap of the write and the saved range is copied. With 8 bytes saved at 100
        // and 8 bytes written at 104, from is 104 and to is 108, so pending[4..7] takes
        // bytes[0..3]. Without an overlap the loop does not run.
        int64_t from = std::max(offset, r.offset);
        int64_t to = std::min<int64_t>(offset + static_cast<int64_t>(bytes.size()),
                                       r.offset + static_cast<int64_t>(r.bytes.size()));
        for (int64_t at = from; at < to; ++at)
            r.pending[static_cast<size_t>(at - r.offset)] = bytes[static_cast<size_t>(at - offset)];
    }
}

// Changes the entry in memory only; it must still be saved to the journal to take effect.
void finishStamp(JournalEntry& entry, const FileHandle& handle, int64_t movieOffset, int64_t movieSize)
{
    for (auto& r : entry.restores)
        r.written = r.pending;
    auto modified = modifiedOf(handle);
    // With no date to compare there is no finished record, and after beginStamp the entry goes on
    // being judged as an unfinished stamp.
    if (!modified)
        return;
    JournalEntry::Finished f;
    f.size = handle.size();
    f.modified = *modified;
    f.movieOffset = movieOffset;
    f.movieSize = movieSize;
    f.hash = contentHash(handle, f.size, movieOffset, movieSize);
    entry.finished = std::move(f);
}

// Reads the journal again under the guard instead of reusing an earlier copy, so entries added for
// other files in the meantime survive. The key must already be in the form the journal uses.
void putBackEntry(const std::string& key, const std::optional<JournalEntry>& before)
{
    JournalGuard guard;
    Journal journal = loadJournalForUpdate();
    if (before)
        journal[key] = *before;
    else
        journal.erase(key);
    saveJournal(journal);
}

} // namespace detail

std::filesystem::path journalURL()
{
    std::filesystem::path folder = AppPaths::applicationSupportFolder();
    std::error_code ignored;
    // A failure is not reported here; it shows when the folder is used, as opening the lock file
    // or creating the temporary file then throws.
    std::filesystem::create_directories(folder, ignored);
    return folder / "UndoJournal.json";
}

// Needs no lock because saveJournal replaces the file by a rename: a reader opens either the old
// journal or the new one, not a half-written one.
Journal loadJournal() { return std::move(readJournalFile(journalURL()).journal); }

// Call with a JournalGuard held. The text is written to a temporary file, synced, renamed over the
// journal and the folder synced; until the rename, a failure leaves the previous journal as it
// was.
void saveJournal(const Journal& journal)
{
    Json top = Json::object();
    for (const auto& [path, entry] : journal) // std::map: keys in code-point order
        top[path] = encodeEntry(entry);
    std::string text;
    try {
        // dump() throws for a string that is not valid UTF-8. As this happens before a file is
        // created, nothing needs cleaning up.
        text = top.dump(2);
    } catch (const Json::exception&) {
        throw StampError("The undo journal cannot hold this file's name (it is not valid UTF-8).");
    }
    // Slashes are escaped in every string; they appear nowhere else in JSON.
    std::string escaped;
    // The extra eighth is only a guess at the room for added backslashes; the string grows if
    // there are more.
    escaped.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '/')
            escaped += "\\/";
        else
            escaped += c;
    }
    escaped += '\n';

    std::filesystem::path target = journalURL();
    std::filesystem::path folder = target.parent_path();
    // The temporary file lies in the journal's own folder because a rename is atomic only within
    // one file system. mkstemp replaces the X's in place, so temp holds the real name afterwards.
    std::string temp = (folder / "UndoJournal.json.XXXXXX").string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), folder.string());
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw std::system_error(error, std::generic_category(), target.string());
    };
    size_t done = 0;
    while (done < escaped.size()) {
        ssize_t n = ::write(fd, escaped.data() + done, escaped.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write just continues from where it stopped. A result of 0 is treated as an I/O
        // error, since retrying it could loop for ever.
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) // mkstemp's 0600 suits a list of the user's files
        fail(errno);
    // Close can still report a write error. It is handled apart from fail(), which would close the
    // descriptor a second time.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw std::system_error(error, std::generic_category(), target.string());
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw std::system_error(error, std::generic_category(), target.string());
    }
    // The rename itself must survive a power cut before a camera file changes.
    syncFolder(folder);
}

std::mutex& journalLock()
{
    // A local static is built on first use, so the lock is ready even for a caller that runs
    // during static initialisation.
    static std::mutex lock;
    return lock;
}

// The process's mutex is taken first, then the file lock. Neither can be taken twice by one
// thread, so code holding a guard must not call saveEntry, putBackEntry or restore, which make
// their own.
JournalGuard::JournalGuard() : lock_(journalLock())
{
    std::filesystem::path path = journalURL().parent_path() / "UndoJournal.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    // The lock file is never removed: a process holding it would otherwise
    // lock a file the next one no longer opens.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        // The destructor does not run when a constructor throws, so the descriptor is closed by
        // hand; the mutex is released by its own member.
        int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), path.string());
    }
}

JournalGuard::~JournalGuard()
{
    ::close(fd_); // releases the flock
}

// The pointer leads into the given journal and is valid only while that journal exists and keeps
// the entry. If the file cannot be examined, the lookup goes by path alone.
const JournalEntry* findEntry(const Journal& journal, const std::filesystem::path& path)
{
    std::optional<std::pair<uint64_t, uint64_t>> id;
    struct stat st {};
    if (::stat(normalPath(path).c_str(), &st) == 0)
        id = std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino);
    auto keys = detail::candidateKeys(journal, path, id);
    return keys.empty() ? nullptr : &journal.at(keys.front());
}

std::optional<MovieInfo> readOriginal(const JournalEntry& entry, const std::filesystem::path& path)
{
    {
        const FileHandle handle(path, FileHandle::Mode::read);
        if (!detail::describes(entry, handle, /*dateCounts=*/false))
            return std::nullopt;
    }
    // Restore writes the saved ranges from the last to the first, so the
    // first one's bytes are what stands where two meet.
    FileOverlay original;
    original.size = entry.originalSize;
    // The patches are listed in the order in which restore would write them.
    for (auto it = entry.restores.rbegin(); it != entry.restores.rend(); ++it)
        original.patches.push_back({it->offset, it->bytes});
    return MovieInfo::read(path, original);
}

void setJournalNoticeHandler(std::function<void(const std::string&)> handler)
{
    std::lock_guard lock(gNoticeMutex);
    gNoticeHandler = std::move(handler);
}

void setWriteHookForTesting(std::function<void(int)> hook)
{
    std::lock_guard lock(gHookMutex);
    gWriteHook = std::move(hook);
    gWriteIndex = 0;
}

FileHandle openForUpdating(const std::filesystem::path& path) { return FileHandle(path, FileHandle::Mode::update); }

void closeHandle(FileHandle& handle) { handle.close(); }

void recordOriginal(int64_t offset, size_t length, JournalEntry& entry, const FileHandle& handle)
{
    if (offset >= entry.originalSize)
        return;
    // The first record of an offset stands: on a later stamp the file already holds the earlier
    // stamp's bytes there, and saving those would lose the original.
    for (const auto& r : entry.restores)
        if (r.offset == offset)
            return;
    JournalEntry::Restore r;
    r.offset = offset;
    r.bytes = handle.read(offset, length);
    // Nothing has been written yet, so all three lists start equal, which also gives them the
    // equal lengths the comparisons rely on.
    r.written = r.bytes;
    r.pending = r.bytes;
    entry.restores.push_back(std::move(r));
}

// Takes the guard itself, so call it without one. When it returns, the entry is on disk, which is
// what makes it possible to undo writes that follow.
void saveEntry(JournalEntry& entry, const std::filesystem::path& path)
{
    entry.stampedAt = Clock::now();
    JournalGuard guard;
    Journal journal = detail::loadJournalForUpdate();
    journal[normalPath(path).string()] = entry;
    saveJournal(journal);
}

void writeBytes(std::span<const uint8_t> bytes, int64_t offset, FileHandle& handle)
{
    std::function<void(int)> hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gWriteHook;
    }
    // The hook runs before the write and outside the lock, so one that throws leaves this range of
    // the file untouched.
    if (hook)
        hook(gWriteIndex++);
    handle.write(offset, bytes);
}

void restore(const std::filesystem::path& given)
{
    const std::filesystem::path path = normalPath(given);
    auto idOf = [&]() -> std::optional<std::pair<uint64_t, uint64_t>> {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return std::nullopt;
        return std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino);
    };
    {
        JournalGuard guard;
        // An early answer before the file is locked or opened for writing. It is not final: the
        // guard is released again, so the lookup is repeated below with the identity of the opened
        // file.
        if (detail::candidateKeys(detail::loadJournalForUpdate(), path, idOf()).empty())
            throw StampError("No undo record for this file");
    }

    // Held to the end: no stamp of ours changes the file or its entry meanwhile.
    FileLock fileLock(path);
    FileHandle handle = openForUpdating(path);
    std::string key;
    JournalEntry entry;
    {
        JournalGuard guard;
        Journal journal = detail::loadJournalForUpdate();
        const auto keys = detail::candidateKeys(
            journal, path, std::pair<uint64_t, uint64_t>(handle.device(), handle.inode()));
        if (keys.empty())
            throw StampError("No undo record for this file");
        for (const auto& k : keys) {
            // The date counts here, unlike for a stamp: a file that was merely touched after a
            // finished stamp is refused.
            if (detail::describes(journal.at(k), handle)) {
                key = k;
                entry = journal.at(k);
                break;
            }
        }
        if (key.empty()) {
            if (handle.size() < journal.at(keys.front()).originalSize)
                throw StampError("File is smaller than when stamped; it was changed elsewhere");
            // Another file stands here now (or this one was changed since):
            // writing the saved bytes into it would damage it.
            throw StampError("File has changed since it was stamped; it was left as it is");
        }
    }

    // Going backwards matters where ranges overlap. If one stamp saved 100 to 107 and a later one
    // 104 to 111, the later record may hold stamped bytes at 104 to 107; writing it first lets the
    // older record put the true originals over them.
    for (auto it = entry.restores.rbegin(); it != entry.restores.rend(); ++it)
        writeBytes(it->bytes, it->offset, handle);
    // Bytes added beyond the original length were not saved; cutting the file removes them.
    handle.truncate(entry.originalSize);
    handle.sync();
    closeHandle(handle);
    // Set after the last write and the close, because writing would move the date again.
    if (entry.originalModified)
        FileTimes::setModification(path, *entry.originalModified);

    JournalGuard guard;
    // The entry goes last, so a failure in the steps above leaves the saved bytes in the journal.
    // It is read afresh since other files' entries may have changed while no guard was held.
    Journal journal = detail::loadJournalForUpdate();
    journal.erase(key);
    saveJournal(journal);
}

} // namespace kn::TimecodeWriter
