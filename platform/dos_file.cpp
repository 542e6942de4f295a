#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {
namespace {

constexpr unsigned char CTRL_Z = 0x1A;

// The index of the first line feed, CR or Ctrl-Z among the `n` bytes at
// `p`, or `n`. The bytes up to 15 past them must be readable: the scan
// loads 16 at a time, which is what makes a list's short lines cheap.
std::size_t find_text_break(const unsigned char* p, std::size_t n) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(CTRL_Z));
  for (std::size_t at = 0; at < n; at += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)),
                                _mm_cmpeq_epi8(block, ctrl_z));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0) {
      return std::min(n, at + static_cast<std::size_t>(__builtin_ctz(mask)));
    }
  }
  return n;
#else
  for (std::size_t at = 0; at < n; ++at) {
    if (p[at] == '\n' || p[at] == '\r' || p[at] == CTRL_Z) return at;
  }
  return n;
#endif
}

// The first byte from `from` on that a text read does not take as it
// stands: a Ctrl-Z, or a CR that no line feed follows (a CR in the last
// place counts, as what follows it is not read yet); `to` when none. The
// 16 bytes after `to` must be readable and hold no line feed.
std::size_t find_text_stop(const unsigned char* p, std::size_t from, std::size_t to) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(CTRL_Z));
  auto stops = [&](const unsigned char* at) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    __m128i bare_cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(block, cr));
    return _mm_or_si128(bare_cr, _mm_cmpeq_epi8(block, ctrl_z));
  };
  // Four blocks at a time up to the group that holds a stop, then block by
  // block to the stop.
  std::size_t at = from;
  for (; at + 64 <= to; at += 64) {
    __m128i hits = _mm_or_si128(_mm_or_si128(stops(p + at), stops(p + at + 16)),
                                _mm_or_si128(stops(p + at + 32), stops(p + at + 48)));
    if (_mm_movemask_epi8(hits) != 0) break;
  }
  for (; at < to; at += 16) {
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops(p + at))); mask != 0) {
      return std::min(to, at + static_cast<std::size_t>(__builtin_ctz(mask)));
    }
  }
  return to;
#else
  for (std::size_t at = from; at < to; ++at) {
    if (p[at] == CTRL_Z || (p[at] == '\r' && (at + 1 == to || p[at + 1] != '\n'))) return at;
  }
  return to;
#endif
}

bool is_regular_file(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Replacing a file goes by its name, so the rights and locks of the file
// in place must be asked for: a file this process may not write stays, and
// so does one that another program holds locked, as DOS refuses both.
Fault replace_refused(const DosPlace& target, const struct stat& st, Sharing sharing) {
  if (!S_ISREG(st.st_mode)) return Fault{FaultKind::NotAFile};
  if (faccessat(target.folder.get(), target.name.c_str(), W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EPERM || errno == EROFS)) {
    return Fault{FaultKind::Denied, errno};
  }
  if (sharing != Sharing::DenyWrite) return Fault{};
  OwnedFd probe = open_at_place(target, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!probe) return Fault{};
  return take_sharing_lock(probe.get(), true);
}

// A name of its own beside `target` for the file that will replace it.
std::string replacement_name(const std::string& target, unsigned attempt) {
  static unsigned counter = 0;
  std::uint64_t mix = static_cast<std::uint64_t>(monotonic_ns()) ^
                      (static_cast<std::uint64_t>(getpid()) << 20) ^ (++counter * 7919u) ^ attempt;
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = target + ".";
  for (int i = 0; i < 6; ++i) {
    name += letters[mix % (sizeof letters - 1)];
    mix /= (sizeof letters - 1);
  }
  return name;
}

// The file that the open of `place` found is still the one its name holds:
// a lock waited for, or taken a moment after the open, may be that of a
// file that another program has since moved away (a log rotated).
bool still_at_place(int fd, const DosPlace& place) {
  struct stat opened;
  struct stat named;
  return fstat(fd, &opened) == 0 &&
         fstatat(place.folder.get(), place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

DosFile::DosFile(OwnedFd fd, bool text, bool append)
    : fd_(std::move(fd)), text_(text), append_(append) {}

DosFile::~DosFile() {
  if (!replace_temp_.empty()) ::unlinkat(replace_folder_.get(), replace_temp_.c_str(), 0);
}

bool DosFile::fill_buffer() {
  consumed_ = 0;
  buffered_ = 0;
  plain_end_ = scan_end_ = 0;
  if (!fd_) return false;
  ssize_t n = retrying([&] { return ::pread(fd_.get(), buffer_, BUFFER_SIZE, position_); });
  if (n < 0) read_fault_ = Fault{FaultKind::Failed, errno};
  if (n <= 0) return false;  // the end, or a read error, ends the file
  buffered_ = static_cast<std::size_t>(n);
  std::memset(buffer_ + buffered_, 0, SCAN_SLACK);  // what a scan may load
  return true;
}

std::size_t DosFile::read(void* buffer, std::size_t size) {
  std::size_t n = read_at(buffer, size, position_);
  position_ += static_cast<std::int64_t>(n);
  buffered_ = consumed_ = 0;
  return n;
}

std::size_t DosFile::read_at(void* buffer, std::size_t size, std::int64_t offset) {
  if (!fd_ || offset < 0) return 0;
  std::size_t total = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (total < size) {
    ssize_t n = retrying([&] {
      return ::pread(fd_.get(), out + total, size - total,
                     offset + static_cast<std::int64_t>(total));
    });
    if (n < 0) read_fault_ = Fault{FaultKind::Failed, errno};
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

LineRead DosFile::read_line(char* buffer, std::size_t size) {
  LineRead result;
  if (size == 0) return result;
  char* out = buffer;
  std::size_t room = size - 1;
  bool line_done = false;
  while (room > 0 && !line_done) {
    if (at_end_) {
      result.reached_end = true;
      break;
    }
    if (consumed_ == buffered_ && !fill_buffer()) {
      at_end_ = true;
      continue;
    }
    // Copy runs of ordinary bytes whole: lists and logs are read line by
    // line, and this is where their reading spends its time. A run ends
    // after a line feed, or before a CR or a Ctrl-Z of a text file.
    const unsigned char* start = buffer_ + consumed_;
    const unsigned char* p = start;
    const unsigned char* end = buffer_ + buffered_;
    while (p < end && room > 0 && !line_done) {
      std::size_t n = std::min(static_cast<std::size_t>(end - p), room);
      const unsigned char* stop = p + n;
      if (const void* lf = std::memchr(p, '\n', n))
        stop = static_cast<const unsigned char*>(lf) + 1;
      const unsigned char* special = nullptr;
      if (text_) {
        special = static_cast<const unsigned char*>(
            std::memchr(p, '\r', static_cast<std::size_t>(stop - p)));
        const unsigned char* scan_end = special != nullptr ? special : stop;
        if (const void* z = std::memchr(p, CTRL_Z, static_cast<std::size_t>(scan_end - p))) {
          special = static_cast<const unsigned char*>(z);
        }
        if (special != nullptr) stop = special;
      }
      std::size_t run = static_cast<std::size_t>(stop - p);
      std::memcpy(out, p, run);
      out += run;
      room -= run;
      p = stop;
      if (special == nullptr) {
        line_done = run > 0 && out[-1] == '\n';
      } else if (*special == CTRL_Z) {
        ++p;
        at_end_ = true;
        break;
      } else if (++p < end && *p == '\n' && room > 0) {
        // A CR is dropped; CR LF, the usual line end, needs no second run.
        *out++ = '\n';
        --room;
        ++p;
        line_done = true;
      }
    }
    consumed_ += static_cast<std::size_t>(p - start);
    position_ += p - start;
  }
  // A piece that fills the buffer without a line feed ends the file when no
  // text follows it: it is then an unterminated last line like any other.
  while (room == 0 && !line_done && !at_end_) {
    if (consumed_ == buffered_ && !fill_buffer()) {
      at_end_ = true;
    } else if (text_ && buffer_[consumed_] == '\r') {
      ++consumed_;
      ++position_;
    } else {
      at_end_ = text_ && buffer_[consumed_] == CTRL_Z;
      break;
    }
  }
  if (room == 0 && !line_done && at_end_) result.reached_end = true;
  result.length = static_cast<std::size_t>(out - buffer);
  *out = '\0';
  return result;
}

LineView DosFile::read_line_view(std::size_t size) {
  LineView view;
  if (size > LINE_VIEW_SIZE) size = LINE_VIEW_SIZE;
  if (size == 0) return view;
  // The pieces of a list's ordinary lines lie whole in the buffer: a line
  // feed within reach, or a CR LF, or a full piece that no CR or Ctrl-Z
  // follows. Everything else is read_line's, into piece_.
  std::size_t room = size - 1;
  std::size_t available = buffered_ - consumed_;
  if (text_ && !at_end_ && available > 0 && room > 0) {
    unsigned char* start = buffer_ + consumed_;
    std::size_t limit = std::min(available, room);
    std::size_t at = find_text_break(start, limit);
    std::size_t length = 0;
    std::size_t used = 0;
    if (at == limit) {
      if (available > room && start[room] != '\r' && start[room] != CTRL_Z) length = used = room;
    } else if (start[at] == '\n') {
      length = used = at + 1;
    } else if (start[at] == '\r' && at + 1 < available && start[at + 1] == '\n') {
      start[at] = '\n';  // the CR is dropped; its line feed takes its place
      length = at + 1;
      used = at + 2;
    }
    if (used > 0) {
      consumed_ += used;
      position_ += static_cast<std::int64_t>(used);
      view.data = reinterpret_cast<const char*>(start);
      view.length = length;
      return view;
    }
  }
  LineRead read = read_line(piece_, size);
  view.data = piece_;
  view.length = read.length;
  view.reached_end = read.reached_end;
  return view;
}

LineView DosFile::buffered_lines() {
  LineView span;
  if (!text_ || at_end_) return span;
  if (consumed_ == buffered_ && !fill_buffer()) return span;
  // Each byte is scanned once per fill: again only past the byte that
  // stopped the last scan, once the reads have gone beyond it.
  if (consumed_ >= plain_end_ && consumed_ >= scan_end_ && scan_end_ < buffered_) {
    scan_end_ = find_text_stop(buffer_, consumed_, buffered_);
    const void* lf = memrchr(buffer_ + consumed_, '\n', scan_end_ - consumed_);
    plain_end_ = lf != nullptr
                     ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - buffer_) + 1
                     : consumed_;
  }
  if (plain_end_ > consumed_) {
    span.data = reinterpret_cast<const char*>(buffer_ + consumed_);
    span.length = plain_end_ - consumed_;
  }
  return span;
}

void DosFile::pass_buffered(std::size_t bytes) {
  consumed_ += bytes;
  position_ += static_cast<std::int64_t>(bytes);
}

bool DosFile::write(const void* data, std::size_t size) {
  if (!fd_) return true;
  buffered_ = consumed_ = 0;
  // What this write may change, kept so that a write cut short can be
  // undone: the length before it and the bytes it writes over.
  std::int64_t length = this->size();
  std::int64_t position = position_;
  std::int64_t start = append_ ? length : position_;
  std::string overwritten;
  if (start < length) {
    overwritten.resize(static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(size), length - start)));
    overwritten.resize(read_at(overwritten.data(), overwritten.size(), start));
  }
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = retrying([&] {
      return append_ ? ::write(fd_.get(), in + done, size - done)
                     : ::pwrite(fd_.get(), in + done, size - done, position_);
    });
    if (n <= 0) {
      write_fault_ = Fault{FaultKind::WriteFailed, n < 0 ? errno : EIO};
      put_back(start, overwritten, length);
      position_ = position;
      return false;
    }
    done += static_cast<std::size_t>(n);
    position_ += n;
  }
  return true;
}

// Shortening first frees what the write added, so the old bytes then go
// back into room the file already had.
void DosFile::put_back(std::int64_t start, const std::string& overwritten, std::int64_t length) {
  retrying([&] { return ::ftruncate(fd_.get(), length); });
  std::size_t done = 0;
  while (done < overwritten.size()) {
    ssize_t n = retrying([&] {
      return ::pwrite(fd_.get(), overwritten.data() + done, overwritten.size() - done,
                      start + static_cast<std::int64_t>(done));
    });
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

bool DosFile::write_text(const char* text) {
  if (!text_) return write(text, std::strlen(text));
  // One write for the whole text, each line feed stored as CR LF.
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') out.push_back('\r');
    out.push_back(*p);
  }
  return write(out.data(), out.size());
}

std::int64_t DosFile::size() const {
  struct stat st;
  if (!fd_ || fstat(fd_.get(), &st) != 0) return 0;
  return st.st_size;
}

bool DosFile::seek(std::int64_t offset) {
  if (offset < 0) return false;
  position_ = offset;
  at_end_ = false;
  buffered_ = consumed_ = 0;
  return true;
}

bool DosFile::truncate(std::int64_t length) {
  if (!fd_) return true;
  return ::ftruncate(fd_.get(), length) == 0;
}

bool DosFile::sync() {
  if (!fd_) return true;
  return ::fsync(fd_.get()) == 0;
}

namespace {

// The old file, kept under `backup` beside it: linked to a name of its own
// first, so that an older backup gives way to it in one rename.
bool keep_backup(int folder, const std::string& target, const std::string& backup) {
  std::string staged = backup + "." + std::to_string(getpid()) + ".new";
  ::unlinkat(folder, staged.c_str(), 0);
  if (::linkat(folder, target.c_str(), folder, staged.c_str(), 0) != 0) return errno == ENOENT;
  if (::renameat(folder, staged.c_str(), folder, backup.c_str()) != 0) {
    ::unlinkat(folder, staged.c_str(), 0);
    return false;
  }
  return true;
}

}  // namespace

bool DosFile::commit(const char* backup_name) {
  if (replace_temp_.empty() || !fd_) return false;
  if (!sync()) return false;
  const int folder = replace_folder_.get();
  if (backup_name != nullptr && !keep_backup(folder, replace_target_, backup_name)) return false;
  if (::renameat(folder, replace_temp_.c_str(), folder, replace_target_.c_str()) != 0) return false;
  replace_temp_.clear();
  replace_lock_.reset();
  return true;
}

std::int64_t tail_text_end(DosFile& file, std::int64_t size, std::int64_t window) {
  std::int64_t at = size > window ? size - window : 0;
  unsigned char block[4096];
  while (at < size) {
    std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(sizeof block), size - at));
    std::size_t got = file.read_at(block, want, at);
    if (got == 0) break;
    if (const void* mark = std::memchr(block, CTRL_Z, got)) {
      return at + (static_cast<const unsigned char*>(mark) - block);
    }
    at += static_cast<std::int64_t>(got);
  }
  return size;
}

Fault take_sharing_lock(int fd, bool write_access) {
  if (retrying([&] { return flock(fd, (write_access ? LOCK_EX : LOCK_SH) | LOCK_NB); }) == 0) {
    return Fault{};
  }
  if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES) {
    return Fault{FaultKind::SharingViolation, errno};
  }
  // Interrupted for as long as the retries last, or by a termination
  // signal: the lock is not had.
  if (errno == EINTR) return Fault{FaultKind::Failed, errno};
  return Fault{};  // ENOLCK, EOPNOTSUPP, EINVAL: no locking here
}

const char* open_failure_text(const Fault& fault) {
  switch (fault.kind) {
    case FaultKind::None:
      return "opened";
    case FaultKind::NotFound:
      return "not found";
    case FaultKind::SharingViolation:
      return "held locked by another program";
    case FaultKind::Denied:
    case FaultKind::NotAFile:
      return "no right to open it, or not a regular file";
    case FaultKind::Untrusted:
      return "not used as root: a folder or link on the way is another user's";
    case FaultKind::Failed:
      // Where the path itself leads nowhere, the sysop is told how.
      switch (fault.system_error) {
        case ENOENT:
          return "a link that leads nowhere";
        case ELOOP:
          return "a loop of links";
        case ENOTDIR:
          return "a file where a folder should be";
        default:
          return "cannot be opened";
      }
    default:
      return "cannot be opened";
  }
}

namespace {

// The folder of `target`, held under an exclusive lock while one
// replacement of a file in it is under way; SharingViolation when another
// is. A folder that cannot be read for its lock takes none.
Fault hold_folder_for_replacement(const DosPlace& target, OwnedFd& lock) {
  lock = OwnedFd(retrying([&] {
    return ::openat(target.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  }));
  if (!lock) return Fault{};
  if (retrying([&] { return flock(lock.get(), LOCK_EX | LOCK_NB); }) == 0) return Fault{};
  if (errno == EWOULDBLOCK || errno == EAGAIN) return Fault{FaultKind::SharingViolation, errno};
  if (errno == EINTR) return Fault{FaultKind::Failed, errno};
  return Fault{};
}

// The new file that is to replace `target`, beside it: the old file's
// mode, and its owner where this process may give it.
OwnedFd create_replacement(const DosPlace& target, std::string& name) {
  for (unsigned attempt = 0; attempt < 64; ++attempt) {
    name = replacement_name(target.name, attempt);
    OwnedFd fd(retrying([&] {
      return ::openat(target.folder.get(), name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    }));
    if (!fd && errno == EEXIST) continue;
    if (!fd) return fd;
    struct stat st;
    mode_t keep = 0666;
    if (fstatat(target.folder.get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      keep = st.st_mode & 07777;
      // The owner's file stays the owner's, where this process may say so.
      if (fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
        // Not permitted: the file becomes this process's, as any new one.
      }
    } else {
      mode_t mask = umask(0);
      umask(mask);
      keep &= ~mask;
    }
    fchmod(fd.get(), keep);
    return fd;
  }
  errno = EEXIST;
  return OwnedFd();
}

// How often an open is made again when the file it found has been moved
// away from its name by the time its lock was taken.
constexpr int MOVED_AWAY_RETRIES = 3;

}  // namespace

OpenResult open_replacement(const DosPlace& target, Sharing sharing) {
  OpenResult result;
  OwnedFd lock;
  if (Fault held = hold_folder_for_replacement(target, lock); held.failed()) {
    result.error = held;
    return result;
  }
  struct stat st;
  if (fstatat(target.folder.get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (Fault refused = replace_refused(target, st, sharing); refused.failed()) {
      result.error = refused;
      return result;
    }
  }
  std::string temp;
  OwnedFd fd = create_replacement(target, temp);
  OwnedFd folder(fcntl(target.folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!fd || !folder) {
    result.error = fault_of_open_errno(errno);
    if (fd) ::unlinkat(target.folder.get(), temp.c_str(), 0);
    return result;
  }
  if (sharing == Sharing::DenyWrite) take_sharing_lock(fd.get(), true);
  result.file = std::make_unique<DosFile>(std::move(fd), false, false);
  result.file->replace_folder_ = std::move(folder);
  result.file->replace_temp_ = temp;
  result.file->replace_target_ = target.name;
  result.file->replace_lock_ = std::move(lock);
  return result;
}

bool leads_nowhere(const DosPlace& place) {
  struct stat st;
  return place.through_link &&
         fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENOENT;
}

OpenResult open_place(const DosPlace& place, OpenMode mode, Sharing sharing) {
  OpenResult result;
  if (!place.found()) {
    result.error = place.fault;
    return result;
  }
  // A file is created at its own name, never where a link that leads
  // nowhere points: that link is a file that cannot be opened.
  if (leads_nowhere(place)) {
    result.error = Fault{FaultKind::Failed, ENOENT};
    return result;
  }
  if (mode == OpenMode::ReplaceBinary) return open_replacement(place, sharing);
  bool text =
      mode == OpenMode::ReadText || mode == OpenMode::AppendText || mode == OpenMode::UpdateText;
  // Without waiting: an open of a FIFO would otherwise block until a
  // writer comes.
  int flags = O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case OpenMode::ReadBinary:
    case OpenMode::ReadText:
      flags |= O_RDONLY;
      break;
    case OpenMode::AppendText:
      flags |= O_RDWR | O_CREAT | O_APPEND;
      break;
    case OpenMode::UpdateText:
    case OpenMode::ReplaceBinary:
      flags |= O_RDWR;
      break;
  }
  const bool write_access = mode != OpenMode::ReadBinary && mode != OpenMode::ReadText;
  for (int attempt = 0;; ++attempt) {
    OwnedFd fd = open_at_place(place, flags, 0666);
    if (!fd) {
      result.error = fault_of_place_open(place, errno);
      return result;
    }
    if (!is_regular_file(fd.get())) {
      result.error = Fault{FaultKind::NotAFile};
      return result;
    }
    if (sharing == Sharing::DenyWrite) {
      Fault lock = take_sharing_lock(fd.get(), write_access);
      if (lock.failed()) {
        result.error = lock;
        return result;
      }
      if (!still_at_place(fd.get(), place)) {
        if (attempt < MOVED_AWAY_RETRIES) continue;
        result.error = Fault{FaultKind::SharingViolation, EBUSY};
        return result;
      }
    }
    result.file = std::make_unique<DosFile>(std::move(fd), text, mode == OpenMode::AppendText);
    return result;
  }
}

OpenResult open_host_file(const std::string& host_path, OpenMode mode, Sharing sharing) {
  if (host_path.empty()) return OpenResult{nullptr, Fault{FaultKind::NotFound, ENOENT}};
  return open_place(locate_host_path(host_path), mode, sharing);
}

OpenResult open_memory_file(const std::string& bytes, bool text) {
  OpenResult result;
  OwnedFd fd(memfd_create("ringsec-text", MFD_CLOEXEC));
  if (!fd) {
    result.error = Fault{FaultKind::Failed, errno};
    return result;
  }
  result.file = std::make_unique<DosFile>(std::move(fd), text, false);
  if (!result.file->write(bytes.data(), bytes.size()) || !result.file->seek(0)) {
    result.error = result.file->write_fault();
    result.file.reset();
  }
  return result;
}

}  // namespace platform
