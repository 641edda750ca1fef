#include "platform/mapping.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// The copy in progress on this thread, or null: where a fault of its source returns to.
thread_local sigjmp_buf* t_copyReturn = nullptr;
// The SIGBUS action that was there before ours; faults outside a copy go to it.
struct sigaction g_previousBusAction;
std::once_flag g_busHandlerOnce;

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* back = t_copyReturn) {
    t_copyReturn = nullptr;
    siglongjmp(*back, 1);
  }
  // Not a copy of mapped bytes: the fault is handled as it would have been without us.
  const struct sigaction& previous = g_previousBusAction;
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    // Returning repeats the faulting access, which the default action then ends.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    return;
  }
  previous.sa_handler(signal);
}

void InstallBusHandler() {
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked for the next copy.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &g_previousBusAction);
}

}  // namespace

bool CFileMapping::CopyOut(std::size_t offset, std::size_t size, char* out) const {
  if (offset > Size() || size > Size() - offset) return false;
  return CopyMappedBytes(out, Data() + offset, size);
}

bool CopyMappedBytes(char* out, const char* from, std::size_t size) {
  if (size == 0) return true;
  std::call_once(g_busHandlerOnce, InstallBusHandler);
  sigjmp_buf back;
  if (sigsetjmp(back, 0) != 0) {
    // A page of the source had no file bytes behind it any more.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return false;
  }
  t_copyReturn = &back;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(out, from, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_copyReturn = nullptr;
  return true;
}

void CFileMapping::Release(const char* from, std::size_t size) const {
  static const long page = ::sysconf(_SC_PAGESIZE);
  const auto begin = reinterpret_cast<std::uintptr_t>(from);
  const auto rangeBegin = reinterpret_cast<std::uintptr_t>(Data());
  if (page <= 0 || size == 0 || begin < rangeBegin || size > Size() ||
      begin - rangeBegin > Size() - size) {
    return;
  }
  const auto pageSize = static_cast<std::uintptr_t>(page);
  // A read maps the pages around it that the file cache holds, as far as the cache's block
  // holding them reaches (up to 2 MiB on a file system with large blocks); pages of the window
  // released earlier would otherwise come back with it and stay.
  constexpr std::uintptr_t kWindow = 2 * 1024 * 1024;
  const auto down = [](std::uintptr_t at, std::uintptr_t unit) { return at / unit * unit; };
  const auto up = [](std::uintptr_t at, std::uintptr_t unit) { return (at + unit - 1) / unit * unit; };
  // The mapping covers the whole pages around its range, and no more.
  const std::uintptr_t first = std::max(down(begin, kWindow), down(rangeBegin, pageSize));
  const std::uintptr_t end = std::min(up(begin + size, kWindow), up(rangeBegin + Size(), pageSize));
  if (end <= first) return;
  // A read-only shared mapping of a file: dropping the pages loses nothing, a reader of the
  // same bytes meanwhile reads them in again.
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace platform
