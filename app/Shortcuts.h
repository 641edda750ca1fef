// The question about the desktop entry that the program asks at start.
#pragma once

#include <string_view>

class CAppPaths;

// Asks once per start whether to add the desktop entry (storing "shortcut" = "1" on Yes); adds
// the launcher menu entry silently. Nothing is asked or made without a desktop folder.
void OfferShortcuts(CAppPaths& paths, std::string_view workingFolder);
