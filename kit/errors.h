// errors.h: the kit's error codes, the texts kit_error_message gives for
// them, and the last error the operations leave behind.
#pragma once

#include <string>

namespace kit {

enum Error : int {
    kOk = 0,
    kErrNoKit,
    kErrOrder,
    kErrNoDevice,
    kErrDeviceOpen,
    kErrFileMissing,
    kErrFileUnreadable,
    kErrFileEmpty,
    kErrNotXm,
    kErrUnsupported,
    kErrTruncated,
    kErrCorrupt,
    kErrPlayer,
    kErrOutOfMemory,
    kErrBadModule,
    kErrBadHandle,
    kErrBusy,
    kErrTimers,
    kErrVolume,
    kErrCount
};

// The one-line text of `code`; "Unknown music kit error" outside the table.
const char* error_text(int code);

// The last error of the operations, and the file a file error names.
class ErrorState {
  public:
    // Records `code` (naming `subject` when it is a file error); false.
    bool fail(int code, std::string subject = {});
    // Records success; true.
    bool ok();
    int last() const { return last_; }
    // The text of `code`, with ": FILE" when it is the last error and names a file.
    const char* message(int code);

  private:
    int last_ = kOk;
    std::string subject_;
    std::string message_; // what message() hands out
};

} // namespace kit
