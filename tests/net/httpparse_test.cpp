// The client's URL splitting, header parsing and chunked decoding, as pure functions.
#include "net/MyHttp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct UrlCase {
  const char* url;
  const char* host;
  const char* path;
  int port;
};

TEST(SplitUrl, FollowsTheCharacterRules) {
  const UrlCase cases[] = {
      {"http://www.example.com/ebooks/api/?vs=1&type=mag", "www.example.com",
       "/ebooks/api/?vs=1&type=mag", 80},
      {"http://127.0.0.1:8080/a/b.exe?x=1", "127.0.0.1", "/a/b.exe?x=1", 8080},
      {"http://user:secret@host.test:81/p", "host.test", "/p", 81},
      {"http://user@host.test/p", "host.test", "/p", 80},
      {"http://host.test:0/p", "host.test", "/p", 80},          // port 0 keeps the default
      {"http://host.test:abc/p", "host.test", "/p", 80},        // no number: default
      {"host.test/x/y", "host.test", "/x/y", 80},               // no scheme
      {"http://host.test/a//b", "host.test", "/a//b", 80},      // the path keeps everything
      {"http://host.test/a:b@c", "host.test", "/a:b@c", 80},
      // Without a path the last text is taken as the path and no host is found: such URLs fail.
      {"http://host.test", "", "host.test", 80},
      {"http://host.test:8080", "host.test", "8080", 80},
  };
  for (const UrlCase& c : cases) {
    const UrlParts parts = SplitUrl(c.url);
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
  }
}

TEST(SplitUrl, CutsHostAndPathToTheirCapacity) {
  const std::string host(300, 'h');
  const std::string path = "/" + std::string(3000, 'p');
  const UrlParts parts = SplitUrl("http://" + host + ":81" + path);
  EXPECT_EQ(parts.host, host.substr(0, 127));
  EXPECT_EQ(parts.path, path.substr(0, 1023));
  EXPECT_EQ(parts.port, 81);
}

TEST(ParseResponseHead, ReadsTheFieldsByCaseSensitiveSearch) {
  const ResponseHead head = ParseResponseHead(
      "HTTP/1.1 302 Found\r\nContent-Length: 1234\r\nContent-Location: /inner\r\n"
      "Transfer-Encoding: chunked\r\nLocation: http://a.test/next\r\n"
      "Set-Cookie: sid=0123456789; path=/\r\n\r\n");
  EXPECT_EQ(head.status, 302);
  EXPECT_EQ(head.contentLength, 1234);
  EXPECT_EQ(head.transferEncoding, "chunked");
  EXPECT_EQ(head.location, "http://a.test/next");
  EXPECT_EQ(head.setCookie, "sid=0123456789; path=/");

  // Names in another case are not found; Content-Location stands when there is no Location.
  const ResponseHead lower = ParseResponseHead(
      "HTTP/1.0 200 OK\r\ncontent-length: 99\r\nContent-Location: /here\r\n\r\n");
  EXPECT_EQ(lower.status, 200);
  EXPECT_EQ(lower.contentLength, 0);
  EXPECT_EQ(lower.location, "/here");

  const ResponseHead reversed = ParseResponseHead(
      "HTTP/1.1 301 Moved\r\nLocation: /first\r\nContent-Location: /second\r\n\r\n");
  EXPECT_EQ(reversed.location, "/first");
}

TEST(ParseResponseHead, OddAndShortHeaders) {
  EXPECT_EQ(ParseResponseHead("").status, 0);
  EXPECT_EQ(ParseResponseHead("HTTP/1.1 ").status, 0);
  EXPECT_EQ(ParseResponseHead("HTTP/1.1 20").status, 20);
  EXPECT_EQ(ParseResponseHead("garbage without any shape").status, 0);
  // The value starts two characters after the name, whatever they are.
  EXPECT_EQ(ParseResponseHead("HTTP/1.1 200 OK\r\nContent-Length:77\r\n\r\n").contentLength, 7);
  // A field at the very end without CR LF runs to the end; a name at the end gives "".
  EXPECT_EQ(ParseResponseHead("HTTP/1.1 200 OK\r\nLocation: /x").location, "/x");
  EXPECT_EQ(ParseResponseHead("HTTP/1.1 200 OK\r\nLocation").location, "");
  // A huge length saturates instead of overflowing.
  EXPECT_EQ(
      ParseResponseHead("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\n").contentLength,
      2147483647);
}

TEST(ParseResponseHead, CutsValuesToTheirCapacity) {
  const std::string longText(5000, 'v');
  const ResponseHead head = ParseResponseHead(
      "HTTP/1.1 302 Found\r\nTransfer-Encoding: " + longText + "\r\nLocation: " + longText +
      "\r\nSet-Cookie: " + longText + "\r\n\r\n");
  EXPECT_EQ(head.transferEncoding.size(), 63u);
  EXPECT_EQ(head.location.size(), 1023u);
  EXPECT_EQ(head.setCookie.size(), 1023u);
}

struct ChunkCase {
  std::string encoded;
  std::string decoded;
  ChunkedStatus status;
};

TEST(DecodeChunked, DecodesAndStopsWithoutReadingPastTheData) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  const ChunkCase cases[] = {
      {"5\r\nhello\r\n0\r\n\r\n", "hello", ChunkedStatus::LastChunk},
      {"1A\r\n" + alphabet + "\r\n0\r\n\r\n", alphabet, ChunkedStatus::LastChunk},
      {"1a\r\n" + alphabet + "\r\n0\r\n\r\n", alphabet, ChunkedStatus::LastChunk},
      {"3;name=value\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "abcde", ChunkedStatus::LastChunk},
      {"3\r\nabc\r\n", "abc", ChunkedStatus::EndOfData},      // no last chunk
      {"3\r\nabc", "abc", ChunkedStatus::EndOfData},          // nor its CR LF
      {"3\r\nabc\r\n2", "abc", ChunkedStatus::Truncated},     // size line without CR LF
      {"3\r\nabc\r\nff\r\nxyz", "abc", ChunkedStatus::Truncated},  // chunk longer than data
      {"ffffffffffffffffffffffffffff\r\nx", "", ChunkedStatus::Truncated},
      {"zz\r\nabc", "", ChunkedStatus::LastChunk},            // no digits: size 0
      {"", "", ChunkedStatus::EndOfData},
      {std::string("\0\r\n", 3), "", ChunkedStatus::EndOfData},  // a zero byte ends it
  };
  for (const ChunkCase& c : cases) {
    // The encoded bytes live in a buffer of exactly their size, so that ASan sees any overrun.
    std::string body(c.encoded);
    body.shrink_to_fit();
    const ChunkedResult r = DecodeChunked(body);
    EXPECT_EQ(body, c.decoded) << c.encoded;
    EXPECT_EQ(r.length, c.decoded.size()) << c.encoded;
    EXPECT_EQ(r.status, c.status) << c.encoded;
    EXPECT_LE(r.stoppedAt, c.encoded.size()) << c.encoded;
  }
}

TEST(DecodeChunked, KeepsZeroBytesInsideChunks) {
  std::string body("4\r\na\0b\0\r\n0\r\n\r\n", 14);
  DecodeChunked(body);
  EXPECT_EQ(body, std::string("a\0b\0", 4));
}

}  // namespace
