/*
 * Takes the machine's place for a dry run: serial, sound, wait and clock-setting calls become
 * entries in events_ instead of being carried out. record() appends them in call order and
 * events_of() picks out one kind. Waits return at once and add their length to waited_ms_. Dates
 * and times still come from the real clock, and files opened for reading are the real ones, but
 * any other open gets a sink. exit_process() throws DryRunExit, so control returns to whoever
 * catches it.
 */
#include "platform/dry_run_platform.h"

#include <ctime>

#include "platform/dos_path.h"

namespace platform {
namespace {

// A mode not named here counts as writing, so open_file() keeps it off the disk.
bool is_read_only(OpenMode mode) {
  return mode == OpenMode::ReadBinary || mode == OpenMode::ReadText;
}

std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts;
}

}  // namespace

DryRunPlatform::DryRunPlatform(std::string install_dir) : install_dir_(std::move(install_dir)) {}

std::vector<DryRunPlatform::Event> DryRunPlatform::events_of(Call call) const {
  std::vector<Event> out;
  for (const Event& e : events_) {
    if (e.call == call) out.push_back(e);
  }
  return out;
}

// The reference points into events_ and holds only until the next event is added or clear() runs;
// set_date() and set_time() use it at once to fill in their field.
DryRunPlatform::Event& DryRunPlatform::record(Call call, int value, int value2, std::string path) {
  Event e;
  e.call = call;
  e.value = value;
  e.value2 = value2;
  e.path = std::move(path);
  events_.push_back(std::move(e));
  return events_.back();
}

void DryRunPlatform::clear() {
  events_.clear();
  console_.clear();
  stdout_.clear();
}

std::uint16_t DryRunPlatform::serial_initialise(std::uint8_t port) {
  record(Call::Serial, port);
  // Differs from SERIAL_DRIVER_PRESENT, so the port looks unserved.
  return 0;
}
void DryRunPlatform::serial_transmit(std::uint8_t port, std::uint8_t) {
  record(Call::Serial, port);
}
std::uint16_t DryRunPlatform::serial_status(std::uint8_t port) {
  record(Call::Serial, port);
  // Neither STATUS_CARRIER nor STATUS_DATA_READY is set: no caller, nothing to read.
  return 0;
}
std::uint8_t DryRunPlatform::serial_receive(std::uint8_t port) {
  record(Call::Serial, port);
  return 0;
}
void DryRunPlatform::serial_set_dtr(std::uint8_t port, bool) {
  record(Call::Serial, port);
}
void DryRunPlatform::serial_deinitialise(std::uint8_t port) {
  record(Call::Serial, port);
}

void DryRunPlatform::wait_ms(unsigned milliseconds) {
  record(Call::Wait, static_cast<int>(milliseconds));
  waited_ms_ += milliseconds;
}

DosDate DryRunPlatform::get_date() {
  std::tm now = local_now();
  return DosDate{now.tm_year + 1900, now.tm_mon + 1, now.tm_mday};
}

void DryRunPlatform::set_date(const DosDate& date) {
  record(Call::SetDate).date = date;
}

DosTime DryRunPlatform::get_time() {
  std::tm now = local_now();
  return DosTime{now.tm_hour, now.tm_min, now.tm_sec, 0};
}

void DryRunPlatform::set_time(const DosTime& time) {
  record(Call::SetTime).time = time;
}

std::uint32_t DryRunPlatform::calendar_seconds() {
  return static_cast<std::uint32_t>(std::time(nullptr));
}

void DryRunPlatform::sound_tone(unsigned hertz, unsigned milliseconds) {
  record(Call::Tone, static_cast<int>(hertz), static_cast<int>(milliseconds));
}

void DryRunPlatform::sound_silence(unsigned milliseconds) {
  record(Call::Silence, static_cast<int>(milliseconds));
}

OpenResult DryRunPlatform::open_file(const char* dos_path, OpenMode mode, Sharing sharing) {
  if (!is_read_only(mode)) {
    record(Call::WriteFile, static_cast<int>(mode), 0, dos_path);
    bool text = mode == OpenMode::AppendText || mode == OpenMode::UpdateText;
    OpenResult sink;
    // No descriptor stands behind the sink, so discard_writes() has to come before the caller can
    // write to it.
    sink.file = std::make_unique<DosFile>(-1, text, mode == OpenMode::AppendText);
    sink.file->discard_writes();
    return sink;
  }
  // Noted before the path is resolved, so an open that fails leaves its event too.
  record(Call::OpenFile, static_cast<int>(mode), 0, dos_path);
  std::string host = resolve_dos_path(install_dir_, dos_path);
  if (host.empty()) return OpenResult{nullptr, OpenError::NotFound};
  return open_host_file(host, mode, sharing);
}

void DryRunPlatform::exit_process(int code) {
  record(Call::Exit, code);
  throw DryRunExit{code};
}

}  // namespace platform
