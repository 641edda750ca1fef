// The program's diagnostic log: one line for each failure that no window shows but that whoever
// looks into it needs (why a download failed, why the server does not listen). Lines go to
// standard error as UTF-8, each prefixed "muravel: ".
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Writes one line; `text` is in the system code page.
void LogLine(std::string_view text);

// Receives each line (system code page, no prefix) instead of standard error.
using LogSink = std::function<void(const std::string& line)>;
// Sends lines to `sink` from now on (tests); an empty sink restores standard error.
void SetLogSink(LogSink sink);
