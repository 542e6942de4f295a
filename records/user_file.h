// Looking the caller up in the BBS user file (layouts in user_file_layout.h).
//
// Each record's first read_size bytes are read into a buffer followed by
// at least four zero bytes that no read fills: a field whose accepted
// length reaches past the bytes read takes zeros there, so its text ends
// where the bytes read end. A field is converted in place: its n characters
// move one byte towards the start, over the length byte, and a zero follows
// them. A length byte above its field's limit marks a corrupt user file.
//
// Decoding a record does no I/O, so other tools can reuse it; the stage
// search_user_file shows what it finds and ends the call on a corrupt file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/dos_file.h"
#include "records/user_file_layout.h"
#include "run/stage_findings.h"

namespace ringsec {

// Largest accepted length bytes of the text fields.
inline constexpr std::uint8_t USER_NAME_LIMIT = 36;
inline constexpr std::uint8_t ALIAS_LIMIT = 36;
inline constexpr std::uint8_t LAST_CALL_TIME_LIMIT = 6;
inline constexpr std::uint8_t LAST_CALL_DATE_LIMIT = 9;

// The largest read size of any layout, and the zero bytes after it.
inline constexpr std::size_t LARGEST_READ_SIZE = 434;
inline constexpr std::size_t RECORD_PADDING = 4;
inline constexpr std::size_t RECORD_BUFFER_SIZE = LARGEST_READ_SIZE + RECORD_PADDING;

// The record index is a signed 16-bit number: records 0 to 32,767 are
// examined, none after.
inline constexpr long LAST_RECORD_INDEX = 32767;

// Converts a length-prefixed field in place into a zero-terminated string.
// Returns false, leaving the field as it was, when its length byte is above
// `limit`.
bool convert_counted_string(std::uint8_t* field, std::uint8_t limit);

// The number the corrupt-file report gives a record: the index for type 0,
// the index plus 1 for the other types.
int user_record_number(unsigned bbs_type, long index);

// Decodes one record buffer (RECORD_BUFFER_SIZE bytes, read_size of them
// read, the rest zero). Phone fields are converted in every record; the
// name, alias and last-call fields only when a phone field holds exactly
// `caller_number`, and the last-call fields only where the layout has them.
UserRecordView decode_user_record(const UserFileLayout& layout, std::uint8_t* record,
                                  const char* caller_number);

// True when decode_user_record of a record whose read_size bytes are
// `stored` finds no phone field holding `number` (of `number_length`
// bytes) and no corrupt one: told on the stored bytes, without the copy,
// for the fields that lie within them. False where only the decoding can
// tell.
bool user_record_passes(const UserFileLayout& layout, const std::uint8_t* stored,
                        const char* number, std::size_t number_length);

// Reads the records of an open user file in file order, many records to a
// read call: a full-size file is read at the speed of the disk, not at one
// system call per record. Each record is still taken as its first
// read_size bytes at k x record_size. A record that the BBS writes
// meanwhile may be read torn, part of it before the write and part after,
// as with one read per record: read_settled reads it again until it holds
// still. The file is never mapped into memory: a writer that truncates it
// must not be able to kill the process.
class UserRecordReader {
 public:
  UserRecordReader(platform::DosFile& file, const UserFileLayout& layout);
  // Reads record `index` into `record` (a RECORD_BUFFER_SIZE buffer whose
  // bytes after the read size stay zero). Records are read in order from
  // 0. False when the file ends, or a read fails, before read_size bytes.
  bool read(long index, std::uint8_t* record);
  // Record `index` where it lies in the reader's batch: its read_size
  // bytes, valid up to the next call; null where read() is false.
  const std::uint8_t* stored(long index) {
    auto at = static_cast<std::size_t>(index - first_) * layout_.record_size;
    if (index >= first_ && at + layout_.read_size <= held_) return batch_.get() + at;
    return read_batch(index);
  }
  // Reads record `index`, the one read() gave last, again straight from
  // the file into `record` until two reads in a row agree, the first read
  // compared with read()'s; after SETTLE_READS reads the last one stands.
  // False when the file no longer holds the record's read_size bytes.
  static constexpr int SETTLE_READS = 16;
  bool read_settled(long index, std::uint8_t* record);

 private:
  // Reads the batch that begins with record `index`; that record, or null.
  const std::uint8_t* read_batch(long index);

  platform::DosFile& file_;
  const UserFileLayout& layout_;
  std::unique_ptr<std::uint8_t[]> batch_;
  std::size_t batch_records_;
  long first_ = 0;        // index of the first record in the batch
  std::size_t held_ = 0;  // bytes of the batch read
};

// Converts a field of the record being examined, or, when its length byte
// is above the limit, reports the corrupt user file to the caller and in
// the summary, sets error_flag and hangs up.
void unpack_counted_string(std::uint8_t* field, std::uint8_t limit);

// The stage: shows and notes every record whose phone field holds the
// caller's number, in file order, and sets account_found. The stage
// observer hears of each match before it is shown.
void search_user_file();

}  // namespace ringsec
