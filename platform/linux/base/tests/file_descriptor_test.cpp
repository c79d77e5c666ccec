// The descriptor's owner closes what it holds exactly once, wherever the
// descriptor has moved to, and not at all once given up.
#include "base/file_descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using handheld::FileDescriptor;

bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

int OpenNull() {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(FileDescriptorTest, ClosesWhatItHoldsOnceWhereverItMoved) {
    int fd = OpenNull();
    {
        FileDescriptor first(fd);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.Valid());
        FileDescriptor third;
        third = std::move(second);
        EXPECT_EQ(third.Get(), fd);
        EXPECT_TRUE(IsOpen(fd));
    }
    EXPECT_FALSE(IsOpen(fd));
}

TEST(FileDescriptorTest, ResetClosesTheOldAndReleaseClosesNothing) {
    int old = OpenNull(), taken = OpenNull();
    int given = -1;
    {
        FileDescriptor held(old);
        held.Reset(taken);
        EXPECT_FALSE(IsOpen(old));
        given = held.Release();
        EXPECT_FALSE(held.Valid());
    }
    EXPECT_EQ(given, taken);
    EXPECT_TRUE(IsOpen(taken));
    close(taken);
    EXPECT_FALSE(FileDescriptor(-5).Valid()); // a failed open is held as nothing
}

} // namespace
