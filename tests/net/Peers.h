// Peers of other makes for the client's tests: the Python test server (plain or HTTPS), nginx
// (plain or HTTPS), proxies and a recording HTTPS peer, each started on a free loopback port and
// stopped when the object ends. HTTPS peers use certificates made once per test program by the
// demo store's authority script.
#pragma once

#include "platform/socket.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// Byte i of every body the Python peer makes up.
inline std::string Pattern(std::size_t n, std::size_t start = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((start + i) % 256);
  return s;
}

// How a peer speaks: plain HTTP or HTTPS.
enum class Wire { Plain, Tls };

inline const char* Scheme(Wire wire) { return wire == Wire::Tls ? "https" : "http"; }
inline void PrintTo(Wire wire, std::ostream* out) { *out << (wire == Wire::Tls ? "TLS" : "plain"); }
// The name of a test case that runs over one wire ("Plain", "Tls").
inline std::string WireName(const ::testing::TestParamInfo<Wire>& info) {
  return info.param == Wire::Tls ? "Tls" : "Plain";
}

// Certificates for HTTPS peers, in a folder made once per test program: "ca.pem" (the authority
// the tests trust) and the pairs NAME.pem / NAME.key for "server" (127.0.0.1 and localhost),
// "expired", "otherhost" (other.test only) and "unknown" (from an authority nobody trusts).
class TestCertificates {
 public:
  static const TestCertificates& Get() {
    static const TestCertificates* const made = new TestCertificates();
    return *made;
  }
  bool ok() const { return m_ok; }
  std::string Authority() const { return m_dir.path() + "/ca.pem"; }
  std::string Certificate(const std::string& name) const { return m_dir / (name + ".pem"); }
  std::string Key(const std::string& name) const { return m_dir / (name + ".key"); }

 private:
  TestCertificates() {
    testsupport::ChildProcess maker;
    m_ok = maker.Start({"python3",
                        testsupport::SourceDir() + "/tools/demo-store/demostore/authority.py",
                        "--out", m_dir.path()}) &&
           maker.Wait(std::chrono::seconds(60)) == 0;
  }
  testsupport::TempDir m_dir;
  bool m_ok = false;
};

// Trusts the tests' authority (the program's environment variable for it) in a scope.
class TrustTestAuthority {
 public:
  TrustTestAuthority()
      : m_env("MURAVEL_TRUST_CA_FILE", TestCertificates::Get().Authority().c_str()) {}

 private:
  testsupport::ScopedEnv m_env;
};

// tests/peers/http_peer.py on a free port; HTTPS with the named certificate pair.
class PythonPeer {
 public:
  explicit PythonPeer(Wire wire = Wire::Plain, const std::string& certificate = "server",
                      std::vector<std::string> extra = {})
      : m_wire(wire) {
    m_port = testsupport::FreeLoopbackPort();
    std::vector<std::string> argv = {"python3",
                                     testsupport::SourceDir() + "/tests/peers/http_peer.py",
                                     "--port", std::to_string(m_port)};
    if (wire == Wire::Tls) {
      const TestCertificates& certs = TestCertificates::Get();
      argv.insert(argv.end(), {"--tls-cert", certs.Certificate(certificate), "--tls-key",
                               certs.Key(certificate)});
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    m_ok = m_child.Start(argv) && testsupport::WaitForPort(m_port, std::chrono::seconds(10));
  }
  bool ok() const { return m_ok; }
  int port() const { return m_port; }
  // "http://127.0.0.1:PORT" (or https) + path.
  std::string Url(const std::string& path) const {
    return std::string(Scheme(m_wire)) + "://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  Wire m_wire;
  testsupport::ChildProcess m_child;
  int m_port = 0;
  bool m_ok = false;
};

// tests/peers/proxy_peer.py: an HTTP (CONNECT) or SOCKS5 proxy, logging the tunnels it opened.
class ProxyPeer {
 public:
  ProxyPeer(const std::string& kind, const std::string& user = "",
            const std::string& password = "") {
    m_port = testsupport::FreeLoopbackPort();
    m_ok = m_child.Start({"python3", testsupport::SourceDir() + "/tests/peers/proxy_peer.py",
                          "--port", std::to_string(m_port), "--kind", kind, "--user", user,
                          "--password", password, "--log", m_dir / "tunnels.log"}) &&
           testsupport::WaitForPort(m_port, std::chrono::seconds(10));
  }
  bool ok() const { return m_ok; }
  int port() const { return m_port; }
  // The tunnels opened so far, one "host:port" a line.
  std::string Tunnels() const {
    return ::access((m_dir / "tunnels.log").c_str(), F_OK) == 0
               ? testsupport::ReadFileOrDie(m_dir / "tunnels.log")
               : std::string();
  }

 private:
  testsupport::TempDir m_dir;
  testsupport::ChildProcess m_child;
  int m_port = 0;
  bool m_ok = false;
};

// tests/peers/recording_tls_peer.py with the named certificate pair: records, per connection,
// the bytes of the wire and the bytes the TLS session delivered.
class RecordingTlsPeer {
 public:
  explicit RecordingTlsPeer(const std::string& certificate) {
    const TestCertificates& certs = TestCertificates::Get();
    m_port = testsupport::FreeLoopbackPort();
    m_ok = m_child.Start({"python3",
                          testsupport::SourceDir() + "/tests/peers/recording_tls_peer.py",
                          "--port", std::to_string(m_port), "--tls-cert",
                          certs.Certificate(certificate), "--tls-key", certs.Key(certificate),
                          "--record", Record()}) &&
           testsupport::WaitForPort(m_port, std::chrono::seconds(10));
  }
  bool ok() const { return m_ok; }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
  }
  // The record file: one JSON line per ended connection (the port probe's too).
  std::string Record() const { return m_dir / "record.jsonl"; }

 private:
  testsupport::TempDir m_dir;
  testsupport::ChildProcess m_child;
  int m_port = 0;
  bool m_ok = false;
};

// A peer that takes every connection and never says a word (a TLS handshake waits in vain),
// on a loopback thread until the object ends.
class SilentPeer {
 public:
  SilentPeer() : m_listener(platform::ListenLoopback(0)) {
    m_thread = std::thread([this] {
      std::vector<platform::Socket> held;
      while (!m_done) {
        const platform::Socket s = platform::Accept(m_listener, 200, &m_done);
        if (s != platform::kInvalidSocket) held.push_back(s);
      }
      for (platform::Socket s : held) platform::CloseSocket(s);
    });
  }
  ~SilentPeer() {
    m_done = 1;
    m_thread.join();
    platform::CloseSocket(m_listener);
  }
  bool ok() const { return m_listener != platform::kInvalidSocket; }
  int port() const { return platform::LocalPort(m_listener); }

 private:
  platform::Socket m_listener;
  std::atomic<int> m_done{0};
  std::thread m_thread;
};

// nginx from PATH, else where Debian puts it (ordinary users' PATH lacks /usr/sbin).
inline std::string NginxProgram() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::size_t from = 0; from <= dirs.size();) {
    std::size_t colon = dirs.find(':', from);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string candidate = dirs.substr(from, colon - from) + "/nginx";
    if (colon > from && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = colon + 1;
  }
  return "/usr/sbin/nginx";
}

// nginx serving `root` on a free port, with its configuration and logs in a folder of its own;
// HTTPS with the tests' server certificate.
class NginxPeer {
 public:
  explicit NginxPeer(const std::string& root, Wire wire = Wire::Plain) : m_wire(wire) {
    m_port = testsupport::FreeLoopbackPort();
    const std::string d = m_dir.path();
    testsupport::WriteFileOrDie(
        m_dir / "nginx.conf",
        "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log " + d +
            "/error.log;\npid " + d + "/nginx.pid;\nevents { worker_connections 64; }\n"
            "http {\n  access_log off;\n  default_type application/octet-stream;\n"
            "  client_body_temp_path " + d + "/body;\n  proxy_temp_path " + d + "/proxy;\n"
            "  fastcgi_temp_path " + d + "/fastcgi;\n  uwsgi_temp_path " + d + "/uwsgi;\n"
            "  scgi_temp_path " + d + "/scgi;\n"
            "  server { listen 127.0.0.1:" + std::to_string(m_port) +
            (wire == Wire::Tls ? " ssl; ssl_certificate " +
                                     TestCertificates::Get().Certificate("server") +
                                     "; ssl_certificate_key " +
                                     TestCertificates::Get().Key("server")
                               : std::string()) +
            "; root " + root + "; }\n}\n");
    m_ok = m_child.Start({NginxProgram(), "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"}) &&
           testsupport::WaitForPort(m_port, std::chrono::seconds(10));
  }
  bool ok() const { return m_ok; }
  std::string Url(const std::string& path) const {
    return std::string(Scheme(m_wire)) + "://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  Wire m_wire;
  testsupport::TempDir m_dir;
  testsupport::ChildProcess m_child;
  int m_port = 0;
  bool m_ok = false;
};

}  // namespace nettest
