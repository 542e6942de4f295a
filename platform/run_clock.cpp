/*
 * Keeps a calendar clock as a nanosecond offset over a machine clock, so setting a date or time
 * changes the offset while later readings still advance with the machine. A reading passes through
 * to_ns, gains the offset and returns through from_ns before it is split into DOS fields. Moving
 * the machine's clock is a separate step: the plan weighs the offset against the rights, and
 * MachineClock::set is called when the plan's step is Set.
 */
#include "platform/run_clock.h"

#include <ctime>

#include "platform/dos_clock.h"

namespace platform {
namespace {

constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;

std::int64_t to_ns(const std::timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * NS_PER_SECOND + t.tv_nsec;
}

std::timespec from_ns(std::int64_t ns) {
  std::int64_t seconds = ns / NS_PER_SECOND;
  std::int64_t rest = ns % NS_PER_SECOND;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder, while
  // tv_nsec must lie in 0 to 999,999,999. For -1 ns, 0 s and -1 ns become -1 s and 999,999,999 ns.
  if (rest < 0) {
    rest += NS_PER_SECOND;
    --seconds;
  }
  std::timespec t{};
  t.tv_sec = static_cast<std::time_t>(seconds);
  t.tv_nsec = static_cast<long>(rest);
  return t;
}

}  // namespace

// The rights are judged before the distance, so a far move nobody asked for is NotAsked, not
// TooFar. A move of exactly 86,400 s either way still passes; one nanosecond more does not.
MachineClockStep decide_machine_clock(const MachineClockRights& rights, std::int64_t move_ns) {
  if (move_ns == 0) return MachineClockStep::Unchanged;
  if (!rights.asked) return MachineClockStep::NotAsked;
  if (!rights.capable) return MachineClockStep::NoCapability;
  std::int64_t distance = move_ns < 0 ? -move_ns : move_ns;
  if (distance > MACHINE_CLOCK_REACH_SECONDS * NS_PER_SECOND) return MachineClockStep::TooFar;
  return MachineClockStep::Set;
}

std::string clock_text(const std::timespec& value) {
  std::time_t seconds = value.tv_sec;
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char text[64];
  // A result of 0 leaves the buffer's contents unspecified, so they must not be returned.
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) == 0) return "?";
  return text;
}

std::string MachineClockOutcome::log_text() const {
  std::string span = " from " + clock_text(from) + " to " + clock_text(to);
  switch (step) {
    case MachineClockStep::Set:
      return "machine clock set" + span + " (RINGSEC_SYSTEM_CLOCK=set)";
    case MachineClockStep::NoCapability:
      return "machine clock not set" + span + ": this process has no CAP_SYS_TIME";
    case MachineClockStep::TooFar:
      return "machine clock not set" + span + ": a move of more than a day";
    case MachineClockStep::Failed:
      return "machine clock not set" + span + ": " + fault.system_text();
    default:
      return std::string();
  }
}

SystemLogLevel MachineClockOutcome::log_level() const {
  return step == MachineClockStep::Set ? SystemLogLevel::Notice : SystemLogLevel::Warning;
}

std::timespec RunClock::now() {
  return from_ns(to_ns(machine_.now()) + offset_ns_);
}

DosDate RunClock::date() {
  return dos_date_of(now());
}

DosTime RunClock::time() {
  return dos_time_of(now());
}

// The machine's clock is read once, so the time that passes meanwhile does
// not enter the offset.
void RunClock::set_date(const DosDate& date) {
  std::int64_t machine = to_ns(machine_.now());
  if (auto value = clock_with_date(from_ns(machine + offset_ns_), date)) {
    offset_ns_ = to_ns(*value) - machine;
  }
}

void RunClock::set_time(const DosTime& time) {
  std::int64_t machine = to_ns(machine_.now());
  if (auto value = clock_with_time(from_ns(machine + offset_ns_), time)) {
    // Measured from the machine, not from the old offset: with the machine at 12:00:00 and
    // 13:30:00 set on the same day, the offset becomes 5,400 s.
    offset_ns_ = to_ns(*value) - machine;
  }
}

MachineClockOutcome RunClock::plan_machine_clock() {
  MachineClockOutcome outcome;
  std::int64_t machine = to_ns(machine_.now());
  outcome.from = from_ns(machine);
  outcome.to = from_ns(machine + offset_ns_);
  outcome.step = decide_machine_clock(rights_, offset_ns_);
  return outcome;
}

MachineClockOutcome RunClock::set_machine_clock() {
  MachineClockOutcome outcome = plan_machine_clock();
  if (outcome.step != MachineClockStep::Set) return outcome;
  outcome.fault = machine_.set(outcome.to);
  if (outcome.fault.failed()) {
    // The offset stays, so this clock keeps its own time although the machine's did not follow.
    outcome.step = MachineClockStep::Failed;
  } else {
    offset_ns_ = 0;  // the machine's clock reads as this one now
  }
  return outcome;
}

}  // namespace platform
