#include "support/Deadline.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <gtest/gtest.h>

namespace kn::test {
namespace {

// Written before the alarm is set, read only by the handler.
char message[512];
size_t messageLength = 0;

void onAlarm(int)
{
    // Only async-signal-safe calls here: the test is stuck somewhere unknown.
    ssize_t ignored = ::write(STDERR_FILENO, message, messageLength);
    (void)ignored;
    ::_exit(1);
}

} // namespace

Deadline::Deadline(std::chrono::seconds limit)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const int written = std::snprintf(message, sizeof message, "\n%s.%s did not end within %lld s: stopped\n",
                                      test ? test->test_suite_name() : "?", test ? test->name() : "?",
                                      static_cast<long long>(limit.count()));
    messageLength = written < 0 ? 0 : std::min(sizeof message - 1, static_cast<size_t>(written));
    struct sigaction action {};
    action.sa_handler = onAlarm;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(static_cast<unsigned>(limit.count()));
}

Deadline::~Deadline()
{
    ::alarm(0);
}

} // namespace kn::test
