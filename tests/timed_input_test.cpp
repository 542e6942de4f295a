// A descriptor read as a stream that ends at a time limit.
#include "platform/timed_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <istream>
#include <string>
#include <thread>

namespace ringsec {
namespace {

// A sender that trickles bytes holds the reader no longer than the limit;
// one that closes ends it at once, with everything it sent.
TEST(TimedInput, EndsAtTheLimitHoweverTheBytesTrickle) {
  for (bool trickle : {true, false}) {
    SCOPED_TRACE(trickle ? "trickling" : "closing");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread sender([&] {
      for (int i = 0; i < (trickle ? 40 : 3); ++i) {
        if (::write(fds[1], "x", 1) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      ::close(fds[1]);
    });
    auto start = std::chrono::steady_clock::now();
    platform::TimedInput buffer(fds[0], 300);
    std::istream in(&buffer);
    std::string got;
    for (char c; in.get(c);) got.push_back(c);
    auto took = std::chrono::steady_clock::now() - start;
    sender.join();
    ::close(fds[0]);
    EXPECT_EQ(buffer.ran_out(), trickle);
    if (trickle) {
      EXPECT_GE(took, std::chrono::milliseconds(290));  // counted in whole milliseconds
      EXPECT_LT(took, std::chrono::milliseconds(600));
      EXPECT_GE(got.size(), 5u);
      EXPECT_LT(got.size(), 40u);
    } else {
      EXPECT_EQ(got, "xxx");
      EXPECT_LT(took, std::chrono::milliseconds(300));
    }
  }
}

}  // namespace
}  // namespace ringsec
