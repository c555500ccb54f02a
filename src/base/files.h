#pragma once

// The file table: text files addressed by the numbers 1 to 255, on top of a
// HostFiles. It holds the only file state of a run.
//
// Reading follows the text rules: a carriage return ends a line, a lone line
// feed never does, a NUL is dropped, a Ctrl-Z (26) ends the data. Writing is
// buffered; the buffer goes to the host when it fills and when the file is
// closed, and what the host took before a failure stays in the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "base/file_names.h"
#include "base/host.h"
#include "base/run_error.h"
#include "base/texts.h"

namespace kelpod {

enum class FileMode { ForInput, ForOutput, ForAppend };

inline constexpr int kHighestFileNumber = 255;

// Reading goes to the host in windows that grow with the file: the first
// read is at most kFirstWindowSize, the next ones kEarlyWindowSize, and once
// kFullWindowsFrom bytes of the file have been read, kReadBlockSize. A
// look-up that ends early thus touches little memory (a page of memory
// touched costs about what a read does), and a long scan reads in full
// blocks.
inline constexpr std::size_t kFirstWindowSize = 16 * 1024;
inline constexpr std::size_t kEarlyWindowSize = 16 * 1024;
inline constexpr std::size_t kReadBlockSize = 128 * 1024;
inline constexpr std::int64_t kFullWindowsFrom = 256 * 1024;

class FileTable {
 public:
  explicit FileTable(HostFiles& host);
  ~FileTable();  // gives every handle back; writes nothing
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Opens `name` as file `number`.
  //  ForInput: the file must exist; read from the start.
  //  ForOutput: created or emptied.
  //  ForAppend: created when missing; otherwise writing starts at the first
  //    Ctrl-Z within the last 128 bytes, or at the end when there is none.
  // With `hold_lock` (appending only) the opening waits for an exclusive
  // lock on the file and holds it until the file is closed, and what is
  // written to it is held until the file is closed and then reaches the
  // file in one write, whole or not at all: when the host refuses part of
  // it, the file is put back as it was.
  // Raises 52 for a number outside 1 to 255 or an empty name, 55 for a number
  // in use or a file already open (unless both openings are ForInput), 64 for
  // a bad name or a wildcard, 68 for a missing drive, and the host's failures
  // (53, 61, 67, 70, 75, 76).
  void OpenFile(std::string_view name, int number, FileMode mode,
                bool hold_lock = false);

  // The next line of a file open ForInput.
  // Raises 62 at the end of the data or on a file open for writing, 52 for a
  // number not open, 5 for a line past 32,767 bytes, 75 for a refused read.
  Text ReadLine(int number);
  // The same, into `line` (whose storage is reused).
  void ReadLine(int number, Text& line);

  // Passes over the next lines of a file open ForInput that certainly do
  // not begin, after their leading spaces, with any of `beginnings` (upper
  // case; the letters a to z of a line count as upper case). They are read
  // as ReadLine reads them and dropped where they lie in the read window,
  // never copied. It stops in front of the first line that does begin so,
  // and may stop in front of an earlier one (one that holds a NUL or a
  // Ctrl-Z, or that the window does not hold whole); the next ReadLine reads
  // that line. It never passes over a line that ReadLine would refuse.
  // Raises 54 on a file open for writing, 52 for a number not open, 75 for
  // a refused read.
  void PassOverLines(int number, std::initializer_list<std::string_view> beginnings);
  // The same, handing `passed` the bytes of the lines passed over, as the
  // file holds them, a stretch at a time (a stretch for each read window at
  // most, never empty). A stretch is whole lines: each carriage return in it
  // ends a line and a line feed right behind one goes with it, the last line
  // ends it with its line end, and it holds no NUL and no Ctrl-Z; so each
  // line of it is what ReadLine would have read, and no line is longer than
  // 32,000 bytes.
  void PassOverLines(int number, std::initializer_list<std::string_view> beginnings,
                     const std::function<void(std::string_view)>& passed);

  // Hands `lines` the next lines of a file open ForInput, as the file holds
  // them, a stretch at a time (never empty), for as long as each is what
  // ReadLine would read: the first line of a stretch may begin, after its
  // leading spaces, with one of `beginnings` (as PassOverLines takes them),
  // no other line of it does, and every stretch is whole lines as
  // PassOverLines hands them over. It stops in front of a line it cannot
  // tell is read as the window holds it, which the next ReadLine reads.
  // False at the end of the data, true when a line is left for ReadLine.
  // Raises 54 on a file open for writing, 52 for a number not open, 75 for
  // a refused read.
  bool TakePlainLines(int number, std::initializer_list<std::string_view> beginnings,
                      const std::function<void(std::string_view)>& lines);

  // Whether the data of a file open ForInput has ended: no byte left, or the
  // next byte is a Ctrl-Z. Raises 54 on a file open for writing, 52 for a
  // number not open.
  bool AtEndOfFile(int number);

  // The text and CR LF / the text alone, as they are (a Ctrl-Z included).
  // Raises 54 on a file open ForInput, 52 for a number not open, 61 or 75
  // when the buffer goes to the host and the host refuses.
  void WriteLine(int number, std::string_view text);
  void WriteText(int number, std::string_view text);

  // Closes the files: buffered text is written out and the numbers become
  // free. A number that is not open is passed over. Every file is closed
  // even when writing one out fails; the first failure is then raised.
  void CloseFiles(std::initializer_list<int> numbers);
  void CloseAllFiles();

  // The name part (upper case, as the rules wrote it) of the ordinary file
  // that `name` designates, or the empty text. A name with a wildcard
  // designates no file; a missing directory is no failure.
  // Raises 64 for a bad name, 68 for a missing drive, 67 when no handle is
  // left to look with.
  Text FindFile(std::string_view name);

  // Removes the one ordinary file `name` designates, taken literally.
  // Raises 53 when there is none, 55 when it is open, 75 when it is
  // read-only, 64 for a bad name, 68 for a missing drive.
  void DeleteFile(std::string_view name);

 private:
  struct OpenEntry;
  OpenEntry& Entry(int number);
  // Both PassOverLines; `passed` may be null.
  void PassOverLinesTo(int number, std::initializer_list<std::string_view> beginnings,
                       const std::function<void(std::string_view)>* passed);
  FileName Rules(std::string_view name);
  // Closes `number` when it is open, keeping the first failure in `first`.
  void CloseNumber(int number, std::optional<RunError>& first);
  // Where an appending open starts to write.
  std::int64_t AppendingStart(OpenEntry& entry);

  HostFiles& host_;
  std::array<std::unique_ptr<OpenEntry>, kHighestFileNumber + 1> entries_;
  // The block of an early read window, kept from a file closed for the next
  // file read: a run reads its files one after the other, and each then
  // reads into memory already touched.
  std::unique_ptr<char[]> spare_block_;
};

}  // namespace kelpod
