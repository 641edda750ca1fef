/*
 * Serialises log output under one mutex, sending each line either to the installed sink unchanged
 * or, with the prefix added and converted to UTF-8, to standard error.
 */
#include "base/Log.h"

#include "platform/text.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_logLock;
LogSink g_sink;

}  // namespace

void LogLine(std::string_view text) {
  std::lock_guard<std::mutex> hold(g_logLock);
  if (g_sink) {
    g_sink(std::string(text));
    return;
  }
  const std::string line = "muravel: " + platform::SystemToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> hold(g_logLock);
  g_sink = std::move(sink);
}
