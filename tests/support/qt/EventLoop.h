#pragma once

// Waiting for a model's queued steps in the Qt test programs.

#include <chrono>
#include <functional>

namespace kn::test {

// Runs the event loop until the condition holds; false after the timeout.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(120));
// Runs the queued steps that are due now.
void processEvents();
// Runs the event loop for the whole time, whatever arrives.
void runEventsFor(std::chrono::milliseconds time);

} // namespace kn::test
