#pragma once
// TQLX datagrams, byte by byte: the requests scanprobe sends, the answers it reads into device
// records and the identity answer it sends in the host's name. Everything here is pure: no
// sockets, no locks. Readers never touch a byte past the received length.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/device_records.h"
#include "model_table.h"

namespace scanprobe {

constexpr uint16_t kTqlxPort = 49444;
constexpr uint32_t kTqlxMagic = 0x54514C58;  // "XLQT" on the wire
constexpr std::size_t kTqlxHeaderSize = 28;
constexpr std::size_t kIdentityAnswerCapacity = 500;

enum TqlxMessageType : uint32_t {
  kTqlxRequest = 0,  // discovery and blink
  kTqlxAnswer = 1,
  kTqlxSetNetConfig = 2,
};

enum TqlxTlvType : uint16_t {
  kTlvVersion = 0,
  kTlvShortName = 1,
  kTlvInterface = 2,
  kTlvModel = 3,
  kTlvCredentials = 4,
  kTlvBlink = 5,
  kTlvDns = 6,
  kTlvSources = 7,
  kTlvStation = 13,
  kTlvSerialNumber = 14,
  kTlvLongName = 4097,
  kTlvDhcp = 4098,
};

using MacBytes = std::array<uint8_t, 8>;
using Datagram = std::vector<uint8_t>;

// What a received datagram is, judged by its header alone.
enum class DatagramKind {
  kIgnored,  // too short, foreign magic, type 2 or above, or an answer without TLVs
  kRequest,  // message type 0: an identity server answers it
  kAnswer,   // message type 1 with at least one TLV
};
DatagramKind classify_datagram(const uint8_t* data, std::size_t size);

// "aa:bb:cc:dd:ee:ff" (exactly 17 characters) gives six bytes and two zeros, any other text is
// read as eight pairs; pairs that do not read stay zero. Null reads as empty.
MacBytes mac_from_text(const char* text);

Datagram discovery_request();
Datagram blink_request(const MacBytes& target);
// The set-network-configuration request for one device; null user name or password send zeros.
Datagram net_config_request(const char* userName, const char* password, const MacBytes& mac, const MacBytes& newMac,
                            const NetCfgDesc& settings);

// Reads an answer into desc (initialised here). Returns false, leaving desc initialised, when the
// datagram is not an answer; a TLV that would reach past size ends the walk and what was read
// until then stands.
bool build_device_desc(const uint8_t* data, std::size_t size, const ModelTable& models, DeviceDesc& desc);

// The answer in the host's name to a request whose bytes 8 to 15 are requestSender. Empty when
// no address of the identity record equals localAddressText.
Datagram build_identity_answer(const uint8_t* requestSender, const DeviceDesc& identity,
                               const std::string& localAddressText, uint32_t localAddress);

// Only bytes 32 to 127 remain.
std::string clean_text(const char* data, std::size_t size);

// Dotted form of a network-order address.
std::string dotted(uint32_t networkOrderAddress);

}  // namespace scanprobe
