#pragma once

// Test inputs that many cases read, made once per test run.
//
// CTest runs every case of a test program in a process of its own, so inputs
// made in SetUpTestSuite or in a function-local static are made again for each
// case. Under CTest the test programs find a cache folder in "KN_TEST_CACHE",
// which a setup step empties at the start of every run: the first case that
// asks for a fixture makes it there, and every later case of this program or
// of another one reads the same files. Run by hand, a program makes each
// fixture once, in a temporary folder that lives until the program ends.
//
//     const auto dir = kn::test::sharedFixture("camera-audio", [](const std::filesystem::path& into) {
//         kn::test::writeClickWav(into / "click48.wav", 48000);
//     });
//
// The folder is shared: cases only read it, and write their own files into a
// TempDir. A maker that fails (throws, or adds a test failure) leaves nothing
// behind, so the next case makes the fixture again and reports its own
// failure. Cases that ask at once wait for the first maker (a file lock).

#include <filesystem>
#include <functional>
#include <string>

namespace kn::test {

using FixtureMaker = std::function<void(const std::filesystem::path& folder)>;

// The folder that holds the fixture called `name`, made by `make` (which
// writes into the empty folder it is given) the first time it is asked for.
// `name` must be a plain file name, one per kind of fixture.
std::filesystem::path sharedFixture(const std::string& name, const FixtureMaker& make);

} // namespace kn::test
