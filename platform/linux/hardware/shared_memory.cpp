#include "hardware/shared_memory.h"

#include "base/device_directory.h"
#include "base/file_descriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace handheld::hardware {

namespace {

// "File too large" alone does not say that the file is small and the
// process's file-size limit is what refuses it.
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
    std::string why = std::strerror(errno);
    rlimit limit;
    if (errno == EFBIG && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        why += " (the process's file-size limit, ulimit -f, is " +
               std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) + " bytes)";
    throw std::runtime_error(what + " " + path.string() + ": " + why);
}

// Unlocks and closes the descriptor on every path out of Open. The unlock must
// be explicit: the mapping keeps the open file, and with it the flock, alive.
struct LockedFile {
    FileDescriptor file;
    ~LockedFile() { flock(file.Get(), LOCK_UN); }
};

using FileId = std::pair<dev_t, ino_t>;

// Files already mapped in this process. Mapping a file once per process lets
// ThreadSanitizer see one lock and one set of registers, not several aliases.
struct MappedFiles {
    std::mutex lock;
    std::map<FileId, std::weak_ptr<SharedMemoryFile>> files;
};

MappedFiles& Mapped() {
    static MappedFiles* mapped = new MappedFiles; // used by threads still running at exit
    return *mapped;
}

std::uint32_t LoadMagic(const void* memory) {
    return __atomic_load_n(static_cast<const std::uint32_t*>(memory), __ATOMIC_ACQUIRE);
}

void StoreMagic(void* memory, std::uint32_t word) {
    __atomic_store_n(static_cast<std::uint32_t*>(memory), word, __ATOMIC_RELEASE);
}

// All of `bytes` at `offset`, or false with errno set: a write cut short by a
// file-size limit is carried on until the limit refuses it with EFBIG.
bool WriteAt(int fd, const void* bytes, std::size_t count, off_t offset) {
    const char* from = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t written = pwrite(fd, from, count, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO; // no progress, which a regular file never makes
        if (written <= 0)
            return false;
        from += written;
        count -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// What a file's first 4 bytes say it is (shared_memory.h).
enum class FileState { New, HalfMade, Whole, LostMagic };

std::string LostMagic(std::uint32_t found) {
    char word[16];
    std::snprintf(word, sizeof word, "0x%08x", static_cast<unsigned>(found));
    return std::string("it lost its magic word: it begins with ") + word;
}

} // namespace

std::shared_ptr<SharedMemoryFile> SharedMemoryFile::Open(const std::filesystem::path& path,
                                                         const SharedContents& contents,
                                                         Renewal renewal) {
    const std::size_t size = contents.size;
    const std::uint32_t magic = contents.magic;
    DeviceFile opened = OpenDeviceFile(path, O_RDWR | O_CREAT);
    if (opened.fd < 0)
        throw std::runtime_error(opened.why);
    LockedFile locked{FileDescriptor(opened.fd)};
    const int fd = locked.file.Get();
    struct stat status;
    if (fstat(fd, &status) != 0)
        Fail("cannot stat", path);

    MappedFiles& mapped = Mapped();
    std::lock_guard<std::mutex> guard(mapped.lock);
    FileId id(status.st_dev, status.st_ino);
    std::shared_ptr<SharedMemoryFile> existing = mapped.files[id].lock();
    if (existing && existing->size_ != size)
        throw std::runtime_error("mapped with another size: " + path.string());
    if (existing && renewal == Renewal::Keep)
        return existing;

    if (flock(fd, LOCK_EX) != 0)
        Fail("cannot lock", path);
    if (fstat(fd, &status) != 0)
        Fail("cannot stat", path);
    const std::size_t fileSize = static_cast<std::size_t>(status.st_size);
    std::uint32_t found = 0;
    FileState state = FileState::New;
    if (fileSize >= sizeof found) {
        if (pread(fd, &found, sizeof found, 0) != static_cast<ssize_t>(sizeof found))
            Fail("cannot read", path);
        state = found == magic    ? FileState::Whole
                : found == ~magic ? FileState::HalfMade
                                  : FileState::LostMagic;
    }
    if (renewal == Renewal::Keep && state == FileState::Whole && fileSize < size)
        throw DamagedFile("it is cut short, " + std::to_string(fileSize) + " of " +
                          std::to_string(size) + " bytes");
    // A file the size of a whole one whose magic word is gone cannot be told
    // from one in use by other processes (it most likely is: the word was
    // overwritten under them), so it is reported rather than made again.
    if (renewal == Renewal::Keep && state == FileState::LostMagic)
        throw DamagedFile(LostMagic(found));

    // Marked before it grows, so that a maker that dies, or fails on a full
    // disk or a file-size limit, leaves a file that says it is half-made.
    const std::uint32_t making = ~magic;
    if (state == FileState::New && !WriteAt(fd, &making, sizeof making, 0))
        Fail("cannot size", path);
    // Only ever grown: pages cut off under a process that maps them fault in it.
    if (fileSize < size && ftruncate(fd, static_cast<off_t>(size)) != 0)
        Fail("cannot size", path);
    // Every page is given its disk space now: a page of a sparse file that is
    // first written once the disk is full would be a SIGBUS in whoever writes
    // it, in the middle of a bus transfer.
    if (int error = posix_fallocate(fd, 0, static_cast<off_t>(size))) {
        errno = error;
        Fail("cannot reserve " + std::to_string(size) + " bytes for", path);
    }

    std::shared_ptr<SharedMemoryFile> shared = existing;
    if (!shared) {
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED)
            Fail("cannot map", path);
        // Without readahead: the first touch of the file would otherwise
        // read all of it into memory (the disk's readahead is megabytes),
        // where a program only ever touches the registers and the few
        // pages of the trace its transfers reach.
        madvise(memory, size, MADV_RANDOM);
        shared = std::make_shared<SharedMemoryFile>(memory, size);
    }
    void* memory = shared->memory_;
    if (state == FileState::New || state == FileState::HalfMade) {
        // Nobody uses it: a half-made file is zeroed past its mark, whatever
        // its maker had left.
        if (state == FileState::HalfMade)
            std::memset(static_cast<char*>(memory) + sizeof magic, 0, size - sizeof magic);
        contents.initialise(memory);
        StoreMagic(memory, magic);
    } else if (renewal == Renewal::Anew) {
        // Made anew in place rather than replaced by a new file renamed over
        // it: every process that has the file mapped keeps the inode it
        // mapped, so a replaced chip would go on in each running process,
        // seen by no other (its transfers in no trace, its registers in no
        // dump) until it noticed, which would cost a check on every
        // transfer. In place, the device keeps one chip throughout, and
        // `renew` keeps its users' transfers whole around the change.
        StoreMagic(memory, 0);
        contents.renew(memory);
        StoreMagic(memory, magic);
    } else if (std::uint32_t now = LoadMagic(memory); now != magic) {
        throw DamagedFile(LostMagic(now));
    }
    if (!existing)
        mapped.files[id] = shared;
    return shared;
}

SharedMemoryFile::~SharedMemoryFile() {
    munmap(memory_, size_);
}

} // namespace handheld::hardware
