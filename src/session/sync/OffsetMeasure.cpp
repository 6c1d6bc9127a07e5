#include "session/sync/OffsetMeasure.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "core/matching/LocalSearch.h"
#include "core/text/Format.h"

namespace kn::OffsetMeasure {

namespace {

// Windows that gave a measurement below this many, and there is nothing to trust.
constexpr size_t kFewestWindows = 8;

// Mean square in single precision, as the silence test is stated for it.
float meanSquare(const std::vector<float>& samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0.0f : static_cast<float>(sum / double(samples.size()));
}

// Writes all bytes, going on after interruptions.
bool writeAllTo(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::vector<double> windowStarts(double d)
{
    std::vector<double> starts;
    if (!(d > 3) || !std::isfinite(d))
        return starts;
    const double step = std::clamp(d / 1200, 2.0, 5.0);
    // Each start from its index, so long items gather no rounding drift.
    for (size_t i = 0;; ++i) {
        double t = 0.5 + double(i) * step;
        if (i > 0 && !(t + 2.5 < d))
            break;
        starts.push_back(t);
    }
    return starts;
}

std::optional<Window> measureWindow(double t, const Reader& item, const Reader& master, double s0)
{
    const auto excerpt = item(t, kWindow);
    if (!excerpt || excerpt->size() < static_cast<size_t>(kRate * kWindow * 0.95))
        return std::nullopt;
    const auto around = master(s0 + t - kMargin, kWindow + 2 * kMargin);
    const double expected = kRate * kMargin; // 7200 samples
    if (!around || double(around->size()) <= expected)
        return std::nullopt;
    const float power = meanSquare(*excerpt);
    if (!(power > 1e-8f))
        return std::nullopt;
    const auto found = LocalSearch::search(*excerpt, *around, expected, kMargin - 0.02, kRate);
    if (!found || found->psr < 3)
        return std::nullopt;
    return Window{t + kWindow / 2, (found->position - expected) / kRate, 10 * std::log10(double(power))};
}

std::vector<Window> measureWindows(const std::vector<double>& starts, const Reader& item, const Reader& master,
                                   double s0)
{
    std::vector<std::optional<Window>> slots(starts.size());
    std::mutex slotsLock;
    // Isolated, so a thread waiting for the loop never takes up unrelated work
    // of a caller that itself runs inside a parallel loop.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(size_t(0), starts.size(), [&](size_t i) {
            auto window = measureWindow(starts[i], item, master, s0);
            std::lock_guard lock(slotsLock);
            slots[i] = window;
        });
    });
    std::vector<Window> measured;
    for (const auto& slot : slots)
        if (slot)
            measured.push_back(*slot);
    return measured;
}

std::string dumpText(const std::vector<Window>& windows)
{
    std::string text;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (i)
            text += '\n';
        text += text::fixed(windows[i].time, 3) + "," + text::fixed(windows[i].offset, 6) + "," +
                text::fixed(windows[i].loudness, 1);
    }
    return text;
}

void writeDump(const std::string& folder, const std::string& label, const std::vector<Window>& windows)
{
    std::string name = label;
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string target = folder + "/" + name + ".csv";
    // Written beside the target and renamed over it, so a reader never sees half a file.
    std::string temp = folder + "/.kestrelon-dump-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return;
    bool written = writeAllTo(fd, dumpText(windows));
    if (::close(fd) != 0)
        written = false;
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0)
        ::unlink(temp.c_str());
}

std::optional<Result> refine(const std::string& label, const Reader& item, const Reader& master, double d,
                             double s0)
{
    const std::vector<double> starts = windowStarts(d);
    if (starts.size() < kFewestWindows)
        return std::nullopt;
    const std::vector<Window> windows = measureWindows(starts, item, master, s0);
    if (windows.size() < kFewestWindows)
        return std::nullopt;
    if (const char* folder = std::getenv("DLM_KESTRELONDUMP"))
        writeDump(folder, label, windows);
    return analyse(windows, d, item);
}

} // namespace kn::OffsetMeasure
