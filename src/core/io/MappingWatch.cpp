#include "core/io/MappingWatch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace kn {

// One watched range. A range is published by storing `end` last and retired
// by clearing `end` first, so the handler never sees a half-written range.
struct MappingWatch::Slot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> used{false};
    std::atomic<bool> faulted{false};
};

namespace {

// Slots live in blocks that are never freed, so the handler can walk them at
// any moment without a lock; a new block is linked in when all are taken.
struct Block {
    MappingWatch::Slot slots[256];
    std::atomic<Block*> next{nullptr};
};

Block firstBlock;
uintptr_t pageSize = 4096;
struct sigaction previousAction {};

static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

void passOn(int signal, siginfo_t* info, void* context)
{
    if (previousAction.sa_flags & SA_SIGINFO) {
        if (previousAction.sa_sigaction) {
            previousAction.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // Nobody else wants it: with the default action back in place the faulting
    // read runs again and ends the process as if we had never been here.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGBUS, &byDefault, nullptr);
}

void onBusError(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    // Only a fault of the memory system names an address worth looking at.
    const bool hardware = info->si_code == BUS_ADRERR || info->si_code == BUS_OBJERR;
    for (Block* block = &firstBlock; hardware && block; block = block->next.load(std::memory_order_acquire)) {
        for (MappingWatch::Slot& slot : block->slots) {
            const uintptr_t end = slot.end.load(std::memory_order_acquire);
            const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
            if (address < begin || address >= end)
                continue;
            void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
            // A private page of zeros over the lost one: the read goes on and
            // the owner learns of the loss from the flag.
            if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
                break;
            slot.faulted.store(true, std::memory_order_release);
            errno = savedErrno;
            return;
        }
    }
    errno = savedErrno;
    passOn(signal, info, context);
}

void installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        if (size > 0)
            pageSize = static_cast<uintptr_t>(size);
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousAction);
    });
}

MappingWatch::Slot* claimSlot()
{
    Block* block = &firstBlock;
    while (true) {
        for (MappingWatch::Slot& slot : block->slots) {
            bool expected = false;
            if (!slot.used.load(std::memory_order_relaxed) &&
                slot.used.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
                return &slot;
        }
        Block* next = block->next.load(std::memory_order_acquire);
        if (!next) {
            auto* fresh = new Block; // never freed: the handler may be walking it
            if (block->next.compare_exchange_strong(next, fresh, std::memory_order_acq_rel))
                next = fresh;
            else
                delete fresh; // another thread linked one first; `next` holds it
        }
        block = next;
    }
}

} // namespace

MappingWatch::MappingWatch(const void* begin, size_t size)
{
    if (!begin || size == 0)
        return;
    installHandler();
    slot_ = claimSlot();
    slot_->faulted.store(false, std::memory_order_relaxed);
    const auto from = reinterpret_cast<uintptr_t>(begin);
    slot_->begin.store(from, std::memory_order_release);
    slot_->end.store(from + size, std::memory_order_release);
}

MappingWatch::~MappingWatch()
{
    if (!slot_)
        return;
    slot_->end.store(0, std::memory_order_release);
    slot_->begin.store(0, std::memory_order_release);
    slot_->used.store(false, std::memory_order_release);
}

bool MappingWatch::faulted() const
{
    return slot_ && slot_->faulted.load(std::memory_order_acquire);
}

} // namespace kn
