// The page views and an authority the program was told to trust. When the environment names one
// more authority (MURAVEL_TRUST_CA_FILE: the stand-in store's local one, set by `make run` and
// the tests), the program's own HTTP client trusts it. The views learn it host by host: the
// certificate each https store base shows is fetched once through the client's TLS stream,
// verified there against that authority and the host's name, and handed to the views as allowed
// for that host. Nothing else is relaxed: without the variable nothing happens, and the views
// check every other certificate and host against the system's store as always.
#pragma once

#include "net/StoreApi.h"

#include <chrono>
#include <string>
#include <vector>

// Makes sure the views accept the certificates of the https bases among `hosts`. A base whose
// certificate could not be fetched or verified is tried again at the next call; one that was
// allowed is not fetched again. The hosts allowed by this call are answered (tests). UI thread;
// each fetch waits at most `timeout`.
std::vector<std::string> AllowTrustedStoreCertificates(
    const StoreHosts& hosts, std::chrono::milliseconds timeout = std::chrono::seconds(3));
