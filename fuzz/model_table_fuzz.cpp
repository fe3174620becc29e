// The discovery plugin's model table reader on any text: a table written back as CSV (every text
// cell quoted) reads as the same table, every lookup finds the first row with its numbers, and a
// row's class is the index of its class text among the device-class names, or 0.
//
// Input: the table text.
#include <cstdio>
#include <string>
#include <string_view>

#include "common/device_classes.h"
#include "fuzz/support/check.h"
#include "model_table.h"

namespace {

using scanprobe::ModelRecord;
using scanprobe::ModelTable;

// Doubles each quote inside the cell, so a"b becomes "a""b" and an empty cell becomes "". Commas
// stay as they are, since the outer quotes keep them from ending the cell.
std::string quoted(const std::string& cell) {
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string hex(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

// The heading line is written even for an empty table. Cells must follow its column order, or a
// value comes back in another field and the comparison fails.
std::string write(const ModelTable& table) {
  std::string out = "modelno,model,sub_modelno,sub_model,zrt_model,device_class,setup_page,setup_is_https,"
                    "proxy_has_2_port,set_blink\r\n";
  for (const ModelRecord& r : table) {
    out += hex(r.modelno) + "," + quoted(r.model) + "," + hex(r.sub_modelno) + "," + quoted(r.sub_model) + "," +
           quoted(r.zrt_model) + "," + quoted(r.device_class) + "," + quoted(r.setup_page) + "," +
           (r.setup_is_https ? "TRUE" : "FALSE") + "," + (r.proxy_has_2_port ? "TRUE" : "FALSE") + "," +
           (r.set_blink ? "TRUE" : "FALSE") + "\r\n";
  }
  return out;
}

// Covers each column that write puts out; a field missing here could be lost in the round trip
// unseen.
bool same(const ModelRecord& a, const ModelRecord& b) {
  return a.modelno == b.modelno && a.model == b.model && a.sub_modelno == b.sub_modelno && a.sub_model == b.sub_model &&
         a.zrt_model == b.zrt_model && a.device_class == b.device_class && a.setup_page == b.setup_page &&
         a.setup_is_https == b.setup_is_https && a.proxy_has_2_port == b.proxy_has_2_port && a.set_blink == b.set_blink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ModelTable table = scanprobe::parse_model_table(text);

  size_t lines = 0;
  // A line break at the end opens no further line: "a\nb" and "a\nb\n" both count 2, an empty text
  // 0. Without a break, substr clips the oversized count to the text.
  for (size_t start = 0; start < text.size(); ++lines) {
    const size_t end = text.find('\n', start);
    FUZZ_CHECK(!scanprobe::split_csv_line(text.substr(start, end - start)).empty(), "a line without fields");
    start = end == std::string_view::npos ? text.size() : end + 1;
  }
  // One line goes to the heading, so three lines give at most two rows; the max lets an empty text
  // pass with none.
  FUZZ_CHECK(table.size() + 1 <= std::max<size_t>(lines, 1), "%zu rows from %zu lines", table.size(), lines);

  const ModelTable again = scanprobe::parse_model_table(write(table));
  FUZZ_CHECK(again.size() == table.size(), "%zu rows written, %zu read back", table.size(), again.size());
  for (size_t i = 0; i < table.size(); ++i) {
    FUZZ_CHECK(same(table[i], again[i]), "row %zu reads back differently", i);
    const auto hit = scanprobe::find_model(table, table[i].modelno, table[i].sub_modelno);
    FUZZ_CHECK(hit.has_value(), "row %zu is not found by its numbers", i);
    // The search needs no bound, as row i itself matches at the latest.
    size_t first = 0;
    while (table[first].modelno != table[i].modelno || table[first].sub_modelno != table[i].sub_modelno) ++first;
    // Compares addresses, so an equal duplicate further down or a copy fails.
    FUZZ_CHECK(hit->record == &table[first], "row %zu: the lookup did not take the first row %zu", i, first);
    int expected = 0;
    // Uses the first matching row, since a later duplicate may name another class.
    for (int c = 0; c < kDeviceClassCount; ++c) {
      if (table[first].device_class == kDeviceClassNames[c]) expected = c;
    }
    FUZZ_CHECK(hit->deviceClass == expected, "class %d for \"%s\"", hit->deviceClass, table[first].device_class.c_str());
  }
  return 0;
}
