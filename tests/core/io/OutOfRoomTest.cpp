// Telling a process that ran out of room from a file that is at fault: only
// the first says nothing about the file.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "core/StampError.h"
#include "core/io/MappedFile.h"
#include "core/io/OutOfRoom.h"
#include "support/AddressSpaceLimit.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

namespace fs = std::filesystem;

// What a throw gave, as the readers catch it.
bool outOfRoom(const std::function<void()>& fail)
{
    // Catching by reference to the base keeps the thrown object's real type, so isOutOfRoom can
    // still tell a bad_alloc or system_error from other exceptions.
    try {
        fail();
    } catch (const std::exception& e) {
        return isOutOfRoom(e);
    }
    // Reached only when fail returns normally; the added failure keeps the false below from
    // passing as a real answer.
    ADD_FAILURE() << "nothing was thrown";
    return false;
}

std::system_error systemError(int code)
{
    return std::system_error(code, std::generic_category(), "/shoot/T1.WAV");
}

TEST(OutOfRoom, IsMemoryMappingsDescriptorsOrThreadsNeverTheFile)
{
    struct Case {
        const char* what;
        std::function<void()> fail;
        bool outOfRoom;
    };
    // The codes that count are about the process or the system, such as ENOMEM or EMFILE; ENOENT,
    // EACCES and EIO concern the file. The last case shows that the words "out of memory" in a
    // message decide nothing.
    const std::vector<Case> cases = {
        {"an allocation", [] { throw std::bad_alloc(); }, true},
        {"a mapping refused", [] { throw systemError(ENOMEM); }, true},
        {"the same, as the system's own code", [] { throw std::system_error(ENOMEM, std::system_category()); }, true},
        {"no descriptor left", [] { throw systemError(EMFILE); }, true},
        {"none left in the system", [] { throw systemError(ENFILE); }, true},
        {"no thread to be had", [] { throw systemError(EAGAIN); }, true},
        {"a missing file", [] { throw systemError(ENOENT); }, false},
        {"a file it may not read", [] { throw systemError(EACCES); }, false},
        {"a disk that failed", [] { throw systemError(EIO); }, false},
        {"a damaged file", [] { throw StampError("T1.WAV is not a WAV file"); }, false},
        {"anything else", [] { throw std::runtime_error("out of memory"); }, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outOfRoom(c.fail), c.outOfRoom) << c.what;
}

// What a file's mapping really throws in a process that has no room for it.
TEST(OutOfRoom, IsWhatAMappingWithoutRoomThrows)
{
    test::TempDir dir;
    const fs::path wav = dir / "T1.WAV";
    test::writeWav(wav, {});
    constexpr uint64_t kRoom = 4ull << 30;
    // With kRoom at 4 GiB this asks for 64 GiB, so the mapping cannot fit under the limit. A hole
    // takes up no disk blocks, which keeps such a size practical in a temporary folder.
    test::extendWavWithHole(wav, 16 * kRoom);
    // Kept outside the block so that the checks, which may allocate, run after the limit has
    // ended. Code 0 stands for no error, so it cannot match the expected one if nothing is thrown.
    std::system_error thrown(0, std::generic_category());
    {
        const test::AddressSpaceLimit limit(kRoom);
        try {
            const MappedFile file(wav);
            ADD_FAILURE() << "mapped";
        } catch (const std::system_error& e) {
            thrown = e;
        }
    }
    EXPECT_EQ(thrown.code(), std::errc::not_enough_memory) << thrown.what();
    EXPECT_TRUE(isOutOfRoom(thrown));
    // The limit is gone here, and opening a file that does not exist must be put down to the file,
    // not to lack of room.
    EXPECT_FALSE(outOfRoom([&] { const MappedFile missing(dir / "T2.WAV"); }));
}

} // namespace
} // namespace kn
