#include "support/AddressSpaceLimit.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace kn::test {

namespace {

// Bytes of address space this process has mapped now.
uint64_t mappedNow()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024; // given in kB
    }
    throw std::runtime_error("no VmSize in /proc/self/status");
}

// Stacks of ended threads the system keeps: up to 40 MiB of them, five of
// the usual 8 MiB, more of smaller ones.
constexpr int kParked = 24;

} // namespace

AddressSpaceLimit::AddressSpaceLimit(uint64_t room)
{
    ::getrlimit(RLIMIT_AS, &saved_);
    rlimit capped = saved_;
    capped.rlim_cur = mappedNow() + room;
    EXPECT_EQ(::setrlimit(RLIMIT_AS, &capped), 0);
}

AddressSpaceLimit::~AddressSpaceLimit()
{
    ::setrlimit(RLIMIT_AS, &saved_);
}

ParkedThreads::ParkedThreads()
{
    for (int i = 0; i < kParked; ++i)
        threads_.emplace_back([gate = gate_] { gate->wait(); });
}

ParkedThreads::~ParkedThreads()
{
    gate_->open();
    for (std::thread& thread : threads_)
        thread.join();
}

void extendWavWithHole(const std::filesystem::path& path, uint64_t bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // Chunk by chunk from the first, to the data chunk's size field.
    uint64_t at = 12;
    char header[8] = {};
    while (file.seekg(static_cast<std::streamoff>(at)) && file.read(header, 8) && std::string(header, 4) != "data") {
        uint64_t size = 0;
        for (int i = 3; i >= 0; --i)
            size = size << 8 | static_cast<unsigned char>(header[4 + i]);
        at += 8 + size + size % 2;
    }
    ASSERT_TRUE(file) << "no data chunk in " << path;
    // All ones: the sound runs to the end of the file.
    file.seekp(static_cast<std::streamoff>(at + 4));
    file.write("\xFF\xFF\xFF\xFF", 4);
    file.close();
    std::filesystem::resize_file(path, bytes);
}

} // namespace kn::test
