/*
 * Answers the services that a call's stages ask for without touching a serial line, a speaker or
 * the machine's clock, and appends what was asked to one event list for the program to read
 * afterwards. Waits only add to a millisecond count that serves as the monotonic clock. Opens
 * split on the mode: reading ones go through the installation to a real file, the others end in a
 * sink without a descriptor. Dates and times set go both to the list and to an offset clock over
 * the machine's.
 */
#include "platform/quiet_platform.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/dos_path.h"
#include "platform/privileges.h"

namespace platform {
namespace {

bool is_read_only(OpenMode mode) {
  return mode == OpenMode::ReadBinary || mode == OpenMode::ReadText;
}

}  // namespace

QuietPlatform::QuietPlatform(const std::string& install_dir)
    : QuietPlatform(Installation::open(install_dir)) {}

QuietPlatform::QuietPlatform(Installation installation) : installation_(std::move(installation)) {
  // The rights only steer what plan_machine_clock reports; with ReadOnlyClock underneath, holding
  // them moves nothing.
  clock_.set_rights(MachineClockRights{machine_clock_asked(), holds_clock_capability()});
}

std::timespec QuietPlatform::ReadOnlyClock::now() {
  std::timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Never called: a quiet run plans the machine's clock and stops there.
Fault QuietPlatform::ReadOnlyClock::set(const std::timespec&) {
  return Fault{FaultKind::Failed, EPERM};
}

std::vector<QuietPlatform::Event> QuietPlatform::events_of(Call call) const {
  std::vector<Event> out;
  for (const Event& e : events_) {
    if (e.call == call) out.push_back(e);
  }
  return out;
}

// The reference points into the vector, so it holds only until the next record() or clear().
// Callers use it at once to fill in fields that have no parameter, such as date.
QuietPlatform::Event& QuietPlatform::record(Call call, int value, int value2, std::string path) {
  Event e;
  e.call = call;
  e.value = value;
  e.value2 = value2;
  e.path = std::move(path);
  events_.push_back(std::move(e));
  return events_.back();
}

void QuietPlatform::clear() {
  events_.clear();
  console_.clear();
  stdout_.clear();
  // Drops the offset left by set dates and times. The waited milliseconds stay, so
  // monotonic_clock_ms goes on from its old value in the next run.
  clock_.reset();
}

std::uint16_t QuietPlatform::serial_initialise(std::uint8_t port) {
  record(Call::Serial, port);
  return 0;
}
bool QuietPlatform::serial_transmit(std::uint8_t port, std::uint8_t) {
  record(Call::Serial, port);
  // Reports the byte as taken although nothing is sent, so a sender sees no stalled line.
  return true;
}
std::uint16_t QuietPlatform::serial_status(std::uint8_t port) {
  record(Call::Serial, port);
  return 0;
}
std::uint8_t QuietPlatform::serial_receive(std::uint8_t port) {
  record(Call::Serial, port);
  return 0;
}
void QuietPlatform::serial_set_dtr(std::uint8_t port, bool) {
  record(Call::Serial, port);
}
void QuietPlatform::serial_deinitialise(std::uint8_t port) {
  record(Call::Serial, port);
}

void QuietPlatform::wait_ms(unsigned milliseconds) {
  record(Call::Wait, static_cast<int>(milliseconds));
  waited_ms_ += milliseconds;
}

void QuietPlatform::set_date(const DosDate& date) {
  record(Call::SetDate).date = date;
  // The event keeps the date as asked for, even one that DOS refuses and that leaves the clock as
  // it is.
  clock_.set_date(date);
}

void QuietPlatform::set_time(const DosTime& time) {
  record(Call::SetTime).time = time;
  clock_.set_time(time);
}

void QuietPlatform::set_machine_clock() {
  record(Call::MachineClock).machine_clock = clock_.plan_machine_clock();
}

std::uint32_t QuietPlatform::calendar_seconds() {
  // Read straight from the system, so set_date and set_time do not shift it.
  return static_cast<std::uint32_t>(std::time(nullptr));
}

void QuietPlatform::sound_tone(unsigned hertz, unsigned milliseconds) {
  record(Call::Tone, static_cast<int>(hertz), static_cast<int>(milliseconds));
}

void QuietPlatform::sound_silence(unsigned milliseconds) {
  record(Call::Silence, static_cast<int>(milliseconds));
}

OpenResult QuietPlatform::open_file(const char* dos_path, OpenMode mode, Sharing sharing) {
  if (!is_read_only(mode)) {
    // The path is recorded but not looked up, so even one that leads nowhere gets a sink rather
    // than a fault.
    record(Call::WriteFile, static_cast<int>(mode), 0, dos_path);
    bool text = mode == OpenMode::AppendText || mode == OpenMode::UpdateText;
    OpenResult sink;
    sink.file = std::make_unique<DosFile>(OwnedFd(), text, mode == OpenMode::AppendText);
    return sink;
  }
  // Recorded before the look-up, so failed opens are in the list too, and an untrusted path's
  // SystemLog event follows its OpenFile event.
  record(Call::OpenFile, static_cast<int>(mode), 0, dos_path);
  DosPlace place = locate_dos_path(installation_, dos_path);
  if (place.fault.kind == FaultKind::Untrusted) {
    system_log_error(untrusted_path_text(dos_path, place).c_str());
  }
  return open_place(place, mode, sharing);
}

std::string QuietPlatform::host_path_of(const char* dos_path) const {
  DosPlace place = locate_dos_path(installation_, dos_path);
  return place.folder ? place.host_path() : std::string();
}

void QuietPlatform::system_log_error(const char* text) {
  record(Call::SystemLog, 0, 0, text);
}

void QuietPlatform::exit_process(int) {
  // abort() unwinds nothing, so no handler up the stack can take this for the end of a stage.
  std::abort();
}

}  // namespace platform
