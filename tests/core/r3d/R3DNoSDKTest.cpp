// A RED SDK that cannot be used: R3D and N-RAW files fail with a message that
// says why, and nothing else is affected. Built twice: once without any
// library, once with a library whose initialisation refuses.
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

const bool kLibrarySet = (::setenv("QV_R3DSDK_LIB", KN_R3DSDK_TEST_DIR, 1), true);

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
    EXPECT_STREQ(r3dBridgeVersion(), KN_EXPECTED_VERSION);
    kn::test::TempDir dir;
    kn::test::writeAll(dir / "A.R3D", "channels=1\n");
    kn::test::writeAll(dir / "B.NEV", "channels=1\n");
    EXPECT_EQ(openMessage(dir / "A.R3D"), std::string("The R3D reader could not start (") + KN_EXPECTED_VERSION + ")");
    EXPECT_EQ(openMessage(dir / "B.NEV"),
              std::string("The N-RAW reader could not start (") + KN_EXPECTED_VERSION + ")");
    // Asked again: the same answer, initialisation is not retried.
    EXPECT_EQ(openMessage(dir / "A.R3D"), std::string("The R3D reader could not start (") + KN_EXPECTED_VERSION + ")");

    int32_t status = 0;
    EXPECT_EQ(r3dBridgeOpen((dir / "A.R3D").c_str(), nullptr, &status), nullptr);
    EXPECT_EQ(status, 8);
    EXPECT_NE(r3dBridgeInit(KN_R3DSDK_TEST_DIR), 0);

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
    ::setenv("QV_R3DSDK_LIB", KN_R3DSDK_TEST_DIR, 1);
    EXPECT_EQ(kn::r3dSDKLibraryFolder(), KN_R3DSDK_TEST_DIR);
}

} // namespace
