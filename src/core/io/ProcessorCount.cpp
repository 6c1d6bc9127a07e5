/*
 * Starts from the CPUs the scheduler allows, falls back to the hardware count, and lets a cgroup
 * quota lower the result but never raise it.
 */
#include "core/io/ProcessorCount.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sched.h>

#include "core/text/Format.h"

namespace kn {

namespace {

// cgroup v2 "cpu.max": "<quota> <period>" or "max <period>".
int cgroupQuotaProcessors()
{
    std::ifstream in("/sys/fs/cgroup/cpu.max");
    std::string quota, period;
    if (!(in >> quota >> period) || quota == "max")
        return 0;
    auto q = text::parseInteger(quota);
    auto p = text::parseInteger(period);
    if (!q || !p || *q <= 0 || *p <= 0)
        return 0;
    // A part of a processor counts as a whole one: 150000 over 100000 gives 2.
    return static_cast<int>(std::ceil(static_cast<double>(*q) / static_cast<double>(*p)));
}

} // namespace

int activeProcessorCount()
{
    int count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        count = CPU_COUNT(&set);
    if (count <= 0)
        count = static_cast<int>(std::thread::hardware_concurrency());
    int quota = cgroupQuotaProcessors();
    if (quota > 0 && quota < count)
        count = quota;
    // hardware_concurrency may return 0 when the count is unknown.
    return count > 0 ? count : 1;
}

} // namespace kn
