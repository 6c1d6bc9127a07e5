// A RED SDK that cannot be used: R3D and N-RAW files fail with a message that
// says why, and nothing else is affected. Run twice: once without any
// library, once with a library whose initialisation refuses; the run says
// which in "KN_R3DSDK_TEST_DIR" (the library's folder) and
// "KN_EXPECTED_VERSION" (what the bridge then calls its version).
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/r3d/R3DFile.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The run's setting, or a text no bridge gives, so that a program run
// without one fails its checks instead of passing on an empty string.
std::string fromRun(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : std::string("(") + name + " not set)";
}

const std::string kLibraryDir = fromRun("KN_R3DSDK_TEST_DIR");
const std::string kExpectedVersion = fromRun("KN_EXPECTED_VERSION");

const bool kLibrarySet = (::setenv("QV_R3DSDK_LIB", kLibraryDir.c_str(), 1), true);

std::string openMessage(const fs::path& p)
{
    try {
        kn::R3DFile::cached(p);
    } catch (const kn::StampError& e) {
        return e.message();
    }
    return "(opened)";
}

TEST(R3DWithoutSDK, FilesFailWithTheReason)
{
    ASSERT_TRUE(kLibrarySet);
    EXPECT_FALSE(kn::R3DFile::sdkAvailable());
    EXPECT_EQ(std::string(r3dBridgeVersion()), kExpectedVersion);
    kn::test::TempDir dir;
    kn::test::writeAll(dir / "A.R3D", "channels=1\n");
    kn::test::writeAll(dir / "B.NEV", "channels=1\n");
    EXPECT_EQ(openMessage(dir / "A.R3D"), std::string("The R3D reader could not start (") + kExpectedVersion + ")");
    EXPECT_EQ(openMessage(dir / "B.NEV"),
              std::string("The N-RAW reader could not start (") + kExpectedVersion + ")");
    // Asked again: the same answer, initialisation is not retried.
    EXPECT_EQ(openMessage(dir / "A.R3D"), std::string("The R3D reader could not start (") + kExpectedVersion + ")");

    int32_t status = 0;
    EXPECT_EQ(r3dBridgeOpen((dir / "A.R3D").c_str(), nullptr, &status), nullptr);
    EXPECT_EQ(status, 8);
    EXPECT_NE(r3dBridgeInit(kLibraryDir.c_str()), 0);

    // The folder rules need no SDK.
    EXPECT_EQ(kn::R3DFile::cameraFolder("/card/A.RDM/A_C.RDC/x.R3D"), fs::path("/card"));
    EXPECT_FALSE(kn::isSpannedR3DContinuation(dir / "A.R3D"));
}

TEST(R3DWithoutSDK, DevelopmentFolderOnlyInDebugBuilds)
{
    ASSERT_EQ(::unsetenv("QV_R3DSDK_LIB"), 0);
    const std::string folder = kn::r3dSDKLibraryFolder();
#ifdef NDEBUG
    EXPECT_EQ(folder, "");
#else
    EXPECT_TRUE(folder.ends_with("/vendor/R3DSDK/Redistributable/linux")) << folder;
    EXPECT_TRUE(fs::path(folder).is_absolute()) << folder;
#endif
    ::setenv("QV_R3DSDK_LIB", "", 1);
    EXPECT_EQ(kn::r3dSDKLibraryFolder(), "");
    ::setenv("QV_R3DSDK_LIB", kLibraryDir.c_str(), 1);
    EXPECT_EQ(kn::r3dSDKLibraryFolder(), kLibraryDir);
}

} // namespace
