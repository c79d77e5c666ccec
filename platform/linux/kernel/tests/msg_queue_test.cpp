// Message queues through the calls the program makes: creation checks, reads
// and writes with their timeouts and errors, and queue handles in waits.
#include "kernel/msg_queue.h"

#include <msgqueue.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets every field itself, because the structure starts out uninitialised. The defaults describe
// the read end of a queue that the tests below expect to be accepted.
MSGQUEUEOPTIONS Options(DWORD maxMessages, DWORD maxMessage, DWORD flags = MSGQUEUE_NOPRECOMMIT,
                        BOOL readAccess = TRUE) {
    MSGQUEUEOPTIONS options;
    options.dwSize = sizeof(options);
    options.dwFlags = flags;
    options.dwMaxMessages = maxMessages;
    options.cbMaxMessage = maxMessage;
    options.bReadAccess = readAccess;
    return options;
}

// A queue with its read end, as the program creates it, and a write end as a
// handle too, the way the power manager holds one.
class MsgQueueTest : public ::testing::Test {
  protected:
    // Each test calls this before anything else. The assertion leaves only this function, so if
    // creation fails the test body still runs on, with both handles NULL.
    void Make(DWORD maxMessages, DWORD maxMessage, DWORD flags = MSGQUEUE_NOPRECOMMIT) {
        MSGQUEUEOPTIONS options = Options(maxMessages, maxMessage, flags);
        reader_ = CreateMsgQueue(NULL, &options);
        ASSERT_NE(reader_, (HANDLE)NULL);
        // Opens the other end of the reader's queue (false asks for the write end) and gives it a
        // handle, so that tests can pass it to the same API calls as the reader.
        writer_ =
            handheld::kernel::InsertHandle(handheld::kernel::OpenMessageQueueEnd(reader_, false));
    }
    void TearDown() override {
        // A test that closes an end itself must set the member to NULL, or the stale handle would
        // be closed a second time here.
        CloseMsgQueue(writer_);
        CloseMsgQueue(reader_);
    }

    // Sends the bytes without a terminating zero. The default wait of 0 makes a full queue fail at
    // once instead of holding up the test.
    BOOL Write(const std::string& text, DWORD milliseconds = 0, DWORD flags = 0) {
        return WriteMsgQueue(writer_, const_cast<char*>(text.data()),
                             static_cast<DWORD>(text.size()), milliseconds, flags);
    }
    // The next message as text, or "error N".
    std::string Read(DWORD bufferSize = 64, DWORD milliseconds = 0, DWORD* flags = nullptr) {
        // Callers must keep bufferSize within these 64 bytes, since ReadMsgQueue is told
        // bufferSize and not the real size.
        char buffer[64] = {};
        DWORD read = 0xFFFF;
        // Starts at a value no test expects, so a successful read that left the flags unset would
        // fail the comparison.
        DWORD messageFlags = 0xFFFF;
        if (!ReadMsgQueue(reader_, buffer, bufferSize, &read, milliseconds, &messageFlags))
            return "error " + std::to_string(GetLastError());
        if (flags)
            *flags = messageFlags;
        // Built from the reported length and not up to a zero byte, so a wrong length shows up as
        // wrong text.
        return std::string(buffer, read);
    }

    HANDLE reader_ = NULL;
    HANDLE writer_ = NULL;
};

const std::string kTimeout = "error " + std::to_string(ERROR_TIMEOUT);

struct BadOptions {
    const char* name;
    DWORD size, flags, maxMessage;
};

TEST(MsgQueueCreate, RefusesBadOptionsAndNames) {
    // Each row spoils one field of options that are otherwise accepted further down, so a refusal
    // can only come from that field.
    const BadOptions cases[] = {
        {"size0", 0, MSGQUEUE_NOPRECOMMIT, 536},
        {"sizeOneShort", sizeof(MSGQUEUEOPTIONS) - 1, MSGQUEUE_NOPRECOMMIT, 536},
        {"sizeLarger", sizeof(MSGQUEUEOPTIONS) + 4, MSGQUEUE_NOPRECOMMIT, 536},
        {"unknownFlag", sizeof(MSGQUEUEOPTIONS), 4, 536},
        {"noMessageSize", sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0},
    };
    for (const BadOptions& c : cases) {
        MSGQUEUEOPTIONS options = Options(2, c.maxMessage, c.flags);
        // Replaced afterwards, because Options fills in the correct size.
        options.dwSize = c.size;
        SetLastError(0);
        EXPECT_EQ(CreateMsgQueue(NULL, &options), (HANDLE)NULL) << c.name;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << c.name;
    }
    EXPECT_EQ(CreateMsgQueue(NULL, NULL), (HANDLE)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);

    MSGQUEUEOPTIONS options = Options(2, 536);
    // These options are good ones, so the name alone causes the refusal, and the error differs
    // from that for bad options.
    EXPECT_EQ(CreateMsgQueue(L"PowerQueue", &options), (HANDLE)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);

    // The watcher's options: 20 bytes, no limit on the count also accepted.
    EXPECT_EQ(sizeof(MSGQUEUEOPTIONS), 20u);
    for (DWORD maxMessages : {2u, 0u}) {
        options = Options(maxMessages, 536);
        // A leftover error is planted first, so the ERROR_SUCCESS below proves that CreateMsgQueue
        // resets it on success.
        SetLastError(ERROR_GEN_FAILURE);
        HANDLE queue = CreateMsgQueue(NULL, &options);
        EXPECT_NE(queue, (HANDLE)NULL);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS) << "a new queue, not an opened one";
        EXPECT_TRUE(CloseMsgQueue(queue));
    }
}

TEST_F(MsgQueueTest, MessagesComeOutWholeAndInOrder) {
    Make(0, 16);
    ASSERT_TRUE(Write("first"));
    ASSERT_TRUE(Write("second message"));
    DWORD flags = 0xFFFF;
    // Both messages, 5 and 14 bytes, would fit in the 64-byte buffer together, so getting only
    // "first" shows that a read never joins messages.
    EXPECT_EQ(Read(64, 0, &flags), "first");
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(Read(), "second message");
    EXPECT_EQ(Read(), kTimeout);
}

TEST_F(MsgQueueTest, EmptyQueueTimesOutAtOnceOrAfterTheWait) {
    Make(2, 16);
    EXPECT_EQ(Read(64, 0), kTimeout);
    EXPECT_EQ(Read(64, 20), kTimeout);
}

TEST_F(MsgQueueTest, SmallBufferGetsTheStartAndTheMessageIsGone) {
    Make(2, 16);
    ASSERT_TRUE(Write("0123456789"));
    ASSERT_TRUE(Write("next"));
    // Zeroed and larger than the 4 bytes offered, so that a fifth byte written by the read would
    // appear in the string compared below.
    char buffer[8] = {};
    DWORD read = 0;
    SetLastError(0);
    // The call fails yet still delivers: 4 of the 10 bytes arrive, and the other 6 are lost with
    // the message, as the next read returns "next".
    EXPECT_FALSE(ReadMsgQueue(reader_, buffer, 4, &read, 0, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buffer), "0123") << "nothing past the buffer's size is written";
    EXPECT_EQ(Read(), "next");
}

TEST_F(MsgQueueTest, FullQueueRefusesAWriteUntilAMessageIsRead) {
    Make(2, 8);
    ASSERT_TRUE(Write("a"));
    ASSERT_TRUE(Write("b"));
    SetLastError(0);
    EXPECT_FALSE(Write("c", 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_TIMEOUT);
    // Waits 20 ms for room that never comes. Neither refused write may leave a "c" behind, which
    // the reads below confirm by finding one "c" after "b".
    EXPECT_FALSE(Write("c", 20));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_TIMEOUT);
    EXPECT_EQ(Read(), "a");
    EXPECT_TRUE(Write("c", 0));
    EXPECT_EQ(Read(), "b");
    EXPECT_EQ(Read(), "c");

    // Too long for the queue, whatever its room.
    EXPECT_FALSE(Write("123456789"));
    // The text is 9 bytes against a limit of 8, and the queue is empty by now, so the error is
    // about length and not a timeout.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(MsgQueueTest, AnAlertHasASlotOfItsOwnAndIsReadFirst) {
    // Room for one plain message, which "plain" fills. The first alert still goes in, while the
    // second finds both its slot and the plain place taken.
    Make(1, 8);
    ASSERT_TRUE(Write("plain"));
    ASSERT_TRUE(Write("alert", 0, MSGQUEUE_MSGALERT)) << "the alert slot is free";
    EXPECT_FALSE(Write("alert2", 0, MSGQUEUE_MSGALERT)) << "a second alert queues as plain";
    DWORD flags = 0;
    EXPECT_EQ(Read(64, 0, &flags), "alert");
    EXPECT_EQ(flags, (DWORD)MSGQUEUE_MSGALERT);
    EXPECT_EQ(Read(64, 0, &flags), "plain");
    EXPECT_EQ(flags, 0u);
}

TEST_F(MsgQueueTest, InfoCountsEndsAndMessages) {
    Make(3, 8, MSGQUEUE_ALLOW_BROKEN);
    Write("a");
    Write("b");
    // Two messages went in and one comes out, so the current count is 1 while the highest count
    // reached stays 2.
    Read();
    MSGQUEUEINFO info = {};
    info.dwSize = sizeof(info);
    ASSERT_TRUE(GetMsgQueueInfo(reader_, &info));
    EXPECT_EQ(info.dwFlags, (DWORD)MSGQUEUE_ALLOW_BROKEN);
    EXPECT_EQ(info.dwMaxMessages, 3u);
    EXPECT_EQ(info.cbMaxMessage, 8u);
    EXPECT_EQ(info.dwCurrentMessages, 1u);
    EXPECT_EQ(info.dwMaxQueueMessages, 2u);
    EXPECT_EQ(info.wNumReaders, 1);
    EXPECT_EQ(info.wNumWriters, 1);
    // The caller must set the exact size before the call; one byte less is refused.
    info.dwSize = sizeof(info) - 1;
    EXPECT_FALSE(GetMsgQueueInfo(reader_, &info));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(MsgQueueTest, EachEndOnlyDoesItsOwnPartAndOtherHandlesAreRefused) {
    Make(2, 8);
    char buffer[8];
    DWORD read;
    EXPECT_FALSE(ReadMsgQueue(writer_, buffer, sizeof buffer, &read, 0, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_FALSE(WriteMsgQueue(reader_, buffer, 1, 0, 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    // The pointer for the byte count is required, while the one for the flags may be NULL.
    EXPECT_FALSE(ReadMsgQueue(reader_, buffer, sizeof buffer, NULL, 0, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);

    // Manual-reset and already signalled, so the zero wait below succeeds only if the refused
    // CloseMsgQueue left the handle open.
    HANDLE event = CreateEventW(NULL, TRUE, TRUE, NULL);
    EXPECT_FALSE(ReadMsgQueue(event, buffer, sizeof buffer, &read, 0, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseMsgQueue(event));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "the event is still open";
    CloseHandle(event);
}

TEST_F(MsgQueueTest, WithoutTheOtherEndReadsAndWritesFailUnlessBrokenIsAllowed) {
    Make(1, 8);
    ASSERT_TRUE(Write("kept"));
    ASSERT_TRUE(CloseMsgQueue(writer_));
    writer_ = NULL;
    EXPECT_EQ(Read(), "kept") << "what was written stays readable";
    // With the queue empty and no writer left, the read reports a lost connection and not a
    // timeout, since no message can come.
    EXPECT_EQ(Read(), "error " + std::to_string(ERROR_PIPE_NOT_CONNECTED));

    // FALSE makes this handle the write end. No reader was ever opened, and the flag lets the
    // write succeed all the same.
    MSGQUEUEOPTIONS options = Options(1, 8, MSGQUEUE_ALLOW_BROKEN, FALSE);
    HANDLE lonelyWriter = CreateMsgQueue(NULL, &options);
    EXPECT_TRUE(WriteMsgQueue(lonelyWriter, const_cast<char*>("x"), 1, 0, 0));
    CloseMsgQueue(lonelyWriter);
}

// The last error belongs to the thread that failed, so it is handed back as the exit code, where
// the test can read it.
DWORD WINAPI WriteForever(LPVOID parameter) {
    char byte = 'x';
    if (WriteMsgQueue(static_cast<HANDLE>(parameter), &byte, 1, INFINITE, 0))
        return 0;
    return GetLastError();
}

TEST_F(MsgQueueTest, ABlockedWriterFailsWhenTheReaderGoes) {
    Make(1, 8);
    ASSERT_TRUE(Write("full"));
    HANDLE thread = CreateThread(NULL, 0, WriteForever, writer_, 0, NULL);
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT) << "it waits for room";
    ASSERT_TRUE(CloseMsgQueue(reader_));
    reader_ = NULL;
    // The limit of 5 seconds turns a writer that is never woken into a failed test instead of a
    // hang.
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, (DWORD)ERROR_PIPE_NOT_CONNECTED);
    CloseHandle(thread);
}

TEST_F(MsgQueueTest, WaitsSeeTheQueueWhileItHoldsAMessageLowestIndexFirst) {
    Make(2, 8);
    HANDLE event = CreateEventW(NULL, TRUE, TRUE, NULL);
    HANDLE queueFirst[2] = {reader_, event};
    HANDLE eventFirst[2] = {event, reader_};
    // The queue is still empty, so only the event at index 1 is signalled. Once messages are in,
    // both are, and index 0 wins in either order.
    EXPECT_EQ(WaitForMultipleObjects(2, queueFirst, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(writer_, 0), WAIT_OBJECT_0) << "a write end with room";

    Write("m");
    Write("n");
    EXPECT_EQ(WaitForMultipleObjects(2, queueFirst, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, eventFirst, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(writer_, 0), WAIT_TIMEOUT) << "full";
    // A wait takes no message: only reading does.
    EXPECT_EQ(WaitForSingleObject(reader_, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Read(), "m");
    EXPECT_EQ(WaitForSingleObject(reader_, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Read(), "n");
    EXPECT_EQ(WaitForSingleObject(reader_, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

// Shared with the waiting thread, so it must outlive that thread, and its result may be read only
// after the thread has ended.
struct WaitSet {
    HANDLE handles[2];
    DWORD result;
};

DWORD WINAPI WaitOnSet(LPVOID parameter) {
    WaitSet* set = static_cast<WaitSet*>(parameter);
    set->result = WaitForMultipleObjects(2, set->handles, FALSE, INFINITE);
    return 0;
}

TEST_F(MsgQueueTest, AWriteWakesAThreadWaitingOnTheQueue) {
    Make(2, 8);
    // Never set: it only gives the wait a second handle, so a result of WAIT_OBJECT_0 can come
    // from the queue alone.
    HANDLE stop = CreateEventW(NULL, FALSE, FALSE, NULL);
    WaitSet set = {{reader_, stop}, WAIT_FAILED};
    HANDLE thread = CreateThread(NULL, 0, WaitOnSet, &set, 0, NULL);
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT) << "nothing to wake it yet";
    ASSERT_TRUE(Write("wake"));
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(set.result, WAIT_OBJECT_0);
    EXPECT_EQ(Read(), "wake");
    CloseHandle(thread);
    CloseHandle(stop);
}

} // namespace
