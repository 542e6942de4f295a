// A platform that reads files and acts on nothing else, for running the
// stages of a call where no call is: no serial line (every serial call is
// recorded and answered "no driver"), no tones, no waits, no mailbox, and
// RINGSEC's clock moved in memory alone: the machine's clock is only
// judged, as ringsec would judge it, never set. Files open read-only below
// the installation directory; an open that would write or create a file
// gives a sink that reads as empty and drops every write, so every file is
// left as it was. What reaches the console, standard output and the system
// log is kept, not shown. No process is ended here: the program that runs
// the stages quietly ends its own.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/platform.h"
#include "platform/run_clock.h"

namespace platform {

class QuietPlatform : public Platform {
 public:
  enum class Call {
    Serial,  // any serial service: a quiet run must never reach one
    Wait,
    Tone,
    Silence,
    SetDate,
    SetTime,
    MachineClock,  // what ringsec would do to the machine's clock
    OpenFile,      // opened read-only
    WriteFile,     // an open that would write: given a sink instead
    SystemLog,     // a line ringsec would give the system log: in `path`
  };
  struct Event {
    Call call;
    int value = 0;   // milliseconds, hertz, exit code or the open mode
    int value2 = 0;  // milliseconds of a tone
    std::string path;
    DosDate date{};
    DosTime time{};
    MachineClockOutcome machine_clock{};
  };

  explicit QuietPlatform(Installation installation);
  // Opens the folder `install_dir` as the installation.
  explicit QuietPlatform(const std::string& install_dir);

  const std::vector<Event>& events() const { return events_; }
  std::vector<Event> events_of(Call call) const;
  // What would have reached the local console, and the caller's copy on
  // standard output.
  const std::string& console_bytes() const { return console_; }
  const std::string& stdout_bytes() const { return stdout_; }
  const Installation& installation() const { return installation_; }
  // Where `dos_path` leads on this machine, found as an open of it finds
  // it, for the sysop to read beside the DOS path; empty for a drive that
  // dosdevices/ does not map.
  std::string host_path_of(const char* dos_path) const;
  // Forgets the record, for the next run.
  void clear();
  // What ringsec, started as this process was, may do to the machine's
  // clock: by default the environment and this process's capabilities.
  void set_machine_clock_rights(const MachineClockRights& rights) { clock_.set_rights(rights); }
  const MachineClockRights& machine_clock_rights() const { return clock_.rights(); }

  std::uint16_t serial_initialise(std::uint8_t port) override;
  bool serial_transmit(std::uint8_t port, std::uint8_t byte) override;
  std::uint16_t serial_status(std::uint8_t port) override;
  std::uint8_t serial_receive(std::uint8_t port) override;
  void serial_set_dtr(std::uint8_t port, bool raised) override;
  void serial_deinitialise(std::uint8_t port) override;
  std::uint8_t video_mode() override { return 7; }
  void console_clear() override {}
  void console_goto(int, int) override {}
  void console_clear_to_end_of_row() override {}
  void console_set_attribute(std::uint8_t) override {}
  void console_put(std::uint8_t byte) override { console_.push_back(static_cast<char>(byte)); }
  bool console_key_waiting() override { return false; }
  // No key is ever pressed; ESC leaves any prompt.
  std::uint8_t console_read_key() override { return 0x1B; }
  // What reaches the console is kept, wherever the real run shows it.
  void caller_port_known(std::uint8_t) override {}
  void stdout_put(std::uint8_t byte) override { stdout_.push_back(static_cast<char>(byte)); }
  void wait_ms(unsigned milliseconds) override;
  // Advanced by the waits that are not made, so deadlines still pass.
  std::uint64_t monotonic_clock_ms() override { return waited_ms_; }
  // RINGSEC's clock over the machine's, which is read but never set.
  DosDate get_date() override { return clock_.date(); }
  void set_date(const DosDate& date) override;
  DosTime get_time() override { return clock_.time(); }
  void set_time(const DosTime& time) override;
  void set_machine_clock() override;
  std::uint32_t calendar_seconds() override;
  void sound_tone(unsigned hertz, unsigned milliseconds) override;
  void sound_silence(unsigned milliseconds) override;
  std::size_t mailbox_size() override { return 0; }
  bool mailbox_read(std::size_t, void*, std::size_t) override { return false; }
  bool mailbox_write(std::size_t, const void*, std::size_t) override { return false; }
  // No signal reaches a quiet run's call: the program keeps its own.
  void hold_termination() override {}
  bool termination_noted() override { return false; }
  OpenResult open_file(const char* dos_path, OpenMode mode, Sharing sharing) override;
  // Kept, not logged: a quiet run leaves the system log to its program.
  void system_log_error(const char* text) override;
  // Never called: the stages end a call by throwing, and the start-up steps
  // alike; their program catches it. Reached all the same, it aborts.
  [[noreturn]] void exit_process(int code) override;

 private:
  Event& record(Call call, int value = 0, int value2 = 0, std::string path = std::string());

  // The machine's clock, read only.
  struct ReadOnlyClock final : MachineClock {
    std::timespec now() override;
    Fault set(const std::timespec&) override;
  };

  Installation installation_;
  std::vector<Event> events_;
  std::string console_;
  std::string stdout_;
  std::uint64_t waited_ms_ = 0;
  ReadOnlyClock machine_clock_;
  RunClock clock_{machine_clock_};
};

}  // namespace platform
