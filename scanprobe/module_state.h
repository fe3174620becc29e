#pragma once
// What scanprobe keeps while it is loaded: the model table, the I/O context with its one thread,
// and the table of servers, one per local address.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "model_table.h"
#include "server.h"

namespace scanprobe {

class ModuleState {
 public:
  ModuleState() = default;
  // Stops and joins the I/O thread: the library must not be unloaded under a running thread.
  ~ModuleState();
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  // Parses the table and starts the I/O thread; a second call changes nothing.
  void start(std::string_view modelText);
  // Drops every server, stops the event loop and joins the I/O thread. The state then serves no
  // request until start() runs again.
  void shutdown();

  void find(DiscoveryCallback callback, void* user, const uint32_t* addresses, unsigned count);
  int identityResponse(const DeviceDesc* desc, const uint32_t* addresses, unsigned count, bool enable);

  const ModelTable& models() const { return models_; }
  bool running() const { return io_ != nullptr; }

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  ModelTable models_;
  std::shared_ptr<boost::asio::io_context> io_;
  std::optional<WorkGuard> work_;
  boost::thread thread_;

  std::mutex tableMutex_;
  std::map<uint32_t, std::shared_ptr<server>> servers_;
};

// The one state of this library.
ModuleState& moduleState();

// Blink and network-configuration requests go out on sockets of their own, one per listed
// address; 0 sent, 7 when a socket could not be opened, bound or sent on.
int send_blink(const char* mac, const uint32_t* addresses, unsigned count);
int send_net_config(const char* userName, const char* password, const char* mac, const char* newMac,
                    const NetCfgDesc& settings, const uint32_t* addresses, unsigned count);

}  // namespace scanprobe
