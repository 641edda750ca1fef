/*
 * Runs a purchase request on a worker thread that shares a State with its CPurchase. The worker
 * publishes its HTTP client under the lock, so Abandon can stop it mid-request. The answer is
 * posted to the user-interface thread, where `done` runs only if the purchase was not abandoned.
 * Ownership is instead asked synchronously on the calling thread.
 */
#include "reader/Purchase.h"

#include "platform/ui.h"
#include "reader/ReaderTunables.h"
#include "web/Account.h"
#include "web/HtmlViewTunables.h"

#include <atomic>
#include <mutex>

namespace {

ReaderTunables& Tunables() {
  // A function-local static, so the tunables exist on first use and SetReaderTunables replaces
  // them in place.
  static ReaderTunables tunables;
  return tunables;
}

}  // namespace

void SetReaderTunables(ReaderTunables tunables) { Tunables() = std::move(tunables); }
const ReaderTunables& GetReaderTunables() { return Tunables(); }

// Shared by the object and its worker: the worker may outlive neither, but its posted answer
// may run after the object ended.
struct CPurchase::State {
  std::mutex lock;
  CMyHttp* http = nullptr;          // while the request runs
  std::atomic<bool> running{false};
  std::atomic<bool> abandoned{false};
  bool stop = false;                // guarded by lock
};

CPurchase::~CPurchase() {
  Abandon();
  if (m_worker.joinable()) m_worker.join();
}

bool CPurchase::Start(std::string url, const HttpTunables& tunables, Done done) {
  if (IsRunning()) return false;
  // The last worker has delivered or was stopped: its thread ends within a second.
  if (m_worker.joinable()) m_worker.join();
  // Each purchase gets a fresh State, so an abandoned worker's late answer only touches its own
  // flags.
  auto state = std::make_shared<State>();
  state->running = true;
  m_state = state;
  m_worker = std::thread([state, url = std::move(url), tunables, done = std::move(done)] {
    std::string body;
    int result = HTTP_ERR_CONNECT;
    {
      CMyHttp http(tunables);
      {
        std::lock_guard<std::mutex> hold(state->lock);
        // Abandon ran before the client was published, so the request is stopped at once.
        if (state->stop) http.Stop();
        state->http = &http;
      }
      result = http.Request(url, "", 0, "", body);
      std::lock_guard<std::mutex> hold(state->lock);
      // Cleared under the lock before the client is destroyed, so that Abandon never stops a
      // client that is gone.
      state->http = nullptr;
    }
    const PurchaseAnswer answer = PurchaseAnswerFor(result, body);
    platform::ui::PostToUiThread([state, answer, done] {
      state->running = false;
      if (!state->abandoned) done(answer);
    });
  });
  return true;
}

bool CPurchase::IsRunning() const {
  return m_state && m_state->running && !m_state->abandoned;
}

void CPurchase::Abandon() {
  if (!m_state) return;
  m_state->abandoned = true;
  std::lock_guard<std::mutex> hold(m_state->lock);
  m_state->stop = true;
  if (m_state->http) m_state->http->Stop();
}

std::string PurchaseUrlFor(const CAccount& account, std::string_view type, std::string_view pid) {
  return CStoreApi(GetHtmlViewTunables().hosts)
      .PurchaseUrl(account.UserId(), account.StorePassword(), type, account.StoreUserName(), pid);
}

Ownership AskOwnership(const CAccount& account, std::string_view type, std::string_view pid) {
  // With no user id or no pid, no request is made.
  if (account.UserId().empty() || pid.empty()) return Ownership::NotOwned;
  const ReaderTunables& t = GetReaderTunables();
  CMyHttp http(t.ownershipHttp);
  std::string reply;
  const int result = http.Request(CStoreApi(GetHtmlViewTunables().hosts)
                                      .OwnershipUrl(account.UserId(), account.StorePassword(),
                                                    type, pid),
                                  "", 0, "", reply);
  // Owned needs both HTTP_OK and a reply of exactly "1".
  return result == HTTP_OK && reply == "1" ? Ownership::Owned : Ownership::NotOwned;
}
