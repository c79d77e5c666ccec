#include "hardware/shared_memory.h"

#include "base/device_directory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace handheld::hardware {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Unlocks and closes the descriptor on every path out of Open. The unlock must
// be explicit: the mapping keeps the open file, and with it the flock, alive.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        flock(fd, LOCK_UN);
        close(fd);
    }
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

} // namespace

std::shared_ptr<SharedMemoryFile> SharedMemoryFile::Open(const std::filesystem::path& path,
                                                         std::size_t size, std::uint32_t magic,
                                                         void (*initialise)(void* memory),
                                                         Renewal renewal) {
    DeviceFile opened = OpenDeviceFile(path, O_RDWR | O_CREAT);
    if (opened.fd < 0)
        throw std::runtime_error(opened.why);
    FileDescriptor file{opened.fd};
    struct stat status;
    if (fstat(file.fd, &status) != 0)
        Fail("cannot stat", path);

    MappedFiles& mapped = Mapped();
    std::lock_guard<std::mutex> guard(mapped.lock);
    FileId id(status.st_dev, status.st_ino);
    std::shared_ptr<SharedMemoryFile> existing = mapped.files[id].lock();
    if (existing && existing->size_ != size)
        throw std::runtime_error("mapped with another size: " + path.string());
    if (existing && renewal == Renewal::Keep)
        return existing;

    if (flock(file.fd, LOCK_EX) != 0)
        Fail("cannot lock", path);
    if (fstat(file.fd, &status) != 0)
        Fail("cannot stat", path);
    bool whole = false;
    if (renewal == Renewal::Keep && static_cast<std::size_t>(status.st_size) >= sizeof magic) {
        std::uint32_t found = 0;
        if (pread(file.fd, &found, sizeof found, 0) != static_cast<ssize_t>(sizeof found))
            Fail("cannot read", path);
        whole = found == magic;
    }
    if (whole && static_cast<std::size_t>(status.st_size) < size)
        throw DamagedFile("it is cut short, " + std::to_string(status.st_size) + " of " +
                          std::to_string(size) + " bytes");
    // A file that is not whole is emptied to zeros; one made anew may be in
    // use by other processes, so it keeps its pages and is zeroed below.
    bool anew = renewal == Renewal::Anew;
    if (!whole && !anew && (ftruncate(file.fd, 0) != 0 || ftruncate(file.fd, size) != 0))
        Fail("cannot size", path);
    if (anew && static_cast<std::size_t>(status.st_size) != size && ftruncate(file.fd, size) != 0)
        Fail("cannot size", path);
    // Every page is given its disk space now: a page of a sparse file that is
    // first written once the disk is full would be a SIGBUS in whoever writes
    // it, in the middle of a bus transfer.
    if (int error = posix_fallocate(file.fd, 0, size)) {
        errno = error;
        Fail("cannot reserve " + std::to_string(size) + " bytes for", path);
    }

    void* memory = existing ? existing->memory_
                            : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, 0);
    if (memory == MAP_FAILED)
        Fail("cannot map", path);
    if (!whole) {
        if (anew) {
            __atomic_store_n(static_cast<std::uint32_t*>(memory), 0u, __ATOMIC_RELEASE);
            std::memset(memory, 0, size);
        }
        initialise(memory);
        __atomic_store_n(static_cast<std::uint32_t*>(memory), magic, __ATOMIC_RELEASE);
    } else if (LoadMagic(memory) != magic) {
        throw DamagedFile("it lost its magic word");
    }
    if (existing)
        return existing;
    auto shared = std::make_shared<SharedMemoryFile>(memory, size);
    mapped.files[id] = shared;
    return shared;
}

SharedMemoryFile::~SharedMemoryFile() {
    munmap(memory_, size_);
}

} // namespace handheld::hardware
