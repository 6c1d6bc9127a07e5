// Master files whose iXML is built to make its reader spend far more than the
// chunk's size. Their reading time is the bench's to measure
// (bench/ixml_read_bench); here, what is read, and the heap it takes, counted
// by this program's own operator new.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <malloc.h>

#include <gtest/gtest.h>

#include "core/audio/WAVFile.h"
#include "core/text/Utf8.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

using namespace kn;
using namespace kn::test;

namespace {

// Bytes of the blocks operator new handed out and that are not yet deleted,
// and the most of them at once since the last measurement began.
std::atomic<int64_t> heapInUse{0};
std::atomic<int64_t> heapPeak{0};

void noteAllocated(void* block)
{
    const auto size = static_cast<int64_t>(::malloc_usable_size(block));
    const int64_t now = heapInUse.fetch_add(size, std::memory_order_relaxed) + size;
    int64_t peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

} // namespace

// Every test of this program allocates through these; malloc's own count of a
// block's size keeps them free of any header of their own.
void* operator new(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        throw std::bad_alloc();
    noteAllocated(block);
    return block;
}

void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

// The nothrow forms too: left to the library (or to a sanitizer's own
// allocator) they would hand out blocks that the delete below frees with free().
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block)
        noteAllocated(block);
    return block;
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return ::operator new(size, tag);
}

void operator delete(void* block) noexcept
{
    if (!block)
        return;
    heapInUse.fetch_sub(static_cast<int64_t>(::malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    ::operator delete(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    ::operator delete(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    ::operator delete(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    ::operator delete(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    ::operator delete(block);
}

namespace {

// The most heap held at once while `work` ran, above what was held before.
int64_t peakHeapGrowth(const std::function<void()>& work)
{
    const int64_t before = heapInUse.load();
    heapPeak.store(before);
    work();
    return heapPeak.load() - before;
}

constexpr int64_t kMB = int64_t{1} << 20;

// A four-channel recording whose iXML ends in `xml`.
std::filesystem::path writeRecording(const std::filesystem::path& path, std::string xml)
{
    WavDescription d;
    d.channels = 4;
    d.bitsPerSample = 16;
    d.frames = 480;
    IxmlInfo ixml;
    ixml.take = "7";
    ixml.extraXml = std::move(xml);
    d.ixml = std::move(ixml);
    writeWav(path, d);
    return path;
}

// Track n (from 1) of a list of three channels, never closed; `list` opens a
// list of its own before it, also never closed.
std::string unclosedTrack(int n, bool list)
{
    return std::string(list ? "<TRACK_LIST>" : "") + "<TRACK><INTERLEAVE_INDEX>" + std::to_string((n - 1) % 3 + 1) +
           "</INTERLEAVE_INDEX><NAME>Tr " + std::to_string(n) + "</NAME>\n";
}

} // namespace

TEST(WAVFileHostileIxml, ElementsNeverClosedAreAllReadWithoutCopyingTheChunk)
{
    struct Case {
        const char* what;
        bool lists;         // each track in a list of its own
        size_t tracks;      // at least
        int64_t chunkBytes; // at least
    };
    const Case cases[] = {
        {"100,000 tracks never closed", false, 100'000, 0},
        {"100,000 track lists never closed", true, 100'000, 0},
        {"a 50 MB chunk of tracks never closed", false, 0, 50 * kMB},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::filesystem::path path;
        {
            // Tracks after the first three name channels already named.
            std::string xml = c.lists ? "" : "<TRACK_LIST>";
            for (int n = 1; n <= 3; ++n)
                xml += unclosedTrack(n, c.lists);
            const std::string again = unclosedTrack(4, c.lists);
            xml.reserve(std::max(c.tracks * again.size(), static_cast<size_t>(c.chunkBytes)) + 200);
            for (size_t n = 4; n <= c.tracks || static_cast<int64_t>(xml.size()) < c.chunkBytes; ++n)
                xml += again;
            // The last track names the fourth channel, and the document goes
            // on after it: both are read however many tracks came before.
            xml += "<TRACK><INTERLEAVE_INDEX>4</INTERLEAVE_INDEX><NAME>Last</NAME>\n"
                   "<SPEED><TIMECODE_RATE>25</TIMECODE_RATE><TIMECODE_FLAG>NDF</TIMECODE_FLAG></SPEED>\n";
            path = writeRecording(dir / "hostile.wav", std::move(xml));
        }
        std::shared_ptr<const WAVFile> file;
        const int64_t heap = peakHeapGrowth([&] { file = WAVFile::open(path); });
        EXPECT_EQ(file->trackNames(), (std::vector<std::string>{"Tr 1", "Tr 2", "Tr 3", "Last"})) << c.what;
        EXPECT_EQ(file->takeName(), std::optional<std::string>("7")) << c.what;
        EXPECT_EQ(file->tcRate(), std::optional(FrameRate{25, 1})) << c.what;
        EXPECT_EQ(file->tcDropFrame(), std::optional(false)) << c.what;
        // What is kept is four short names; the chunk of megabytes is read
        // where it is mapped, never copied.
        EXPECT_LT(heap, kMB / 4) << c.what;
    }
}

TEST(WAVFileHostileIxml, NamesAreCutToABoundedLength)
{
    auto repeated = [](const std::string& piece, size_t times) {
        std::string s;
        for (size_t i = 0; i < times; ++i)
            s += piece;
        return s;
    };
    struct Case {
        const char* what;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"a name of a megabyte", std::string(1 << 20, 'x'), std::string(kMaxIxmlNameCharacters, 'x')},
        {"a name of the longest length", repeated("\u00e9", 256), repeated("\u00e9", 256)},
        {"one character more", repeated("\u00e9", 257), repeated("\u00e9", 256)},
        {"characters of three bytes are never split", repeated("\u20ac", 100'000), repeated("\u20ac", 256)},
        {"a recorder's name", "Lav 1", "Lav 1"},
    };
    ASSERT_EQ(kMaxIxmlNameCharacters, 256u);
    TempDir dir;
    for (const Case& c : cases) {
        WavDescription d;
        d.channels = 2;
        d.frames = 480;
        IxmlInfo ixml;
        ixml.take = c.name;
        ixml.familyUid = c.name;
        ixml.trackNames = {"Boom", c.name};
        d.ixml = ixml;
        writeWav(dir / "named.wav", d);
        const WAVFile file(dir / "named.wav");
        EXPECT_EQ(file.trackNames(), (std::vector<std::string>{"Boom", c.expected})) << c.what;
        EXPECT_EQ(file.takeName(), c.expected) << c.what;
        EXPECT_EQ(file.familyUID(), c.expected) << c.what;
        EXPECT_TRUE(text::isValidUtf8(*file.takeName())) << c.what;
    }
}

// Entities a document declares, nested so that expanding one name would take
// gigabytes, and CDATA sections that are never closed: names read as written,
// in the heap their own text takes.
TEST(WAVFileHostileIxml, DeclaredEntitiesAndSectionsNeverClosedAreReadAsWritten)
{
    TempDir dir;
    {
        std::string doctype = "<!DOCTYPE BWFXML [\n<!ENTITY lol0 \"" + std::string(1000, 'l') + "\">\n";
        for (int n = 1; n <= 9; ++n) {
            doctype += "<!ENTITY lol" + std::to_string(n) + " \"";
            for (int i = 0; i < 10; ++i)
                doctype += "&lol" + std::to_string(n - 1) + ";";
            doctype += "\">\n";
        }
        doctype += "]>\n";
        WavDescription d;
        d.channels = 2;
        d.frames = 480;
        IxmlInfo ixml;
        ixml.extraXml = "<TAKE>&lol9;</TAKE><TRACK_LIST><TRACK><NAME>&lol9;</NAME></TRACK>"
                        "<TRACK><NAME>Lav &amp; &lol1;</NAME></TRACK></TRACK_LIST>";
        d.ixml = ixml;
        WavLayout layout = WavLayout::from(d);
        std::string& xml = layout.find("iXML")->body;
        xml.insert(xml.find("<BWFXML>"), doctype);
        layout.write(dir / "laughs.wav");
    }
    std::shared_ptr<const WAVFile> file;
    const int64_t heap = peakHeapGrowth([&] { file = WAVFile::open(dir / "laughs.wav"); });
    EXPECT_EQ(file->trackNames(), (std::vector<std::string>{"&lol9;", "Lav & &lol1;"}));
    EXPECT_EQ(file->takeName(), std::optional<std::string>("&lol9;"));
    EXPECT_LT(heap, kMB / 4);

    // Each track's NAME opens a section that no "]]>" ever closes: no
    // section at all, so its closing tag ends the name.
    std::string xml = "<TRACK_LIST>";
    for (int n = 1; n <= 20'000; ++n)
        xml += "<TRACK><INTERLEAVE_INDEX>" + std::to_string((n - 1) % 4 + 1) + "</INTERLEAVE_INDEX><NAME><![CDATA[Tr " +
               std::to_string(n) + "</NAME>\n";
    xml += "<SPEED><TIMECODE_RATE>25</TIMECODE_RATE></SPEED>\n";
    const auto path = writeRecording(dir / "open.wav", std::move(xml));
    const int64_t openHeap = peakHeapGrowth([&] { file = WAVFile::open(path); });
    EXPECT_EQ(file->trackNames(),
              (std::vector<std::string>{"<![CDATA[Tr 1", "<![CDATA[Tr 2", "<![CDATA[Tr 3", "<![CDATA[Tr 4"}));
    EXPECT_EQ(file->takeName(), std::optional<std::string>("7"));
    EXPECT_EQ(file->tcRate(), std::optional(FrameRate{25, 1}));
    EXPECT_LT(openHeap, kMB / 4);
}
