#include "module_state.h"

#include <sys/socket.h>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <vector>

#include "common/result_codes.h"
#include "tqlx_datagram.h"

namespace scanprobe {

namespace asio = boost::asio;

namespace {

// Sanitizers need far more stack than the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kIoThreadStackSize = 65536 * 8;
#else
constexpr std::size_t kIoThreadStackSize = 65536;
#endif

void run_io_service(std::shared_ptr<asio::io_context> io) {
  for (;;) {
    try {
      io->run();
      return;
    } catch (...) {
      // A handler must never take the thread down; carry on with the next one.
    }
  }
}

int send_to_every_address(const Datagram& datagram, const uint32_t* addresses, unsigned count) {
  asio::io_context io;
  const asio::ip::udp::endpoint destination(asio::ip::address_v4::broadcast(), kTqlxPort);
  for (unsigned i = 0; i < count; ++i) {
    boost::system::error_code ec;
    asio::ip::udp::socket socket(io);
    socket.open(asio::ip::udp::v4(), ec);
    if (!ec) socket.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) socket.set_option(asio::socket_base::broadcast(true), ec);
    if (!ec) socket.bind(asio::ip::udp::endpoint(asio::ip::make_address_v4(dotted(addresses[i]), ec), 0), ec);
    if (!ec) socket.send_to(asio::buffer(datagram), destination, MSG_NOSIGNAL, ec);
    boost::system::error_code ignored;
    socket.cancel(ignored);
    socket.close(ignored);
    if (ec) return kResultCommunicationError;
  }
  return kResultSuccess;
}

}  // namespace

ModuleState& moduleState() {
  // Destroyed when the library is unloaded (or at exit), which joins the I/O thread first.
  static ModuleState state;
  return state;
}

ModuleState::~ModuleState() { shutdown(); }

void ModuleState::start(std::string_view modelText) {
  if (io_ != nullptr) return;
  models_ = parse_model_table(modelText);
  io_ = std::make_shared<asio::io_context>();
  work_.emplace(asio::make_work_guard(*io_));
  std::shared_ptr<asio::io_context> io = io_;
  try {
    boost::thread::attributes attributes;
    attributes.set_stack_size(kIoThreadStackSize);
    thread_ = boost::thread(attributes, [io] { run_io_service(io); });
  } catch (const boost::thread_resource_error&) {
    // The small stack can be refused (large static TLS); the default one does the same job.
    try {
      thread_ = boost::thread([io] { run_io_service(io); });
    } catch (const boost::thread_resource_error&) {
      work_.reset();
      io_.reset();  // no I/O thread: searches and identity requests do nothing
    }
  }
}

void ModuleState::shutdown() {
  std::map<uint32_t, std::shared_ptr<server>> servers;
  std::shared_ptr<asio::io_context> io;
  {
    std::lock_guard<std::mutex> table(tableMutex_);
    servers.swap(servers_);
    io.swap(io_);
  }
  for (auto& entry : servers) entry.second->stop();
  servers.clear();
  work_.reset();
  if (io != nullptr) io->stop();
  if (thread_.joinable()) {
    // Called from a callback on the I/O thread itself: it cannot wait for itself; the loop is
    // stopped and the thread ends once the callback returns.
    if (thread_.get_id() == boost::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  // The thread is gone: no handler can still hold a server, so the context goes last.
}

void ModuleState::find(DiscoveryCallback callback, void* user, const uint32_t* addresses, unsigned count) {
  if (addresses == nullptr) return;
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t address = addresses[i];
    std::lock_guard<std::mutex> table(tableMutex_);
    if (io_ == nullptr) return;  // no model table was found, or the library is shutting down
    auto it = servers_.find(address);
    if (it == servers_.end() || it->second->finished()) {
      auto fresh = std::make_shared<server>(io_, address, callback, user, false, models_);
      servers_[address] = fresh;
      if (!fresh->open_endpoint()) servers_.erase(address);
    }
    it = servers_.find(address);
    if (it != servers_.end()) {
      it->second->arm_search(callback, user);
      it->second->send_discovery_request();
      it->second->send_discovery_request();
    }
  }
}

int ModuleState::identityResponse(const DeviceDesc* desc, const uint32_t* addresses, unsigned count, bool enable) {
  if (addresses == nullptr) return kResultSuccess;
  if (enable && desc == nullptr) return kResultInvalidData;
  int result = kResultSuccess;
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t address = addresses[i];
    std::lock_guard<std::mutex> table(tableMutex_);
    if (io_ == nullptr) return result;
    auto it = servers_.find(address);
    if (!enable) {
      if (it != servers_.end()) {
        it->second->stop();
        servers_.erase(it);
      }
      continue;
    }
    if (it != servers_.end() && !it->second->finished()) continue;
    auto fresh = std::make_shared<server>(io_, address, nullptr, nullptr, true, models_);
    servers_[address] = fresh;
    if (!fresh->open_endpoint()) {
      servers_.erase(address);
      result = kResultInvalidData;
    } else {
      fresh->set_identity(*desc);
    }
  }
  return result;
}

int send_blink(const char* mac, const uint32_t* addresses, unsigned count) {
  if (addresses == nullptr || count == 0) return kResultInvalidData;
  return send_to_every_address(blink_request(mac_from_text(mac)), addresses, count);
}

int send_net_config(const char* userName, const char* password, const char* mac, const char* newMac,
                    const NetCfgDesc& settings, const uint32_t* addresses, unsigned count) {
  if (addresses == nullptr || count == 0) return kResultInvalidData;
  const Datagram request =
      net_config_request(userName, password, mac_from_text(mac), mac_from_text(newMac), settings);
  return send_to_every_address(request, addresses, count);
}

}  // namespace scanprobe
