// One screening pass over the caller records of a full-size installation:
// the lockout list, the user file and the former-user list, each read to
// its end, timed against `cat` of the same files to /dev/null in the same
// run, with the peak resident memory of the pass. With the path of
// ringsec-try, also the whole process as a sysop runs it (a dry run of a
// call, and --check) against cat of the same files.
//
// Usage: records_bench INSTALL_DIR [ROUNDS [RINGSEC_TRY]]
// INSTALL_DIR holds RINGSEC.CFG, RINGSEC.DAT, TEXT/, USERS/USERS.BBS
// (type 0) and dosdevices/c: with RA/DBASE.OLD; records_bench.sh makes one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "platform/platform.h"
#include "records/former_users.h"
#include "records/lockout_list.h"
#include "records/user_file.h"
#include "records/user_file_layout.h"
#include "run/run_state.h"
#include "screening/call_end.h"
#include "tryout/dry_run_platform.h"

extern char** environ;

namespace {

// A report of the caller 613-555-0123 for the installation's ZyXel strings.
const char CALL_REPORT[] = "TIME: 12-22 10:30\\xFFCALLER NAME: JOHN DOE\\xFFCALLER NUMBER: 5550123";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Best time of each stage over the rounds.
double best_stage[3] = {1e9, 1e9, 1e9};

void run_pass() {
  ringsec::call_summary.clear();
  ringsec::account_found = false;
  ringsec::entry_countdown = 20;
  auto start = std::chrono::steady_clock::now();
  ringsec::check_lockout_list();
  best_stage[0] = std::min(best_stage[0], seconds_since(start));
  start = std::chrono::steady_clock::now();
  ringsec::search_user_file();
  best_stage[1] = std::min(best_stage[1], seconds_since(start));
  // The driver skips this stage when an account was found; the pass reads
  // every list to its end.
  start = std::chrono::steady_clock::now();
  ringsec::search_former_users();
  best_stage[2] = std::min(best_stage[2], seconds_since(start));
}

// A child process with its output to /dev/null; its run time.
double time_process(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "records_bench: cannot start %s\n", argv[0]);
    std::exit(2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  double elapsed = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  // ringsec-try exits 1 for findings or a refused call; only a crash or a
  // usage error spoils the figure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "records_bench: %s failed\n", argv[0]);
    std::exit(2);
  }
  return elapsed;
}

// cat of the files to /dev/null, as a child process.
double time_cat(const std::vector<std::string>& files) {
  std::vector<std::string> args = {"cat"};
  args.insert(args.end(), files.begin(), files.end());
  return time_process(args);
}

// The best of `rounds` runs of a command and of cat of the files, taken
// in turns so that both meet the same machine, and the median of the
// ratios of each pair: a shared machine's noise moves the best ratio more.
struct Versus {
  double best = 1e9;
  double cat = 1e9;
  double median_ratio = 0;
};
Versus against_cat(const std::vector<std::string>& command, const std::vector<std::string>& files,
                   int rounds) {
  Versus v;
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    double run = time_process(command);
    double cat = time_cat(files);
    v.best = std::min(v.best, run);
    v.cat = std::min(v.cat, cat);
    ratios.push_back(run / cat);
  }
  std::sort(ratios.begin(), ratios.end());
  std::size_t half = ratios.size() / 2;
  v.median_ratio = ratios.size() % 2 == 1 ? ratios[half] : (ratios[half - 1] + ratios[half]) / 2;
  return v;
}

void print_versus(const char* what, double best, double cat, const char* goal) {
  std::printf("  %-28s %8.2f ms  cat %8.2f ms  ratio %5.2f  %s\n", what, best * 1e3, cat * 1e3,
              best / cat, goal);
}

void print_versus(const char* what, const Versus& v, const char* goal) {
  std::printf("  %-28s %8.2f ms  cat %8.2f ms  ratio %5.2f  median of pairs %5.2f  %s\n", what,
              v.best * 1e3, v.cat * 1e3, v.best / v.cat, v.median_ratio, goal);
}

// The floor that one positioned read per record sets: the reads of the
// user file alone, with nothing done with their bytes.
double time_record_reads(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  const ringsec::UserFileLayout& layout = *ringsec::user_file_layout_of(0);
  char record[ringsec::RECORD_BUFFER_SIZE];
  auto start = std::chrono::steady_clock::now();
  for (long k = 0; k <= ringsec::LAST_RECORD_INDEX; ++k) {
    auto offset = static_cast<off_t>(k * static_cast<long>(layout.record_size));
    if (pread(fd, record, layout.read_size, offset) < static_cast<ssize_t>(layout.read_size)) {
      break;
    }
  }
  double elapsed = seconds_since(start);
  close(fd);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: records_bench INSTALL_DIR [ROUNDS [RINGSEC_TRY]]\n");
    return 2;
  }
  std::string dir = argv[1];
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (chdir(dir.c_str()) != 0) {
    std::perror("records_bench: chdir");
    return 2;
  }
  // Files are real and read-only; nothing waits, sounds or is shown.
  ringsec::tryout::DryRunPlatform machine(".");
  platform::install(&machine);

  ringsec::reset_run_state();
  ringsec::config = ringsec::new_config_record();
  std::strcpy(ringsec::config.text_dir, "TEXT");
  std::strcpy(ringsec::config.user_dir, "USERS");
  ringsec::config.bbs_type = 0;
  ringsec::select_user_file_layout();
  std::strcpy(ringsec::caller_number, "613-555-0123");

  const std::vector<std::string> files = {"RINGSEC.DAT", "USERS/USERS.BBS",
                                          "dosdevices/c:/RA/DBASE.OLD"};
  time_cat(files);  // both start from a warm page cache
  long rss_before = peak_rss_kb();
  double best_pass = 1e9;
  double best_cat = 1e9;
  double best_reads = 1e9;
  for (int round = 0; round < rounds; ++round) {
    best_reads = std::min(best_reads, time_record_reads(files[1].c_str()));
    auto start = std::chrono::steady_clock::now();
    try {
      run_pass();
    } catch (const ringsec::CallEnded& end) {
      std::fprintf(stderr, "records_bench: the pass ended the call with %d (%s)\n", end.exit_code(),
                   end.reason().c_str());
      return 2;
    }
    best_pass = std::min(best_pass, seconds_since(start));
    best_cat = std::min(best_cat, time_cat(files));
  }
  long rss_after = peak_rss_kb();

  std::printf("summary:        %s\n", ringsec::call_summary.text());
  std::printf(
      "countdown:      %u s, tones %u, caller bytes %lu\n",
      static_cast<unsigned>(ringsec::entry_countdown),
      static_cast<unsigned>(machine.events_of(ringsec::tryout::DryRunPlatform::Call::Tone).size()),
      static_cast<unsigned long>(machine.stdout_bytes().size()));
  std::printf("pass (best of %d):  %8.2f ms\n", rounds, best_pass * 1e3);
  std::printf("  lockout list       %8.2f ms\n", best_stage[0] * 1e3);
  std::printf("  user file          %8.2f ms\n", best_stage[1] * 1e3);
  std::printf("  former users       %8.2f ms\n", best_stage[2] * 1e3);
  std::printf("  (one read per record, for comparison: %.2f ms)\n", best_reads * 1e3);
  std::printf("cat  (best of %d):  %8.2f ms\n", rounds, best_cat * 1e3);
  std::printf("ratio pass/cat:     %8.2f  (goal: at most 3)\n", best_pass / best_cat);
  std::printf("peak RSS:           %8ld kB  (%ld kB before the first pass; goal: under 4096)\n",
              rss_after, rss_before);

  // Each reader in this process against cat of its own file (cat's figure
  // includes starting a process, about a millisecond).
  std::printf("each reader (best of %d) against cat of its own file:\n", rounds);
  for (int stage = 0; stage < 3; ++stage) {
    double cat = 1e9;
    for (int round = 0; round < rounds; ++round) cat = std::min(cat, time_cat({files[stage]}));
    static const char* NAMES[3] = {"lockout list", "user file", "former users"};
    print_versus(NAMES[stage], best_stage[stage], cat, "");
  }

  if (argc > 3) {
    const std::string try_bin = argv[3];
    std::printf(
        "the whole ringsec-try process (best of %d, and the median of the pairs' ratios) against "
        "cat of the same files:\n",
        rounds);
    Versus call = against_cat({try_bin, CALL_REPORT}, files, rounds);
    print_versus("dry run of a call", call, "(goal: at most 1.5)");
    Versus check = against_cat({try_bin, "--check"}, files, rounds);
    print_versus("--check", check, "(goal: the whole check within 1000 ms)");
  }
  return 0;
}
