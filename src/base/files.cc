#include "base/files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/line_marks.h"
#include "base/run_error.h"
#include "base/texts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelpod {

namespace {

// Writing is held back until this much has gathered (or the file is
// closed).
inline constexpr std::size_t kWriteBlock = 512;

// An appending open looks for a Ctrl-Z in this many bytes at the end.
inline constexpr std::int64_t kCtrlZSearch = 128;

bool StopsTheScan(char c) { return c == kCarriageReturn || c == 0 || c == kCtrlZ; }

// The first byte in [from, to) that stops the scan of a line: a carriage
// return, a NUL or a Ctrl-Z, or `to` when there is none.
#if defined(__SSE2__)
// Sixteen bytes at a time, compared with all three at once.
const char* NextStop(const char* from, const char* to) {
  const __m128i carriage_return = _mm_set1_epi8(kCarriageReturn);
  const __m128i nul = _mm_setzero_si128();
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  const char* p = from;
  while (to - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return), _mm_cmpeq_epi8(bytes, nul)),
        _mm_cmpeq_epi8(bytes, ctrl_z));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
  for (; p < to; ++p) {
    if (StopsTheScan(*p)) return p;
  }
  return to;
}
#else
// Every stop is below 32, so eight bytes at a time are passed over when
// none of them is.
const char* NextStop(const char* from, const char* to) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const char* p = from;
  while (to - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    // some byte of the word is below 32 (exact for the lowest such byte)
    std::uint64_t low = (word - kOnes * 32) & ~word & kHighs;
    if (low == 0) {
      p += 8;
      continue;
    }
    const char* end = p + 8;
    for (; p < end; ++p) {
      if (StopsTheScan(*p)) return p;
    }
  }
  for (; p < to; ++p) {
    if (StopsTheScan(*p)) return p;
  }
  return to;
}
#endif

// The patterns of one PassOverLines.
struct Beginnings {
  std::initializer_list<std::string_view> patterns;
  MarkBytes marks;
};

// Whether the line that begins at `at` may begin, after its spaces, with a
// pattern: true when it does, and when the window ends before that can be
// told. A NUL among the bytes looked at never equals a pattern's byte; the
// NUL is a mark of its own, so its line is never passed over.
bool MayBeginSo(const char* window, std::size_t at, std::size_t filled,
                const Beginnings& beginnings) {
  std::size_t from = at;
  while (from < filled && window[from] == ' ') ++from;
  for (std::string_view pattern : beginnings.patterns) {
    std::size_t i = 0;
    for (; i < pattern.size(); ++i) {
      if (from + i >= filled) return true;
      if (AsciiUpper(window[from + i]) != pattern[i]) break;
    }
    if (i == pattern.size()) return true;
  }
  return false;
}

// Where the next line begins after the carriage return at `cr`, which ends
// a line: behind it, and behind a line feed right behind it.
std::size_t AfterLineEnd(const char* window, std::size_t cr, std::size_t filled) {
  std::size_t next = cr + 1;
  if (next < filled && window[next] == kLineFeed) ++next;
  return next;
}

// The last carriage return in [from, to), or `to` when there is none; the
// C library's search goes many bytes at a time.
std::size_t LastLineEnd(const char* window, std::size_t from, std::size_t to) {
  const void* cr = ::memrchr(window + from, kCarriageReturn, to - from);
  return cr == nullptr ? to : static_cast<std::size_t>(static_cast<const char*>(cr) - window);
}

// Where the line that holds byte `at` begins, when a line begins at `start`
// and every carriage return in [start, at) ends a line.
std::size_t LineHolding(const char* window, std::size_t start, std::size_t at) {
  std::size_t cr = LastLineEnd(window, start, at);
  if (cr == at) return start;
  return AfterLineEnd(window, cr, at);
}

// No line passed over is longer than 32,000 bytes, nor than a text may
// be: in every piece this long that begins with a line, the line and its
// carriage return, a line ends.
inline constexpr std::size_t kPassOverPiece = 32000 + 1;

// Passes over the lines of window[start, filled), a line beginning at
// `start`: the place of the first line not passed over, or `filled` when
// the window is used up at the end of a line. With `gone`, the line at
// `start` is one whose beginning lay in the windows before, `gone` bytes in
// front of `start`, and told that it is passed over; the byte at `start` is
// its own and has been looked at. `goes_on`, when given, tells whether the
// line at the place returned is one that the window ends in (or whose
// carriage return is the window's last byte), with nothing in it that stops
// passing over as far as the window holds it.
std::size_t PassOver(const char* window, std::size_t start, std::size_t filled,
                     const Beginnings& beginnings, std::size_t gone = 0,
                     bool* goes_on = nullptr) {
  if (goes_on != nullptr) *goes_on = false;
  if (start >= filled) return filled;
  std::size_t line = start;
  // the line at `line` began `gone` bytes before it
  bool begun_before = gone > 0;
  if (!begun_before) {
    char c = window[line];
    // a line feed here belongs to the line (the one behind a line end went
    // with it), so a carriage return behind it may be data
    if (c == 0 || c == kCtrlZ || c == kLineFeed || MayBeginSo(window, line, filled, beginnings)) {
      return line;
    }
  }
  if (gone >= kPassOverPiece) return line;  // a line longer than the piece
  // the end of the piece that begins with the line at `line`
  std::size_t piece_end = line + (kPassOverPiece - gone);
  const char* end = window + filled;
  const char* p = NextMark(window + line + 1, end, beginnings.marks);
  for (;;) {
    std::size_t at = static_cast<std::size_t>(p - window);
    // Up to the mark, piece by piece: each begins behind the last line
    // end of the one before (the last one of the window is left to its
    // end).
    while (at >= piece_end && piece_end < filled) {
      std::size_t cr = LastLineEnd(window, line, piece_end);
      if (cr == piece_end) return line;  // a line longer than the piece
      line = AfterLineEnd(window, cr, filled);
      begun_before = false;
      piece_end = line + kPassOverPiece;
    }
    if (p == end) break;
    char here = *p;
    if (here == 0 || here == kCtrlZ || (here == kLineFeed && p[-1] != kCarriageReturn)) {
      return LineHolding(window, line, at);
    }
    // a line feed behind a carriage return goes with it and begins no line
    if (here != kLineFeed) {
      // the first byte of a pattern: a line begins in front of its spaces?
      std::size_t begin = at;
      while (begin > line && window[begin - 1] == ' ') --begin;
      bool begins;
      if (begin > line) {
        char before = window[begin - 1];
        begins = before == kCarriageReturn ||
                 (before == kLineFeed && begin >= line + 2 && window[begin - 2] == kCarriageReturn);
      } else {
        begins = !begun_before;
      }
      if (begins && MayBeginSo(window, begin, filled, beginnings)) return begin;
    }
    p = NextMark(p + 1, end, beginnings.marks);
  }
  // At the end of the window: the line that goes on in the next one is
  // left to the caller, and so is a line whose carriage return is the last
  // byte, since a line feed that belongs to it may follow.
  std::size_t cr = LastLineEnd(window, line, filled);
  if (goes_on != nullptr) *goes_on = true;
  if (cr == filled) return line;
  return cr + 1 == filled ? LineHolding(window, line, cr) : AfterLineEnd(window, cr, filled);
}

// Where the next line begins when the line that begins at `at` is read as
// the window holds it: it holds no NUL and no Ctrl-Z, a carriage return in
// the window ends it, not as the window's last byte (a line feed that goes
// with it may follow), and not right behind a line feed of the line (which
// makes it data). Otherwise `at`.
std::size_t PlainLineEnd(const char* window, std::size_t at, std::size_t filled) {
  const char* begin = window + at;
  const char* end = window + std::min(filled, at + kPassOverPiece);
  const char* stop = NextStop(begin, end);
  if (stop == end || *stop != kCarriageReturn) return at;
  if (stop > begin && stop[-1] == kLineFeed) return at;
  std::size_t cr = static_cast<std::size_t>(stop - window);
  if (cr + 1 == filled) return at;
  return AfterLineEnd(window, cr, filled);
}

// Reads go to a page boundary: the host's copy into a window that does not
// start on a 64-byte boundary runs several times slower on some processors,
// and one on a 64-byte boundary inside a page still costs a scan of 100 MB
// a tenth more. The window is cut from a block a little larger than it,
// which is what is freed.
inline constexpr std::size_t kWindowAlignment = 4096;

// In front of where a window's reads go lies room for the start of a line
// that the read before left unfinished, carried over so that passing over
// goes on across the reads: in a full window, as much as a line passed over
// may hold; in an early one, which a look-up that ends early reads, a page
// (a longer line is left to ReadLine there). Memory in the room is touched
// only when a line is carried.
inline constexpr std::size_t kCarryRoom =
    (kPassOverPiece + kWindowAlignment - 1) / kWindowAlignment * kWindowAlignment;
inline constexpr std::size_t kEarlyCarryRoom = 4096;
static_assert(kCarryRoom % kWindowAlignment == 0 && kEarlyCarryRoom % kWindowAlignment == 0,
              "reads start on the boundary");

constexpr std::size_t RoomFor(std::size_t size) {
  return size >= kReadBlockSize ? kCarryRoom : kEarlyCarryRoom;
}

class Window {
 public:
  Window() = default;
  // Room for a carried line (as RoomFor says) and `size` bytes read
  // behind it.
  explicit Window(std::size_t size) : Window(std::unique_ptr<char[]>(new char[BlockSize(size)])) {}
  // The same in a block of BlockSize(size) bytes made before.
  explicit Window(std::unique_ptr<char[]> block) : block_(std::move(block)) {
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block_.get());
    start_ = block_.get() + (-at & (kWindowAlignment - 1));
  }
  static std::size_t BlockSize(std::size_t size) {
    return RoomFor(size) + size + kWindowAlignment - 1;
  }
  char* get() const { return start_; }
  char& operator[](std::size_t i) const { return start_[i]; }
  // The block, given up.
  std::unique_ptr<char[]> Release() {
    start_ = nullptr;
    return std::move(block_);
  }

 private:
  std::unique_ptr<char[]> block_;
  char* start_ = nullptr;
};

// A name that can tell when two names designate the same file: the host
// directories and the parts, without regard to case, as the host looks
// them up.
std::string SameFileKey(const HostPath& path) {
  std::string key;
  for (std::string_view component : HostComponents(path.base)) {
    key += '/';
    key += component;
  }
  for (const std::string& part : path.parts) {
    key += '/';
    key += part;
  }
  for (char& c : key) c = AsciiUpper(c);
  return key;
}

}  // namespace

struct FileTable::OpenEntry {
  FileMode mode = FileMode::ForInput;
  std::string key;  // SameFileKey of the name
  int handle = -1;

  // ForInput: a window on the file, and whether the data has ended.
  // ForOutput and ForAppend: the bytes not yet given to the host.
  std::vector<char> buffer;
  // ForInput: the window itself, left uninitialised (it is only ever read
  // where it has been filled): memory is touched only as far as reads
  // reach. `window_size` is what one read asks for, up to `capacity`; a
  // read goes behind the window's room.
  Window window;
  std::size_t capacity = 0;
  std::size_t room = kEarlyCarryRoom;
  std::size_t window_size = 0;
  std::size_t position = kEarlyCarryRoom;  // next byte of the window
  std::size_t filled = kEarlyCarryRoom;    // the end of the bytes that hold data
  std::int64_t next_read = 0;
  bool ended = false;
  // PassOverLines: a line passed over in part, of which only the last byte
  // read is kept, at `position`; where it begins in the file, to be read
  // again should it turn out not to be passed over, and how many of its
  // bytes lie in front of `position`.
  bool in_line = false;
  std::int64_t line_begins_at = 0;
  std::size_t line_gone = 0;

  // ForOutput and ForAppend: where the buffered bytes go.
  std::int64_t write_at = 0;
  // Held under a lock: buffered text goes out whole or not at all.
  bool whole = false;

  // Moves the window on; false at the physical end of the file. Only when
  // the window is used up.
  bool Fill(HostFiles& host) { return ReadOn(host, 0); }

  // Carries the last line of the window, unfinished there, to the front of
  // the next read and reads on behind it: false at the physical end of the
  // file, the line then left where it stands. Only when the window's last
  // read was whole (no other read could be sooner), and the line fits in
  // the room.
  bool CarryOn(HostFiles& host) {
    std::size_t carried = filled - position;
    if (filled - room != window_size || carried > room) return false;
    return ReadOn(host, carried);
  }

  // Carries the line at `position` on when the window ends before it does:
  // no carriage return in it, or only as its last byte, which a line feed
  // in the next read may go with.
  bool CarryOnUnfinished(HostFiles& host) {
    std::size_t rest = filled - position;
    if (rest > 1 && std::memchr(window.get() + position, kCarriageReturn, rest - 1) != nullptr) {
      return false;
    }
    return CarryOn(host);
  }

  // Whether the line at `position`, which the window ends in, may be passed
  // over without carrying all of it: its beginning tells that it is passed
  // over, and the window's last read was whole (a later one may be short).
  bool MayPassOverInPart(const Beginnings& beginnings) const {
    return filled - room == window_size && !MayBeginSo(window.get(), position, filled, beginnings);
  }

  // Goes on with that line as a line passed over in part (or with the line
  // passed over in part, which the window ends in too): false when the file
  // ends in it, which is then read again.
  bool PassOverInPart(HostFiles& host) {
    if (!in_line) {
      in_line = true;
      line_begins_at = next_read - static_cast<std::int64_t>(filled - position);
      line_gone = 0;
    }
    line_gone += filled - 1 - position;
    position = filled - 1;
    return CarryOnInLine(host);
  }

  // Carries the last byte of the line passed over in part on, which the
  // next bytes are looked at behind; the line is read again when the file
  // ends in it.
  bool CarryOnInLine(HostFiles& host) {
    if (CarryOn(host)) return true;
    ReadLineAgain(host);
    return false;
  }

  // Reads the line passed over in part again, from its beginning, for
  // ReadLine.
  void ReadLineAgain(HostFiles& host) {
    in_line = false;
    next_read = line_begins_at;
    position = filled = room;
    ReadOn(host, 0);
  }

  // Reads the next bytes of the file behind the last `carried` bytes of the
  // window, which go in front of them.
  bool ReadOn(HostFiles& host, std::size_t carried) {
    const char* kept = window.get() + filled - carried;
    // A window that has been filled whole is too small for this file: the
    // next one is larger, up to the full block, whose room is no smaller.
    if (filled - room == window_size) {
      window_size = next_read >= kFullWindowsFrom ? kReadBlockSize : kEarlyWindowSize;
      if (window_size > capacity) {
        Window larger(window_size);
        room = RoomFor(window_size);
        std::memcpy(larger.get() + room - carried, kept, carried);
        capacity = window_size;
        window = std::move(larger);
        kept = nullptr;
      }
    }
    if (kept != nullptr) std::memmove(window.get() + room - carried, kept, carried);
    position = room - carried;
    std::size_t got = host.ReadAt(handle, next_read, window.get() + room, window_size);
    next_read += static_cast<std::int64_t>(got);
    filled = room + got;
    return got > 0;
  }

  // No byte left, or the next byte is a Ctrl-Z; once ended, always ended.
  bool AtEnd(HostFiles& host) {
    if (ended) return true;
    if (position == filled && !Fill(host)) {
      ended = true;
    } else if (window[position] == kCtrlZ) {
      ended = true;
    }
    return ended;
  }

  // Text that fills the buffer goes out at once, together with what was
  // held, in one write; a file written whole keeps everything until it is
  // closed.
  void Write(HostFiles& host, std::string_view bytes) {
    if (!whole && buffer.empty() && bytes.size() >= kWriteBlock) {
      Put(host, bytes.data(), bytes.size());  // straight from the text
      return;
    }
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    if (!whole && buffer.size() >= kWriteBlock) Flush(host);
  }

  // Gives the buffered bytes to the host, as Put does; in a file written
  // whole, what the host took of a refused write is taken back instead.
  void Flush(HostFiles& host) {
    if (buffer.empty()) return;
    std::int64_t at = write_at;
    std::int64_t count = static_cast<std::int64_t>(buffer.size());
    if (!whole) {
      try {
        Put(host, buffer.data(), buffer.size());
      } catch (const RunError&) {
        buffer.clear();
        throw;
      }
      buffer.clear();
      return;
    }
    std::int64_t size_before = host.Size(handle);
    std::string overwritten = ReadRange(host, at, std::min(size_before, at + count));
    try {
      host.WriteAt(handle, at, buffer.data(), static_cast<std::size_t>(count));
    } catch (const RunError&) {
      buffer.clear();
      PutBack(host, at, size_before, overwritten);
      write_at = at;
      throw;
    }
    buffer.clear();
    write_at = at + count;
  }

  // Writes bytes where the file's writing stands. When the host refuses,
  // what it took stays in the file, the rest is lost with the failure, and
  // later writing goes on behind what the file holds.
  void Put(HostFiles& host, const char* bytes, std::size_t count) {
    std::int64_t at = write_at;
    std::int64_t end = at + static_cast<std::int64_t>(count);
    try {
      host.WriteAt(handle, at, bytes, count);
    } catch (const RunError&) {
      write_at = std::clamp(host.Size(handle), at, end);
      throw;
    }
    write_at = end;
  }

  // The bytes of the file in [from, to).
  std::string ReadRange(HostFiles& host, std::int64_t from, std::int64_t to) {
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(0, to - from)), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      std::size_t n = host.ReadAt(handle, from + static_cast<std::int64_t>(got),
                                  bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    bytes.resize(got);
    return bytes;
  }

  // Cuts the file back to its old size and writes back the bytes that a
  // refused write overwrote, neither of which needs room the disk lacks.
  // The failure already in hand is the one reported; one in putting back
  // is passed over.
  void PutBack(HostFiles& host, std::int64_t at, std::int64_t size_before,
               const std::string& overwritten) {
    try {
      host.Truncate(handle, size_before);
      if (!overwritten.empty()) host.WriteAt(handle, at, overwritten.data(), overwritten.size());
    } catch (const RunError&) {
    }
  }

  // Writes out what is buffered and gives the handle back, whatever happens;
  // the failure of writing out, if any.
  std::optional<RunError> Close(HostFiles& host) {
    std::optional<RunError> failure;
    try {
      if (mode != FileMode::ForInput) Flush(host);  // an input window is no output
    } catch (const RunError& e) {
      failure = e;
    }
    try {
      host.Close(handle);  // a write that failed late shows here
    } catch (const RunError& e) {
      if (!failure) failure = e;
    }
    return failure;
  }
};

FileTable::FileTable(HostFiles& host) : host_(host) {}

FileTable::~FileTable() {
  for (std::unique_ptr<OpenEntry>& entry : entries_) {
    if (!entry) continue;
    try {
      host_.Close(entry->handle);
    } catch (const RunError&) {
      // nothing is written here, so nothing is lost
    }
  }
}

FileTable::OpenEntry& FileTable::Entry(int number) {
  if (number < 1 || number > kHighestFileNumber || !entries_[number]) {
    throw RunError(kBadFileNameOrNumber);
  }
  return *entries_[number];
}

FileName FileTable::Rules(std::string_view name) {
  return ApplyFileNameRules(name, host_.WorkingDirectory());
}

void FileTable::OpenFile(std::string_view name, int number, FileMode mode,
                         bool hold_lock) {
  if (number < 1 || number > kHighestFileNumber) throw RunError(kBadFileNameOrNumber);
  if (entries_[number]) throw RunError(kFileAlreadyOpen);
  if (name.empty()) throw RunError(kBadFileNameOrNumber);
  FileName file = Rules(name);
  if (file.has_wildcard) throw RunError(kBadFileName);
  // a name without parts is a directory, never a file
  if (file.path.parts.empty()) throw RunError(kPathFileAccessError);

  // the same file twice only when both openings read it
  std::string key = SameFileKey(file.path);
  for (const std::unique_ptr<OpenEntry>& other : entries_) {
    if (other && other->key == key &&
        !(mode == FileMode::ForInput && other->mode == FileMode::ForInput)) {
      throw RunError(kFileAlreadyOpen);
    }
  }

  auto entry = std::make_unique<OpenEntry>();
  entry->mode = mode;
  entry->key = std::move(key);
  if (mode == FileMode::ForInput) {
    // A file starts with a small window, which grows as it is read.
    // The early windows share one block: the first read fills only the
    // start of it.
    entry->window_size = kFirstWindowSize;
    entry->capacity = kEarlyWindowSize;
    entry->window = spare_block_ ? Window(std::move(spare_block_)) : Window(entry->capacity);
    entry->handle = host_.OpenForReading(file.path);
  } else {
    entry->buffer.reserve(kWriteBlock);
    WriteStart start = mode == FileMode::ForOutput ? WriteStart::kEmptied : WriteStart::kKept;
    entry->handle = host_.OpenForWriting(file.path, start, hold_lock);
    entry->whole = hold_lock;
  }
  if (mode == FileMode::ForAppend) {
    try {
      entry->write_at = AppendingStart(*entry);
    } catch (const RunError&) {
      try {
        host_.Close(entry->handle);
      } catch (const RunError&) {
        // the failure in hand is the one reported
      }
      throw;
    }
  }
  entries_[number] = std::move(entry);
}

std::int64_t FileTable::AppendingStart(OpenEntry& entry) {
  // the first Ctrl-Z of the last 128 bytes, which the new text overwrites,
  // or the end of the file
  std::int64_t size = host_.Size(entry.handle);
  std::int64_t from = std::max<std::int64_t>(0, size - kCtrlZSearch);
  char tail[kCtrlZSearch];
  std::size_t wanted = static_cast<std::size_t>(size - from);
  std::size_t got = 0;
  while (got < wanted) {
    std::size_t n = host_.ReadAt(entry.handle, from + static_cast<std::int64_t>(got),
                                 tail + got, wanted - got);
    if (n == 0) break;
    got += n;
  }
  const void* ctrl_z = std::memchr(tail, kCtrlZ, got);
  std::size_t at = ctrl_z ? static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - tail) : got;
  return from + static_cast<std::int64_t>(at);
}

Text FileTable::ReadLine(int number) {
  Text line;
  ReadLine(number, line);
  return line;
}

void FileTable::ReadLine(int number, Text& line) {
  OpenEntry& entry = Entry(number);
  if (entry.mode != FileMode::ForInput) throw RunError(kInputPastEndOfFile);
  if (entry.AtEnd(host_)) throw RunError(kInputPastEndOfFile);
  line.clear();
  for (;;) {
    if (entry.position == entry.filled && !entry.Fill(host_)) {
      entry.ended = true;  // a last line without a line end comes back whole
      return;
    }
    const char* begin = entry.window.get() + entry.position;
    const char* end = entry.window.get() + entry.filled;
    const char* stop = NextStop(begin, end);
    std::size_t count = static_cast<std::size_t>(stop - begin);
    if (line.size() + count > static_cast<std::size_t>(kMaxTextLength)) {
      throw RunError(kIllegalFunctionCall);
    }
    line.append(begin, count);
    entry.position += count;
    if (stop == end) continue;

    char c = *stop;
    if (c == 0) {  // a NUL is dropped
      ++entry.position;
      continue;
    }
    if (c == kCtrlZ) {  // the data ends; the Ctrl-Z stays unread
      entry.ended = true;
      return;
    }
    ++entry.position;
    // a carriage return right behind a line feed of this line is data
    if (!line.empty() && line.back() == kLineFeed) {
      if (line.size() + 1 > static_cast<std::size_t>(kMaxTextLength)) {
        throw RunError(kIllegalFunctionCall);
      }
      line += c;
      continue;
    }
    // any other carriage return ends the line; a line feed behind it goes too
    if (entry.position == entry.filled && !entry.Fill(host_)) {
      entry.ended = true;
      return;
    }
    if (entry.window[entry.position] == kLineFeed) ++entry.position;
    return;
  }
}

void FileTable::PassOverLines(int number,
                              std::initializer_list<std::string_view> beginnings) {
  PassOverLinesTo(number, beginnings, nullptr);
}

void FileTable::PassOverLines(int number, std::initializer_list<std::string_view> beginnings,
                              const std::function<void(std::string_view)>& passed) {
  PassOverLinesTo(number, beginnings, &passed);
}

void FileTable::PassOverLinesTo(int number, std::initializer_list<std::string_view> beginnings,
                                const std::function<void(std::string_view)>* passed) {
  OpenEntry& entry = Entry(number);
  if (entry.mode != FileMode::ForInput) throw RunError(kBadFileMode);
  // one or two patterns, none of them empty (every line begins with
  // nothing); for any other call nothing is passed over
  if (beginnings.size() == 0 || beginnings.size() > 2) return;
  for (std::string_view pattern : beginnings) {
    if (pattern.empty()) return;
  }
  Beginnings wanted{beginnings, MarksOf(beginnings)};
  // Lines are handed over whole, so only without `passed` is a line that
  // goes on in the next read passed over in part.
  bool in_part = passed == nullptr;
  while (!entry.AtEnd(host_)) {
    std::size_t from = entry.position;
    bool goes_on = false;
    entry.position = PassOver(entry.window.get(), entry.position, entry.filled, wanted,
                              entry.in_line ? entry.line_gone : 0, &goes_on);
    if (entry.in_line && entry.position == from) {
      // the line passed over in part goes on, or is not passed over
      if (goes_on && entry.PassOverInPart(host_)) continue;
      if (!goes_on) entry.ReadLineAgain(host_);
      return;
    }
    entry.in_line = false;
    if (passed != nullptr && entry.position > from) {
      (*passed)(std::string_view(entry.window.get() + from, entry.position - from));
    }
    if (entry.position == entry.filled) continue;
    if (in_part && goes_on && entry.MayPassOverInPart(wanted)) {
      if (entry.PassOverInPart(host_)) continue;
      return;
    }
    if (!entry.CarryOnUnfinished(host_)) return;
  }
}

bool FileTable::TakePlainLines(int number, std::initializer_list<std::string_view> beginnings,
                               const std::function<void(std::string_view)>& lines) {
  OpenEntry& entry = Entry(number);
  if (entry.mode != FileMode::ForInput) throw RunError(kBadFileMode);
  if (beginnings.size() == 0 || beginnings.size() > 2) return !entry.AtEnd(host_);
  for (std::string_view pattern : beginnings) {
    if (pattern.empty()) return !entry.AtEnd(host_);
  }
  Beginnings wanted{beginnings, MarksOf(beginnings)};
  while (!entry.AtEnd(host_)) {
    const char* window = entry.window.get();
    std::size_t from = entry.position;
    // The first line of a stretch is taken whenever it is plain, whatever it
    // begins with, and the lines behind it are passed over as far as they
    // can be. A line that is not plain is never passed over either, so it
    // is left to ReadLine.
    std::size_t at = PlainLineEnd(window, from, entry.filled);
    if (at == from) {
      if (entry.CarryOnUnfinished(host_)) continue;
      return true;
    }
    at = PassOver(window, at, entry.filled, wanted);
    lines(std::string_view(window + from, at - from));
    entry.position = at;
  }
  return false;
}

bool FileTable::AtEndOfFile(int number) {
  OpenEntry& entry = Entry(number);
  if (entry.mode != FileMode::ForInput) throw RunError(kBadFileMode);
  return entry.AtEnd(host_);
}

void FileTable::WriteLine(int number, std::string_view text) {
  OpenEntry& entry = Entry(number);
  if (entry.mode == FileMode::ForInput) throw RunError(kBadFileMode);
  entry.Write(host_, text);
  entry.Write(host_, "\r\n");
}

void FileTable::WriteText(int number, std::string_view text) {
  OpenEntry& entry = Entry(number);
  if (entry.mode == FileMode::ForInput) throw RunError(kBadFileMode);
  entry.Write(host_, text);
}

void FileTable::CloseNumber(int number, std::optional<RunError>& first) {
  if (number < 1 || number > kHighestFileNumber || !entries_[number]) return;
  OpenEntry& entry = *entries_[number];
  std::optional<RunError> failure = entry.Close(host_);
  if (entry.mode == FileMode::ForInput && entry.capacity == kEarlyWindowSize && !spare_block_) {
    spare_block_ = entry.window.Release();
  }
  entries_[number].reset();
  if (failure && !first) first = failure;
}

void FileTable::CloseFiles(std::initializer_list<int> numbers) {
  std::optional<RunError> first;
  for (int number : numbers) CloseNumber(number, first);
  if (first) throw *first;
}

void FileTable::CloseAllFiles() {
  std::optional<RunError> first;
  for (int number = 1; number <= kHighestFileNumber; ++number) CloseNumber(number, first);
  if (first) throw *first;
}

Text FileTable::FindFile(std::string_view name) {
  FileName file = Rules(name);
  // a wildcard is taken literally and matches nothing; a directory is no file
  if (file.has_wildcard || file.path.parts.empty()) return Text();
  return host_.IsOrdinaryFile(file.path) ? file.name_part : Text();
}

void FileTable::DeleteFile(std::string_view name) {
  FileName file = Rules(name);
  if (file.has_wildcard || file.path.parts.empty()) throw RunError(kFileNotFound);
  std::string key = SameFileKey(file.path);
  for (const std::unique_ptr<OpenEntry>& entry : entries_) {
    if (entry && entry->key == key) throw RunError(kFileAlreadyOpen);
  }
  host_.Remove(file.path);
}

}  // namespace kelpod
