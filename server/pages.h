// The service's web pages: the registration form and the leaderboard.
// Plain HTML with a little inline style, no script, readable on a phone.
#pragma once

#include <string>

#include "store.h"

namespace rankd {

constexpr const char* LEADERBOARD_PATH = "/usercreate/ranking/";

// The registration form, with a message above it when there is one (an
// error when good is false), and the ID typed before.
std::string registrationPage(const std::string& message, bool good, const std::string& id = "");

// The overall lists (stage -1) or a stage's four lists (0..19), with links
// to every stage.
std::string leaderboardPage(const Rankings& r, int stage);

// The start of every page of the service, up to and including <body>.
std::string pageHead(const char* title);

// The stage a leaderboard path names: -1 for the overall page, 0..19 for
// ".../1" to ".../20", -2 for anything else.
int leaderboardStage(const std::string& path);

}  // namespace rankd
