#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kn::test {

struct ProcessResult {
    int exitCode = -1;
    std::string out; // standard output
    std::string err; // standard error
};

// Runs a program with exactly these arguments (no shell), collecting its output.
ProcessResult run(const std::vector<std::string>& args);

// Runs a program and fails the current test (with its error output) unless it exits 0.
std::string runOrFail(const std::vector<std::string>& args);

// Is this program on PATH?
bool haveTool(const std::string& name);

// The whole file as bytes / SHA-256 text of it (through sha256sum).
std::string readAll(const std::filesystem::path& path);
void writeAll(const std::filesystem::path& path, const std::string& bytes);
std::string sha256(const std::filesystem::path& path);

} // namespace kn::test
