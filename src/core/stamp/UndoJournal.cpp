// The undo journal, the file primitives of stamping and restore.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <iostream>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/StampError.h"
#include "core/io/AppPaths.h"
#include "core/io/FileTimes.h"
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

double toStored(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count() - kReferenceDate;
}

std::optional<Clock::time_point> fromStored(double seconds)
{
    double unix = seconds + kReferenceDate;
    // Far beyond any file date: refuse rather than overflow the clock.
    if (!std::isfinite(unix) || std::fabs(unix) > 9.0e9)
        return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(unix)));
}

std::mutex gNoticeMutex;
std::function<void(const std::string&)> gNoticeHandler;

std::mutex gHookMutex;
std::function<void(int)> gWriteHook;
std::atomic<int> gWriteIndex{0};

void tellUser(const std::string& sentence)
{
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

Json encodeEntry(const JournalEntry& e)
{
    // Members in code-point order of their names.
    Json j = Json::object();
    if (e.originalModified)
        j["originalModified"] = toStored(*e.originalModified);
    j["originalSize"] = e.originalSize;
    j["path"] = e.path;
    Json restores = Json::array();
    for (const auto& r : e.restores) {
        Json rj = Json::object();
        rj["bytes"] = base64::encode(r.bytes);
        rj["offset"] = r.offset;
        rj["written"] = base64::encode(r.written);
        rj["writtenBefore"] = base64::encode(r.writtenBefore);
        restores.push_back(std::move(rj));
    }
    j["restores"] = std::move(restores);
    j["stampedAt"] = toStored(e.stampedAt);
    if (e.stampedSize)
        j["stampedSize"] = *e.stampedSize;
    return j;
}

// Any missing or ill-typed member makes the whole journal unreadable.
std::optional<JournalEntry> decodeEntry(const Json& j)
{
    if (!j.is_object())
        return std::nullopt;
    auto has = [&](const char* key, auto test) { return j.contains(key) && test(j.at(key)); };
    auto isInt = [](const Json& v) { return v.is_number_integer(); };
    auto isNum = [](const Json& v) { return v.is_number(); };
    auto isStr = [](const Json& v) { return v.is_string(); };
    auto isArr = [](const Json& v) { return v.is_array(); };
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
        e.originalModified = fromStored(j.at("originalModified").get<double>());
        if (!e.originalModified)
            return std::nullopt;
    }
    if (j.contains("stampedSize")) {
        if (!j.at("stampedSize").is_number_integer())
            return std::nullopt;
        e.stampedSize = j.at("stampedSize").get<int64_t>();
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
        if (rj.contains("written")) {
            if (!rj.at("written").is_string())
                return std::nullopt;
            auto written = base64::decode(rj.at("written").get<std::string>());
            if (!written || written->size() != r.bytes.size())
                return std::nullopt;
            r.written = std::move(*written);
        }
        if (rj.contains("writtenBefore")) {
            if (!rj.at("writtenBefore").is_string())
                return std::nullopt;
            auto before = base64::decode(rj.at("writtenBefore").get<std::string>());
            if (!before || before->size() != r.bytes.size())
                return std::nullopt;
            r.writtenBefore = std::move(*before);
        }
        e.restores.push_back(std::move(r));
    }
    return e;
}

enum class LoadState { missing, loaded, unreadable };

struct Loaded {
    LoadState state = LoadState::missing;
    Journal journal;
};

Loaded readJournalFile(const std::filesystem::path& path)
{
    Loaded result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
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
    result.state = LoadState::unreadable;
    if (failed)
        return result;
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return result;
    for (auto it = j.begin(); it != j.end(); ++it) {
        auto entry = decodeEntry(it.value());
        if (!entry)
            return Loaded{LoadState::unreadable, {}};
        result.journal[it.key()] = std::move(*entry);
    }
    result.state = LoadState::loaded;
    return result;
}

std::string datedName()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    return "UndoJournal-unreadable-" + text::padded(utc.tm_year + 1900, 4) + text::padded(utc.tm_mon + 1, 2) +
           text::padded(utc.tm_mday, 2) + "-" + text::padded(utc.tm_hour, 2) + text::padded(utc.tm_min, 2) +
           text::padded(utc.tm_sec, 2);
}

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
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string name = base + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".json";
        std::filesystem::path target = folder / name;
        if (::renameat2(AT_FDCWD, journal.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            syncFolder(folder);
            tellUser("The undo journal could not be read; it was kept as \"" + name +
                     "\" in \"" + folder.string() + "\" and a new journal was begun.");
            return;
        }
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
    if (loaded.state == LoadState::unreadable)
        setAside(path);
    return std::move(loaded.journal);
}

void beginStamp(JournalEntry& entry)
{
    for (auto& r : entry.restores) {
        if (r.written.size() != r.bytes.size())
            r.written = r.bytes;
        r.writtenBefore = r.written;
    }
}

void noteWritten(JournalEntry& entry, int64_t offset, std::span<const uint8_t> bytes)
{
    for (auto& r : entry.restores) {
        if (r.written.size() != r.bytes.size())
            r.written = r.bytes;
        if (r.writtenBefore.size() != r.bytes.size())
            r.writtenBefore = r.written;
        int64_t from = std::max(offset, r.offset);
        int64_t to = std::min<int64_t>(offset + static_cast<int64_t>(bytes.size()),
                                       r.offset + static_cast<int64_t>(r.bytes.size()));
        for (int64_t at = from; at < to; ++at)
            r.written[static_cast<size_t>(at - r.offset)] = bytes[static_cast<size_t>(at - offset)];
    }
}

} // namespace detail

std::filesystem::path journalURL()
{
    std::filesystem::path folder = AppPaths::applicationSupportFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder / "UndoJournal.json";
}

Journal loadJournal() { return std::move(readJournalFile(journalURL()).journal); }

void saveJournal(const Journal& journal)
{
    Json top = Json::object();
    for (const auto& [path, entry] : journal) // std::map: keys in code-point order
        top[path] = encodeEntry(entry);
    std::string text;
    try {
        text = top.dump(2);
    } catch (const Json::exception&) {
        throw StampError("The undo journal cannot hold this file's name (it is not valid UTF-8).");
    }
    // Slashes are escaped in every string; they appear nowhere else in JSON.
    std::string escaped;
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
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) // mkstemp's 0600 suits a list of the user's files
        fail(errno);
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
    static std::mutex lock;
    return lock;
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
    for (const auto& r : entry.restores)
        if (r.offset == offset)
            return;
    JournalEntry::Restore r;
    r.offset = offset;
    r.bytes = handle.read(offset, length);
    r.written = r.bytes;
    entry.restores.push_back(std::move(r));
}

void saveEntry(JournalEntry& entry, const std::filesystem::path& path)
{
    entry.stampedAt = Clock::now();
    std::lock_guard lock(journalLock());
    Journal journal = detail::loadJournalForUpdate();
    journal[path.string()] = entry;
    saveJournal(journal);
}

void writeBytes(std::span<const uint8_t> bytes, int64_t offset, FileHandle& handle)
{
    std::function<void(int)> hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gWriteHook;
    }
    if (hook)
        hook(gWriteIndex++);
    handle.write(offset, bytes);
}

void restore(const std::filesystem::path& path)
{
    const std::string changed = "File has changed since it was stamped; it was left as it is";
    JournalEntry entry;
    {
        std::lock_guard lock(journalLock());
        Journal journal = detail::loadJournalForUpdate();
        auto it = journal.find(path.string());
        if (it == journal.end())
            throw StampError("No undo record for this file");
        entry = it->second;
    }

    FileLock fileLock(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    int64_t size = st.st_size;
    if (size < entry.originalSize)
        throw StampError("File is smaller than when stamped; it was changed elsewhere");
    if (entry.stampedSize && size > *entry.stampedSize)
        throw StampError(changed);

    FileHandle handle = openForUpdating(path);
    if (handle.device() != fileLock.device() || handle.inode() != fileLock.inode())
        throw StampError(changed);
    // Every saved place must hold, byte by byte, the original or what one of
    // the last two stamps wrote (a mix when a stamp was cut off); anything
    // else means another file stands here now.
    for (const auto& r : entry.restores) {
        if (r.written.size() != r.bytes.size())
            continue; // recorded without what was written: nothing to compare
        const Bytes& before = r.writtenBefore.size() == r.bytes.size() ? r.writtenBefore : r.written;
        Bytes now = handle.read(r.offset, r.bytes.size());
        if (now.size() != r.bytes.size())
            throw StampError(changed);
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i] != r.bytes[i] && now[i] != r.written[i] && now[i] != before[i])
                throw StampError(changed);
    }

    for (auto it = entry.restores.rbegin(); it != entry.restores.rend(); ++it)
        writeBytes(it->bytes, it->offset, handle);
    handle.truncate(entry.originalSize);
    handle.sync();
    closeHandle(handle);
    if (entry.originalModified)
        FileTimes::setModification(path, *entry.originalModified);

    std::lock_guard lock(journalLock());
    Journal journal = detail::loadJournalForUpdate();
    journal.erase(path.string());
    saveJournal(journal);
}

} // namespace kn::TimecodeWriter
