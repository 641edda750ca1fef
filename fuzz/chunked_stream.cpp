// The chunked decoder as it streams: the body is fed in pieces whose lengths come from the first
// bytes of the input, and whatever the cut, the result must be the one-shot decoder's over the
// whole body (same status; same bytes unless the body is truncated, where the stream has already
// handed on the part of the cut chunk that arrived).
#include "net/MyHttp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > 65536) return 0;
  const std::size_t cuts = 4;
  const std::uint8_t* steps = data;
  const std::string body(reinterpret_cast<const char*>(data) + cuts, size - cuts);

  std::string whole(body);
  const ChunkedResult once = DecodeChunked(whole);

  CChunkedDecoder decoder;
  std::string streamed;
  const CChunkedDecoder::Sink keep = [&](const char* p, std::size_t n) {
    streamed.append(p, n);
    return true;
  };
  std::size_t at = 0;
  for (std::size_t i = 0; at < body.size(); ++i) {
    const std::size_t piece = 1 + steps[i % cuts] % 64;
    const std::size_t n = piece < body.size() - at ? piece : body.size() - at;
    decoder.Feed(body.data() + at, n, keep);
    at += n;
  }
  const ChunkedStatus status = decoder.Finish();
  if (status != once.status) std::abort();
  if (status != ChunkedStatus::Truncated && streamed != whole) std::abort();
  if (decoder.Decoded() != streamed.size()) std::abort();
  // What was handed on is always a prefix of what the data holds once decoded whole.
  if (status == ChunkedStatus::Truncated && streamed.compare(0, whole.size(), whole) != 0) {
    std::abort();
  }
  return 0;
}
