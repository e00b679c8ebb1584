/*
 * Gives the shared pattern table its one definition, computed while compiling.
 */
#include "plugin/channel_patterns.h"

constexpr ChannelPatternTable kChannelPatterns = MakeChannelPatternTable();
