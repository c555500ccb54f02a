#pragma once

// The values of one run, shared by every procedure of it: the request, the
// configuration, the file table and the console. The driver owns the one
// instance; the reply procedures read and set its fields.

#include "base/console.h"
#include "base/files.h"
#include "base/host.h"
#include "base/texts.h"

namespace kelpod {

struct RunState {
  RunState(HostFiles& host_files, HostConsole& host_console)
      : files(host_files), console(host_console) {}

  FileTable files;
  Console console;

  Text RequestLine;
  Text ReplyFileName;
  Text CommandWord;
  Text CommandArgument;
  CursorPlace SavedCursor;
  Text LineBreak;
  Text BannerLine;
  Text DatabaseDirectory;
  Text DatabaseFileName;
  Text LastFileOpened;
  int ErrorNumber = 0;
  Text ErrorMessage;
};

}  // namespace kelpod
