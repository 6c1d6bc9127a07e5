#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/stamp/TimecodeWriter.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn::test {

// Every test gets its own folder, and the journal lives inside it: the user's
// real journal is never touched.
class StampTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        TimecodeWriter::setWriteHookForTesting(nullptr);
        TimecodeWriter::setJournalNoticeHandler([this](const std::string& s) { notices.push_back(s); });
    }
    void TearDown() override
    {
        TimecodeWriter::setJournalNoticeHandler(nullptr);
        TimecodeWriter::setWriteHookForTesting(nullptr);
    }

    std::filesystem::path journalFile() const { return dir.path() / "data" / "Kestrelon" / "UndoJournal.json"; }
    std::string journalText() const
    {
        return std::filesystem::exists(journalFile()) ? readAll(journalFile()) : std::string("(none)");
    }

    TempDir dir;
    std::vector<std::string> notices;
};

// Frames of a timecode text at a rate.
Timecode tcOf(const std::string& text, FrameRate rate, bool dropFrame);

} // namespace kn::test
