#pragma once

#include <filesystem>
#include <functional>

#include "core/io/AtomicFile.h"

namespace kn::test {

// The rename hook of writeFilesAtomically for the scope of one test.
class RenameHook {
public:
    explicit RenameHook(std::function<int(const std::filesystem::path&, RenameStep)> hook)
    {
        setRenameHookForTesting(std::move(hook));
    }
    ~RenameHook() { setRenameHookForTesting({}); }
    RenameHook(const RenameHook&) = delete;
    RenameHook& operator=(const RenameHook&) = delete;
};

} // namespace kn::test
