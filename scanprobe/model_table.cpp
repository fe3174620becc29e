#include "model_table.h"

#include "common/device_classes.h"

namespace scanprobe {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reading stops at the first non-digit; only the low 16 bits are kept, so overlong cells cannot
// overflow.
uint16_t readHex16(const std::string& cell) {
  std::size_t i = 0;
  if (cell.size() >= 2 && cell[0] == '0' && (cell[1] == 'x' || cell[1] == 'X')) i = 2;
  uint32_t value = 0;
  for (; i < cell.size(); ++i) {
    const int d = hexDigit(cell[i]);
    if (d < 0) break;
    value = ((value << 4) | static_cast<uint32_t>(d)) & 0xFFFFu;
  }
  return static_cast<uint16_t>(value);
}

int classIndex(const std::string& text) {
  for (int i = 0; i < kDeviceClassCount; ++i) {
    if (text == kDeviceClassNames[i]) return i;
  }
  return 0;
}

}  // namespace

std::vector<std::string> split_csv_line(std::string_view line) {
  std::vector<std::string> fields;
  std::string current;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size() && line[i] != '\0'; ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          current += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        current += c;
      }
      continue;
    }
    if (c == '"' && current.empty()) {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(current));
      current.clear();
    } else if (c == '\r' || c == '\n') {
      break;
    } else {
      current += c;
    }
  }
  fields.push_back(std::move(current));
  return fields;
}

ModelTable parse_model_table(std::string_view text) {
  ModelTable table;
  bool header = true;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (header) {
      header = false;
      continue;
    }
    const std::vector<std::string> f = split_csv_line(line);
    if (f.size() < 10) continue;
    ModelRecord r;
    r.modelno = readHex16(f[0]);
    r.model = f[1];
    r.sub_modelno = readHex16(f[2]);
    r.sub_model = f[3];
    r.zrt_model = f[4];
    r.device_class = f[5];
    r.setup_page = f[6];
    r.setup_is_https = f[7] == "TRUE";
    r.proxy_has_2_port = f[8] == "TRUE";
    r.set_blink = f[9] == "TRUE";
    table.push_back(std::move(r));
  }
  return table;
}

std::optional<ModelHit> find_model(const ModelTable& table, uint16_t modelno, uint16_t sub_modelno) {
  for (const ModelRecord& r : table) {
    if (r.modelno == modelno && r.sub_modelno == sub_modelno) return ModelHit{&r, classIndex(r.device_class)};
  }
  return std::nullopt;
}

}  // namespace scanprobe
