#include "panodrv/metadata_writer.h"

#include <charconv>

namespace moxel_mtd {
namespace {

// Plain decimal digits, written by hand: the standard integer formatter carries a table that
// would be a process-unique symbol and keep the plugin from ever being unloaded.
void appendUnsigned(std::string& out, uint64_t value) {
  char digits[20];
  char* end = digits + sizeof(digits);
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(p, end);
}

void appendSigned(std::string& out, int64_t value) {
  if (value < 0) {
    out += '-';
    appendUnsigned(out, 0 - static_cast<uint64_t>(value));
  } else {
    appendUnsigned(out, static_cast<uint64_t>(value));
  }
}

// As a default-formatted text stream writes a double (six significant digits, %g rules), but
// independent of the process's locale: the host may have set one with a decimal comma.
void appendLevel(std::string& out, double value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::general, 6);
  out.append(digits, result.ptr);
}

void appendLine(std::string& out, int tabs, const char* text) {
  out.append(static_cast<std::size_t>(tabs), '\t');
  out += text;
  out += '\n';
}

void appendHeader(std::string& out, const char* type, uint64_t time) {
  out += "<metadata type=\"";
  out += type;
  out += "\" time=\"";
  appendUnsigned(out, time);
  out += "\" system_time=\"";
  appendUnsigned(out, time);
  out += "\">";
}

}  // namespace

MetadataWriter::MetadataWriter(uint32_t width, uint32_t height) : width(width), height(height) {}

int32_t MetadataWriter::writeConfigDocument(std::string& out, uint64_t time) {
  out.clear();
  appendHeader(out, "c", time);
  out += '\n';

  out += "\t<size>";
  appendUnsigned(out, width);
  out += ',';
  appendUnsigned(out, height);
  out += "</size>\n";
  out += "\t<system_time_unit>";
  appendUnsigned(out, timeUnit);
  out += "</system_time_unit>\n";
  out += "\t<system_time_epoch>";
  appendSigned(out, timeEpoch);
  out += "</system_time_epoch>\n";

  if (levelOutput || boxOutput) {
    appendLine(out, 1, "<events>");
    appendLine(out, 2, "<event name=\"Motion Event 1\">");
    appendLine(out, 3, "<type>Motion Event</type>");
    appendLine(out, 3, "<id>30001</id>");
    appendLine(out, 3, "<zone>0</zone>");
    appendLine(out, 2, "</event>");
    appendLine(out, 1, "</events>");
    appendLine(out, 1, "<engines>");
    appendLine(out, 2, "<engine name=\"Motion Engine\">");
    appendLine(out, 3, "<id>20008</id>");
    appendLine(out, 2, "</engine>");
    appendLine(out, 1, "</engines>");
  }

  appendLine(out, 1, "<resources>");
  if (levelOutput) {
    appendLine(out, 2, "<resource name=\"MotionLevel\">");
    appendLine(out, 3, "<id>20008038</id>");
    appendLine(out, 3, "<owner>20008</owner>");
    appendLine(out, 3, "<mod>replace</mod>");
    appendLine(out, 2, "</resource>");
  }
  if (boxOutput) {
    appendLine(out, 2, "<resource name=\"MotionBoxes\">");
    appendLine(out, 3, "<id>20008039</id>");
    appendLine(out, 3, "<owner>20008</owner>");
    appendLine(out, 3, "<mod>replace</mod>");
    appendLine(out, 2, "</resource>");
  }
  appendLine(out, 1, "</resources>");
  appendLine(out, 0, "</metadata>");

  configurationChanged = false;
  return 2;
}

int32_t MetadataWriter::writeDataDocument(std::string& out, uint64_t time) {
  out.clear();
  appendHeader(out, "k", time);
  out += "<resources>";
  if (levelOutput) {
    out += "<resource ref=\"20008038\"><value>";
    appendLevel(out, level);
    out += "</value></resource>";
  }
  if (boxOutput) {
    out += "<resource ref=\"20008039\">";
    for (const MotionBox& box : boxes) {
      out += "<object>";
      appendSigned(out, box.left);
      out += ',';
      appendSigned(out, box.top);
      out += ',';
      appendSigned(out, box.right);
      out += ',';
      appendSigned(out, box.bottom);
      out += "</object>";
    }
    out += "</resource>";
  }
  out += "</resources></metadata>\n";

  levelChanged = false;
  return 0;
}

void MetadataWriter::setMotionBoxes(const std::vector<MotionBox>& newBoxes) {
  if (!boxOutput) return;
  if (&newBoxes != &boxes) boxes.assign(newBoxes.begin(), newBoxes.end());
  levelChanged = true;
}

}  // namespace moxel_mtd
