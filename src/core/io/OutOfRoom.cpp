#include "core/io/OutOfRoom.h"

#include <new>
#include <system_error>

namespace kn {

bool isOutOfRoom(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return true;
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    if (!system)
        return false;
    const std::error_code code = system->code();
    // ENOMEM from mmap: past the limit of mappings or of address space.
    // EAGAIN: no thread could be started (its stack is a mapping too).
    return code == std::errc::not_enough_memory || code == std::errc::too_many_files_open ||
           code == std::errc::too_many_files_open_in_system || code == std::errc::resource_unavailable_try_again;
}

} // namespace kn
