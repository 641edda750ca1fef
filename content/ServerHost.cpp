#include "content/ServerHost.h"

#include "base/Log.h"
#include "content/MyMemFile.h"
#include "net/MyHttp.h"

#include <algorithm>

CServerHost::~CServerHost() { Stop(); }

bool CServerHost::Start(const ServerSettings& settings) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_server) return m_state == ServerState::Listening;
    m_state = ServerState::NotStarted;
    m_error = ServerError::None;
    m_server = std::make_unique<CHttpServer>(
        m_store, settings, [this](ServerError error, int port) { Report(error, port); });
  }
  CHttpServer* server = m_server.get();
  m_thread = std::thread([server] { server->Run(); });
  bool reported = false;
  {
    std::unique_lock<std::mutex> hold(m_lock);
    reported = m_reported.wait_for(hold, settings.startTimeout,
                                   [&] { return m_state != ServerState::NotStarted; });
    if (!reported) m_error = ServerError::StartTimedOut;
    m_selfTestPassed = false;
  }
  if (IsRunning() && settings.selfTest == SelfTest::Run) {
    const bool passed = RunServerSelfTest(Port());
    std::lock_guard<std::mutex> hold(m_lock);
    m_selfTestPassed = passed;
    if (!passed) m_error = ServerError::SelfTestFailed;
  }
  // The program goes on without the server (issues are then read from virtual paths); the log
  // keeps why.
  const ServerError error = LastError();
  if (error == ServerError::AddressInUse || error == ServerError::ListenFailed) {
    std::string text = ListenFailureText(error, settings.port);
    std::replace(text.begin(), text.end(), '\n', ' ');
    LogLine("server: " + text);
  } else if (error != ServerError::None) {
    LogLine("server: " + std::string(to_string(error)));
  }
  return IsRunning();
}

void CServerHost::Report(ServerError error, int port) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_state = error == ServerError::None ? ServerState::Listening : ServerState::ListenFailed;
    m_port = port;
    m_error = error;
  }
  m_reported.notify_all();
}

bool CServerHost::IsRunning() const { return State() == ServerState::Listening; }

ServerState CServerHost::State() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_state;
}

int CServerHost::Port() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_port;
}

std::size_t CServerHost::Connections() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_server ? m_server->OpenConnections() : 0;
}

std::size_t CServerHost::Refusals() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_server ? m_server->RefusedConnections() : 0;
}

bool CServerHost::SelfTestPassed() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_selfTestPassed;
}

ServerError CServerHost::LastError() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_error;
}

void CServerHost::Stop() {
  if (m_server) m_server->Stop();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> hold(m_lock);
  m_server.reset();
  m_state = ServerState::NotStarted;
  m_port = 0;
}

bool RunServerSelfTest(int port) {
  CMyHttp http;
  std::string body;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/test_http/";
  return http.Request(url, "", 0, "", body) == HTTP_OK && body == "<HTTP_OK>";
}
