// The console's key decoder on any bytes a terminal may send:
// "erase, timing, bytes...". The first byte picks the terminal's erase
// character, the second seeds where the short wait after a byte runs out.
// Every key is a byte or 0 and a scan code the decoder knows; a control
// byte (Enter among them) always comes out as its key, nothing comes out
// that was not typed; and keys typed one after another, each as a
// terminal sends it, come back exactly as typed.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t BACKSPACE = 0x08;
constexpr std::uint8_t SCAN_CTRL_2 = 0x03;

// The scan codes the decoder gives: unknown, Ctrl-2, the Alt keys of the
// letter rows and of the digit row, cursor and editing keys, F1 to F12.
bool known_scan(std::uint8_t scan) {
  return scan == 0x00 || scan == SCAN_CTRL_2 || (scan >= 0x10 && scan <= 0x35) ||
         (scan >= 0x3B && scan <= 0x44) || (scan >= 0x47 && scan <= 0x53) ||
         (scan >= 0x78 && scan <= 0x83) || scan == 0x85 || scan == 0x86;
}

// A key as it left the decoder: a byte, or 0 and a scan code.
struct Key {
  bool extended;
  std::uint8_t code;
  bool operator==(const Key&) const = default;
};

// Takes every finished key; an extended key is never left half in the queue.
void drain(platform::KeyDecoder& decoder, std::vector<Key>& keys) {
  while (decoder.has_key()) {
    std::uint8_t first = decoder.pop_key();
    if (first != 0) {
      keys.push_back({false, first});
      continue;
    }
    fuzz::check(decoder.has_key(), "an extended key comes whole");
    keys.push_back({true, decoder.pop_key()});
  }
}

// A small deterministic sequence for the moments the short wait runs out.
struct Timing {
  std::uint32_t state;
  bool wait_ran_out() {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % 4 == 0;
  }
};

std::vector<Key> decode(std::uint8_t erase, std::uint8_t seed, const std::uint8_t* bytes,
                        std::size_t size, bool drain_each_byte) {
  platform::KeyDecoder decoder(erase);
  Timing timing{seed};
  std::vector<Key> keys;
  for (std::size_t i = 0; i < size; ++i) {
    decoder.feed(bytes[i]);
    if (decoder.incomplete() && timing.wait_ran_out()) decoder.settle();
    if (drain_each_byte) drain(decoder, keys);
  }
  decoder.settle();
  fuzz::check(!decoder.incomplete(), "nothing pending once the wait ran out");
  drain(decoder, keys);
  return keys;
}

// The key that control byte `byte` gives wherever it falls; an erase
// character of 0 is a terminal's "none".
Key key_of_control(std::uint8_t byte, std::uint8_t erase) {
  if (byte == 0x00) return {true, SCAN_CTRL_2};
  if (byte == erase || byte == 0x7F || byte == BACKSPACE) return {false, BACKSPACE};
  return {false, byte};
}

bool is_control(std::uint8_t byte) {
  return (byte < 0x20 && byte != ESC) || byte == 0x7F;
}

void check_any_bytes(std::uint8_t erase, const std::vector<Key>& keys, const std::uint8_t* bytes,
                     std::size_t size) {
  fuzz::check(keys.size() <= size, "no more keys than bytes");
  std::size_t typed[256] = {};
  std::size_t given_bytes[256] = {};
  std::size_t given_scans[256] = {};
  for (std::size_t i = 0; i < size; ++i) ++typed[bytes[i]];
  for (const Key& key : keys) {
    if (key.extended) {
      fuzz::check(known_scan(key.code), "a scan code the decoder knows");
      ++given_scans[key.code];
    } else {
      fuzz::check(key.code != 0x7F &&
                      !(erase != 0 && erase != ESC && erase != BACKSPACE && key.code == erase),
                  "the erase key comes as backspace");
      ++given_bytes[key.code];
    }
  }
  // Every control byte comes out as its key, wherever it falls.
  std::size_t expected_bytes[256] = {};
  std::size_t expected_ctrl_2 = 0;
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    if (!is_control(byte)) continue;
    Key key = key_of_control(byte, erase);
    if (key.extended) {
      expected_ctrl_2 += typed[b];
    } else {
      expected_bytes[key.code] += typed[b];
    }
  }
  for (int b = 0; b < 0x20; ++b) {
    if (b == ESC || b == 0) continue;
    fuzz::check(given_bytes[b] == expected_bytes[b], "a control byte is its key, exactly once");
  }
  fuzz::check(given_scans[SCAN_CTRL_2] == expected_ctrl_2, "NUL is Ctrl-2, exactly once");
  fuzz::check(given_bytes[ESC] <= typed[ESC], "no Escape that was not typed");
  std::size_t printable_typed = 0, printable_given = 0;
  for (int b = 0x20; b < 0x7F; ++b) {
    printable_typed += typed[b];
    printable_given += given_bytes[b];
  }
  fuzz::check(printable_given <= printable_typed, "no character that was not typed");
}

// Keys as a terminal sends them, and what the PC keyboard gives for them.
struct TypedKey {
  const char* bytes;
  std::size_t length;
  std::vector<Key> keys;
};

template <std::size_t N>
TypedKey typed(const char (&bytes)[N], std::vector<Key> keys) {
  return {bytes, N - 1, std::move(keys)};
}

const std::vector<TypedKey>& terminal_keys() {
  static const std::vector<TypedKey> table = {
      typed("\r", {{false, '\r'}}),
      typed("\x7f", {{false, BACKSPACE}}),
      typed("\x08", {{false, BACKSPACE}}),
      typed("\t", {{false, '\t'}}),
      typed("\x1b", {{false, ESC}}),
      typed("\x1b[A", {{true, 0x48}}),
      typed("\x1bOB", {{true, 0x50}}),
      typed("\x1b[1;5C", {{true, 0x4D}}),
      typed("\x1b[D", {{true, 0x4B}}),
      typed("\x1b[H", {{true, 0x47}}),
      typed("\x1b[4~", {{true, 0x4F}}),
      typed("\x1b[5~", {{true, 0x49}}),
      typed("\x1b[6~", {{true, 0x51}}),
      typed("\x1b[2~", {{true, 0x52}}),
      typed("\x1b[3;2~", {{true, 0x53}}),
      typed("\x1bOP", {{true, 0x3B}}),
      typed("\x1b[[B", {{true, 0x3C}}),
      typed("\x1b[15~", {{true, 0x3F}}),
      typed("\x1b[21~", {{true, 0x44}}),
      typed("\x1b[24~", {{true, 0x86}}),
      typed("\x1b[99~", {{true, 0x00}}),
      typed("\x1bx", {{true, 0x2D}}),
      typed("\x1bS", {{true, 0x1F}}),
      typed("\x1b"
            "1",
            {{true, 0x78}}),
      typed("\x1b=", {{true, 0x83}}),
      typed("\x1b]", {{true, 0x1B}}),
      typed("\x1b ", {{false, ' '}}),
      typed("\x1b[", {{true, 0x1A}}),
      typed("\x1bO", {{true, 0x18}}),
      typed("\x1b\r", {{false, ESC}, {false, '\r'}}),
      typed("\xe2\x82\xac", {}),  // the euro sign has no byte
  };
  return table;
}

// One key from `choice`: a printable character, a code page 437 character
// in UTF-8, NUL, or one of the table's keys.
void type_key(std::uint8_t choice, std::string& stream, std::vector<Key>& keys) {
  const auto& table = terminal_keys();
  if (choice >= 0x20 && choice < 0x7F) {
    stream.push_back(static_cast<char>(choice));
    keys.push_back({false, choice});
  } else if (choice >= 0x80) {
    char utf8[4];
    std::size_t n = platform::cp437_to_utf8(choice, utf8);
    stream.append(utf8, n);
    keys.push_back({false, choice});
  } else if (choice == 0x00) {
    stream.push_back('\0');
    keys.push_back({true, SCAN_CTRL_2});
  } else {
    const TypedKey& key = table[choice % table.size()];
    stream.append(key.bytes, key.length);
    keys.insert(keys.end(), key.keys.begin(), key.keys.end());
  }
}

// Each key's bytes fed as they come; the short wait runs out only where a
// key may still go on (a lone ESC, "ESC [", "ESC O").
void check_typed_keys(const std::uint8_t* choices, std::size_t size) {
  platform::KeyDecoder decoder;
  std::vector<Key> typed_keys, decoded;
  for (std::size_t i = 0; i < size; ++i) {
    std::string stream;
    type_key(choices[i], stream, typed_keys);
    for (unsigned char byte : stream) decoder.feed(byte);
    if (decoder.incomplete()) decoder.settle();
    drain(decoder, decoded);
  }
  fuzz::check(decoded == typed_keys, "keys typed one after another come back as typed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 4096) return 0;
  // A terminal's erase character is DEL or a control byte; 0 is "none".
  std::uint8_t erase = data[0] < 0x20 ? data[0] : 0x7F;
  const std::uint8_t* bytes = data + 2;
  std::size_t length = size - 2;

  std::vector<Key> at_the_end = decode(erase, data[1], bytes, length, false);
  std::vector<Key> byte_by_byte = decode(erase, data[1], bytes, length, true);
  fuzz::check(at_the_end == byte_by_byte, "taking keys early changes none of them");
  check_any_bytes(erase, at_the_end, bytes, length);
  check_typed_keys(bytes, length);
  return 0;
}
