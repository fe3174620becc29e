/*
 * Checks an HTTP Basic login: the scheme is compared without regard to case, the rest is trimmed
 * of spaces, decoded from Base64 and split into user and password for comparison. A missing header
 * or a failure at any step gives a plain false. The functions change no shared state, so they can
 * run on several threads at once.
 */
#include "camsim/basic_auth.h"

#include <strings.h>

namespace camsim {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Compares without an early exit so that the answer time does not tell how much of a guess was right.
bool sameText(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::optional<std::string> base64Decode(const std::string& text) {
    std::size_t end = text.size();
    std::size_t pads = 0;
    while (end > 0 && text[end - 1] == '=' && pads < 2) {
        --end;
        ++pads;
    }
    // A last group of one character holds 6 bits, too few for a byte, so such a length is refused.
    if (end % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(end * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < end; ++i) {
        int v = sextet(text[i]);
        if (v < 0) return std::nullopt;
        // Bits shifted out at the top were already written, as fewer than 8 wait between rounds.
        // "QQ" gives 16 and 16: the top 8 of the 12 bits are 0x41 ('A') and the last 4 are
        // dropped.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::string base64Encode(const std::string& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                     static_cast<unsigned char>(data[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over: "A" gives v = 0x410000, so "QQ" and then "==".
    if (i < data.size()) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool basicAuthMatches(const std::optional<std::string>& header, const std::string& user,
                      const std::string& password) {
    if (!header) return false;
    const std::string& h = *header;
    std::size_t p = 0;
    while (p < h.size() && h[p] == ' ') ++p;
    if (h.size() < p + 6 || strncasecmp(h.c_str() + p, "basic ", 6) != 0) return false;
    p += 6;
    while (p < h.size() && h[p] == ' ') ++p;
    std::size_t e = h.size();
    while (e > p && h[e - 1] == ' ') --e;
    auto decoded = base64Decode(h.substr(p, e - p));
    if (!decoded) return false;
    // The first colon splits, so a password may contain colons but a user name may not.
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos) return false;
    // Both comparisons run before they are combined; joining the calls with && would skip the
    // second for a wrong user name and show in the answer time.
    const bool userOk = sameText(decoded->substr(0, colon), user);
    const bool passwordOk = sameText(decoded->substr(colon + 1), password);
    return userOk && passwordOk;
}

}  // namespace camsim
