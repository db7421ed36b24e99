// Starting helper programs (the browser) without ever waiting for them.
#pragma once

#include <string>
#include <vector>

namespace kit {

// Starts argv[0] (looked up in PATH) with these arguments, without a shell,
// in a session of its own, with standard input from /dev/null, and returns
// at once. False when it could not be started.
bool spawnDetached(const std::vector<std::string>& argv);
// Collects the exit status of helpers that have ended, without waiting.
void reapChildren();

}  // namespace kit
