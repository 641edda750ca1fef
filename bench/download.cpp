// Download throughput and CPU time of CMyHttp::Download against curl, both fetching the same URL
// into the same sinks, alternating run by run. Prints a table of medians and RATIO lines (ours /
// curl for speed, curl / ours for CPU: above 1 means we are better). With an https address of
// the same file, the two fetch it over TLS as well (64 KiB pieces, into /dev/null), both trusting
// the authority MURAVEL_TRUST_CA_FILE names.
//
//   bench_download URL BYTES SHM_FILE [ROUNDS [HTTPS_URL]]
#include "net/MyHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One timed fetch: wall-clock seconds, CPU seconds, and whether the fetch succeeded.
struct Sample {
  double seconds = 0;
  double cpu = 0;
  long long bytes = 0;
  bool ok = false;
};

// Adds user and system time, summing seconds and microseconds separately. For example, 1 s plus
// 600000 µs of user time and 0 s plus 500000 µs of system time give 2.1.
double CpuSeconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Finds the size by seeking to the end; gives 0 when the file cannot be opened.
long long FileBytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const long long n = std::ftell(f);
  std::fclose(f);
  return n;
}

// Measures our client inside this process, so its CPU time is the difference of RUSAGE_SELF
// readings around the call, which counts every thread of the process.
Sample Ours(const std::string& url, const std::string& sink, int piece) {
  HttpTunables tunables;
  tunables.bodyPieceSize = piece;
  CMyHttp http(tunables);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  // Passes empty strings and 0 for the other arguments. The fetch counts as a success only on the
  // HTTP_OK result.
  const int result = http.Download(url, "", 0, "", sink);
  const auto end = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &after);
  Sample s;
  s.seconds = std::chrono::duration<double>(end - start).count();
  s.cpu = CpuSeconds(after) - CpuSeconds(before);
  s.ok = result == HTTP_OK;
  return s;
}

// The floor: a bare receive loop with 1 KiB pieces and stdio writes, nothing else per piece.
Sample Plain(const UrlParts& target, const std::string& sink) {
  Sample s;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  // IPv4 only, and the host must be a numeric address, because inet_pton does no name lookup.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(target.port));
  inet_pton(AF_INET, target.host.c_str(), &addr.sin_addr);
  std::FILE* f = std::fopen(sink.c_str(), "wb");
  if (f && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // Connection: close lets the receive loop end when the server closes, so no length parsing is
    // needed.
    const std::string request = "GET " + target.path + " HTTP/1.1\r\nHost: " + target.host +
                                "\r\nConnection: close\r\n\r\n";
    send(fd, request.data(), request.size(), 0);
    char piece[1024];
    ssize_t n;
    while ((n = recv(fd, piece, sizeof piece, 0)) > 0) std::fwrite(piece, 1, n, f);
    // Counts as a success only when recv ends with an orderly close (0), not with an error (-1).
    s.ok = n == 0;
  }
  if (f) std::fclose(f);
  close(fd);
  const auto end = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &after);
  s.seconds = std::chrono::duration<double>(end - start).count();
  s.cpu = CpuSeconds(after) - CpuSeconds(before);
  return s;
}

// Runs curl as a child process. Its CPU time comes from wait4's usage figures for that child, and
// its wall time includes fork and exec.
Sample Curl(const std::string& url, const std::string& sink) {
  Sample s;
  const char* authority = std::getenv("MURAVEL_TRUST_CA_FILE");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return s;
  if (pid == 0) {
    // The same trust file our client's TLS run relies on, passed to curl only when it is set and
    // not empty.
    if (authority && *authority) {
      execlp("curl", "curl", "-s", "-f", "--cacert", authority, "-o", sink.c_str(), url.c_str(),
             static_cast<char*>(nullptr));
    } else {
      execlp("curl", "curl", "-s", "-f", "-o", sink.c_str(), url.c_str(),
             static_cast<char*>(nullptr));
    }
    // Reached only when exec fails. Exit code 127 makes the sample fail the exit status check
    // below.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.cpu = CpuSeconds(usage);
  s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return s;
}

// Takes the upper median: for an even count such as 4 values, index 2 of the sorted copy is used.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Series {
  std::string name;
  std::vector<double> mbps;
  std::vector<double> cpu;
  bool ok = true;
};

// A series stays ok only when every one of its samples succeeded. Speed is in decimal megabytes
// per second, so 100000000 bytes in 0.5 s give 200.
void Add(Series& out, const Sample& s, long long size) {
  out.ok = out.ok && s.ok;
  out.mbps.push_back(s.seconds > 0 ? static_cast<double>(size) / 1e6 / s.seconds : 0);
  out.cpu.push_back(s.cpu);
}

void PrintRatios(const std::string& tag, const Series& ours, const Series& curl) {
  // Both ratios are arranged so that a value above 1 favours our client, and a zero divisor gives
  // 0.
  const double speed = Median(curl.mbps) > 0 ? Median(ours.mbps) / Median(curl.mbps) : 0;
  const double cpu = Median(ours.cpu) > 0 ? Median(curl.cpu) / Median(ours.cpu) : 0;
  std::printf("RATIO %s_speed %.3f\n", tag.c_str(), speed);
  std::printf("RATIO %s_cpu %.3f\n", tag.c_str(), cpu);
}

// The same file over TLS: ours with 64 KiB pieces against curl, into /dev/null.
bool RunTls(const std::string& url, long long size, int rounds) {
  Series ours{"tls ours 64k", {}, {}};
  Series curl{"tls curl", {}, {}};
  for (int round = 0; round < rounds; ++round) {
    for (int which = 0; which < 2; ++which) {
      // Even rounds run our client first, and odd rounds run curl first.
      const bool oursFirst = round % 2 == 0;
      if ((which == 0) == oursFirst) {
        Add(ours, Ours(url, "/dev/null", 65536), size);
      } else {
        Add(curl, Curl(url, "/dev/null"), size);
      }
    }
  }
  std::printf("download of %.0f MiB over TLS from nginx on loopback, %d rounds, medians\n",
              static_cast<double>(size) / (1 << 20), rounds);
  for (const Series* s : {&ours, &curl}) {
    std::printf("%-16s %10.0f %10.3f %s\n", s->name.c_str(), Median(s->mbps), Median(s->cpu),
                s->ok ? "" : "FAILED");
  }
  PrintRatios("download_tls_64k", ours, curl);
  return ours.ok && curl.ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s URL BYTES SHM_FILE [ROUNDS [HTTPS_URL]]\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const long long size = std::atoll(argv[2]);
  const std::string shmFile = argv[3];
  // At least one round, and 5 when no count is given.
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  const std::string tlsUrl = argc > 5 ? argv[5] : "";

  struct Sink {
    const char* label;
    std::string path;
  };
  const Sink sinks[] = {{"sink", "/dev/null"}, {"shm", shmFile}};
  // Per sink: ours with 1 KiB pieces, ours with 64 KiB pieces, curl, the bare loop.
  constexpr int kClients = 4;
  // Four series per sink, in client order, so series[k * kClients + client] finds the series for a
  // sample.
  std::vector<Series> series;
  for (const Sink& sink : sinks) {
    series.push_back({std::string(sink.label) + " ours 1k", {}, {}});
    series.push_back({std::string(sink.label) + " ours 64k", {}, {}});
    series.push_back({std::string(sink.label) + " curl", {}, {}});
    series.push_back({std::string(sink.label) + " bare loop 1k", {}, {}});
  }
  const UrlParts target = SplitUrl(url);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < 2; ++k) {
      const Sink& sink = sinks[k];
      for (int which = 0; which < kClients; ++which) {
        // Alternate the order from round to round, so that neither side always goes first.
        const int client = (round % 2 == 0) ? which : kClients - 1 - which;
        Sample s = client == 3   ? Plain(target, sink.path)
                   : client == 2 ? Curl(url, sink.path)
                                 : Ours(url, sink.path, client == 0 ? 1024 : 65536);
        // The bare loop keeps the header in the file.
        if (sink.path != "/dev/null" && client != 3) s.ok = s.ok && FileBytes(sink.path) == size;
        Add(series[k * kClients + static_cast<std::size_t>(client)], s, size);
      }
    }
  }
  std::printf("download of %.0f MiB from nginx on loopback, %d rounds, medians\n",
              static_cast<double>(size) / (1 << 20), rounds);
  std::printf("%-16s %10s %10s\n", "client", "MB/s", "CPU s");
  for (const Series& s : series) {
    std::printf("%-16s %10.0f %10.3f %s\n", s.name.c_str(), Median(s.mbps), Median(s.cpu),
                s.ok ? "" : "FAILED");
  }
  bool allOk = true;
  for (std::size_t k = 0; k < 2; ++k) {
    // Within each sink's four series, index 2 is curl, while indices 0 and 1 are our client with 1
    // KiB and 64 KiB pieces.
    const Series& curl = series[k * kClients + 2];
    for (std::size_t c = 0; c < 2; ++c) {
      const Series& ours = series[k * kClients + c];
      allOk = allOk && ours.ok && curl.ok;
      PrintRatios(std::string("download_") + sinks[k].label + (c == 0 ? "_1k" : "_64k"), ours,
                  curl);
    }
  }
  // RunTls is evaluated first in this expression, so the TLS run still happens after an earlier
  // failure.
  if (!tlsUrl.empty()) allOk = RunTls(tlsUrl, size, rounds) && allOk;
  // Exits with 1 when any compared series failed. The bare loop series never affects the exit
  // code.
  return allOk ? 0 : 1;
}
