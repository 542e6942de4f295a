/*
 * Turns the caller-ID report of the current call into a kind of call and a caller number, telling
 * the remote caller and the call summary as it goes. classify_call drives the rest: a blocked call
 * is warned and hung up, an out-of-area call is shown a security code, and other calls have their
 * number and owner read from the report. It reads the shared report_line and config, and writes
 * caller_number, call_summary and error_flag. The report must have been read, and the time stamp
 * put in the summary, before it runs.
 */
#include "callerid/classify.h"

#include <cstdio>
#include <cstring>

#include "callerid/report_line.h"
#include "platform/platform.h"
#include "run/call_end.h"
#include "run/run_state.h"
#include "run/stage_observer.h"
#include "term/output.h"

namespace ringsec {
namespace {

bool occurs(const char* text, const char* wanted) {
  return std::strstr(text, wanted) != nullptr;
}

// A small linear congruential generator: evenly spread values 0 to 32767.
class SecurityCodeGenerator {
 public:
  explicit SecurityCodeGenerator(std::uint16_t seed) : state_(seed) {}
  int draw() {
    // The unsigned 32-bit state wraps on overflow, and bits 16 to 30 are the value drawn. Seed 0
    // gives state 1 and draws 0, then state 22695478 and draws 346.
    state_ = state_ * 22695477u + 1u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  std::uint32_t state_;
};

// The caller's message file, or the built-in warning, then the pause
// before the line is dropped.
void warn_blocked_caller() {
  // The file name adds 13 characters and a terminator, which fit in the 16 spare bytes; a longer
  // path would be cut at the end of the buffer.
  char path[CONFIG_TEXT_FIELD + 16];
  std::snprintf(path, sizeof path, "%s\\CALLBLOK.CID", config.text_dir);
  platform::OpenResult message = platform::current().open_file(path, platform::OpenMode::ReadText,
                                                               platform::Sharing::DenyWrite);
  if (message) {
    send_message_file(*message.file);
    message.file.reset();
  } else {
    remote_printf(
        "\n\n \x1B[0;1;5;44mWARNING:\x1B[0;1;33m CALL-BLOCK Detected! For security reasons, "
        "please call back with\n");
    remote_printf(
        " \x1B[32m~~~~~~~~\x1B[33m your CALL-BLOCK turned off. All phone numbers are kept "
        "STRICTLY\n");
    remote_printf("          CONFIDENTIAL! What do you have to hide from?\n");
  }
  remote_printf(
      "\x1B[0;1;35m\n ********************\x1B[0;1;5;44m T E R M I N A T I N G   C A L L "
      "\x1B[0;1;35m********************\x1B[0m\n");
  call_summary.append("*CALL-BLOCK*");
  error_flag = true;
  platform::current().wait_ms(5000);
}

void show_security_code() {
  SecurityCode code = make_security_code(platform::current().calendar_seconds());
  remote_printf("\r\x1B[34mBELL SECURITY/CALLER CODE\x1B[0;35m: \x1B[1;37m%c%c-%04d-%04d\n",
                code.first_letter, code.second_letter, code.first_number, code.second_number);
  call_summary.append(" UNKNOWN");
}

}  // namespace

CallClass classify_report(const char* report, const ConfigRecord& record) {
  // Long distance is tested apart from the kind, so a call can be out of area and long distance at
  // once.
  CallClass call{CallKind::Number, occurs(report, record.long_distance_string)};
  if (occurs(report, record.call_block_string)) {
    call.kind = CallKind::CallBlock;
  } else if (occurs(report, record.out_of_area_string)) {
    call.kind = CallKind::OutOfArea;
  }
  return call;
}

void fill_caller_number(const char* report, char* number) {
  long scan = static_cast<long>(std::strlen(report)) - 1;
  // The long-distance ending is three bytes, so this lands on the last digit before it. The index
  // is signed because an empty report starts it at -1, which the loop condition catches.
  if (scan >= 0 && report[scan] == 'L') scan -= 3;
  // Right to left, from the last digit of the line.
  for (std::size_t filled = 0; filled < CALLER_NUMBER_DIGITS && scan >= 0; ++filled, --scan) {
    char c = report[scan];
    // The first byte that is no digit ends the number. With 613-555-0123 already in number and a
    // report ending in ": 5550199", the blank stops the loop after seven digits and leaves
    // 613-555-0199.
    if (c < '0' || c > '9') break;
    number[CALLER_NUMBER_DIGIT_AT[CALLER_NUMBER_DIGITS - 1 - filled]] = c;
  }
}

bool find_phone_owner(const char* report, const char* name_string, char* owner,
                      std::size_t owner_size) {
  const char* found = std::strstr(report, name_string);
  if (found == nullptr || owner_size == 0) return false;
  const char* start = found + std::strlen(name_string);
  const char* end = std::strchr(start, REPORT_LINE_BREAK);
  if (end == nullptr) end = start + std::strlen(start);

  // The private-name test covers the name string as well as the owner text.
  std::size_t whole = static_cast<std::size_t>(end - found);
  char span[REPORT_LINE_SIZE * 2];
  if (whole >= sizeof span) whole = sizeof span - 1;
  std::memcpy(span, found, whole);
  span[whole] = '\0';
  // Returning here leaves owner unwritten, so a caller must not read it after false.
  if (occurs(span, "PRIVATE NAME")) return false;

  std::size_t length = static_cast<std::size_t>(end - start);
  if (length >= owner_size) length = owner_size - 1;
  std::memcpy(owner, start, length);
  owner[length] = '\0';
  return true;
}

SecurityCode make_security_code(std::uint32_t calendar_seconds) {
  SecurityCodeGenerator generator(static_cast<std::uint16_t>(calendar_seconds & 0xFFFF));
  std::int32_t draws[4];
  for (std::int32_t& draw : draws) draw = generator.draw();
  return security_code_from_draws(draws);
}

SecurityCode security_code_from_draws(const std::int32_t (&draws)[4]) {
  // Products in 32 bits, divisions dropping the remainder.
  const std::int32_t r1 = draws[0], r2 = draws[1], r3 = draws[2], r4 = draws[3];
  SecurityCode code;
  // Scales 0 to 32767 down to 0 to 9998. The largest product, 32767 * 9999, is 327637233 and fits
  // in 32 bits; a draw of 346 gives 3459654 / 32768, so 105.
  code.first_number = r2 * 9999 / 32768;
  code.second_number = r1 * 9999 / 32768;
  // The offset runs from 0 to 25, so the letters stay within A to Z.
  code.second_letter = static_cast<char>('A' + r3 * 26 / 32768);
  code.first_letter = static_cast<char>('A' + r4 * 26 / 32768);
  return code;
}

bool classify_call() {
  CallClass call = classify_report(report_line, config);
  stage_observer().call_classified(call);
  if (call.kind == CallKind::CallBlock) {
    warn_blocked_caller();
    end_call_if_terminated();
    throw CallEnded::hang_up("the caller blocked the number (call block)");
  }

  bool out_of_area = call.kind == CallKind::OutOfArea;
  if (out_of_area) {
    call_summary.append("OUT-OF-AREA!");
    error_flag = true;
  } else {
    fill_caller_number(report_line, caller_number);
    const bool complete = caller_number_complete(caller_number);
    stage_observer().caller_number_read(caller_number, complete);
    if (!complete) {
      remote_printf("\n\a\xFE ERROR: Ringsentinel error! Please try calling right back!\n");
      call_summary.appendf("NUMBER ERROR: %s (%s)", report_line, caller_number);
      error_flag = true;
      throw CallEnded::hang_up("the number is incomplete");
    }
    call_summary.append(caller_number);
  }

  if (call.long_distance) call_summary.append(" *LONG-D*");
  // The precision of 11 prints just the stamp that apply_time_template put at the front of the
  // summary, such as 12/22 10:30.
  remote_printf("\x1B[34m             CURRENT TIME\x1B[0;35m: \x1B[1;37m%11.11s\n",
                call_summary.text());

  if (out_of_area) {
    // This path returns before the number and owner are shown, and caller_number keeps what it
    // held.
    show_security_code();
    return true;
  }

  remote_printf("\x1B[34m             CALLING FROM\x1B[0;35m:\x1B[30;47m %s \x1B[0;1m\n",
                caller_number);
  char owner[REPORT_LINE_SIZE];
  if (find_phone_owner(report_line, config.name_string, owner, sizeof owner)) {
    remote_printf("\x1B[34m              PHONE OWNER\x1B[0;35m:\x1B[30;47m %s \x1B[0;1m\n", owner);
    call_summary.appendf(" %s ", owner);
  }
  return false;
}

}  // namespace ringsec
