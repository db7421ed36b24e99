// What the browser's page hands the game as it starts (built in the
// browser only, backend_web.cpp): an input script by frame number, as the
// headless runner's --input takes, for runs the page's tests compare with
// the native runner's.
#pragma once

namespace kit {

// Whether the page gave an input script: the keyboard is then left alone,
// and the clock counts frames as the headless runner's does.
bool webPageScripted();

}  // namespace kit
