#include "KwCallHolds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A target that counts the calls that left it once retired, and that a
// retiring thread marks ended once it has seen no call hold it.
class Probe final : public KwCallHolds::Target {
public:
    std::atomic<bool> ended{false};
    std::atomic<int> leftCalls{0};

private:
    void left() noexcept override { leftCalls.fetch_add(1); }
};

enum class Fences { Asymmetric, Full };

class CallHoldsTest : public ::testing::TestWithParam<Fences> {
protected:
    void SetUp() override {
        // Each test runs in a process of its own, so the choice holds for it.
        if (GetParam() == Fences::Full) {
            KwCallHolds::_refuseAsymmetricFences();
        }
        KwCallHolds::prepare();
        if (GetParam() == Fences::Full) {
            ASSERT_FALSE(KwCallHolds::asymmetric());
        } else if (!KwCallHolds::asymmetric()) {
            GTEST_SKIP() << "the kernel refuses its process-wide barrier here";
        }
    }
};

TEST_P(CallHoldsTest, AHoldLastsAsLongAsItsScopeAndARetiredTargetHearsItsCallsLeave) {
    Probe probe;
    std::atomic<Probe*> current{&probe};
    {
        const KwCallHolds::Hold<Probe> hold(current);
        EXPECT_EQ(&probe, &hold.target());
        EXPECT_TRUE(probe.held());
        probe.retire();
        EXPECT_TRUE(probe.held());
        EXPECT_EQ(0, probe.leftCalls.load());
    }
    EXPECT_FALSE(probe.held());
    EXPECT_EQ(1, probe.leftCalls.load());
}

// Calls nested deeper than a thread's slots count on the target instead.
TEST_P(CallHoldsTest, NestedHoldsPastTheSlotsAreCountedToo) {
    Probe probe;
    std::atomic<Probe*> current{&probe};
    std::vector<std::unique_ptr<KwCallHolds::Hold<Probe>>> holds;
    for (int i = 0; i < KwCallHolds::SLOTS + 3; ++i) {
        holds.emplace_back(new KwCallHolds::Hold<Probe>(current));
    }
    probe.retire();
    while (!holds.empty()) {
        EXPECT_TRUE(probe.held()) << holds.size() << " holds left";
        holds.pop_back();
    }
    EXPECT_FALSE(probe.held());
    EXPECT_EQ(KwCallHolds::SLOTS + 3, probe.leftCalls.load());
}

// Threads hold whatever is current while another swaps in new targets and
// ends each old one once no call holds it: no call may ever find its target
// ended while it holds it. A hold that skips reading the current pointer
// again fails this every time where the callers run on CPUs of their own;
// on two CPUs they rarely run at once, and the test then proves little.
TEST_P(CallHoldsTest, NoCallFindsItsTargetEndedUnderItsHold) {
    std::vector<std::unique_ptr<Probe>> probes;
    probes.emplace_back(new Probe);
    std::atomic<Probe*> current{probes.back().get()};
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::atomic<long> endedUnderHold{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                const KwCallHolds::Hold<Probe> hold(current);
                for (int look = 0; look < 4; ++look) {
                    if (hold.target().ended.load()) {
                        endedUnderHold.fetch_add(1);
                    }
                }
                // On a machine of few CPUs the swapping thread must get its
                // turns among eight callers.
                if (calls.fetch_add(1, std::memory_order_relaxed) % 16 == 0) {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (int swap = 0; swap < 2000; ++swap) {
        // Every swap lands among calls.
        const long before = calls.load();
        while (calls.load() == before) {
            std::this_thread::yield();
        }
        probes.emplace_back(new Probe);
        Probe* old = current.exchange(probes.back().get());
        old->retire();
        while (old->held()) {
            std::this_thread::yield();
        }
        old->ended.store(true);
    }
    stop.store(true);
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(0, endedUnderHold.load());
    for (const auto& probe : probes) {
        EXPECT_FALSE(probe->held());
    }
}

INSTANTIATE_TEST_SUITE_P(Fences, CallHoldsTest, ::testing::Values(Fences::Asymmetric, Fences::Full),
                         [](const ::testing::TestParamInfo<Fences>& info) {
                             return info.param == Fences::Asymmetric ? "Asymmetric" : "Full";
                         });

}  // namespace
