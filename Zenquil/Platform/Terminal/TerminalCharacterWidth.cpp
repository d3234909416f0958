#include "Platform/Terminal/TerminalCharacterWidth.h"

// Written at build time by cmake/GenerateCharacterWidths.cpp.
#include "TerminalCharacterWidthTable.h"
