// Outside bytes of every kind through the decoders of the caller records:
// every text they hand back must end inside its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "records/former_users.h"
#include "records/lockout_list.h"
#include "records/user_file.h"
#include "records/user_file_layout.h"

namespace ringsec {
namespace {

// Feeds random bytes to the two line cutters and the user record decoder, and checks that each
// text they return starts inside its source buffer and meets a zero byte before that buffer ends.
// The generators have fixed seeds, so a failure can be repeated. This helper serves the line
// cutters and takes N from the array type; the record test makes the same checks inline, as its
// buffer holds unsigned bytes and its fields may be null.
template <std::size_t N>
void expect_text_inside(const char* text, const char (&buffer)[N]) {
  ASSERT_GE(text, buffer);
  ASSERT_LT(text, buffer + N);
  EXPECT_NE(std::memchr(text, '\0', static_cast<std::size_t>(buffer + N - text)), nullptr);
}

TEST(RecordsRobustness, LineCuttersStayInsideTheLineBuffer) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 4000; ++round) {
    // Runs from 0 to LOCKOUT_LINE_SIZE - 1, which leaves room for the terminator. The same index
    // is used on former, so that buffer must be at least as large.
    std::size_t length = static_cast<std::size_t>(round % LOCKOUT_LINE_SIZE);
    char lockout[LOCKOUT_LINE_SIZE];
    char former[FORMER_USER_LINE_SIZE];
    for (std::size_t i = 0; i < sizeof lockout; ++i) {
      lockout[i] = former[i] = static_cast<char>(byte(random));
    }
    // Random zero bytes may also stand before this one, so length can exceed what strlen would
    // give.
    lockout[length] = former[length] = '\0';
    LockoutEntry entry = cut_lockout_line(lockout, length);
    if (entry.is_entry) {
      expect_text_inside(entry.code, lockout);
      expect_text_inside(entry.pattern, lockout);
      // The result is dropped: the call only runs the matcher over random patterns.
      wildcard_match("613-555-0123", entry.pattern);
    }
    FormerUserFields fields = cut_former_user_line(former, length);
    expect_text_inside(fields.user_name, former);
    expect_text_inside(fields.alias, former);
    expect_text_inside(fields.last_call, former);
  }
}

TEST(RecordsRobustness, RecordDecoderStaysInsideTheRecordBuffer) {
  std::mt19937 random(4);
  std::uniform_int_distribution<int> byte(0, 255);
  for (unsigned type = 0; type <= 4; ++type) {
    const UserFileLayout& layout = *user_file_layout_of(type);
    for (int round = 0; round < 2000; ++round) {
      std::uint8_t record[RECORD_BUFFER_SIZE] = {};
      for (std::size_t i = 0; i < layout.read_size; ++i) {
        record[i] = static_cast<std::uint8_t>(byte(random));
      }
      // Small length bytes in every other record, so that conversions
      // succeed; every fourth record holds the number, so that its other
      // fields are converted too.
      if (round % 2 == 0) {
        for (int at : {layout.first_phone_at, layout.second_phone_at, layout.user_name_at,
                       layout.alias_at, layout.last_call_date_at, layout.last_call_time_at}) {
          if (at != NO_FIELD) record[at] %= 7;  // within every limit
        }
      }
      if (round % 4 == 0) {
        // Must follow the reduction above: 12 % 7 would leave 5 and cut the 12-character number
        // short.
        record[layout.first_phone_at] = 12;
        std::memcpy(record + layout.first_phone_at + 1, "613-555-0123", 12);
      }
      UserRecordView view = decode_user_record(layout, record, "613-555-0123");
      if (round % 4 == 0) {
        EXPECT_TRUE(view.matched);
        EXPECT_EQ(view.corrupt, UserField::None);
      }
      const auto* text = reinterpret_cast<const char*>(record);
      for (const char* field :
           {view.user_name, view.alias, view.last_call_date, view.last_call_time}) {
        if (field == nullptr) continue;
        ASSERT_GE(field, text);
        ASSERT_LT(field, text + RECORD_BUFFER_SIZE);
        EXPECT_NE(
            std::memchr(field, '\0', static_cast<std::size_t>(text + RECORD_BUFFER_SIZE - field)),
            nullptr);
      }
      // These bytes were zeroed and never filled, so a nonzero one means the decoder wrote past
      // read_size.
      for (std::size_t i = layout.read_size; i < RECORD_BUFFER_SIZE; ++i) EXPECT_EQ(record[i], 0);
    }
  }
}

}  // namespace
}  // namespace ringsec
