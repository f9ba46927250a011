/*
 * Turns a mail request into a sent message in one of two ways. SendMail checks the address, then
 * looks for an executable sendmail: if there is one, it reads the attachment, builds the MIME text
 * in memory and pipes it to that child; otherwise it passes the fields as arguments to xdg-email
 * through the current launcher. The pipe path writes without blocking and then waits for the
 * child, both against one deadline, and kills the child when that passes. Failures travel back as
 * German texts, with an empty string for success, and no state is kept between calls.
 */
#include "platform/desktop/mailer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "platform/desktop/child_setup.h"
#include "platform/desktop/launcher.h"
#include "platform/rtl/base64.h"

// POSIX leaves this declaration to the program. It stands at global scope because inside the
// namespace it would name a different variable.
extern char** environ;

namespace orvelle::desktop {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCrLf = "\r\n";
// Payload bytes of one RFC 2047 encoded word: "=?UTF-8?B?" + 52 Base64 characters + "?=" is 64 characters, so
// "Subject: " and the first word stay within 78.
constexpr std::size_t kEncodedWordBytes = 39;
// Characters of one RFC 2231 continuation value: " filename*0*=UTF-8''" + 48 + ";" stays within 78.
constexpr std::size_t kContinuationChars = 48;

std::string ProgramNotFound(const std::string& program) { return "Programm »" + program + "« nicht gefunden"; }

std::string ProgramStatus(const std::string& program, int status) {
  return "Programm »" + program + "« endete mit Status " + std::to_string(status);
}

// The regular-file test matters because a directory with search permission also passes
// access(X_OK). A symbolic link is followed, so a link to an executable file counts.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// An empty file gives an empty string, not nullopt, so it is sent as an empty attachment instead
// of being reported as unreadable.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Decides whether a subject may go into the header unencoded. A line break or a byte above 0x7E
// fails the range test, so such text is Base64 encoded and cannot start a header line of its own.
// "=?" is refused because a reader would take it for the start of an encoded word. With 60
// characters, "Subject: " brings the line to 69.
bool IsPlainHeaderText(const std::string& text) {
  if (text.size() > 60 || text.find("=?") != std::string::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a byte that starts none).
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// `text` as RFC 2047 encoded words, folded onto continuation lines; no word splits a UTF-8 sequence.
std::string EncodedWords(const std::string& text) {
  if (IsPlainHeaderText(text)) return text;
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    // Each pass takes as many whole characters as fit in one word. With two-byte characters, 19 of
    // them make 38 bytes; the next would make 40, more than 39, so it opens the following word.
    // The min() keeps a sequence cut off at the end of the text from reaching past it.
    std::size_t end = start;
    while (end < text.size()) {
      const std::size_t next = std::min(text.size(), end + SequenceLength(static_cast<unsigned char>(text[end])));
      if (next - start > kEncodedWordBytes) break;
      end = next;
    }
    if (end == start) end = std::min(text.size(), start + kEncodedWordBytes);  // a malformed run longer than a word
    // The space after the line break marks a continuation of the same header; readers drop the
    // white space between neighbouring encoded words, so the text joins up again.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + rtl::Base64Encode(std::string_view(text).substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

bool IsAttributeChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The Content-Disposition parameters naming `name` (RFC 2231: charset, percent-encoding, continuations).
std::string FileNameParameters(const std::string& name) {
  std::vector<std::string> pieces(1);
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // Room for the longest piece, "%C3" plus its terminator. A character that needs no encoding is
    // already a terminated string of one character.
    char encoded[4] = {static_cast<char>(c), '\0', '\0', '\0'};
    if (!IsAttributeChar(c)) std::snprintf(encoded, sizeof encoded, "%%%02X", c);
    const std::string_view piece(encoded);
    // The test runs on a whole piece, so a percent escape is never split between two values.
    // Sixteen escaped bytes fill one value exactly (16 * 3 = 48); the next byte opens a new one.
    if (pieces.back().size() + piece.size() > kContinuationChars) pieces.emplace_back();
    pieces.back() += piece;
  }
  if (pieces.size() == 1) return " filename*=UTF-8''" + pieces[0];
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += ";\r\n";
    // Only the first value names the charset, and it holds for the numbered values after it. The
    // leading space makes each line a continuation of the Content-Disposition header.
    out += " filename*" + std::to_string(i) + "*=" + (i == 0 ? "UTF-8''" : "") + pieces[i];
  }
  return out;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NewBoundary() {
  // "=" and "_" never occur in Base64 text, so no part can hold a line that starts with this boundary.
  unsigned high = 0;
  // The process id stands in when no random number can be had.
  unsigned low = static_cast<unsigned>(::getpid());
  try {
    std::random_device random;
    high = static_cast<unsigned>(random());
    low = static_cast<unsigned>(random());
  } catch (const std::exception&) {
    high = static_cast<unsigned>(std::time(nullptr));  // no random source: any value serves
  }
  // Two numbers of eight hexadecimal digits each and the terminator.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%08X%08X", high, low);
  return std::string("=_Orvelle_") + hex;
}

// The Date header's text for now: "Fri, 03 May 2024 14:05:09 +0200".
std::string DateHeaderNow() {
  // Fixed English names, since the mail date format requires them and strftime would follow the
  // process's locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  const long offset_minutes = local.tm_gmtoff / 60;
  // Sign and size are split so that the division works on a positive number: an offset of -12600
  // seconds is -210 minutes and prints as "-0330".
  const long zone = std::labs(offset_minutes);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
                local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, offset_minutes < 0 ? '-' : '+', zone / 60, zone % 60);
  return text;
}

// Owns a descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  // A copy would close the same number twice, and by then the number could belong to a descriptor
  // opened elsewhere.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // Forgetting the number makes a second Close, or the destructor after an early Close, do
    // nothing.
    fd_ = -1;
  }

 private:
  int fd_;
};

// Blocks SIGPIPE on this thread while it lives; a SIGPIPE raised meanwhile (a write to a closed pipe) is consumed
// before the old mask returns, unless one was pending already.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    // A SIGPIPE that was pending beforehand belongs to someone else, so the destructor must leave
    // it in place.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  ~SigpipeBlocked() {
    if (!blocked_) return;
    if (!was_pending_) {
      // With a zero timeout sigtimedwait only collects what is already pending and returns at once
      // when there is nothing. This has to come before the mask is restored, or the pending signal
      // would be delivered then, which by default ends the process.
      const timespec zero{};
      while (::sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool was_pending_ = false;
  bool blocked_ = false;
};

// Never negative, because poll takes a negative timeout as "wait forever". The upper bound, about
// twelve days, keeps the value within an int.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

enum class WriteOutcome { Written, Broken, TimedOut, Failed };

// Writes `data` until it is used up, the reader is gone or the deadline passes. The descriptor
// must be non-blocking, otherwise write itself could wait past the deadline. If a pipe takes 65536
// of 100000 bytes, the remaining 34464 stay in `data`, the next write gives EAGAIN, and poll waits
// for room.
WriteOutcome WriteAll(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) return WriteOutcome::Broken;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return WriteOutcome::Failed;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, RemainingMs(deadline));
    if (ready == 0) return WriteOutcome::TimedOut;
    // A closed read end also wakes poll; the next write then reports it as EPIPE.
    if (ready < 0 && errno != EINTR) return WriteOutcome::Failed;
  }
  return WriteOutcome::Written;
}

// Waits until child `pid` ended or `deadline` passed; its wait status, or none (then it still runs).
std::optional<int> WaitForChild(pid_t pid, Clock::time_point deadline) {
  // On failure the syscall returns -1, which Descriptor holds as "none" and which selects the
  // pausing branch below.
  const Descriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    int status = 0;
    // The child is asked for before the clock is looked at, so one that ended just at the deadline
    // still gives its status.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return 0;  // not ours any more: nothing to report
    if (Clock::now() >= deadline) return std::nullopt;
    if (pidfd.get() >= 0) {
      pollfd p{pidfd.get(), POLLIN, 0};
      ::poll(&p, 1, RemainingMs(deadline));
    } else {
      // Kernels before 5.3 have no process descriptors: look again after a short pause.
      timespec pause_spec{0, static_cast<long>(std::chrono::nanoseconds(pause).count())};
      ::nanosleep(&pause_spec, nullptr);
      // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms, so a quick child is noticed early and a
      // slow one costs few wake-ups.
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }
}

// Follows the shell's convention: a child killed by SIGKILL (9) counts as 137.
int ExitStatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 255;
}

std::string SendThroughSendmail(const std::string& message, const MailerOptions& options) {
  const std::string& program = options.sendmail_path;
  int pipe_fds[2] = {-1, -1};
  // Close-on-exec keeps the write end out of the child. A sendmail holding its own copy would
  // never see the end of its input.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return ProgramNotFound(program);
  Descriptor read_end(pipe_fds[0]);
  Descriptor write_end(pipe_fds[1]);

  // The message on standard input; nothing else of this process stays open in sendmail.
  const ChildSetup setup(read_end.get());
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-t"),
                             const_cast<char*>("-oi"), nullptr};
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the configured path is used as it stands, with no search in
  // PATH.
  const int spawned = setup.error() != 0 ? setup.error()
                                         : ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(),
                                                         argv.data(), environ);
  if (spawned != 0) return ProgramNotFound(program);
  // With this copy gone the child is the only reader, so its early end shows up as EPIPE instead
  // of a full pipe that stalls until the deadline.
  read_end.Close();

  // One deadline for writing and waiting together: if writing takes 100 of 120 seconds, 20 are
  // left for sendmail to end.
  const Clock::time_point deadline = Clock::now() + options.sendmail_timeout;
  WriteOutcome outcome = WriteOutcome::Failed;
  {
    const SigpipeBlocked no_sigpipe;
    const int flags = ::fcntl(write_end.get(), F_GETFL);
    if (flags >= 0 && ::fcntl(write_end.get(), F_SETFL, flags | O_NONBLOCK) == 0) {
      outcome = WriteAll(write_end.get(), message, deadline);
    }
    // Closing is what tells sendmail that the message is complete, so it must happen before the
    // wait below.
    write_end.Close();
  }
  std::optional<int> status;
  if (outcome != WriteOutcome::TimedOut) status = WaitForChild(pid, deadline);
  // Reached when writing timed out or the child outlived the deadline. It has not been reaped yet,
  // so `pid` still names it, and SIGKILL cannot be caught, so the blocking waitpid ends soon.
  if (!status) {
    ::kill(pid, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    return "Zeitüberschreitung";
  }
  const int exit_status = ExitStatusOf(*status);
  // Status 0 alone is not success: a sendmail that ends with 0 after reading half the message
  // leaves the outcome at Broken and is reported with "Status 0".
  if (exit_status != 0 || outcome != WriteOutcome::Written) return ProgramStatus(program, exit_status);
  return {};
}

}  // namespace

bool IsAcceptableMailAddress(const std::string& address) {
  // xdg-email gets the address as a bare argument, where a leading "-" would read as an option.
  if (address.empty() || address[0] == '-') return false;
  for (const char c : address) {
    // Compared as unsigned: where char is signed, the bytes of "ä" would be negative and be
    // refused as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

std::string BuildMailMessage(const MailRequest& request, const std::string& attachment, const std::string& date) {
  const std::string boundary = NewBoundary();
  std::string m;
  // The address goes in unencoded and is not checked here; SendMail has already refused control
  // characters, so it holds no line break that could begin another header.
  m += "To: " + request.to + kCrLf;
  m += "Subject: " + EncodedWords(request.subject) + kCrLf;
  m += "Date: " + date + kCrLf;
  m += std::string("MIME-Version: 1.0") + kCrLf;
  m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCrLf;
  // The empty line ends the headers; each part below has one after its own headers for the same
  // reason.
  m += kCrLf;
  m += "--" + boundary + kCrLf;
  m += std::string("Content-Type: text/plain; charset=UTF-8") + kCrLf;
  m += std::string("Content-Transfer-Encoding: base64") + kCrLf;
  m += kCrLf;
  m += rtl::Base64EncodeLines(request.body) + kCrLf;
  m += "--" + boundary + kCrLf;
  m += std::string("Content-Type: application/octet-stream") + kCrLf;
  m += std::string("Content-Transfer-Encoding: base64") + kCrLf;
  m += std::string("Content-Disposition: attachment;") + kCrLf;
  // The parameters begin with a space, which folds them onto the Content-Disposition line above.
  m += FileNameParameters(BaseName(request.attachment_path)) + kCrLf;
  m += kCrLf;
  m += rtl::Base64EncodeLines(attachment) + kCrLf;
  m += "--" + boundary + "--" + kCrLf;
  return m;
}

std::string SendMail(const MailRequest& request, const MailerOptions& options) {
  try {
    if (!IsAcceptableMailAddress(request.to)) return "Ungültige Empfängeradresse";
    // Decides the route before the attachment is touched, so an unreadable file is reported only
    // on the sendmail route; xdg-email is just given its path.
    if (IsExecutableFile(options.sendmail_path)) {
      const std::optional<std::string> attachment = ReadWholeFile(request.attachment_path);
      if (!attachment) return "Datei »" + request.attachment_path + "« nicht lesbar";
      return SendThroughSendmail(BuildMailMessage(request, *attachment, DateHeaderNow()), options);
    }
    const int rc = CurrentLauncher().Spawn({options.xdg_email_path, "--utf8", "--subject", request.subject, "--body",
                                            request.body, "--attach", request.attachment_path, request.to});
    return rc == 0 ? std::string() : ProgramNotFound(options.xdg_email_path);
  } catch (const std::bad_alloc&) {
    return "Nicht genug Arbeitsspeicher";
  }
}

}  // namespace orvelle::desktop
