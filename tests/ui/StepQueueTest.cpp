/*
 * Checks a bounded queue that carries steps, small functions that edit a shared vector, from a
 * producer to a consumer. A push applies its step to the waiting batch, may call the wake callback
 * and returns a ticket. The consumer takes the whole batch with its step count, then reports that
 * count through finished(), which lets a producer waiting on a ticket go on. The cases cover
 * wake-ups, order across threads, blocking when full, and detaching, which ends a blocked producer
 * with RunAborted.
 */
#include "ui/StepQueue.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace talvento;

namespace {

using Queue = StepQueue<int>;

void pushValue(Queue& queue, int value, bool urgent = false)
{
    queue.push([value](std::vector<int>& queued) { queued.push_back(value); }, urgent);
}

// Waits until a condition holds, at most a few seconds.
template <class Condition>
bool eventually(Condition condition)
{
    // Up to 500 sleeps of 10 ms, about 5 seconds. The condition is asked once more on return, so
    // it must stay true once it holds.
    for (int i = 0; i < 500 && !condition(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace

// The queue between a worker and the window, with a plain thread as the window.
class StepQueueTest : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheOrderAndWakesOncePerBatch()
    {
        std::vector<bool> wakes;
        Queue queue(8, [&](bool urgent) { wakes.push_back(urgent); });
        pushValue(queue, 1);
        pushValue(queue, 2);
        pushValue(queue, 3, true);
        pushValue(queue, 4, true);
        pushValue(queue, 5);
        // Step 1 wakes for the new batch and step 3 wakes again as the first urgent one; 2, 4 and
        // 5 add nothing to a wake already pending.
        QCOMPARE(wakes, std::vector<bool>({false, true}));
        std::size_t steps = 0;
        QCOMPARE(queue.take(steps), std::vector<int>({1, 2, 3, 4, 5}));
        QCOMPARE(steps, std::size_t {5});
        pushValue(queue, 6);
        QCOMPARE(wakes, std::vector<bool>({false, true, false}));
        // Steps that join the last one still count one each.
        queue.push([](std::vector<int>& queued) { queued.back() += 10; });
        // The second step edits the waiting 6 into 16, so one value comes out while two steps are
        // counted.
        QCOMPARE(queue.take(steps), std::vector<int>({16}));
        QCOMPARE(steps, std::size_t {2});
    }

    void aConsumerThreadSeesEveryStepInOrder()
    {
        static constexpr int Steps = 200000;
        std::vector<int> seen;
        std::atomic<bool> stop = false;
        std::atomic<int> wakes = 0;
        Queue queue(64, [&](bool) { ++wakes; });
        std::size_t largest = 0;
        std::thread consumer([&] {
            while (!stop) {
                std::size_t steps = 0;
                const std::vector<int> batch = queue.take(steps);
                largest = std::max(largest, steps);
                seen.insert(seen.end(), batch.begin(), batch.end());
                queue.finished(steps);
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < Steps; ++i) {
            pushValue(queue, i, i % 1000 == 0);
        }
        const std::uint64_t last = queue.push([](std::vector<int>& queued) { queued.push_back(Steps); }, true);
        // Returns once the consumer has reported the last step finished. Stopping before that
        // could leave steps untaken; after the join, seen and largest can be read without a lock.
        queue.wait(last);
        stop = true;
        consumer.join();
        QCOMPARE(seen.size(), std::size_t {Steps + 1});
        for (int i = 0; i <= Steps; ++i) {
            QCOMPARE(seen[static_cast<std::size_t>(i)], i);
        }
        QVERIFY(largest <= 64);
        QVERIFY(wakes > 0);
    }

    void theProducerWaitsForRoom()
    {
        Queue queue(4, [](bool) {});
        std::atomic<int> pushed = 0;
        std::thread producer([&] {
            for (int i = 0; i < 10; ++i) {
                pushValue(queue, i);
                ++pushed;
            }
        });
        QVERIFY(eventually([&] { return pushed == 4; }));
        // Gives a producer that wrongly ran past the limit time to show it; the fifth push must
        // still be blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QCOMPARE(pushed.load(), 4);
        std::size_t steps = 0;
        QCOMPARE(queue.take(steps).size(), std::size_t {4});
        QVERIFY(eventually([&] { return pushed == 8; }));
        // Taking alone makes room, without finished(). This take removes values 4 to 7, so the
        // last two pushes fit and stay queued, making 12 with the ten below.
        queue.take(steps);
        producer.join();
        QCOMPARE(pushed.load(), 10);
        // Steps that take no room never wait, and still count for their tickets.
        for (int i = 0; i < 10; ++i) {
            queue.push([](std::vector<int>& queued) { queued.push_back(0); }, false, 0);
        }
        QCOMPARE(queue.take(steps).size(), std::size_t {12});
        QCOMPARE(steps, std::size_t {12});
    }

    void detachWakesAWaitingProducer_data()
    {
        QTest::addColumn<bool>("waitsForRoom");
        QTest::addRow("waiting for its step") << false;
        QTest::addRow("waiting for room") << true;
    }
    void detachWakesAWaitingProducer()
    {
        QFETCH(bool, waitsForRoom);
        Queue queue(1, [](bool) {});
        std::atomic<bool> waiting = false;
        std::atomic<bool> aborted = false;
        std::thread producer([&] {
            try {
                const std::uint64_t ticket = queue.push([](std::vector<int>& queued) { queued.push_back(1); }, true);
                // Set before the call that blocks, so the test also sleeps briefly to let the
                // producer get into it.
                waiting = true;
                if (waitsForRoom) {
                    pushValue(queue, 2);
                } else {
                    queue.wait(ticket);
                }
            } catch (const RunAborted&) {
                aborted = true;
            }
        });
        QVERIFY(eventually([&] { return waiting.load(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QVERIFY(!aborted);
        queue.detach();
        producer.join();
        QVERIFY(aborted);
        QVERIFY_THROWS_EXCEPTION(RunAborted, pushValue(queue, 3));
        std::size_t steps = 0;
        // The 1 pushed before detaching was never taken, yet it is gone too.
        QVERIFY(queue.take(steps).empty());
    }
};

QTEST_GUILESS_MAIN(StepQueueTest)
#include "StepQueueTest.moc"
