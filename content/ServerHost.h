// The embedded server's life cycle: its thread started once, the wait for the thread's report, the
// self-test request, the stop (tests; the program never stops it), and why a start failed.
#pragma once

#include "content/HttpServer.h"
#include "content/ServerError.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

class CMyMemFile;

// The server's start state.
enum class ServerState { NotStarted = 0, ListenFailed = 1, Listening = 2 };

class CServerHost {
 public:
  // The host of the server that serves `store`'s files.
  explicit CServerHost(CMyMemFile& store) : m_store(store) {}
  // Stops the server.
  ~CServerHost();
  CServerHost(const CServerHost&) = delete;
  CServerHost& operator=(const CServerHost&) = delete;

  // Starts the server thread once and waits for its report (at most the settings' start
  // time-out), then makes the self-test request. True when the server listens.
  bool Start(const ServerSettings& settings = ServerSettings());
  // True when the server listens.
  bool IsRunning() const;
  ServerState State() const;
  // Stops the server thread and waits for it.
  void Stop();
  // The port the server listens on (0 when it does not).
  int Port() const;
  // Connections the server holds open now, and those it refused at its cap (0 when it runs not).
  std::size_t Connections() const;
  std::size_t Refusals() const;
  // Whether the last self-test request got "<HTTP_OK>" back.
  bool SelfTestPassed() const;
  // Why the last start failed, or SelfTestFailed; ServerError::None when all went well.
  ServerError LastError() const;

 private:
  void Report(ServerError error, int port);

  CMyMemFile& m_store;
  mutable std::mutex m_lock;
  std::condition_variable m_reported;
  ServerState m_state = ServerState::NotStarted;
  int m_port = 0;
  ServerError m_error = ServerError::None;
  bool m_selfTestPassed = false;
  std::thread m_thread;
  std::unique_ptr<CHttpServer> m_server;
};

// Asks the server on 127.0.0.1:port for its self-test page; true when it answers "<HTTP_OK>".
bool RunServerSelfTest(int port);
