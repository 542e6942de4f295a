// RINGSEC's own calendar clock, which the DOS date and time services read
// and set: the machine's clock plus an offset. A caller-ID date, which
// anyone with a VoIP line can forge, moves this clock alone; the machine's
// follows only where the sysop asked for that and the process may set it,
// and never by more than a day.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_log.h"

namespace platform {

// The machine's calendar clock, read and set.
class MachineClock {
 public:
  virtual ~MachineClock() = default;
  virtual std::timespec now() = 0;
  // Failed, with the system's error number, when it was not set.
  virtual Fault set(const std::timespec& value) = 0;
};

// What a run may do to the machine's clock.
struct MachineClockRights {
  bool asked = false;    // the sysop asked for it: RINGSEC_SYSTEM_CLOCK=set
  bool capable = false;  // the process holds CAP_SYS_TIME
};

// The furthest the machine's clock is moved: a kept year that is the wrong
// one (a report of 12-31 read on the 1st of January) is a year away.
inline constexpr std::int64_t MACHINE_CLOCK_REACH_SECONDS = 24 * 60 * 60;

enum class MachineClockStep {
  Unchanged,     // RINGSEC's clock reads as the machine's: nothing to do
  NotAsked,      // left alone, as by default
  NoCapability,  // asked for, but the process may not set it
  TooFar,        // asked for and allowed, but more than a day away
  Set,           // set (or, for a dry run, would be)
  Failed,        // the system refused to set it
};

// Whether the machine's clock is to be moved by `move_ns` nanoseconds.
MachineClockStep decide_machine_clock(const MachineClockRights& rights, std::int64_t move_ns);

// What became of the machine's clock, from its reading to RINGSEC's.
struct MachineClockOutcome {
  MachineClockStep step = MachineClockStep::Unchanged;
  std::timespec from{};
  std::timespec to{};
  Fault fault;  // why the system refused: a Failed step's
  // The system log's line, with the old and the new time; empty for the
  // steps that are no change and no refusal (Unchanged, NotAsked).
  std::string log_text() const;
  SystemLogLevel log_level() const;
};

// A date and time of the local zone as the log and ringsec-try show them.
std::string clock_text(const std::timespec& value);

class RunClock {
 public:
  explicit RunClock(MachineClock& machine) : machine_(machine) {}
  RunClock(const RunClock&) = delete;
  RunClock& operator=(const RunClock&) = delete;

  void set_rights(const MachineClockRights& rights) { rights_ = rights; }
  const MachineClockRights& rights() const { return rights_; }

  std::timespec now();
  DosDate date();
  DosTime time();
  // The date, keeping the time of day; the time, keeping the date. A value
  // DOS refuses leaves the clock as it is.
  void set_date(const DosDate& date);
  void set_time(const DosTime& time);
  // Reads the machine's clock again, as at the start of the run.
  void reset() { offset_ns_ = 0; }

  // What the machine's clock would undergo to read as this one now.
  MachineClockOutcome plan_machine_clock();
  // The same, carried out.
  MachineClockOutcome set_machine_clock();

 private:
  MachineClock& machine_;
  MachineClockRights rights_;
  std::int64_t offset_ns_ = 0;  // this clock less the machine's
};

}  // namespace platform
