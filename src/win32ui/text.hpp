// UTF-8 <-> UTF-16: texts live in UTF-8 and reach Windows through the W calls,
// converted as everything else of ours converts them (Widen, Narrow).
#pragma once

#include "base/environment.hpp"
