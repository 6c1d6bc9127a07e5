#include "support/HostileMedia.h"

#include <vector>

#include "core/media/MP4Box.h"
#include "support/MovieFixtures.h"
#include "support/MxfKlv.h"

namespace kn::test {

namespace {

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string boxHeader(uint32_t size, const char* type) { return mxf::be(size, 4) + type; }

std::string pictureTrack()
{
    return text(MP4Box::serialized(*track("vide", 1, 25, {box("stts", sttsPayload({{250, 1}}))})));
}

} // namespace

std::string manyBoxMovie(size_t boxes)
{
    std::string body = text(MP4Box::serialized(*box("mvhd", mvhdPayload(1000, 10000, 2)))) + pictureTrack();
    body.reserve(body.size() + 8 * boxes);
    for (size_t i = 0; i < boxes; ++i)
        body += boxHeader(8, i % 2 ? "trak" : "free");
    return text(MP4Box::serialized(*box("ftyp", ftypPayload("isom")))) +
           boxHeader(static_cast<uint32_t>(body.size() + 8), "moov") + body + boxHeader(16, "mdat") +
           std::string(8, '\0');
}

std::string manyTopLevelBoxes(size_t boxes)
{
    std::string out = text(MP4Box::serialized(*box("ftyp", ftypPayload("isom"))));
    out.reserve(out.size() + 8 * boxes + 1024);
    for (size_t i = 0; i < boxes; ++i)
        out += boxHeader(8, "free");
    std::string moov = text(MP4Box::serialized(
        *container("moov", {box("mvhd", mvhdPayload(1000, 10000, 2)), track("soun", 1, 48000, {})})));
    return out + moov + boxHeader(16, "mdat") + std::string(8, '\0');
}

std::string amplifyingMxf(size_t bytes)
{
    using namespace mxf;
    // Each part gets a share of the bytes; the sizes per item are those of the
    // KLV writer (four-byte lengths).
    const size_t share = bytes / 5;
    const size_t subDescriptors = share / 16;     // one UID each in the batch
    const size_t sourcePackages = share / 92;     // a package naming the descriptor and one track
    const size_t soundTracks = share / 23;        // an essence element of 3 bytes
    const size_t sharedTracks = share / 2 / 88;   // a Timeline Track and its place in a batch
    const size_t components = share / 2 / 16;     // one UID each in the Sequence
    int next = 1;

    std::string out = partition(2);
    const std::string descriptor = uid(next++);
    Sound sound;
    sound.channels = be(2, 4);
    sound.bits = be(24, 4);
    sound.linkedTrackId = be(0x7FFFFFF0, 4); // names no track
    out += soundDescriptor(descriptor, sound);

    const std::string multiple = uid(next++);
    out += multipleDescriptor(multiple, std::vector<std::string>(subDescriptors, descriptor));

    // The Sequence that every shared track names: components that are no sets.
    const std::string sequenceId = uid(next++);
    std::vector<std::string> componentIds;
    for (size_t i = 0; i < components; ++i)
        componentIds.push_back(uid(1000000 + static_cast<int>(i)));
    out += sequence(sequenceId, componentIds);

    std::vector<std::string> tracks;
    for (size_t i = 0; i < sharedTracks; ++i) {
        tracks.push_back(uid(next++));
        out += timelineTrack(tracks.back(), static_cast<uint32_t>(i + 1), soundNumber(static_cast<int>(i)),
                             std::nullopt, sequenceId);
    }
    // The first package names every track, and names the first one again
    // as often as its batch has room for.
    std::vector<std::string> named = tracks;
    named.insert(named.end(), tracks.size(), tracks.empty() ? uid(0) : tracks.front());
    out += sourcePackage(uid(next++), named, multiple);
    for (size_t i = 1; i < sourcePackages; ++i)
        out += sourcePackage(uid(next++), {tracks.empty() ? uid(0) : tracks.front()}, multiple);

    out += partition(3);
    for (size_t i = 0; i < soundTracks; ++i)
        out += soundElement(soundNumber(static_cast<int>(i)), std::string(3, '\0'));
    return out;
}

} // namespace kn::test
