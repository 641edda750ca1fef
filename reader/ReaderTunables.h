// Tunables of the reader host, in one place; the defaults are the production values. The
// store's addresses are those of the page views (GetHtmlViewTunables().hosts).
#pragma once

#include "net/MyHttp.h"

#include <string>

struct ReaderTunables {
  // The reader movie; empty = CAppPaths::GetReaderMoviePath().
  std::string moviePath;
  // The purchase runs on a worker: the HTTP client's own limits.
  HttpTunables purchaseHttp{};
  // The ownership question is asked while an issue opens: a short limit, failure = not owned.
  HttpTunables ownershipHttp = [] {
    HttpTunables t;
    t.connectTimeoutMs = 3000;
    t.receiveIdleTimeoutMs = 3000;
    return t;
  }();
};
// Replaces the tunables of the reader parts made or used from now on (tests).
void SetReaderTunables(ReaderTunables tunables);
// The tunables in use.
const ReaderTunables& GetReaderTunables();
