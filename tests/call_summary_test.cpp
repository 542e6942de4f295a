/*
 * Checks that the call summary stops at 200 characters, whether text is set, appended or
 * formatted.
 */
#include "run/call_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace ringsec {
namespace {

TEST(CallSummary, KeepsTheFirst200CharactersWhoeverAppends) {
  CallSummary summary;
  summary.setf("%02d/%02d %02d:%02d ", 1, 2, 3, 4);
  EXPECT_STREQ(summary.text(), "01/02 03:04 ");
  std::string token(150, 'x');
  summary.append(token.c_str());
  summary.appendf(" %s", std::string(100, 'y').c_str());
  EXPECT_EQ(summary.length(), 200u);
  // The stamp takes 12 characters, the token 150 and the blank 1, which leaves room for 37 of the
  // 100 "y"s.
  EXPECT_EQ(std::string(summary.text()),
            "01/02 03:04 " + token + " " + std::string(200 - 12 - 150 - 1, 'y'));
  // Once full, the summary ignores both ways of appending.
  summary.append("z");
  summary.appendf("%s", "z");
  EXPECT_EQ(summary.length(), 200u);
}

TEST(CallSummary, ExactlyTwoHundredIsKeptWhole) {
  CallSummary summary;
  summary.append(std::string(199, 'a').c_str());
  summary.appendf("%c", 'b');
  EXPECT_EQ(std::string(summary.text()), std::string(199, 'a') + "b");
  // Setting replaces the full text instead of adding to it, and cuts 230 characters to 200.
  summary.setf("%s", std::string(230, 'c').c_str());
  EXPECT_EQ(std::string(summary.text()), std::string(200, 'c'));
}

}  // namespace
}  // namespace ringsec
