// What reaches the system log: a console message made printable, and the
// local-only messages of the call's end, which no console may see.
#include "platform/system_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "screening/call_end.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

TEST(PrintableLogText, DropsTheLeadInAndEscapesWhatCouldGarbleTheLog) {
  struct {
    const char* console;
    const char* logged;
  } cases[] = {
      {"\a\xFE ERROR:NO FOSSIL DRIVER INSTALLED!", "ERROR:NO FOSSIL DRIVER INSTALLED!"},
      {"\n\a\xFE ERROR: Last Caller info not saved in logs!\n",
       "ERROR: Last Caller info not saved in logs!"},
      {"\a\nCONFIGURATION FILE IS INCOMPATIBLE!\n\nNext line\r\n",
       "CONFIGURATION FILE IS INCOMPATIBLE! Next line"},
      // Only the marks in front are marks; one inside is a byte of a path.
      {"\a\xFE ERROR:(C:\\T\xFE\x82\x7F.LOG)", "ERROR:(C:\\T\\xFE\\x82\\x7F.LOG)"},
      {"bell\a inside, tab\tand escape\x1B[1m", "bell inside, tab and escape [1m"},
      {"%s %n %%", "%s %n %%"},
      {"\a\n\xFE ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::printable_log_text(c.console), c.logged) << c.console;
  }
}

class CallEndMessage : public testing::Installation {};

TEST_F(CallEndMessage, AFailedLogWriteIsShownAndLoggedWithTheReason) {
  platform::DosFile full(platform::OwnedFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)), true, true);
  ASSERT_FALSE(full.write_text("x\n"));
  show_log_write_failure("2nd", "PHONE.LOG", full);
  EXPECT_EQ(machine().console_bytes(),
            "\a\xFE ERROR:Couldn't write 2nd LOG File! (PHONE.LOG: No space left on device)\r\n");
  EXPECT_EQ(machine().system_log_lines(),
            std::vector<std::string>{
                "ERROR:Couldn't write 2nd LOG File! (PHONE.LOG: No space left on device)"});
}

}  // namespace
}  // namespace ringsec
