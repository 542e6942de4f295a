// The test platform: a virtual clock (every wait advances it at once), a
// scripted keyboard and caller, an 80 x 25 screen of characters and
// attributes, and a record of every service call with its virtual time.
// Files are real files below the installation directory the test gives.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/caller_line.h"
#include "platform/dos_path.h"
#include "platform/platform.h"
#include "platform/run_clock.h"

namespace platform {

// Thrown by exit_process, so a test can run the system to its end.
struct ProcessExit {
  int code;
};

class TestPlatform final : public Platform {
 public:
  enum class Call {
    SerialInitialise,
    Transmit,
    DtrLow,
    DtrHigh,
    SerialDeinitialise,
    Wait,
    SetDate,
    SetTime,
    SetMachineClock,  // text: the value the machine's clock was set to
    Tone,
    Silence,
    Beep,  // a bell drawn on the local console
    OpenFile,
    SystemLog,  // a line for the system log: value its level, text as logged
    Exit,
    CallerPortKnown,  // the port the console was told of
  };
  struct Event {
    std::uint64_t at_ms;
    Call call;
    int value = 0;     // port, byte, milliseconds, hertz or exit code
    int value2 = 0;    // milliseconds of a tone
    std::string text;  // opened path; set date or time as text
  };
  struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attribute = 7;
  };
  static constexpr int COLUMNS = 80;
  static constexpr int ROWS = 25;

  explicit TestPlatform(std::string install_dir);

  // --- the script
  void type_key(std::uint8_t key, std::uint64_t at_ms = 0);
  void type_keys(std::string_view keys, std::uint64_t at_ms = 0);
  void caller_sends(std::string_view bytes, std::uint64_t at_ms = 0);
  void caller_hangs_up(std::uint64_t at_ms);
  // The caller reads the first `bytes` transmitted and then no more: the
  // next transmit waits TRANSMIT_STALL_MS of virtual time and fails, and
  // the line is stalled from then on.
  void caller_stops_reading_after(std::size_t bytes) { reads_only_ = bytes; }
  // From the line's byte `after` on, the caller takes one byte every
  // `ms_per_byte`: each waits that long for room, within the bounds of
  // TRANSMIT_STALL_MS for a byte and TRANSMIT_TOTAL_WAIT_MS for the call.
  void caller_reads_slowly(std::size_t after, unsigned ms_per_byte) {
    slow_after_ = after;
    slow_ms_ = ms_per_byte;
  }
  // The caller's terminal's character set; transmitted() holds the line's
  // bytes.
  void set_caller_charset(LineCharset charset) { charset_ = charset; }
  // A termination signal at `at_ms`. Before hold_termination it ends the
  // process with 1 at the first service call from then on; after it, it is
  // noted, and every wait that it falls into ends there.
  void terminate_at(std::uint64_t at_ms) { terminate_at_ = at_ms; }
  // Virtual time each received byte takes to read: with bytes arriving as
  // fast, a drain of the input never finds the line empty.
  void set_receive_ms(unsigned milliseconds) { receive_ms_ = milliseconds; }
  void set_serial_answer(std::uint16_t answer) { serial_answer_ = answer; }
  void set_video_mode(std::uint8_t mode) { video_mode_ = mode; }
  // The machine's clock, and RINGSEC's with it; the machine's stands still.
  void set_clock(const DosDate& date, const DosTime& time);
  // Whether the sysop asked for the machine's clock to be set, and whether
  // the process may (by default neither is asked, and it may).
  void set_machine_clock_rights(bool asked, bool capable);
  // Every setting of the machine's clock fails with this errno.
  void refuse_machine_clock(int error) { machine_clock_.refusal = error; }
  void set_calendar_seconds(std::uint32_t seconds) { calendar_seconds_ = seconds; }
  void provide_mailbox(std::vector<std::uint8_t> area);
  // Paths found as root on root's own installation would find them.
  void set_path_trust(PathTrust trust) { trust_ = trust; }

  // --- the record
  const std::vector<Event>& events() const { return events_; }
  std::vector<Event> events_of(Call call) const;
  std::string transmitted() const { return transmitted_; }
  std::string stdout_bytes() const { return stdout_; }
  std::string console_bytes() const { return console_; }
  std::uint64_t now_ms() const { return now_ms_; }
  const std::vector<std::uint8_t>& mailbox_bytes() const { return mailbox_; }
  // RINGSEC's own clock, and the machine's.
  DosDate clock_date() { return clock_.date(); }
  DosTime clock_time() { return clock_.time(); }
  DosDate machine_date() const;
  DosTime machine_time() const;
  std::optional<int> exit_code() const { return exit_code_; }
  // The texts of the system-log lines, in their order.
  std::vector<std::string> system_log_lines() const;

  // --- the screen
  const Cell& cell(int column, int row) const;
  // The characters of a row, trailing blanks included.
  std::string row_text(int row) const;
  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  std::uint8_t attribute() const { return attribute_; }

  // --- Platform
  std::uint16_t serial_initialise(std::uint8_t port) override;
  bool serial_transmit(std::uint8_t port, std::uint8_t byte) override;
  std::uint16_t serial_status(std::uint8_t port) override;
  std::uint8_t serial_receive(std::uint8_t port) override;
  void serial_set_dtr(std::uint8_t port, bool raised) override;
  void serial_deinitialise(std::uint8_t port) override;
  std::uint8_t video_mode() override { return video_mode_; }
  void console_clear() override;
  void console_goto(int column, int row) override;
  void console_clear_to_end_of_row() override;
  void console_set_attribute(std::uint8_t attribute) override { attribute_ = attribute; }
  void console_put(std::uint8_t byte) override;
  bool console_key_waiting() override;
  std::uint8_t console_read_key() override;
  void caller_port_known(std::uint8_t com_port) override {
    record(Call::CallerPortKnown, com_port);
  }
  void stdout_put(std::uint8_t byte) override { stdout_.push_back(static_cast<char>(byte)); }
  void wait_ms(unsigned milliseconds) override;
  std::uint64_t monotonic_clock_ms() override { return now_ms_; }
  DosDate get_date() override { return clock_.date(); }
  void set_date(const DosDate& date) override;
  DosTime get_time() override { return clock_.time(); }
  void set_time(const DosTime& time) override;
  void set_machine_clock() override;
  std::uint32_t calendar_seconds() override { return calendar_seconds_; }
  void sound_tone(unsigned hertz, unsigned milliseconds) override;
  void sound_silence(unsigned milliseconds) override;
  std::size_t mailbox_size() override;
  bool mailbox_read(std::size_t offset, void* out, std::size_t size) override;
  bool mailbox_write(std::size_t offset, const void* data, std::size_t size) override;
  OpenResult open_file(const char* dos_path, OpenMode mode, Sharing sharing) override;
  void hold_termination() override { termination_held_ = true; }
  bool termination_noted() override;
  void system_log_error(const char* text) override;
  [[noreturn]] void exit_process(int code) override;

 private:
  struct Timed {
    std::uint64_t at_ms;
    std::uint8_t byte;
  };
  // A machine's clock that stands still, and is set only when allowed.
  struct StillClock final : MachineClock {
    std::timespec value{};
    int refusal = 0;
    std::timespec now() override { return value; }
    Fault set(const std::timespec& to) override;
  };
  void record(Call call, int value = 0, int value2 = 0, std::string text = std::string());
  bool carrier() const;
  void line_feed();
  bool termination_due() const { return terminate_at_ && now_ms_ >= *terminate_at_; }
  // A signal due and not held ends the process, as the real handler does.
  void deliver_due_termination();
  // Virtual time runs on to `until`, or to a termination signal before it.
  void pass_time_until(std::uint64_t until);
  // How long the line's next byte waits for room; none for a caller who
  // stopped reading.
  std::optional<std::uint64_t> room_wait_ms() const;
  // One byte of the line's, within the waits' bounds.
  bool put_line_byte(std::uint8_t byte);

  std::string install_dir_;
  Installation installation_;  // opened at the first open of a file
  PathTrust trust_ = PathTrust::User;
  std::uint64_t now_ms_ = 0;
  std::vector<Event> events_;
  std::deque<Timed> keys_;
  std::deque<Timed> incoming_;
  std::optional<std::uint64_t> hang_up_at_;
  std::optional<std::size_t> reads_only_;
  bool line_stalled_ = false;
  std::optional<std::size_t> slow_after_;
  unsigned slow_ms_ = 0;
  LineCharset charset_ = LineCharset::Cp437;
  LineWaits waits_{TRANSMIT_STALL_MS, TRANSMIT_TOTAL_WAIT_MS};
  std::optional<std::uint64_t> terminate_at_;
  bool termination_held_ = false;
  unsigned receive_ms_ = 0;
  std::uint16_t serial_answer_ = SERIAL_DRIVER_PRESENT;
  std::uint8_t video_mode_ = 3;
  StillClock machine_clock_;
  RunClock clock_{machine_clock_};
  std::uint32_t calendar_seconds_ = 1'000'000'000;
  bool has_mailbox_ = false;
  std::vector<std::uint8_t> mailbox_;
  std::string transmitted_;
  std::string stdout_;
  std::string console_;
  std::optional<int> exit_code_;
  Cell screen_[ROWS][COLUMNS];
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  std::uint8_t attribute_ = 7;
};

}  // namespace platform
