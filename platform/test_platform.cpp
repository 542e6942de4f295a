/*
 * Plays a scripted call against the platform services in virtual time, with no real waiting. A
 * test sets up keys, caller bytes, a hang-up or a signal, runs the system on this object, then
 * reads back the events, the screen and the line's bytes. The shared now_ms_ ties these together:
 * waits, tones and slow transmits push it on, and scripted input appears once it reaches its time.
 * A termination signal can cut such a step short, and ends the run through ProcessExit unless it
 * is held. Dates come from a separate clock that stands still while virtual time runs.
 */
#include "platform/test_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/dos_clock.h"
#include "platform/dos_path.h"
#include "platform/system_log.h"

namespace platform {

TestPlatform::TestPlatform(std::string install_dir) : install_dir_(std::move(install_dir)) {
  set_clock(DosDate{2026, 12, 22}, DosTime{12, 0, 30, 50});
  set_machine_clock_rights(false, true);
}

void TestPlatform::record(Call call, int value, int value2, std::string text) {
  // Stamped with the current virtual time. wait_ms records first and moves the time after, so a
  // wait of 500 ms begun at 1000 is listed at 1000.
  events_.push_back(Event{now_ms_, call, value, value2, std::move(text)});
}

std::vector<TestPlatform::Event> TestPlatform::events_of(Call call) const {
  std::vector<Event> out;
  std::copy_if(events_.begin(), events_.end(), std::back_inserter(out),
               [call](const Event& e) { return e.call == call; });
  return out;
}

void TestPlatform::type_key(std::uint8_t key, std::uint64_t at_ms) {
  // Keys are not sorted, unlike the caller's bytes, and only the front one is looked at: a key for
  // 100 scripted behind one for 500 is not seen before 500.
  keys_.push_back(Timed{at_ms, key});
}

void TestPlatform::type_keys(std::string_view keys, std::uint64_t at_ms) {
  for (char c : keys) type_key(static_cast<std::uint8_t>(c), at_ms);
}

void TestPlatform::caller_sends(std::string_view bytes, std::uint64_t at_ms) {
  // A script that sends in time order (a flood of single bytes) needs no sort.
  bool in_order = incoming_.empty() || incoming_.back().at_ms <= at_ms;
  for (char c : bytes) incoming_.push_back(Timed{at_ms, static_cast<std::uint8_t>(c)});
  if (in_order) return;
  // Stable, so bytes due together keep their order: "AB" at 500 followed by "C" at 200 is received
  // as C, A, B.
  std::stable_sort(incoming_.begin(), incoming_.end(),
                   [](const Timed& a, const Timed& b) { return a.at_ms < b.at_ms; });
}

void TestPlatform::caller_hangs_up(std::uint64_t at_ms) {
  hang_up_at_ = at_ms;
}

void TestPlatform::set_clock(const DosDate& date, const DosTime& time) {
  // A value that clock_at refuses leaves the machine's clock as it was, but RINGSEC's offset is
  // dropped either way.
  if (auto value = clock_at(date, time)) machine_clock_.value = *value;
  clock_.reset();
}

void TestPlatform::set_machine_clock_rights(bool asked, bool capable) {
  clock_.set_rights(MachineClockRights{asked, capable});
}

DosDate TestPlatform::machine_date() const {
  return dos_date_of(machine_clock_.value);
}

DosTime TestPlatform::machine_time() const {
  return dos_time_of(machine_clock_.value);
}

Fault TestPlatform::StillClock::set(const std::timespec& to) {
  if (refusal != 0) return Fault{FaultKind::Failed, refusal};
  value = to;
  return Fault{};
}

void TestPlatform::provide_mailbox(std::vector<std::uint8_t> area) {
  has_mailbox_ = true;
  mailbox_ = std::move(area);
}

bool TestPlatform::carrier() const {
  // With a hang-up at 1000 the line is up at 999 and down at 1000. A stalled line counts as lost
  // too.
  return !line_stalled_ && (!hang_up_at_ || now_ms_ < *hang_up_at_);
}

void TestPlatform::deliver_due_termination() {
  // exit_process throws, so an unheld signal leaves the calling service here and nothing after the
  // call runs.
  if (termination_due() && !termination_held_) exit_process(1);
}

void TestPlatform::pass_time_until(std::uint64_t until) {
  if (terminate_at_ && *terminate_at_ <= until) {
    // With a signal at 3000, a wait from 1000 to 5000 stops at 3000. Once a held signal has
    // passed, later waits all come through here, and max() keeps the time where it stands instead
    // of turning it back.
    now_ms_ = std::max(now_ms_, *terminate_at_);
    deliver_due_termination();
    return;
  }
  now_ms_ = std::max(now_ms_, until);
}

bool TestPlatform::termination_noted() {
  deliver_due_termination();
  return termination_due();
}

// --- serial line

std::uint16_t TestPlatform::serial_initialise(std::uint8_t port) {
  deliver_due_termination();
  record(Call::SerialInitialise, port);
  return serial_answer_;
}

std::optional<std::uint64_t> TestPlatform::room_wait_ms() const {
  // Counts bytes already on the line: with a limit of 10, the eleventh finds no room. Tested
  // first, so a caller who stopped reading outranks a slow one.
  if (reads_only_ && transmitted_.size() >= *reads_only_) return std::nullopt;
  if (slow_after_ && transmitted_.size() >= *slow_after_) return slow_ms_;
  return 0;
}

bool TestPlatform::put_line_byte(std::uint8_t byte) {
  std::optional<std::uint64_t> wait = room_wait_ms();
  std::uint64_t allowed = waits_.allowed_ms();
  if (!wait || *wait > allowed) {
    // A wait that is too long or endless still uses up the time allowed before the line is given
    // up for good.
    pass_time_until(now_ms_ + allowed);
    if (termination_due()) return true;  // the wait ended early, nothing taken
    waits_.waited(allowed);
    line_stalled_ = true;
    return false;
  }
  if (*wait > 0) {
    pass_time_until(now_ms_ + *wait);
    // A signal during the wait leaves the byte unsent and the wait uncharged, yet the answer is
    // true: the line itself has not failed.
    if (termination_due()) return true;
    waits_.waited(*wait);
  }
  record(Call::Transmit, byte);
  transmitted_.push_back(static_cast<char>(byte));
  return true;
}

bool TestPlatform::serial_transmit(std::uint8_t port, std::uint8_t byte) {
  (void)port;
  // Tested ahead of carrier(), which is false for a stalled line as well and would turn this
  // failure into a quietly dropped byte.
  if (line_stalled_) return false;
  std::uint8_t bytes[3];
  std::size_t count = line_bytes(byte, charset_, bytes);
  for (std::size_t i = 0; i < count; ++i) {
    // Looked at anew for each line byte, since a slow put_line_byte can run the time past the
    // hang-up in the middle of a character.
    if (!carrier()) return true;  // gone: the byte is dropped
    if (!put_line_byte(bytes[i])) return false;
  }
  return true;
}

std::uint16_t TestPlatform::serial_status(std::uint8_t port) {
  (void)port;
  std::uint16_t status = 0;
  if (carrier()) {
    status |= STATUS_CARRIER;
    // Bytes still queued at the hang-up are no longer announced. The front one is the earliest
    // because caller_sends keeps the queue in time order.
    if (!incoming_.empty() && incoming_.front().at_ms <= now_ms_) status |= STATUS_DATA_READY;
  }
  return status;
}

std::uint8_t TestPlatform::serial_receive(std::uint8_t port) {
  (void)port;
  if (incoming_.empty() || incoming_.front().at_ms > now_ms_) {
    throw std::logic_error("receive without a byte waiting");
  }
  std::uint8_t byte = incoming_.front().byte;
  incoming_.pop_front();
  // Added directly, not through pass_time_until, so a signal that falls in here takes effect at a
  // later service that checks for one.
  now_ms_ += receive_ms_;
  return byte;
}

void TestPlatform::serial_set_dtr(std::uint8_t port, bool raised) {
  record(raised ? Call::DtrHigh : Call::DtrLow, port);
}

void TestPlatform::serial_deinitialise(std::uint8_t port) {
  record(Call::SerialDeinitialise, port);
}

// --- console

void TestPlatform::console_clear() {
  for (auto& row : screen_) {
    for (auto& cell : row) cell = Cell{' ', attribute_};
  }
  cursor_column_ = cursor_row_ = 1;
}

void TestPlatform::console_goto(int column, int row) {
  // Positions off the screen are pulled to its edge, column 0 to 1 and 90 to 80, which keeps later
  // writes to screen_ in range.
  cursor_column_ = std::clamp(column, 1, COLUMNS);
  cursor_row_ = std::clamp(row, 1, ROWS);
}

void TestPlatform::console_clear_to_end_of_row() {
  for (int c = cursor_column_; c <= COLUMNS; ++c) {
    screen_[cursor_row_ - 1][c - 1] = Cell{' ', attribute_};
  }
}

void TestPlatform::line_feed() {
  if (cursor_row_ < ROWS) {
    ++cursor_row_;
    return;
  }
  // Rows 2 to 25 move up over rows 1 to 24 while the cursor stays on the last row. The ranges
  // overlap, hence memmove.
  std::memmove(&screen_[0][0], &screen_[1][0], sizeof(Cell) * COLUMNS * (ROWS - 1));
  for (auto& cell : screen_[ROWS - 1]) cell = Cell{' ', attribute_};
}

void TestPlatform::console_put(std::uint8_t byte) {
  console_.push_back(static_cast<char>(byte));
  switch (byte) {
    case 0x07:
      record(Call::Beep);
      return;
    case 0x08:
      if (cursor_column_ > 1) --cursor_column_;
      return;
    case 0x0D:
      cursor_column_ = 1;
      return;
    case 0x0A:
      line_feed();
      return;
    default:
      screen_[cursor_row_ - 1][cursor_column_ - 1] = Cell{byte, attribute_};
      // The wrap comes at once, not with the next character, so a character in column 80 of row 25
      // scrolls the screen.
      if (++cursor_column_ > COLUMNS) {
        cursor_column_ = 1;
        line_feed();
      }
  }
}

bool TestPlatform::console_key_waiting() {
  return !keys_.empty() && keys_.front().at_ms <= now_ms_;
}

std::uint8_t TestPlatform::console_read_key() {
  // Waiting for a key lets virtual time run on to it, or to a signal first.
  if (terminate_at_ && (keys_.empty() || *terminate_at_ <= keys_.front().at_ms)) {
    // An unheld signal throws from here. A held one only moves the time on, and the next scripted
    // key is still returned.
    pass_time_until(*terminate_at_);
  }
  if (keys_.empty()) throw std::logic_error("the keyboard script ran out");
  now_ms_ = std::max(now_ms_, keys_.front().at_ms);
  std::uint8_t key = keys_.front().byte;
  keys_.pop_front();
  return key;
}

const TestPlatform::Cell& TestPlatform::cell(int column, int row) const {
  // Counts from 1 like the cursor but does not clamp: column must be 1 to 80 and row 1 to 25.
  return screen_[row - 1][column - 1];
}

std::string TestPlatform::row_text(int row) const {
  std::string text;
  for (const Cell& cell : screen_[row - 1]) text.push_back(static_cast<char>(cell.ch));
  return text;
}

// --- waits, clock, speaker, mailbox

void TestPlatform::wait_ms(unsigned milliseconds) {
  record(Call::Wait, static_cast<int>(milliseconds));
  pass_time_until(now_ms_ + milliseconds);
}

void TestPlatform::set_date(const DosDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  record(Call::SetDate, 0, 0, text);
  clock_.set_date(date);
}

void TestPlatform::set_time(const DosTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", time.hour, time.minute, time.second,
                time.hundredths);
  record(Call::SetTime, 0, 0, text);
  clock_.set_time(time);
}

void TestPlatform::set_machine_clock() {
  // Carried out on StillClock, not merely planned. A Set step gives a SetMachineClock event and
  // then its log line; Unchanged and NotAsked leave no event.
  MachineClockOutcome outcome = clock_.set_machine_clock();
  if (outcome.step == MachineClockStep::Set) {
    record(Call::SetMachineClock, 0, 0, clock_text(outcome.to));
  }
  std::string text = outcome.log_text();
  if (!text.empty()) record(Call::SystemLog, static_cast<int>(outcome.log_level()), 0, text);
}

void TestPlatform::sound_tone(unsigned hertz, unsigned milliseconds) {
  record(Call::Tone, static_cast<int>(hertz), static_cast<int>(milliseconds));
  pass_time_until(now_ms_ + milliseconds);
}

void TestPlatform::sound_silence(unsigned milliseconds) {
  record(Call::Silence, static_cast<int>(milliseconds));
  pass_time_until(now_ms_ + milliseconds);
}

std::size_t TestPlatform::mailbox_size() {
  return has_mailbox_ ? mailbox_.size() : 0;
}

bool TestPlatform::mailbox_read(std::size_t offset, void* out, std::size_t size) {
  // All or nothing: in a mailbox of 16 bytes, 4 from offset 12 are copied, while 5 are refused and
  // nothing is touched.
  if (offset + size > mailbox_size()) return false;
  std::memcpy(out, mailbox_.data() + offset, size);
  return true;
}

bool TestPlatform::mailbox_write(std::size_t offset, const void* data, std::size_t size) {
  if (offset + size > mailbox_size()) return false;
  std::memcpy(mailbox_.data() + offset, data, size);
  return true;
}

// --- files, system log and exit

OpenResult TestPlatform::open_file(const char* dos_path, OpenMode mode, Sharing sharing) {
  deliver_due_termination();
  record(Call::OpenFile, static_cast<int>(mode), 0, dos_path);
  // Opened on first use, and tried again at the next open if it is still not open. The trust is
  // set each time, so set_path_trust also works after the first open.
  if (!installation_.is_open()) installation_ = Installation::open(install_dir_);
  installation_.set_trust(trust_);
  DosPlace place = locate_dos_path(installation_, dos_path);
  if (place.fault.kind == FaultKind::Untrusted) {
    system_log_error(untrusted_path_text(dos_path, place).c_str());
  }
  return open_place(place, mode, sharing);
}

void TestPlatform::system_log_error(const char* text) {
  // Kept in the form log_system would send, so a test compares against escaped text without its
  // lead-in.
  record(Call::SystemLog, static_cast<int>(SystemLogLevel::Error), 0, printable_log_text(text));
}

std::vector<std::string> TestPlatform::system_log_lines() const {
  std::vector<std::string> lines;
  for (const Event& e : events_of(Call::SystemLog)) lines.push_back(e.text);
  return lines;
}

void TestPlatform::exit_process(int code) {
  // Recorded before the throw, so events() and exit_code() still tell how the run ended once the
  // test has caught ProcessExit.
  record(Call::Exit, code);
  exit_code_ = code;
  throw ProcessExit{code};
}

}  // namespace platform
