#pragma once
// The camera plugin's own blocking HTTP/1.0 client for the cameras' CGI requests. It sends one GET
// on a fresh connection, or reads one more piece from a connection an earlier call left open, into
// the caller's buffer. The answer is not interpreted: only the header end and "Content-Length: "
// are looked at to know when it is complete.
#include <cstdint>

#include "panodrv/socket_handle.h"

namespace panodrv {

// Modes of HttpRequest.
constexpr int kHttpReadUntilComplete = 0;  // read the whole answer, then close
constexpr int kHttpReadOnceKeepOpen = 1;   // one read, then hand the open connection back

// Limits of the socket operations that are not the per-wait time-out.
struct HttpSocketTimeouts {
  int sendMs;     // SO_SNDTIMEO; on Linux it bounds the connect as well
  int receiveMs;  // SO_RCVTIMEO, and the time the rest of an answer may take after its first wait
};
constexpr HttpSocketTimeouts kHttpSocketTimeouts{5000, 10000};

// url          "http://[user[:password]@]host[:port]/path", at most 1024 characters; a credential in
//              the URL replaces `user` and `password`.
// user         Basic authorization user (at most 511 characters); empty sends no Authorization line.
// password     its password (at most 511 characters, may be empty).
// buffer       receives the raw answer followed by a zero byte; may be null when nothing is read.
// length       in: the buffer's capacity; out: the number of bytes received.
// headerLength out: length of the header block including its blank line, 0 when not found.
// connection   in: kInvalidSocket to open a new connection, or a handle an earlier call left open
//              (then nothing is sent and url, user and password are ignored); out: the open
//              connection in mode 1, else kInvalidSocket. A handle passed in is never closed here
//              and stays in `connection`: its owner closes it.
// mode         kHttpReadUntilComplete or kHttpReadOnceKeepOpen.
// readAnswer   0 returns right after sending.
// timeoutMs    limit of each wait for incoming data; once data came, the rest of the answer has
//              until timeoutMs plus the receive time-out after the call began to receive.
// Result: 0 on failure, 1 when finished, or the number of bytes received when the camera closed
// the connection (0 when it sent nothing). Every result but 0 is a success.
int HttpRequest(const char* url, const char* user, const char* password, char* buffer, int32_t* length,
                int32_t* headerLength, SocketHandle* connection, int mode, int readAnswer, int timeoutMs);

// The same with other socket time-outs, so that tests need not wait for the fixed ones.
int HttpRequestWithTimeouts(const HttpSocketTimeouts& timeouts, const char* url, const char* user,
                            const char* password, char* buffer, int32_t* length, int32_t* headerLength,
                            SocketHandle* connection, int mode, int readAnswer, int timeoutMs);

}  // namespace panodrv
