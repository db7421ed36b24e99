// Placeholder until this screen is built.
#pragma once

#include "frame/placeholder.h"

class CsceneHelp : public CscenePlaceholder {};
