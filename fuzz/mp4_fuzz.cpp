// The MP4/MOV box tree and movie reader on any bytes: MovieInfo answers or
// refuses with a StampError, and a parsed tree writes back to bytes that parse
// to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzFile.h"
#include "core/StampError.h"
#include "core/media/MP4Box.h"
#include "core/media/MovieInfo.h"

namespace {

kn::Bytes serializedList(const std::vector<kn::MP4Box::Ptr>& boxes)
{
    kn::Bytes out;
    for (const auto& box : boxes) {
        kn::Bytes one = kn::MP4Box::serialized(*box);
        if (one.size() != kn::MP4Box::serializedSize(*box))
            std::abort();
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto parsed = kn::MP4Box::parse(std::span<const uint8_t>(data, size), 0, kn::MP4Box::maxMovieBoxes);
    if (parsed) {
        // Written back, a tree parses to itself (stray bytes are dropped once).
        const kn::Bytes once = serializedList(*parsed);
        auto again = kn::MP4Box::parse(once, 0, kn::MP4Box::maxMovieBoxes);
        if (!again || serializedList(*again) != once)
            std::abort();
    }
    try {
        kn::MovieInfo info = kn::MovieInfo::read(kn::fuzz::inputFile("clip.mov", data, size));
        if (info.existingTC)
            (void)info.existingTC->description();
        if (info.frameRate)
            (void)info.frameRate->description();
    } catch (const kn::StampError&) {
    }
    return 0;
}
