#pragma once
// The table that identifies the maker's devices by model and sub-model number. It travels inside
// the library as comma-separated text and is parsed once at registration.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scanprobe {

struct ModelRecord {
  uint16_t modelno = 0;
  std::string model;
  uint16_t sub_modelno = 0;
  std::string sub_model;
  std::string zrt_model;
  std::string device_class;
  std::string setup_page;
  bool setup_is_https = false;
  bool proxy_has_2_port = false;
  bool set_blink = false;
};

using ModelTable = std::vector<ModelRecord>;

// What an answer takes from the first matching row.
struct ModelHit {
  const ModelRecord* record;
  int deviceClass;  // index among the device-class names, 0 when the row's text is none of them
};

// Fields of one line (ending at CR, LF, a zero byte or the end of the text); quoted cells may hold
// commas, line ends and doubled double quotes. Always at least one field.
std::vector<std::string> split_csv_line(std::string_view line);

// Rows of the whole text: the first line is the header, lines with fewer than ten fields are
// skipped, numbers are hexadecimal (optional "0x"), flags are true only for "TRUE".
ModelTable parse_model_table(std::string_view text);

// First row with both numbers; nothing when none matches.
std::optional<ModelHit> find_model(const ModelTable& table, uint16_t modelno, uint16_t sub_modelno);

}  // namespace scanprobe
