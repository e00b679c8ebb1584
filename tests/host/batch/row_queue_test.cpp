// The row queue between a streamed file's threads: rows cross in batches,
// yet every row gets across, in order, however few; either side's end
// frees the other.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/batch/row_queue.h"

namespace {

QueuedRow RowNumbered(int32_t index) {
    QueuedRow row;
    row.index = index;
    row.bgr.assign(3, static_cast<uint8_t>(index));
    return row;
}

// Fewer rows than a batch, or many more than the queue holds, from a
// thread of their own: all of them, in order, then the producer's reason.
TEST(RowQueue, EveryRowCrossesInOrderThenTheReason) {
    for (int32_t count : {0, 1, 3, 1000}) {
        RowQueue queue(8);
        std::thread producer([&] {
            for (int32_t i = 0; i < count; ++i) ASSERT_TRUE(queue.Put(RowNumbered(i)));
            queue.Close(count == 3 ? "truncated" : "");
        });
        QueuedRow row;
        std::string error;
        int32_t taken = 0;
        while (queue.Take(&row, &error)) {
            EXPECT_EQ(row.index, taken) << count;
            EXPECT_EQ(row.bgr[0], static_cast<uint8_t>(taken)) << count;
            ++taken;
        }
        producer.join();
        EXPECT_EQ(taken, count);
        EXPECT_EQ(error, count == 3 ? "truncated" : "") << count;
    }
}

// A flushed row reaches a consumer that waits, before any close.
TEST(RowQueue, AFlushedRowIsTakenAtOnce) {
    RowQueue queue(64);
    ASSERT_TRUE(queue.Put(RowNumbered(7)));
    ASSERT_TRUE(queue.Flush());
    QueuedRow row;
    std::string error;
    ASSERT_TRUE(queue.Take(&row, &error));
    EXPECT_EQ(row.index, 7);
    queue.Close();
    EXPECT_FALSE(queue.Take(&row, &error));
}

// The consumer's stop frees a producer waiting for room, and every later
// put fails.
TEST(RowQueue, StopFreesAProducerWaitingForRoom) {
    RowQueue queue(4);
    bool last = true;
    std::thread producer([&] {
        for (int32_t i = 0; i < 100 && last; ++i) last = queue.Put(RowNumbered(i));
    });
    QueuedRow row;
    std::string error;
    ASSERT_TRUE(queue.Take(&row, &error));
    queue.Stop();
    producer.join();
    EXPECT_FALSE(last);
    EXPECT_TRUE(queue.stopped());
    EXPECT_FALSE(queue.Put(RowNumbered(0)));
    EXPECT_FALSE(queue.Take(&row, &error));
}

}  // namespace
