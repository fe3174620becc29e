/*
 * Answers camera requests from a forked child that runs a single poll loop. StartHoldingCamera
 * opens the loopback listener and a pipe, then forks; the child stays in Serve while the parent
 * gets back the pid and port. A connection collects its request, then becomes a stream or a motion
 * feed, or is answered and closed, and two timers push further data to the kept ones. The pipe
 * carries no data: its closing tells the child to exit.
 */
#include "holding_camera.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace idle_bench {

namespace {

constexpr char kStreamHead[] =
    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=hold\r\n\r\n";
constexpr char kEmptyAnswer[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kMotionHead[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
constexpr char kMotionState[] = "alarm=0\r\n";

// A tiny JPEG-shaped picture as one part of the stream.
std::string Part() {
  std::string picture = "\xFF\xD8";
  picture += std::string(200, 'p');
  picture += "\xFF\xD9";
  return "--hold\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.size()) + "\r\n\r\n" +
         picture + "\r\n";
}

struct Client {
  enum Kind { kAsking, kStream, kMotion };
  int fd = -1;
  std::string request;
  Kind kind = kAsking;
};

// send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the child.
bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Sends `bytes` to every client of `kind`; one that cannot take them is dropped.
void SendToAll(std::vector<Client>& clients, Client::Kind kind, const std::string& bytes) {
  for (Client& c : clients) {
    if (c.fd >= 0 && c.kind == kind && !SendAll(c.fd, bytes)) {
      close(c.fd);
      c.fd = -1;
    }
  }
}

[[noreturn]] void Serve(int listener, int parentPipe, std::chrono::milliseconds pictureEvery,
                        std::chrono::milliseconds motionEvery) {
  const std::string part = Part();
  std::vector<Client> clients;
  auto nextPicture = std::chrono::steady_clock::now() + pictureEvery;
  auto nextMotion = std::chrono::steady_clock::now() + motionEvery;
  for (;;) {
    // Slot 0 is the listener, slot 1 the pipe, and slot i from 2 up belongs to clients[i - 2]. A
    // client accepted below has no slot until the next round, and closed ones keep their place
    // until the sweep at the end, so the indexes stay matched.
    std::vector<pollfd> fds{{listener, POLLIN, 0}, {parentPipe, POLLIN, 0}};
    for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(nextPicture, nextMotion) -
                                                                            std::chrono::steady_clock::now());
    // A deadline already past gives a negative wait, which poll would take as no time limit, so it
    // is raised to 0.
    poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(wait.count(), 0)));
    if (fds[1].revents != 0) _exit(0);  // the parent has gone
    if ((fds[0].revents & POLLIN) != 0) {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd >= 0) clients.push_back({fd, {}, Client::kAsking});
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Client& c = clients[i - 2];
      char buffer[4096];
      const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        close(c.fd);
        c.fd = -1;
        continue;
      }
      // Bytes after the request are read and thrown away; left unread, they would make every poll
      // return at once.
      if (c.kind != Client::kAsking) continue;
      c.request.append(buffer, static_cast<size_t>(n));
      if (c.request.find("\r\n\r\n") == std::string::npos) continue;
      if (c.request.rfind("GET /mjpg/video.cgi", 0) == 0 && SendAll(c.fd, kStreamHead) && SendAll(c.fd, part)) {
        c.kind = Client::kStream;
      } else if (c.request.rfind("GET /io/motiondata.cgi", 0) == 0 && SendAll(c.fd, kMotionHead) &&
                 SendAll(c.fd, kMotionState)) {
        c.kind = Client::kMotion;
      } else {
        SendAll(c.fd, kEmptyAnswer);
        close(c.fd);
        c.fd = -1;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextPicture) {
      SendToAll(clients, Client::kStream, part);
      // Counting from the due time rather than from now stops delays adding up: with a 10 s
      // period, a picture due at 10.0 s but sent at 10.3 s is still followed by one due at 20.0 s.
      nextPicture += pictureEvery;
    }
    if (now >= nextMotion) {
      SendToAll(clients, Client::kMotion, kMotionState);
      nextMotion += motionEvery;
    }
    std::vector<Client> kept;
    for (Client& c : clients) {
      if (c.fd >= 0) kept.push_back(std::move(c));
    }
    clients.swap(kept);
  }
}

}  // namespace

HoldingCamera StartHoldingCamera(std::chrono::milliseconds pictureEvery, std::chrono::milliseconds motionEvery) {
  HoldingCamera camera;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return camera;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the zeroed address lets the kernel choose one, and getsockname writes it back for
  // camera.port.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4096) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    return camera;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    close(listener);
    return camera;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Left open here, the child's own copy of the write end would keep the hangup from ever
    // arriving.
    close(pipeFds[1]);
    Serve(listener, pipeFds[0], pictureEvery, motionEvery);
  }
  close(listener);
  close(pipeFds[0]);  // the write end stays open in the parent until it exits
  if (pid < 0) {
    close(pipeFds[1]);
    return camera;
  }
  camera.pid = pid;
  camera.port = ntohs(address.sin_port);
  return camera;
}

}  // namespace idle_bench
