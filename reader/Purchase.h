// Buying the issue shown in the reader with the account balance, and asking the store whether
// the account owns an issue. The purchase runs on a worker thread, so that the window stays
// responsive for the whole of the HTTP client's time-outs; its answer comes back on the
// user-interface thread.
#pragma once

#include "content/MyMemFile.h"
#include "net/MyHttp.h"
#include "reader/ReaderProtocol.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

class CPurchase {
 public:
  // Gets the answer on the user-interface thread.
  using Done = std::function<void(const PurchaseAnswer& answer)>;

  CPurchase() = default;
  // Stops a running request (seen within a second) and waits for its worker; its answer is
  // dropped.
  ~CPurchase();
  CPurchase(const CPurchase&) = delete;
  CPurchase& operator=(const CPurchase&) = delete;

  // Starts buying at `url`; false (nothing started) while an earlier purchase runs.
  bool Start(std::string url, const HttpTunables& tunables, Done done);
  // Whether a purchase runs (its answer has not been delivered yet).
  bool IsRunning() const;
  // Stops the running purchase and drops its answer (the movie that asked is gone).
  void Abandon();

 private:
  struct State;
  std::shared_ptr<State> m_state;
  std::thread m_worker;
};

class CAccount;

// The purchase address of the issue for the account (its name and password percent-encoded).
std::string PurchaseUrlFor(const CAccount& account, std::string_view type, std::string_view pid);

// Whether the logged-in account owns the issue, asked of the store with the ownership time-outs.
// Nobody logged in, a failed request or any reply but "1" is NotOwned.
Ownership AskOwnership(const CAccount& account, std::string_view type, std::string_view pid);
