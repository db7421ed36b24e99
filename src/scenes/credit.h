// Placeholder until this screen is built.
#pragma once

#include "frame/placeholder.h"

class CsceneCredit : public CscenePlaceholder {};
