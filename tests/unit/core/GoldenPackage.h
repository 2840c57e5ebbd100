#pragma once
// A small saver's package, byte for byte, as the format has it: the reader's tests read it
// and the writer's tests must produce it. Any change to the scramble byte, a record kind,
// a field's place or the trailer changes these bytes; a deliberate change of the format
// rewrites them by hand, record by record.
//
// The file: an 8-byte stand-in for the player, the picture's and the track's bytes, the
// directory, the trailer. Each record is the marker '*', its kind, two zero bytes, the
// value, the end offset, the payload's length (little-endian, 32 bits each), the checksum
// (16 bits: the exclusive-or of each payload byte times its index modulo 255), two zero
// bytes and a zero payload slot; then the payload, each byte exclusive-or 0x5A.

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace kaleidra::test {

inline const char* const kGoldenPackageHex[] = {
    // the player: "MZtemplt"
    "4d 5a 74 65 6d 70 6c 74",
    // the picture "JPG" (bytes 8 to 11), the track "MP" (11 to 13)
    "4a 50 47", "4d 50",
    // the directory, at 13.
    // mark kind -- --  value        end          length       checksum -- --  slot          payload
    "2a 01 00 00  00 00 00 00  00 00 00 00  05 00 00 00  9b 01 00 00  00 00 00 00", "1d 35 36 3e 5a",  // name "Gold"
    "2a 02 00 00  00 00 00 00  00 00 00 00  07 00 00 00  29 02 00 00  00 00 00 00", "1d 35 36 3e 3f 34 5a",  // title "Golden"
    "2a 03 00 00  00 00 00 00  00 00 00 00  03 00 00 00  31 00 00 00  00 00 00 00", "1b 6b 5a",  // about1 "A1"
    "2a 04 00 00  00 00 00 00  00 00 00 00  03 00 00 00  32 00 00 00  00 00 00 00", "1b 68 5a",  // about2 "A2"
    "2a 06 00 00  00 00 00 00  00 00 00 00  04 00 00 00  2b 00 00 00  00 00 00 00", "12 33 7b 5a",  // readme "Hi!"
    "2a 17 00 00  00 00 00 00  00 00 00 00  13 00 00 00  33 01 00 00  00 00 00 00",  // link
    "32 2e 2e 2a 29 60 75 75 3d 74 3f 22 3b 37 2a 36 3f 75 5a",  // "https://g.example/"
    "2a 07 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // use effects 0
    "2a 08 00 00  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // sound shuffle 1
    "2a 09 00 00  09 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // sound pause 9
    "2a 0a 00 00  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // shuffle 1
    "2a 0b 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // resize 0
    "2a 0c 00 00  07 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // redraw speed 7
    "2a 0d 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // mute music 0
    "2a 0e 00 00  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // mute 1
    "2a 0f 00 00  11 22 33 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // background #112233
    "2a 20 00 00  e4 04 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // code page 1252
    "2a 40 00 00  08 00 00 00  0b 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // picture 8..11
    "2a 43 00 00  0b 00 00 00  0d 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // track 11..13
    "2a 41 00 00  00 00 00 00  00 00 00 00  04 00 00 00  22 00 00 00  00 00 00 00", "0d 1b 0c 1f",  // clip "WAVE"
    "2a 42 00 00  00 00 00 00  00 00 00 00  03 00 00 00  c1 00 00 00  00 00 00 00", "17 13 1e",  // piece "MID"
    "2a 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00",  // the end
    // the trailer: the directory's offset twice
    "0d 00 00 00  0d 00 00 00",
};

// The golden package's bytes.
inline std::vector<uint8_t> GoldenPackage() {
  std::vector<uint8_t> bytes;
  for (const char* line : kGoldenPackageHex) {
    std::string digits;
    for (const char* c = line; *c; ++c)
      if (std::isxdigit(static_cast<unsigned char>(*c))) digits += *c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace kaleidra::test
