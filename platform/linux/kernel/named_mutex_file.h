// A named mutex's side on the device: the file `objects/NAME` of the device
// directory, which every process that has the name open keeps open. The
// device has one name space for its processes, so two processes of one
// device that name a mutex alike share it, and two device directories are
// two name spaces. What a thread of this process owns is kept above, in the
// mutex object (kernel/mutex.h); this file holds what other processes must
// see: who has the name open, which process holds the mutex, and whether
// its last holder let go of it.
//
// Why a file and its locks rather than a process-shared robust pthread
// mutex in shared memory: the locks the kernel keeps for an open file end
// with the process, however it ends, so a dead process neither keeps a name
// open nor goes on holding the mutex, and no memory is shared that a dead
// process could have left half-written. A robust mutex would be let go on
// its owner's death too, but its memory would have to be made anew whenever
// a name comes back after every process let go of it, while a thread of a
// process that closed its handles may still list it among the robust
// mutexes it holds; and ThreadSanitizer loses track of one that a timed lock
// found abandoned. The cost: nothing wakes a waiter of this process when
// another process lets go, so a wait on a mutex held elsewhere looks again
// every few milliseconds (kernel/mutex.h).
//
// The locks are open file description locks (F_OFD_SETLK), one byte each:
//   byte 0 is read-locked by every process that has the name open; a
//     process that can write-lock it is alone with the name, which is then
//     made anew;
//   byte 1 is write-locked by the process one of whose threads owns the
//     mutex.
// The file's one byte of content is '1' from a take to its release and '0'
// once released: a mutex that comes free while it reads '1' was abandoned,
// its owner having ended without releasing it. The files are opened with
// O_CLOEXEC, so that a program started meanwhile does not share the locks.
#pragma once

#include "base/file_descriptor.h"

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <utility>

namespace handheld::kernel {

// A call on a name's file that failed: the code for GetLastError and a line
// naming the file and why.
class NamedObjectError : public std::runtime_error {
  public:
    NamedObjectError(DWORD code, const std::string& why) : std::runtime_error(why), code_(code) {}
    DWORD Code() const { return code_; }

  private:
    DWORD code_;
};

// The file a name is, in the device's objects/ folder: its UTF-8 bytes, with
// '%XX' for '/', '%', control characters and a leading '.'. Throws
// NamedObjectError (ERROR_FILENAME_EXCED_RANGE) when that is longer than
// the 255 bytes a Linux file name may have.
std::string NamedObjectFileName(const std::wstring& name);

// The device's named objects as a program's start checks them: every file in
// objects/ must be one a named mutex can use (a regular file of this user,
// as the device's files must be, with no other name). A program that goes on beside one that is
// not would find its mutex refused, and a program kept to one copy by a
// mutex would then open a second copy beside the first, whose settings the
// two would overwrite in turn. Throws std::runtime_error naming the first
// such file, and how to mend it; nothing is made when objects/ is missing.
void CheckNamedObjectsForPrograms();

class NamedMutexFile {
  public:
    // The name's file on the process's device, made when missing; refused as
    // the device's other files are (base/device_directory.h), and when it is
    // a hard link. Throws NamedObjectError.
    static std::unique_ptr<NamedMutexFile> Open(const std::wstring& name);
    // The process lets go of the name, and of the mutex if it still held it.
    ~NamedMutexFile();
    NamedMutexFile(const NamedMutexFile&) = delete;
    NamedMutexFile& operator=(const NamedMutexFile&) = delete;

    // The file itself, whatever path reached it: what one mutex of the
    // device is within this process.
    std::pair<dev_t, ino_t> Identity() const { return identity_; }

    // Has the name open for this process too. True when another process had
    // it open already. A name that no other process had open is made anew,
    // whatever an earlier holder left in the file: released, or held by this
    // process when `take`, before any other process can open it. Waits only
    // while another process makes it anew. Throws NamedObjectError.
    bool Join(bool take);

    enum class Take { Taken, Abandoned, HeldElsewhere };
    // Takes the mutex for this process unless another process holds it;
    // never waits. Throws NamedObjectError when the file cannot be used.
    Take TryTake();
    // Lets go of the mutex this process holds. Release marks it released;
    // Abandon leaves it marked held, so that its next taker learns that the
    // owner ended holding it.
    void Release();
    void Abandon();

  private:
    NamedMutexFile(int fd, std::pair<dev_t, ino_t> identity, std::string path);

    FileDescriptor fd_; // the file's locks of this process go with it
    std::pair<dev_t, ino_t> identity_;
    std::string path_;
};

} // namespace handheld::kernel
